// The language server in this process: the protocol's errors and lifecycle, the debounced
// diagnostics of each version, and what each method answers about a program.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/language_reference.h"
#include "lsp_fixture.h"

namespace {

using lsp_test::at;
using lsp_test::json;
using lsp_test::sent;
using lsp_test::ServerTest;
using lsp_test::text_document;

const std::string URI = "file:///work/PROG.FT2";

// 0 stands for a response without an error, and no code expected in these tests is 0.
int error_code(const json& response) {
    return response.contains("error") ? response["error"]["code"].get<int>() : 0;
}

// Lines and characters count from 0 and the end is exclusive, so a name of three letters at the
// start of a line is 0 to 3.
json range(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) {
    return {{"start", {{"line", l1}, {"character", c1}}},
            {"end", {{"line", l2}, {"character", c2}}}};
}

// ---------------------------------------------------------------- protocol

TEST_F(ServerTest, RequestsBeforeInitializeAreRefusedAndNotificationsDropped) {
    EXPECT_EQ(error_code(request("textDocument/hover", at(URI, 0, 0))), -32002);
    // The notification is dropped without an answer, so the missing document is the only sign of
    // it.
    open(URI, "HIGH 1");
    EXPECT_TRUE(server.documents.empty());
    initialize();
    // A server can be initialized once; a second request is an invalid one, even with proper
    // parameters.
    EXPECT_EQ(error_code(request("initialize", {{"capabilities", json::object()}})), -32600);
}

TEST_F(ServerTest, BadMessagesGetTheProtocolsErrors) {
    initialize();
    open(URI, "HIGH 1");
    struct Case {
        json message;
        int code;
    };
    // The codes are those of JSON-RPC: -32601 for an unknown method, -32602 for parameters of the
    // wrong shape or a document that is not open, and -32600 for a message that is no valid
    // request, here with a number as its method, an array as its id, or an array in place of the
    // whole message.
    const Case cases[] = {
        {{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "no/such/method"}}, -32601},
        {{{"jsonrpc", "2.0"}, {"id", 8}, {"method", "textDocument/hover"}, {"params", {{"x", 1}}}},
         -32602},
        {{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "textDocument/hover"}, {"params", {1, 2}}},
         -32602},
        {{{"jsonrpc", "2.0"},
          {"id", 10},
          {"method", "textDocument/hover"},
          {"params", at("file:///not/open", 0, 0)}},
         -32602},
        {{{"jsonrpc", "2.0"}, {"id", 11}, {"method", 5}}, -32600},
        {{{"jsonrpc", "2.0"}, {"id", {1}}, {"method", "shutdown"}}, -32600},
        {json::array({1, 2}), -32600},
    };
    for (const Case& c : cases) {
        sent.clear();
        handle_message(server, c.message);
        // ASSERT, because the next line reads sent[0], which does not exist if nothing was sent.
        ASSERT_EQ(sent.size(), 1u) << c.message;
        EXPECT_EQ(error_code(sent[0]), c.code) << c.message;
    }
    // Notifications are never answered, known or not; a response from the client is dropped.
    sent.clear();
    notify("$/unknown", json::object());
    notify("textDocument/didChange", {{"x", 1}});
    // It has an id but no method, so it is a response and not a request, and answering it would be
    // wrong.
    handle_message(server, {{"jsonrpc", "2.0"}, {"id", 99}, {"result", nullptr}});
    EXPECT_TRUE(sent.empty());
}

TEST_F(ServerTest, FramingFaultsAreParseErrorsWithoutAnId) {
    initialize();
    // The first two arrive whole but are not JSON: one stops after a key, the other opens 100000
    // arrays and closes none. The last two never became a message, and the frame carries a
    // description of the fault instead of a text.
    const Frame frames[] = {{FrameKind::MESSAGE, "{\"jsonrpc\":", ""},
                            {FrameKind::MESSAGE, std::string(100000, '['), ""},
                            {FrameKind::BAD_HEADER, "", "a header without Content-Length"},
                            {FrameKind::TOO_LARGE, "", "a message longer than 64 MiB"}};
    for (const Frame& f : frames) {
        sent.clear();
        handle_frame(server, f);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(error_code(sent[0]), -32700);
        // The id could not be read from such a message, and JSON-RPC asks for null in that case.
        EXPECT_TRUE(sent[0]["id"].is_null());
    }
}

