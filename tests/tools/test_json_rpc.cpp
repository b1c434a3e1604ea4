// The transport: frames found in any cutting of the byte stream, framing faults reported and
// got over, deep JSON refused before it is parsed, and one framed message over loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/json_rpc.h"

namespace {

// Content-Length counts the bytes of the body alone, not the header or the blank line, so "{}"
// becomes "Content-Length: 2\r\n\r\n{}". A wrong count here would shift the start of the frame
// that follows.
std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "M:body" for a message, "BAD_HEADER" and "TOO_LARGE" for the faults.
std::vector<std::string> frames_of(const std::vector<std::string>& chunks) {
    // One reader serves the whole list, because a frame cut between two chunks has to be completed
    // from what the earlier chunk left in it.
    MessageReader reader;
    std::vector<std::string> seen;
    for (const std::string& chunk : chunks) {
        feed_bytes(reader, chunk.data(), chunk.size());
        // A chunk can complete several frames, so the reader is drained until it reports NONE
        // before more bytes go in. A fault does not end the loop: what follows it must still be
        // found.
        for (Frame f = next_frame(reader); f.kind != FrameKind::NONE; f = next_frame(reader)) {
            if (f.kind == FrameKind::MESSAGE) seen.push_back("M:" + f.body);
            if (f.kind == FrameKind::BAD_HEADER) seen.push_back("BAD_HEADER");
            if (f.kind == FrameKind::TOO_LARGE) seen.push_back("TOO_LARGE");
        }
    }
    return seen;
}

std::vector<std::string> bytes_one_by_one(const std::string& text) {
    std::vector<std::string> chunks;
    for (char c : text)
        chunks.push_back(std::string(1, c));
    return chunks;
}

// Each element of chunks is one separate feed, so where the strings are split is part of the case.
// The name becomes the suffix of the test's name, and googletest wants it unique and made of
// letters, digits and underscores.
struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, FindsTheMessagesAndReportsTheFaults) {
    EXPECT_EQ(frames_of(GetParam().chunks), GetParam().frames);
}

// In no_length the blank line ends a header without a length, which gives BAD_HEADER; the "{}"
// behind it is then passed over as junk and "1" is found. In endless_junk the 9000 bytes contain
// no line end, yet they must give one fault instead of an endless wait. The expected "M:" of
// empty_body differs from an empty list: a message of length 0 is still a message.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FramingCase{"one", {framed("{\"a\":1}")}, {"M:{\"a\":1}"}},
        FramingCase{
            "byte_by_byte", bytes_one_by_one(framed("{}") + framed("[1]")), {"M:{}", "M:[1]"}},
        FramingCase{"two_in_one_read", {framed("{}") + framed("[]")}, {"M:{}", "M:[]"}},
        FramingCase{"other_fields_and_case",
                    {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n"
                     "content-LENGTH:   2 \r\n\r\n{}"},
                    {"M:{}"}},
        FramingCase{
            "no_length", {"Content-Type: x\r\n\r\n{}" + framed("1")}, {"BAD_HEADER", "M:1"}},
        FramingCase{"length_not_a_number",
                    {"Content-Length: 2x\r\n\r\n" + framed("2")},
                    {"BAD_HEADER", "M:2"}},
        // What a body shorter than its header said leaves before the next header is passed.
        FramingCase{"junk_before_the_header", {"\"tail\"}" + framed("3")}, {"M:3"}},
        FramingCase{"stray_line_ends", {"\r\n\r\n" + framed("4") + "\n"}, {"M:4"}},
        FramingCase{"endless_junk", {std::string(9000, 'x'), framed("5")}, {"BAD_HEADER", "M:5"}},
        FramingCase{"empty_body", {framed("")}, {"M:"}}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(FramingLimits, AnOversizedBodyIsDroppedAsItArrivesAndTheNextMessageIsFound) {
    MessageReader reader;
    const std::string header =
        "Content-Length: " + std::to_string(MESSAGE_BODY_LIMIT + 1) + "\r\n\r\n";
    feed_bytes(reader, header.data(), header.size());
    // The header alone must bring the fault, before a byte of the body has been sent.
    EXPECT_EQ(next_frame(reader).kind, FrameKind::TOO_LARGE);
    const std::string megabyte(1 << 20, ' ');
    for (std::size_t sent = 0; sent < MESSAGE_BODY_LIMIT + 1; sent += megabyte.size()) {
        // The last piece is cut so that exactly MESSAGE_BODY_LIMIT + 1 bytes are sent; with one
        // byte left, n is 1. The next header then starts right where the announced body ends.
        const std::size_t n = std::min(megabyte.size(), MESSAGE_BODY_LIMIT + 1 - sent);
        feed_bytes(reader, megabyte.data(), n);
        EXPECT_EQ(next_frame(reader).kind, FrameKind::NONE);
        EXPECT_LT(reader.buffer.size(), megabyte.size());  // nothing of it is kept
    }
    const std::string next = framed("{}");
    feed_bytes(reader, next.data(), next.size());
    Frame f = next_frame(reader);
    EXPECT_EQ(f.kind, FrameKind::MESSAGE);
    EXPECT_EQ(f.body, "{}");
}

