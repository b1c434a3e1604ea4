/*
 * Answers language-server messages about open programs. handle_frame parses a frame,
 * handle_message checks the message against the server's state and calls the handler that the
 * method table names, and what a handler returns or throws becomes the response. Edits just
 * replace text and mark the document changed; analysis_of runs the analysis when a request or a
 * publication next needs it. Handlers look things up by code-page offset and turn the results into
 * ranges of the document on the way out. Diagnostics go out apart from the requests:
 * next_publication tells when some are due, and publish_due sends them.
 */
#include "tools/lsp_server.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "compiler/symbols.h"
#include "screen/case_tables.h"
#include "tools/lsp_features.h"
#include "tools/lsp_format.h"
#include "tools/lsp_scan.h"

using nlohmann::json;

namespace {

// A request that cannot be answered: its error code and one line.
struct RequestError {
    int code;
    std::string message;
};

// Ends a handler with a RequestError, which handle_message turns into the error response. Being
// noreturn, it needs no break after it in a switch.
[[noreturn]] void fail(const std::string& message) {
    throw RequestError{LSP_REQUEST_FAILED, message};
}

// The protocol's SymbolKind values.
enum SymbolKindValue : int {
    SYMBOL_FUNCTION = 12,
    SYMBOL_VARIABLE = 13,
    SYMBOL_CONSTANT = 14,
    SYMBOL_ARRAY = 18,
};

void send(LspServer& s, const json& message) {
    // Without a sender the message is dropped.
    if (s.send) s.send(json_text(message));
}

// ---------------------------------------------------------------- documents and positions

OpenDocument& document_of(LspServer& s, const json& params) {
    // A document that is not open ends the request as invalid params. The result is the stored
    // document itself, so handlers change it in place.
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    auto found = s.documents.find(uri);
    if (found == s.documents.end()) throw RequestError{JSON_RPC_INVALID_PARAMS, "not open: " + uri};
    return found->second;
}

// The result refers into params and must not outlive them.
const std::string& uri_of(const json& params) {
    return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

// The analysis of the document's text as it is now.
Analysis& analysis_of(OpenDocument& d) {
    // One analysis serves the requests that follow until the next edit. Pointers taken into it
    // hold until it is filled again.
    if (d.changed) {
        analyse(d.text.text, d.analysis);
        d.changed = false;
    }
    return d.analysis;
}

TextPosition read_position(const json& p) {
    // A negative number is as far out of range as a large one: both are clamped.
    auto number = [](const json& v) {
        // Read as 64 bits, so that -1 is seen as negative and becomes 0, and 5000000000 becomes
        // 4294967295 instead of wrapping round.
        const int64_t n = v.get<int64_t>();
        return n < 0 ? uint32_t(0) : uint32_t(std::min<int64_t>(n, UINT32_MAX));
    };
    return {number(p.at("line")), number(p.at("character"))};
}

// offset counts bytes of the document's text; the client gets line and character in the encoding
// that initialize settled.
json position_json(const LspServer& s, const OpenDocument& d, uint32_t offset) {
    const TextPosition p = position_of(d.text, offset, s.encoding);
    return {{"line", p.line}, {"character", p.character}};
}

json range_json(const LspServer& s, const OpenDocument& d, uint32_t start, uint32_t end) {
    return {{"start", position_json(s, d, start)}, {"end", position_json(s, d, end)}};
}

// A code-page span as a range of the document.
json span_json(const LspServer& s, const OpenDocument& d, uint32_t start, uint32_t end) {
    // Reads d.analysis as it stands, so the caller must have brought it up to date through
    // analysis_of or request_offset.
    const CodePageText& t = d.analysis.text;
    return range_json(s, d, document_offset(t, start), document_offset(t, end));
}

// The code-page offset of the request's position.
uint32_t request_offset(LspServer& s, OpenDocument& d, const json& params) {
    // Two steps: line and character become a byte offset in the document, and this becomes a
    // code-page offset, for which the analysis is refreshed. name_at counts on that refresh and
    // reads d.analysis directly afterwards.
    const uint32_t at = offset_of(d.text, read_position(params.at("position")), s.encoding);
    return code_page_offset(analysis_of(d).text, at);
}

json location_json(const LspServer& s, const std::string& uri, const OpenDocument& d,
                   const SourceToken& t) {
    return {{"uri", uri}, {"range", span_json(s, d, t.start, t.end)}};
}

// ---------------------------------------------------------------- diagnostics

void publish(LspServer& s, const std::string& uri, OpenDocument& d) {
    // The list is sent even when it is empty, as the client keeps the earlier findings until a new
    // list replaces them.
    const Analysis& a = analysis_of(d);
    json diagnostics = json::array();
    for (const Finding& f : a.findings) {
        // Findings are placed by document offsets, so range_json serves here and not span_json.
        diagnostics.push_back({{"range", range_json(s, d, f.start, f.end)},
                               {"severity", int(f.severity)},
                               {"source", f.source},
                               {"message", f.message}});
    }
    send(s, json_rpc_notification(
                "textDocument/publishDiagnostics",
                {{"uri", uri}, {"version", d.version}, {"diagnostics", std::move(diagnostics)}}));
    // Marks this version as told about, which ends the waiting state.
    d.published_version = d.version;
}

bool waiting(const OpenDocument& d) {
    // The changed flag alone is not enough: a hover between an edit and its publication runs the
    // analysis and clears the flag while the findings are still unsent. The version test keeps the
    // document waiting then.
    return d.changed || d.published_version != d.version;
}

// ---------------------------------------------------------------- lifecycle

bool offers(const json& list, const char* value) {
    // A missing list arrives as null from path and counts as not offered.
    return list.is_array() && std::find(list.begin(), list.end(), value) != list.end();
}

// Walks down nested objects key by key. A missing key, or a value on the way that is no object,
// gives the shared null, so callers need no test at each level. Otherwise the result refers into
// value.
const json& path(const json& value, std::initializer_list<const char*> keys) {
    static const json NONE;
    const json* at = &value;
    for (const char* key : keys) {
        if (!at->is_object() || !at->contains(key)) return NONE;
        at = &(*at)[key];
    }
    return *at;
}

// A null from path, or a value of another type, counts as false and does not throw.
bool is_true(const json& value) {
    return value.is_boolean() && value.get<bool>();
}

json initialize(LspServer& s, const json& params) {
    // A second initialize is refused, so the encoding does not change under documents that are
    // already open.
    if (s.initialized) throw RequestError{JSON_RPC_INVALID_REQUEST, "already initialized"};
    s.initialized = true;
    const json& capabilities = path(params, {"capabilities"});
    // A client may offer encodings in the protocol's own field or through the offsetEncoding
    // extension, and either will do. UTF-16 is what the protocol assumes when nothing else is
    // agreed.
    const bool utf8 = offers(path(capabilities, {"general", "positionEncodings"}), "utf-8") ||
                      offers(path(capabilities, {"offsetEncoding"}), "utf-8");
    s.encoding = utf8 ? PositionEncoding::UTF8 : PositionEncoding::UTF16;
    s.markdown = offers(path(capabilities, {"textDocument", "hover", "contentFormat"}), "markdown");
    s.hierarchical_symbols = is_true(path(
        capabilities, {"textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"}));
    s.prepare_rename = is_true(path(capabilities, {"textDocument", "rename", "prepareSupport"}));
    const char* encoding = utf8 ? "utf-8" : "utf-16";
    // The object form goes to a client that knows prepareRename; another one gets the plain
    // boolean.
    json rename = s.prepare_rename ? json{{"prepareProvider", true}} : json(true);
    // Change kind 2 is the protocol's incremental one, which did_change serves by applying ranges.
    json result = {{"capabilities",
                    {{"positionEncoding", encoding},
                     {"textDocumentSync",
                      {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
                     {"completionProvider", {{"triggerCharacters", {"."}}}},
                     {"hoverProvider", true},
                     {"definitionProvider", true},
                     {"referencesProvider", true},
                     {"documentSymbolProvider", true},
                     {"renameProvider", rename},
                     {"documentFormattingProvider", true}}},
                   {"serverInfo", {{"name", "ft2lsp"}, {"version", FT2_VERSION}}}};
    // A client that asked through the extension gets its answer there as well.
    if (path(capabilities, {"offsetEncoding"}).is_array()) result["offsetEncoding"] = encoding;
    return result;
}

void initialized(LspServer&, const json&) {}

json shutdown(LspServer& s, const json&) {
    // From here on handle_message lets nothing but exit through, and exit_code turns to 0. The
    // null is the result the protocol asks for.
    s.shut_down = true;
    return nullptr;
}

void exit_notification(LspServer& s, const json&) {
    // Just sets a flag; the exit code depends on whether shutdown came first.
    s.exit_requested = true;
}

void ignore(LspServer&, const json&) {}

// ---------------------------------------------------------------- text synchronisation

void did_open(LspServer& s, const json& params) {
    const json& item = params.at("textDocument");
    // The fields are read before the map is touched, so a message that lacks one leaves no
    // half-made document.
    const std::string uri = item.at("uri").get<std::string>();
    std::string text = item.at("text").get<std::string>();
    const int64_t version = item.value("version", int64_t(0));
    OpenDocument& d = s.documents[uri];
    // A document opened again under the same URI starts afresh, so nothing of its old text or
    // analysis stays.
    d = OpenDocument{};
    d.version = version;
    set_document_text(d.text, std::move(text));
    d.due_ms = s.now_ms ? s.now_ms() : 0;  // a document just opened is told about at once
}

void did_change(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    // Marked changed before the first change is applied, so that a malformed one further on
    // leaves a text that is analysed again.
    d.version = params.at("textDocument").value("version", d.version + 1);
    d.changed = true;
    // Each edit pushes the time back: with a delay of 200 ms, edits at 1000 and 1100 are told
    // about together at 1300.
    d.due_ms = (s.now_ms ? s.now_ms() : 0) + s.delay_ms;
    // A range refers to the text as the changes before it left it, so the order counts and the
    // offsets are worked out inside the loop.
    for (const json& change : params.at("contentChanges")) {
        const std::string& text = change.at("text").get_ref<const std::string&>();
        // A change without a range brings the whole text.
        if (!change.contains("range")) {
            set_document_text(d.text, text);
            continue;
        }
        const json& range = change.at("range");
        const uint32_t from = offset_of(d.text, read_position(range.at("start")), s.encoding);
        const uint32_t to = offset_of(d.text, read_position(range.at("end")), s.encoding);
        // A range given backwards is put in order first, as replace_text takes the start before
        // the end.
        replace_text(d.text, std::min(from, to), std::max(from, to), text);
    }
}

void did_save(LspServer&, const json&) {}

void did_close(LspServer& s, const json& params) {
    const std::string uri = uri_of(params);
    // Closing a document that is not open is no error and sends nothing.
    if (s.documents.erase(uri) == 0) return;
    // The empty list takes the closed document's findings off the client's display.
    send(s, json_rpc_notification("textDocument/publishDiagnostics",
                                  {{"uri", uri}, {"diagnostics", json::array()}}));
}

// ---------------------------------------------------------------- language features

json hover(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    // The two arguments may be evaluated in either order: whichever runs first refreshes the
    // analysis, and the other finds it current.
    const HoverText h = hover_at(analysis_of(d), request_offset(s, d, params));
    if (!h.found) return nullptr;
    std::string value;
    if (s.markdown) {
        if (!h.code.empty()) value = "```ft2\n" + h.code + "\n```\n";
        std::string text = h.text;
        // In Markdown a single line break does not start a new line, so each one is doubled. The
        // step of 2 passes both, or the added one would be found again: after a break at 1 the
        // search goes on at 3.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.replace(at, 1, "\n\n");
        value += text;
    } else {
        value = h.code.empty() ? h.text : h.code + "\n" + h.text;
    }
    return {{"contents", {{"kind", s.markdown ? "markdown" : "plaintext"}, {"value", value}}},
            {"range", span_json(s, d, h.start, h.end)}};
}

json completion(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    json items = json::array();
    for (const CompletionEntry& e : completions_at(analysis_of(d), request_offset(s, d, params))) {
        json item = {{"label", e.label}, {"kind", e.kind}, {"detail", e.detail}};
        if (!e.documentation.empty()) item["documentation"] = e.documentation;
        items.push_back(std::move(item));
    }
    // Marked complete, so the client can narrow the list by itself as typing goes on.
    return {{"isIncomplete", false}, {"items", std::move(items)}};
}

// The own name at the request's position and its definition (nullptr when it has none).
struct NameAt {
    // Points into the document's analysis; nullptr when there is no name at the position.
    const SourceToken* token = nullptr;
    std::string name;   // upper case, as the compiler compares names
    std::string shown;  // as written there
    const Definition* definition = nullptr;
};

NameAt name_at(LspServer& s, OpenDocument& d, const json& params) {
    NameAt at;
    // Has to come first, as it refreshes the analysis that the next lines read.
    const uint32_t offset = request_offset(s, d, params);
    const Analysis& a = d.analysis;
    const long k = token_at(a.scan, offset);
    if (k < 0) return at;
    at.token = &a.scan.tokens[std::size_t(k)];
    // A token that is no name, such as a number, is reported like no token at all. A keyword does
    // pass, so the callers test is_own_name.
    if (at.token->kind != TokenKind::NAME) {
        at.token = nullptr;
        return at;
    }
    at.name = token_name(a.text.bytes.data(), *at.token);
    at.shown =
        code_page_to_utf8(a.text.bytes.data() + at.token->start, at.token->end - at.token->start);
    at.definition = find_definition(a.scan, at.name);
    return at;
}

json definition(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    NameAt at = name_at(s, d, params);
    // A keyword, or a name that the program does not define, gets null, which means no result.
    if (!at.token || !is_own_name(*at.token) || !at.definition) return nullptr;
    return location_json(s, uri_of(params), d, d.analysis.scan.tokens[at.definition->token]);
}

// Every token that names the same own name.
std::vector<const SourceToken*> uses_of(const Analysis& a, const std::string& name) {
    std::vector<const SourceToken*> uses;
    for (const SourceToken& t : a.scan.tokens) {
        // An upper-cased name has as many bytes as its token, so unequal lengths rule a token out
        // before its name is built.
        if (!is_own_name(t) || t.end - t.start != name.size()) continue;
        if (token_name(a.text.bytes.data(), t) == name) uses.push_back(&t);
    }
    return uses;
}

json references(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    NameAt at = name_at(s, d, params);
    json locations = json::array();
    if (!at.token || !is_own_name(*at.token)) return locations;
    const json& include = path(params, {"context", "includeDeclaration"});
    // The declaration is left out on an explicit false; a missing field counts as true.
    const bool declaration = !include.is_boolean() || include.get<bool>();
    const SourceToken* defined =
        at.definition ? &d.analysis.scan.tokens[at.definition->token] : nullptr;
    // The uses and the definition point into the same token list, so comparing addresses finds the
    // defining token.
    for (const SourceToken* t : uses_of(d.analysis, at.name))
        if (declaration || t != defined)
            locations.push_back(location_json(s, uri_of(params), d, *t));
    return locations;
}

// The range covers the whole statement and the selection just the name, as the protocol wants the
// second inside the first. A client without hierarchical symbols gets the flat form, which carries
// a location and no detail.
json symbol_json(LspServer& s, const std::string& uri, OpenDocument& d, const std::string& name,
                 int kind, const std::string& detail, const Statement& st,
                 const SourceToken& selected) {
    const std::vector<SourceToken>& t = d.analysis.scan.tokens;
    // A stored statement has at least one token, so there is a last one.
    const uint32_t end = t[st.first + st.count - 1].end;
    if (s.hierarchical_symbols)
        return {{"name", name},
                {"detail", detail},
                {"kind", kind},
                {"range", span_json(s, d, t[st.first].start, end)},
                {"selectionRange", span_json(s, d, selected.start, selected.end)}};
    return {{"name", name},
            {"kind", kind},
            {"location", {{"uri", uri}, {"range", span_json(s, d, t[st.first].start, end)}}}};
}

json document_symbol(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    const Analysis& a = analysis_of(d);
    // Indexed by DefinitionKind, so the order must match it: label, constant, DATA, variable.
    static constexpr int KINDS[] = {SYMBOL_FUNCTION, SYMBOL_CONSTANT, SYMBOL_ARRAY,
                                    SYMBOL_VARIABLE};
    // Named definitions and unnamed DATA, in text order.
    std::vector<std::pair<uint32_t, json>> symbols;
    for (const Definition& def : a.scan.definitions) {
        const SourceToken& name = a.scan.tokens[def.token];
        const std::string shown =
            code_page_to_utf8(a.text.bytes.data() + name.start, name.end - name.start);
        symbols.emplace_back(
            name.start,
            symbol_json(s, uri_of(params), d, shown, KINDS[int(def.kind)],
                        definition_detail(a, def), a.scan.statements[def.statement], name));
    }
    // DATA without a name is listed under its keyword, which also serves as the selection.
    for (uint32_t i : a.scan.unnamed_data) {
        const Statement& st = a.scan.statements[i];
        const SourceToken& keyword = a.scan.tokens[st.first];
        symbols.emplace_back(keyword.start, symbol_json(s, uri_of(params), d, "DATA", SYMBOL_ARRAY,
                                                        "", st, keyword));
    }
    // Definitions and unnamed DATA come from two lists and are merged by where their text starts.
    // The comparison looks at the offset alone, not at the json.
    std::sort(symbols.begin(), symbols.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    json result = json::array();
    for (auto& symbol : symbols)
        result.push_back(std::move(symbol.second));
    return result;
}

// A name the program may define: 1 to 32 letters, digits and "_", not a digit first.
bool is_valid_name(const std::string& utf8, std::string& upper) {
    CodePageText converted;
    convert_to_code_page(utf8, converted);
    // The length is counted after the conversion, in code-page bytes, so a letter that takes two
    // bytes in UTF-8 counts once.
    if (!converted.exact || converted.bytes.empty() || converted.bytes.size() > SYMBOL_NAME_MAX)
        return false;
    if (converted.bytes[0] >= '0' && converted.bytes[0] <= '9') return false;
    upper.clear();
    for (uint8_t c : converted.bytes) {
        IdentifierChar ic = is_identifier_char(c);
        if (!ic.yes) return false;
        // Builds the form that is compared with the result of token_name. After a failure it may
        // be incomplete.
        upper += char(ic.ch);
    }
    return true;
}

bool is_predefined(const std::string& upper) {
    // Rebuilds the table first, as the scan does, so that the lookup tells predefined names.
    init_symbols();
    return lookup_symbol(upper).found;
}

// The own name that a rename at the request's position would change; fails with the reason.
NameAt renamable_name(LspServer& s, OpenDocument& d, const json& params) {
    // The tests run from no name to no definition, and the first that fails gives the reason.
    // at.shown is filled once there is a token, so the later messages can quote it.
    NameAt at = name_at(s, d, params);
    if (!at.token) fail("There is no name here to rename");
    if (!is_own_name(*at.token))
        fail(at.shown + " is a keyword or predefined name: it keeps its name");
    if (!at.definition) fail(at.shown + " is not defined in the program");
    return at;
}

json prepare_rename(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    NameAt at = renamable_name(s, d, params);
    // The placeholder is the name as written at the cursor, which may differ in case from its
    // definition.
    return {{"range", span_json(s, d, at.token->start, at.token->end)}, {"placeholder", at.shown}};
}

json rename(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    NameAt at = renamable_name(s, d, params);
    const std::string new_name = params.at("newName").get<std::string>();
    std::string upper;
    if (!is_valid_name(new_name, upper))
        fail(new_name + " is not a name: 1 to 32 letters, digits and _, not a digit first");
    if (is_predefined(upper)) fail(new_name + " is a keyword or predefined name");
    // A change of letter case keeps the same upper-case name, so turning loop into Loop is let
    // through although loop is defined.
    if (upper != at.name && find_definition(d.analysis.scan, upper))
        fail(new_name + " is already defined in the program");
    json edits = json::array();
    // The definition is among the uses and is renamed with them. The ranges refer to the text
    // before the rename, and the new name goes in as typed, not upper-cased.
    for (const SourceToken* t : uses_of(d.analysis, at.name))
        edits.push_back({{"range", span_json(s, d, t->start, t->end)}, {"newText", new_name}});
    return {{"changes", {{uri_of(params), std::move(edits)}}}};
}

json formatting(LspServer& s, const json& params) {
    OpenDocument& d = document_of(s, params);
    std::vector<LineEdit> edits;
    // A refusal by format_program becomes an error with its reason, and the client gets no edits.
    switch (format_program(analysis_of(d), edits)) {
        case FormatResult::FORMATTED:
            break;
        case FormatResult::NOT_COMPILED:
            fail("The program has an error: it is formatted once it compiles");
        case FormatResult::NOT_EXACT:
            fail("The text holds characters that a file in code page 437 does not keep");
        case FormatResult::TOO_LARGE:
            fail("Formatted, the file would be larger than 65534 bytes");
        case FormatResult::CHANGED_CODE:
            fail("Formatting would change the compiled program: the text is left as it is");
    }
    json result = json::array();
    // Line edits are in document offsets already, so they need no mapping from the code page. A
    // program in style gives an empty list.
    for (const LineEdit& e : edits)
        result.push_back({{"range", range_json(s, d, e.start, e.end)}, {"newText", e.text}});
    return result;
}

// ---------------------------------------------------------------- the method table

using RequestHandler = json (*)(LspServer&, const json&);
using NotificationHandler = void (*)(LspServer&, const json&);

// An entry has one of the two handlers set, and this tells handle_message in which form the method
// may arrive.
struct MethodEntry {
    const char* method;
    RequestHandler request;            // nullptr for a notification
    NotificationHandler notification;  // nullptr for a request
};

const MethodEntry METHODS[] = {
    {"initialize", initialize, nullptr},
    {"initialized", nullptr, initialized},
    {"shutdown", shutdown, nullptr},
    {"exit", nullptr, exit_notification},
    {"textDocument/didOpen", nullptr, did_open},
    {"textDocument/didChange", nullptr, did_change},
    {"textDocument/didSave", nullptr, did_save},
    {"textDocument/didClose", nullptr, did_close},
    {"textDocument/hover", hover, nullptr},
    {"textDocument/completion", completion, nullptr},
    {"textDocument/definition", definition, nullptr},
    {"textDocument/references", references, nullptr},
    {"textDocument/documentSymbol", document_symbol, nullptr},
    {"textDocument/prepareRename", prepare_rename, nullptr},
    {"textDocument/rename", rename, nullptr},
    {"textDocument/formatting", formatting, nullptr},
    {"$/cancelRequest", nullptr, ignore},  // every request is answered before the next is read
    {"$/setTrace", nullptr, ignore},
    {"workspace/didChangeConfiguration", nullptr, ignore},
};

const MethodEntry* find_method(const std::string& method) {
    for (const MethodEntry& entry : METHODS)
        if (method == entry.method) return &entry;
    return nullptr;
}

void answer_error(LspServer& s, const json& id, int code, const std::string& message) {
    send(s, json_rpc_error(id, code, message));
}

}  // namespace

void handle_message(LspServer& s, const json& message) {
    if (!message.is_object())
        return answer_error(s, nullptr, JSON_RPC_INVALID_REQUEST, "not an object");
    // The id is what marks a request. Once the method is known, a message without an id gets no
    // answer, not even an error.
    const bool is_request = message.contains("id");
    const json id = is_request ? message["id"] : json(nullptr);
    // A null or fractional id is refused here as well, and the answer carries null in its place.
    if (is_request && !id.is_number_integer() && !id.is_string())
        return answer_error(s, nullptr, JSON_RPC_INVALID_REQUEST,
                            "an id must be a number or a string");
    if (!message.contains("method")) {
        // A response to a request of ours: the server sends none, so there is nothing to match.
        if (is_request && (message.contains("result") || message.contains("error"))) return;
        return answer_error(s, id, JSON_RPC_INVALID_REQUEST, "no method");
    }
    if (!message["method"].is_string())
        return answer_error(s, id, JSON_RPC_INVALID_REQUEST, "the method must be a string");
    const std::string method = message["method"].get<std::string>();
    const json params = message.contains("params") ? message["params"] : json::object();
    // exit passes even before initialize, so a client that gives up early can still end the
    // server.
    if (!s.initialized && method != "initialize" && method != "exit") {
        if (is_request) answer_error(s, id, LSP_SERVER_NOT_INITIALIZED, "not initialized yet");
        return;
    }
    // After shutdown a request gets an error and a notification is dropped.
    if (s.shut_down && method != "exit") {
        if (is_request) answer_error(s, id, JSON_RPC_INVALID_REQUEST, "shut down already");
        return;
    }
    const MethodEntry* entry = find_method(method);
    // The handler has to fit the form of the message: a notification method sent with an id has no
    // request handler and is answered as unknown, and a request method sent without one is
    // dropped.
    if (!entry || (is_request ? !entry->request : !entry->notification)) {
        if (is_request) answer_error(s, id, JSON_RPC_METHOD_NOT_FOUND, "no method " + method);
        return;  // an unknown notification is ignored, as the protocol asks
    }
    // RequestError is no std::exception but json::exception is, so the JSON case must stand before
    // the general one. A missing or mistyped field in params throws from the JSON library and is
    // reported as invalid params. A failing notification ends quietly.
    try {
        if (is_request) {
            // The response is built after the handler has returned, so a handler that throws
            // yields an error and no result.
            send(s, json_rpc_response(id, entry->request(s, params)));
        } else {
            entry->notification(s, params);
        }
    } catch (const RequestError& e) {
        if (is_request) answer_error(s, id, e.code, e.message);
    } catch (const json::exception& e) {
        if (is_request) answer_error(s, id, JSON_RPC_INVALID_PARAMS, e.what());
    } catch (const std::exception& e) {
        if (is_request) answer_error(s, id, JSON_RPC_INTERNAL_ERROR, e.what());
    }
}

void handle_frame(LspServer& s, const Frame& frame) {
    switch (frame.kind) {
        case FrameKind::NONE:
            return;
        case FrameKind::BAD_HEADER:
        case FrameKind::TOO_LARGE:
            // No id can be read from such a frame, so the answer carries null.
            return answer_error(s, nullptr, JSON_RPC_PARSE_ERROR, frame.problem);
        case FrameKind::MESSAGE:
            break;
    }
    json message;
    if (!parse_json(frame.body, message))
        return answer_error(s, nullptr, JSON_RPC_PARSE_ERROR, "the message is not JSON");
    handle_message(s, message);
}

int64_t next_publication(const LspServer& s) {
    // Here -1 stands for nothing waiting, and the test for a negative value lets the first waiting
    // document in. With documents due at 1300 and 1200 the result is 1200.
    int64_t next = -1;
    for (const auto& [uri, d] : s.documents)
        if (waiting(d) && (next < 0 || d.due_ms < next)) next = d.due_ms;
    return next;
}

void publish_due(LspServer& s, int64_t now) {
    // The comparison includes now, so a call at exactly the time that next_publication gave does
    // publish. publish ends the waiting state, so the document is not sent again until it changes.
    for (auto& [uri, d] : s.documents)
        if (waiting(d) && d.due_ms <= now) publish(s, uri, d);
}

int exit_code(const LspServer& s) {
    // The protocol wants 0 when shutdown came before exit, and 1 otherwise.
    return s.shut_down ? 0 : 1;
}