TEST_F(ServerTest, ShutdownThenExitEndsWithZeroAndRefusesWhatComesBetween) {
    initialize();
    EXPECT_TRUE(request("shutdown", nullptr)["result"].is_null());
    // After shutdown exit is still taken, but a request gets an invalid request error, whatever
    // its parameters.
    EXPECT_EQ(error_code(request("textDocument/hover", at(URI, 0, 0))), -32600);
    notify("exit", nullptr);
    EXPECT_TRUE(server.exit_requested);
    EXPECT_EQ(exit_code(server), 0);
    // This server was never initialized. Other notifications are dropped in that state, but exit
    // has to work.
    LspServer other;
    handle_message(other, {{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_TRUE(other.exit_requested);
    EXPECT_EQ(exit_code(other), 1);  // no shutdown first
}

TEST_F(ServerTest, PositionsAreUtf8WhenTheClientOffersItAndUtf16Otherwise) {
    // An error after an é and an emoji: 7 UTF-16 units, 10 bytes into the line.
    const std::string text = "DATA \"\xC3\xA9\" ' \xF0\x9F\x98\x80\nX CON \xC3\xA9 #";
    // The client names no encodings here, so the protocol's default applies.
    EXPECT_EQ(initialize()["result"]["capabilities"]["positionEncoding"], "utf-16");
    open(URI, text);
    wait_ms(0);
    json d = diagnostics(URI)["diagnostics"];
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["message"], "Character not in code page 437");
    // The emoji starts at unit 11, since the é before it counts as one unit, and ends at 13,
    // because it lies outside the basic plane and takes two.
    EXPECT_EQ(d[0]["range"], range(0, 11, 0, 13));
    EXPECT_EQ(d[1]["message"], "Unrecognized character");  // the é is a letter, the # is not
    EXPECT_EQ(d[1]["range"], range(1, 8, 1, 9));

    // A server accepts initialize once, so the second encoding needs a new one. It gets the same
    // hooks for sending and for the clock and is swapped into server, which the fixture's helpers
    // use.
    LspServer utf8_server;
    utf8_server.send = lsp_test::keep_message;
    utf8_server.now_ms = lsp_test::test_clock;
    std::swap(server, utf8_server);
    // Drops what the first server sent, so that its diagnostics cannot be taken for those of the
    // second.
    sent.clear();
    // UTF-8 is chosen although the client lists it second.
    json r = initialize({{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
    EXPECT_EQ(r["result"]["capabilities"]["positionEncoding"], "utf-8");
    open(URI, text);
    wait_ms(0);
    d = diagnostics(URI)["diagnostics"];
    // In bytes the é counts 2, which moves the start from 11 to 12, and the emoji counts 4, which
    // puts the end at 16.
    EXPECT_EQ(d[0]["range"], range(0, 12, 0, 16));
    // The two bytes of the é move the # from 8 to 9.
    EXPECT_EQ(d[1]["range"], range(1, 9, 1, 10));
}

// ---------------------------------------------------------------- diagnostics

TEST_F(ServerTest, DiagnosticsComeOnceTheChangesPauseWithTheVersionTheyDescribe) {
    initialize();
    open(URI, "HIGH 1\nPAUSE Perod\n", 1);
    wait_ms(0);  // an opened document is told about at once
    json d = diagnostics(URI);
    EXPECT_EQ(d["version"], 1);
    ASSERT_EQ(d["diagnostics"].size(), 1u);
    EXPECT_EQ(d["diagnostics"][0]["message"], "Undefined symbol");
    EXPECT_EQ(d["diagnostics"][0]["source"], "ft2c");
    // PAUSE and the blank fill columns 0 to 5, so the five letters of Perod are 6 to 11.
    EXPECT_EQ(d["diagnostics"][0]["range"], range(1, 6, 1, 11));

    // Two quick changes: nothing until the delay after the last one, then version 3 alone.
    sent.clear();
    // Sends an edit within one line. With from equal to to nothing is replaced and the text is
    // inserted.
    auto change = [&](int version, uint32_t line, uint32_t from, uint32_t to, const char* text) {
        notify("textDocument/didChange",
               {{"textDocument", {{"uri", URI}, {"version", version}}},
                {"contentChanges", {{{"range", range(line, from, line, to)}, {"text", text}}}}});
    };
    // Perod at 6 to 11 becomes Peri, which ends at 10; the next change inserts od there and gives
    // Period. The second edit is right only if the first was applied at once, without waiting for
    // the diagnostics.
    change(2, 1, 6, 11, "Peri");
    wait_ms(DIAGNOSTICS_DELAY_MS - 10);
    change(3, 1, 10, 10, "od");
    // By now version 2 is twice the delay less 20 ms old, but version 3 is 10 ms short of the
    // delay. Silence shows that the second change started the wait afresh.
    wait_ms(DIAGNOSTICS_DELAY_MS - 10);
    EXPECT_TRUE(sent.empty());
    wait_ms(10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["params"]["version"], 3);
    // Period is still not defined, so the error stays although the name has changed.
    EXPECT_EQ(sent[0]["params"]["diagnostics"][0]["message"], "Undefined symbol");
    EXPECT_EQ(server.documents[URI].text.text, "HIGH 1\nPAUSE Period\n");

    // Fixed: the diagnostics are cleared; closed: cleared again, and the document forgotten.
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", URI}, {"version", 4}}},
            {"contentChanges", {{{"text", "Period CON 5\nPAUSE Period\n"}}}}});
    // This change has no range, so its text replaced the whole document. It waits for the delay
    // like the others.
    wait_ms(DIAGNOSTICS_DELAY_MS);
    EXPECT_EQ(diagnostics(URI)["version"], 4);
    EXPECT_TRUE(diagnostics(URI)["diagnostics"].empty());
    notify("textDocument/didClose", {{"textDocument", text_document(URI)}});
    EXPECT_TRUE(server.documents.empty());
    // Closing publishes the empty list at once, without a wait; otherwise an editor would go on
    // showing findings for a file it has closed.
    EXPECT_TRUE(diagnostics(URI)["diagnostics"].empty());
    // -1 means that no publication is pending, so nothing will follow for the closed document.
    EXPECT_EQ(next_publication(server), -1);
}

TEST_F(ServerTest, AChangeBeyondTheEndIsClampedToIt) {
    initialize();
    open(URI, "HIGH 1");
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", URI}, {"version", 2}}},
            {"contentChanges",
             {{{"range", range(40, 3, 90, 0)}, {"text", "\nLOW 2"}},
              {{"range", range(0, 4000000000u, 0, 99)}, {"text", "5"}},
              {{"range", range(1, 3, 1, 1)}, {"text", "X"}}}}});  // backwards: 1 to 3
    EXPECT_EQ(server.documents[URI].text.text, "HIGH 15\nLX 2");
    wait_ms(DIAGNOSTICS_DELAY_MS);
    EXPECT_EQ(diagnostics(URI)["version"], 2);
}

struct FindingCase {
    std::string text;
    // The expected messages in the order they are published, with " (w)" after a warning. An empty
    // list means that nothing may be reported.
    std::vector<std::string> messages;
};

class Findings : public ServerTest, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(Findings, AreTheCompilersErrorsAndTheWarningsThatAreCertain) {
    initialize();
    open(URI, GetParam().text);
    wait_ms(0);
    std::vector<std::string> messages;
    const json published = diagnostics(URI);
    // Severity 2 is a warning in the protocol. The mark keeps an error and a warning with the same
    // words apart.
    for (const json& d : published["diagnostics"])
        messages.push_back(d["message"].get<std::string>() + (d["severity"] == 2 ? " (w)" : ""));
    // The text is cut to 60 characters because some cases are as large as a source file may be.
    EXPECT_EQ(messages, GetParam().messages) << GetParam().text.substr(0, 60);
}

// A program that fills the EEPROM and one more statement.
std::string too_long_program() {
    // 800 lines of 11 bytes make 8800, far below the limit for a source file, so the full EEPROM
    // is the only thing to report.
    std::string text;
    for (int i = 0; i < 800; ++i)
        text += "PAUSE 1000\n";
    return text;
}

// In the first case x is read by y = x, so y alone is warned about. PULSIN stores into its last
// operand, which is a write and leaves x unread. The last two cases stand on both sides of the
// size limit: one blank less than the limit plus CR LF is one byte too many, while exactly the
// limit passes without a finding.
INSTANTIATE_TEST_SUITE_P(
    Table, Findings,
    ::testing::Values(FindingCase{"x VAR BYTE\ny VAR WORD\nx = 5\ny = x\n",
                                  {"Variable is never read (w)"}},
                      FindingCase{"x VAR BYTE\nx = 5\nDEBUG ? x\n", {}},
                      // A read of the word that holds it, of an alias of it, or by the loop's NEXT.
                      FindingCase{"x VAR BYTE\nx = 5\nDEBUG DEC W0\n", {}},
                      FindingCase{"x VAR BYTE\ny VAR x.LOWNIB\nx = 5\nDEBUG DEC y\n", {}},
                      FindingCase{"i VAR NIB\nFOR i = 1 TO 3\nNEXT\n", {}},
                      // Reads that could reach any variable make nothing certain.
                      FindingCase{"a VAR BYTE(2)\nx VAR BYTE\nx = 1\nDEBUG DEC a(B0)\n", {}},
                      FindingCase{"s VAR BYTE(3)\nx VAR BYTE\nx = 1\nDEBUG STR s\\3\n", {}},
                      FindingCase{"x VAR BYTE\nPULSIN 3, 1, x\n", {"Variable is never read (w)"}},
                      // An error stops the compiler: no warning is certain then.
                      FindingCase{"x VAR BYTE\nHIGH\n",
                                  {"Expected a constant, variable, unary operator, or '('"}},
                      FindingCase{too_long_program(), {"EEPROM full"}},
                      FindingCase{std::string(SOURCE_FILE_LIMIT - 1, ' ') + "\r\n",
                                  {"File too large (at most 65534 bytes)"}},
                      FindingCase{std::string(SOURCE_FILE_LIMIT, ' '), {}}));

TEST_F(ServerTest, AMegabyteOfBinaryIsToldAboutAndTheServerGoesOn) {
    initialize();
    std::string text;
    // The values 0 to 127, with the zero byte among them, which must not end the text early.
    for (int i = 0; i < (1 << 20); ++i)
        text += char(i % 128);
    open(URI, text);
    wait_ms(0);
    json d = diagnostics(URI)["diagnostics"];
    // The size is the one finding: the bytes themselves are not reported as unrecognized
    // characters.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["message"], "File too large (at most 65534 bytes)");
    // Hover and completion have to answer without an error even here, whereas formatting below is
    // refused as a failed request.
    EXPECT_FALSE(request("textDocument/hover", at(URI, 3, 3)).contains("error"));
    EXPECT_FALSE(request("textDocument/completion", at(URI, 3, 3)).contains("error"));
    EXPECT_EQ(
        error_code(request("textDocument/formatting", {{"textDocument", text_document(URI)}})),
        -32803);
}

// ---------------------------------------------------------------- language features

const char PROGRAM[] =
    "LED     CON 2\n"              // 0
    "Counter VAR BYTE\n"           // 1
    "Total   VAR WORD\n"           // 2
    "Notes   DATA 60, 64\n"        // 3
    "Main:\n"                      // 4
    "  HIGH LED\n"                 // 5
    "  Total = Total + Counter\n"  // 6
    "  READ Notes, Counter\n"      // 7
    "  GOTO Main\n"                // 8
    "  B3 = Total\n";              // 9

// A null result becomes an empty string, so a case can expect "" where there is nothing to tell.
std::string hover_text(const json& response) {
    return response["result"].is_null() ? "" : response["result"]["contents"]["value"];
}

TEST_F(ServerTest, HoverTellsWhatANameIsAndWhereItLives) {
    initialize();
    open(URI, PROGRAM);
    // The expected texts are taken from the reference itself, so rewording an entry does not break
    // the test.
    const ReferenceEntry* high = find_reference("HIGH");
    const ReferenceEntry* equals = find_reference("=");
    // Both entries are dereferenced in the table below, so the test has to stop here if one is
    // missing.
    ASSERT_TRUE(high && equals);
    struct Case {
        uint32_t line, character;
        std::string text;
    };
    // Total gets W0 although Counter is declared first: the word is placed before the byte, which
    // then takes the low half of W1. The label's bit 000Eh is 14, one byte and 6 bits into a
    // program that runs downwards from 7FFh: one byte down is 7FEh, and 6 bits down from bit 7 is
    // bit 1.
    const Case cases[] = {
        {5, 3, std::string(high->form) + "\n" + high->summary},
        {6, 22, "Counter VAR BYTE\nbyte variable, 8 bits, in W1 bits 0-7 (B2)"},
        {2, 0, "Total VAR WORD\nword variable, 16 bits, in W0"},
        {5, 8, "LED CON 2\nconstant 2 ($0002)"},
        {7, 8, "Notes DATA 60, 64\nDATA at EEPROM address 0 (000h)"},
        {8, 7, "Main:\nlabel at bit 000Eh of the program: EEPROM byte 7FEh, bit 1"},
        {6, 8, std::string(equals->form) + "\n" + equals->summary},
        {6, 9, ""},  // a blank after an operator
    };
    for (const Case& c : cases)
        EXPECT_EQ(hover_text(request("textDocument/hover", at(URI, c.line, c.character))), c.text)
            << c.line << ":" << c.character;
    // A predefined variable: its entry of the reference and its RAM place.
    open("file:///w.ft2", "x VAR W3.HIGHBYTE\nB2 = x\n");
    EXPECT_NE(hover_text(request("textDocument/hover", at("file:///w.ft2", 1, 0)))
                  .find("in W1 bits 0-7 (B2)"),
              std::string::npos);
    // The low byte of word n is B(2n) and the high byte B(2n+1), so the upper half of W3 is B7,
    // just as B2 is the lower half of W1.
    EXPECT_EQ(hover_text(request("textDocument/hover", at("file:///w.ft2", 1, 6))),
              "x VAR W3.HIGHBYTE\nbyte variable, 8 bits, in W3 bits 8-15 (B7)");
}

TEST_F(ServerTest, HoverIsMarkdownWhenTheClientTakesIt) {
    // Markdown is used because the client lists it among its formats; the test above offers none
    // and gets plain text.
    initialize({{"textDocument", {{"hover", {{"contentFormat", {"markdown", "plaintext"}}}}}}});
    open(URI, PROGRAM);
    json r = request("textDocument/hover", at(URI, 0, 1))["result"];
    EXPECT_EQ(r["contents"]["kind"], "markdown");
    EXPECT_EQ(r["contents"]["value"], "```ft2\nLED CON 2\n```\nconstant 2 ($0002)");
    // The range covers the whole name, although the request pointed at its second letter.
    EXPECT_EQ(r["range"], range(0, 0, 0, 3));
}

struct CompletionCase {
    const char* text;  // "|" is the cursor
    std::vector<std::string> present;
    std::vector<std::string> absent;
    // The comparison covers the order too. With an empty present list it demands that nothing is
    // offered.
    bool exactly = false;  // present is the whole list
};

class Completion : public ServerTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(Completion, OffersWhatFitsWhereTheCursorIs) {
    initialize();
    std::string text = GetParam().text;
    // The mark is taken out again before the text is opened, so the server sees an unfinished
    // program as an editor would send it. A case without a mark would make erase throw.
    const std::size_t cursor = text.find('|');
    text.erase(cursor, 1);
    open(URI, text);
    // The line number is the count of line breaks before the cursor.
    const uint32_t line = uint32_t(std::count(text.begin(), text.begin() + long(cursor), '\n'));
    // The column is counted from the last line break before the cursor. On the first line rfind
    // finds none and npos + 1 is 0, so the column is the cursor itself. It counts bytes, which
    // equal UTF-16 units because the cases are plain ASCII.
    const uint32_t column = uint32_t(cursor - (text.rfind('\n', cursor - 1) + 1));
    // With the cursor at 0, cursor - 1 wraps round and rfind searches the whole text, so the
    // column computed above is not used then.
    json items =
        request("textDocument/completion", at(URI, line, cursor ? column : 0))["result"]["items"];
    std::vector<std::string> labels;
    for (const json& item : items)
        labels.push_back(item["label"]);
    for (const std::string& p : GetParam().present)
        EXPECT_NE(std::find(labels.begin(), labels.end(), p), labels.end()) << p << " in " << text;
    for (const std::string& a : GetParam().absent)
        EXPECT_EQ(std::find(labels.begin(), labels.end(), a), labels.end()) << a << " in " << text;
    if (GetParam().exactly) {
        EXPECT_EQ(labels, GetParam().present) << text;
    }
}

// After GOTO, GOSUB, THEN and in a BRANCH list labels alone fit, and Done is offered although it
// comes after the cursor. Pins are 0 to 15 for HIGH, but SEROUT also takes 16. PULSIN and SERIN
// store into their operand, so the constant CR is left out there. After a complete value come
// operators and the next keyword of the statement: TO first, and STEP once TO has its value.
INSTANTIATE_TEST_SUITE_P(
    Table, Completion,
    ::testing::Values(
        CompletionCase{"Loop:\nx VAR BYTE\nGOTO |\nDone:", {"Loop", "Done"}, {}, true},
        CompletionCase{"Loop:\nGOSUB Lo|", {"Loop"}, {}, true},
        CompletionCase{"Loop:\nIF IN3 = 1 THEN |", {"Loop"}, {}, true},
        CompletionCase{"Loop:\nBRANCH B2, [Loop, |", {"Loop"}, {}, true},
        CompletionCase{"LED CON 7\nLoop:\nHIGH |", {"0", "15", "LED"}, {"16", "W0", "Loop"}},
        CompletionCase{"SEROUT |", {"0", "16"}, {"W0"}},
        CompletionCase{"x VAR WORD\nPULSIN 3, 1, |", {"x", "W0", "B2"}, {"CR", "HIGH"}},
        CompletionCase{"x VAR WORD\nx.|", {"BIT0", "HIGHBYTE", "LOWNIB"}, {"x", "HIGH"}},
        CompletionCase{"x VAR BYTE\n|", {"HIGH", "FOR", "DATA", "x", "W0"}, {"CON", "TO"}},
        CompletionCase{"Limit |", {"CON", "DATA", "VAR"}, {"HIGH"}, true},
        CompletionCase{"x VAR |", {"BYTE", "WORD", "W0"}, {"HIGH"}},
        CompletionCase{"x VAR BYTE\nDEBUG |", {"DEC", "ASC", "STR", "REP", "x", "CR"}, {"WAIT"}},
        CompletionCase{"x VAR BYTE\nSERIN 16, 84, [|", {"WAIT", "NUM", "DEC", "x"}, {"ASC", "CR"}},
        CompletionCase{"x VAR BYTE\nx = x |", {"MIN", "MAX", "AND"}, {"x", "ABS", "THEN"}},
        CompletionCase{"x VAR BYTE\nIF x > 1 |", {"AND", "THEN"}, {"TO", "x"}},
        CompletionCase{"x VAR BYTE\nFOR x = 1 |", {"TO"}, {"STEP", "THEN"}},
        CompletionCase{"x VAR BYTE\nFOR x = 1 TO 9 |", {"STEP"}, {"TO"}},
        CompletionCase{"x VAR BYTE\nx = |", {"x", "ABS", "CR"}, {"MIN", "HIGH"}},
        CompletionCase{"' a comment |", {}, {"HIGH"}, true},
        CompletionCase{"DEBUG \"text |\"", {}, {"HIGH"}, true}));

TEST_F(ServerTest, DefinitionReferencesAndSymbolsFollowTheProgramsNames) {
    // With hierarchical support the symbols come with a range and a selectionRange, which the end
    // of this test reads.
    initialize(
        {{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}}});
    open(URI, std::string(PROGRAM) + "DATA 1, 2\n");
    json d = request("textDocument/definition", at(URI, 6, 20))["result"];
    EXPECT_EQ(d["uri"], URI);
    EXPECT_EQ(d["range"], range(1, 0, 1, 7));
    EXPECT_TRUE(request("textDocument/definition", at(URI, 5, 3))["result"].is_null());  // HIGH

    json refs =
        request("textDocument/references", {{"textDocument", text_document(URI)},
                                            {"position", {{"line", 6}, {"character", 4}}},
                                            {"context", {{"includeDeclaration", true}}}})["result"];
    ASSERT_EQ(refs.size(), 4u);  // Total: declared, written, read twice
    EXPECT_EQ(refs[0]["range"], range(2, 0, 2, 5));
    EXPECT_EQ(refs[2]["range"], range(6, 10, 6, 15));
    refs = request("textDocument/references",
                   {{"textDocument", text_document(URI)},
                    {"position", {{"line", 6}, {"character", 4}}},
                    {"context", {{"includeDeclaration", false}}}})["result"];
    EXPECT_EQ(refs.size(), 3u);

    json symbols =
        request("textDocument/documentSymbol", {{"textDocument", text_document(URI)}})["result"];
    std::vector<std::string> seen;
    // The numbers are the protocol's symbol kinds: 12 function, 13 variable, 14 constant and 18
    // array. The DATA without a name is listed under its keyword with an empty detail.
    for (const json& s : symbols)
        seen.push_back(s["name"].get<std::string>() + " " + std::to_string(s["kind"].get<int>()) +
                       " " + s["detail"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"LED 14 constant 2", "Counter 13 BYTE, W1 bits 0-7",
                                              "Total 13 WORD, W0", "Notes 18 DATA at 000h",
                                              "Main 12 label, bit 000Eh", "DATA 18 "}));
    // The range spans the whole declaration, Counter VAR BYTE with its 16 characters, and the
    // selection range the 7 of the name.
    EXPECT_EQ(symbols[1]["range"], range(1, 0, 1, 16));
    EXPECT_EQ(symbols[1]["selectionRange"], range(1, 0, 1, 7));
}