TEST(JsonBodies, DeepNestingAndBrokenTextAreRefusedBeforeTheParserSeesThem) {
    nlohmann::json out;
    // The limit itself is still accepted: JSON_DEPTH_LIMIT arrays inside one another parse.
    EXPECT_TRUE(
        parse_json(std::string(JSON_DEPTH_LIMIT, '[') + std::string(JSON_DEPTH_LIMIT, ']'), out));
    EXPECT_FALSE(parse_json(std::string(1000000, '['), out));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_json("[\"" + std::string(5000, '[') + "\\\"\"]", out));
    // The bytes FF and FE occur nowhere in UTF-8, so this text is refused for its encoding
    // although its braces and quotes are complete. The next one is refused because it stops before
    // the value.
    EXPECT_FALSE(parse_json("{\"text\": \"\xff\xfe\"}", out));
    EXPECT_FALSE(parse_json("{\"a\":", out));
    // Text that is not UTF-8 comes out with replacement characters instead of a failure.
    EXPECT_EQ(json_text(nlohmann::json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(Loopback, CarriesAFramedMessageBothWays) {
    // Port 0 lets the system choose a free port, so runs do not collide on a fixed number;
    // bound_port then tells which one it was.
    int listener = listen_on_loopback(0);
    ASSERT_GE(listener, 0);
    const uint16_t port = bound_port(listener);
    ASSERT_NE(port, 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection in the listener's queue, so connect returns before
    // accept_connection is called and one thread can play both sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int server = accept_connection(listener);
    ASSERT_GE(server, 0);

    ASSERT_TRUE(write_all(client, framed("{\"seq\":1}")));
    MessageReader reader;
    Frame f{FrameKind::NONE, "", ""};
    // TCP may deliver the frame in pieces, so reading goes on until one is complete. If nothing
    // arrives in time or the stream ends, f stays NONE with an empty body and the comparison below
    // fails instead of hanging.
    while (f.kind == FrameKind::NONE && input_ready(server, 2000) && read_into(server, reader) > 0)
        f = next_frame(reader);
    EXPECT_EQ(f.body, "{\"seq\":1}");

    ASSERT_TRUE(write_all(server, frame_message("{\"seq\":2}")));
    // The other direction is a byte stream of its own and gets its own reader.
    MessageReader back;
    f = {FrameKind::NONE, "", ""};
    while (f.kind == FrameKind::NONE && input_ready(client, 2000) && read_into(client, back) > 0)
        f = next_frame(back);
    EXPECT_EQ(f.body, "{\"seq\":2}");
    close(client);
    EXPECT_EQ(read_into(server, reader), 0);  // the peer's end
    close(server);
    close(listener);
}

}  // namespace
