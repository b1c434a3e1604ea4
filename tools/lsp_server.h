// The language server: its state (the open documents, what the client can do, whether it is
// initialized or shut down), every method bound in one table, and the debounced publication
// of diagnostics, one set per document version. The transport and the loop around it are the
// caller's: frames come in through handle_frame, messages go out through `send`.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/json_rpc.h"
#include "tools/lsp_analysis.h"
#include "tools/lsp_text.h"

// The protocol's own error codes beside JSON-RPC's.
enum LspError : int {
    LSP_SERVER_NOT_INITIALIZED = -32002,
    LSP_REQUEST_FAILED = -32803,
};

// How long after the last change the diagnostics of a document are published.
constexpr int64_t DIAGNOSTICS_DELAY_MS = 50;

struct OpenDocument {
    int64_t version = 0;
    DocumentText text;
    Analysis analysis;    // of the text, unless changed
    bool changed = true;  // the text changed since the analysis
    int64_t due_ms = 0;   // when its diagnostics are to be published
    int64_t published_version = -1;
};

struct LspServer {
    bool initialized = false;
    bool shut_down = false;
    bool exit_requested = false;
    PositionEncoding encoding = PositionEncoding::UTF16;
    bool markdown = false;              // hover text as Markdown
    bool hierarchical_symbols = false;  // DocumentSymbol rather than SymbolInformation
    bool prepare_rename = false;
    int64_t delay_ms = DIAGNOSTICS_DELAY_MS;
    std::map<std::string, OpenDocument> documents;  // by URI
    // Writes one message to the client (the caller frames and sends it).
    void (*send)(const std::string& json_text) = nullptr;
    int64_t (*now_ms)() = nullptr;
};

// One frame from the reader: a message to dispatch, or a framing fault answered with the
// protocol's error.
void handle_frame(LspServer& server, const Frame& frame);
// One message, already parsed.
void handle_message(LspServer& server, const nlohmann::json& message);

// The time at which a document's diagnostics fall due, or -1 when none are waiting.
int64_t next_publication(const LspServer& server);
// Analyses and publishes the diagnostics of every document due by now.
void publish_due(LspServer& server, int64_t now);
// The exit code after "exit": 0 when "shutdown" came first.
int exit_code(const LspServer& server);