TEST_F(ServerTest, RenameChangesEveryUseAndRefusesWhatIsNotTheProgramsOwn) {
    initialize({{"textDocument", {{"rename", {{"prepareSupport", true}}}}}});
    open(URI, PROGRAM);
    // Sends a rename for the name at a position and returns the whole response, so it serves both
    // the accepted and the refused cases.
    auto rename = [&](uint32_t line, uint32_t character, const std::string& name) {
        json params = at(URI, line, character);
        params["newName"] = name;
        return request("textDocument/rename", params);
    };
    json edits = rename(7, 15, "Value")["result"]["changes"][URI];
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0]["range"], range(1, 0, 1, 7));
    EXPECT_EQ(edits[1]["range"], range(6, 18, 6, 25));
    EXPECT_EQ(edits[2]["newText"], "Value");
    struct Refusal {
        uint32_t line, character;
        const char* name;
        const char* message;
    };
    // The first two fail because of the name under the cursor, the next five because of the new
    // name, and the last because the cursor is on the + sign. A new name is refused if the program
    // or the language already uses it, as two things would then share it.
    const Refusal refusals[] = {
        {5, 3, "Up", "HIGH is a keyword or predefined name: it keeps its name"},
        {9, 2, "Up", "B3 is a keyword or predefined name: it keeps its name"},
        {7, 15, "Total", "Total is already defined in the program"},
        {7, 15, "TOGGLE", "TOGGLE is a keyword or predefined name"},
        {7, 15, "W3", "W3 is a keyword or predefined name"},
        {7, 15, "2nd", "2nd is not a name: 1 to 32 letters, digits and _, not a digit first"},
        {7, 15, "a b", "a b is not a name: 1 to 32 letters, digits and _, not a digit first"},
        {6, 16, "x", "There is no name here to rename"},
    };
    for (const Refusal& r : refusals) {
        // The refusal is a failed request, -32803, and not invalid parameters, and its message is
        // what tells the user the reason.
        json response = rename(r.line, r.character, r.name);
        EXPECT_EQ(error_code(response), -32803) << r.name;
        EXPECT_EQ(response["error"]["message"], r.message) << r.name;
    }
    // The answer gives the span to edit and the present name to start from; the cursor is on the
    // second letter of Main, which spans 7 to 11.
    json prepared = request("textDocument/prepareRename", at(URI, 8, 8))["result"];
    EXPECT_EQ(prepared["range"], range(8, 7, 8, 11));
    EXPECT_EQ(prepared["placeholder"], "Main");
    EXPECT_EQ(error_code(request("textDocument/prepareRename", at(URI, 8, 3))), -32803);  // GOTO
}

}  // namespace
