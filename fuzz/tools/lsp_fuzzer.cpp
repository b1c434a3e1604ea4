// Arbitrary bytes as what a client sends the language server, cut into reads of changing size:
// through the message reader, the JSON parser, every method and the compiler. Nothing may crash
// or hang, and everything the server sends must be a JSON-RPC message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "screen/case_tables.h"
#include "tools/json_rpc.h"
#include "tools/lsp_server.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "lsp_fuzzer: %s\n", what);
    std::abort();
}

void check_message(const std::string& text) {
    nlohmann::json message;
    check(parse_json(text, message), "the server sent something that is not JSON");
    check(message.is_object() && message.value("jsonrpc", "") == "2.0", "not a JSON-RPC message");
    check(message.contains("id") || message.contains("method"), "neither a response nor a call");
}

int64_t clock_ms = 0;

int64_t fuzz_clock() {
    return clock_ms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        build_case_tables_for(case_pairs_for_code_page(437));
        return true;
    }();
    (void)started;

    LspServer server;
    server.send = check_message;
    server.now_ms = fuzz_clock;
    MessageReader reader;
    // The first byte chooses the size of the reads, so that every cut through a frame is tried.
    const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    for (size_t at = size > 0 ? 1 : 0; at < size && !server.exit_requested; at += piece) {
        feed_bytes(reader, reinterpret_cast<const char*>(data + at), std::min(piece, size - at));
        for (Frame f = next_frame(reader); f.kind != FrameKind::NONE; f = next_frame(reader))
            handle_frame(server, f);
        clock_ms += 10;
        publish_due(server, clock_ms);
    }
    clock_ms += DIAGNOSTICS_DELAY_MS;
    publish_due(server, clock_ms);
    return 0;
}
