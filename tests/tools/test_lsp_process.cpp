// The real ft2lsp on its pipes: what a broken client sends does not stop it, changes that come
// together are compiled once for the last of them, and its exit code follows the protocol.
#include <string>

#include "lsp_fixture.h"

namespace {

using lsp_test::json;
using lsp_test::LspProcess;

const std::string URI = "file:///work/P.FT2";

// A nullptr for params becomes a JSON null, which is how shutdown is sent below.
json request(int id, const std::string& method, const json& params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

// Without an id the message is a notification, to which JSON-RPC allows no response.
json notification(const std::string& method, const json& params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

// Takes id 1, so a test's other requests need different ids for response_to to tell the answers
// apart.
json initialize_request() {
    return request(1, "initialize", {{"capabilities", json::object()}});
}

// The document opens as version 1, so the changes in the tests count from 2.
json open_notification(const std::string& text) {
    return notification(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", URI}, {"languageId", "ft2"}, {"version", 1}, {"text", text}}}});
}

json response_to(LspProcess& p, int id) {
    // Messages with another id or none, such as published diagnostics, are passed over. The
    // contains test comes first because reading a missing key of a const json is undefined.
    return p.receive_until([id](const json& m) { return m.contains("id") && m["id"] == id; });
}

TEST(Ft2lspProcess, GoesOnAfterEverythingABrokenClientSends) {
    LspProcess p(FT2_BINARY_DIR "/ft2lsp");
    // Sent before initialize on purpose: the server has to refuse it with -32002, not initialized,
    // and still accept the initialize that follows.
    ASSERT_TRUE(p.send(request(7, "textDocument/hover", json::object())));
    EXPECT_EQ(response_to(p, 7)["error"]["code"], -32002);
    ASSERT_TRUE(p.send(initialize_request()));
    ASSERT_FALSE(response_to(p, 1).is_null());
    std::string binary;
    // 7 and 256 have no common factor, so 256 steps in a row give every byte value once.
    for (int i = 0; i < (1 << 20); ++i)
        binary += char(i * 7 % 256);
    const std::string faults[] = {
        frame_message("{\"jsonrpc\": \"2.0\", \"id\": 3, \"method\""),  // not JSON
        "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":4}",     // shorter than it says
        "Content-Length: x\r\n\r\n",                                    // no length
        binary,                                                         // no header at all
    };
    // The order matters. The second fault promises 40 bytes but has 24, so the 16 bytes that
    // follow, exactly the "Content-Length: " of the third, count as its body.
    for (const std::string& bytes : faults)
        ASSERT_TRUE(p.send_bytes(bytes));
    std::string megabyte;
    // The values 1 to 127 are plain ASCII, so the text is valid UTF-8 and can travel inside a JSON
    // message.
    for (int i = 0; i < (1 << 20); ++i)
        megabyte += char(1 + i % 127);
    ASSERT_TRUE(p.send(open_notification(megabyte)));
    ASSERT_TRUE(p.send(notification("textDocument/didChange",
                                    {{"textDocument", {{"uri", URI}, {"version", 2}}},
                                     {"contentChanges",
                                      {{{"range",
                                         {{"start", {{"line", 100000}, {"character", 0}}},
                                          {"end", {{"line", 100001}, {"character", 0}}}}},
                                        {"text", "x"}}}}})));
    ASSERT_TRUE(p.send(request(
        9, "textDocument/hover",
        {{"textDocument", {{"uri", URI}}}, {"position", {{"line", 0}, {"character", 2}}}})));
    json answer = response_to(p, 9);
    ASSERT_FALSE(answer.is_null()) << "no answer after the faults";
    EXPECT_FALSE(answer.contains("error")) << answer;
    // Diagnostics for version 1 may come first or not at all; the condition lets both pass and
    // waits for version 2.
    json published = p.receive_until([](const json& m) {
        return m.value("method", "") == "textDocument/publishDiagnostics" &&
               m["params"]["version"] == 2;
    });
    ASSERT_FALSE(published.is_null());
    EXPECT_EQ(published["params"]["diagnostics"][0]["message"],
              "File too large (at most 65534 bytes)");
    // The order shutdown, then exit, is what makes the exit code 0 below.
    ASSERT_TRUE(p.send(request(10, "shutdown", nullptr)));
    EXPECT_TRUE(response_to(p, 10)["result"].is_null());
    ASSERT_TRUE(p.send(notification("exit", nullptr)));
    EXPECT_EQ(p.finish(), 0);
}

TEST(Ft2lspProcess, CompilesChangesThatCameTogetherOnceForTheLastOfThem) {
    LspProcess p(FT2_BINARY_DIR "/ft2lsp");
    // One write: everything is read before anything is compiled.
    std::string burst = frame_message(initialize_request().dump()) +
                        frame_message(open_notification("HIGH 1\n").dump());
    // Each change replaces the whole text. Version 6 alone uses the undefined x, so the error
    // expected below shows that its text was the one compiled.
    for (int version = 2; version <= 6; ++version)
        burst +=
            frame_message(notification("textDocument/didChange",
                                       {{"textDocument", {{"uri", URI}, {"version", version}}},
                                        {"contentChanges",
                                         {{{"text", "HIGH " + std::to_string(version) +
                                                        (version < 6 ? "\n" : "\nLOW x\n")}}}}})
                              .dump());
    ASSERT_LT(burst.size(), 4096u);  // a pipe delivers it in one piece
    ASSERT_TRUE(p.send_bytes(burst));
    // Skips the answer to initialize and stops at the first diagnostics, which must already be
    // those of version 6.
    json first = p.receive_until(
        [](const json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; });
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["params"]["version"], 6);
    EXPECT_EQ(first["params"]["diagnostics"][0]["message"], "Undefined symbol");
    EXPECT_TRUE(p.receive(300).is_null());  // and nothing for the versions before it
    EXPECT_EQ(p.finish(), 1);               // standard input closed without shutdown
}

}  // namespace
