// The transport of the language server and the debug adapter: messages framed by a
// Content-Length header over a byte stream (standard input and output, or one connection on a
// loopback TCP port), their bodies read and written as JSON. Nothing here knows a method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// A header block without its blank line after this many bytes is not a header.
constexpr std::size_t MESSAGE_HEADER_LIMIT = 8192;
// A body longer than this is dropped unread: no client sends one (a 1 MB text, escaped, is far
// below it).
constexpr std::size_t MESSAGE_BODY_LIMIT = std::size_t(64) << 20;

enum class FrameKind : uint8_t {
    NONE,        // no complete frame buffered yet
    MESSAGE,     // body holds one message
    BAD_HEADER,  // a header block without a usable Content-Length, dropped
    TOO_LARGE,   // a Content-Length above MESSAGE_BODY_LIMIT: the body is being dropped
};

struct Frame {
    FrameKind kind;
    std::string body;
    std::string problem;  // for BAD_HEADER and TOO_LARGE, one line
};

// The bytes received and not yet taken as frames.
struct MessageReader {
    std::string buffer;
    std::size_t start = 0;         // the first byte not yet taken
    std::size_t body_to_skip = 0;  // bytes of an oversized body still to drop
    std::size_t body_length = 0;   // of the frame whose header has been read
    bool header_read = false;      // body_length is valid and the body starts at `start`
};

void feed_bytes(MessageReader& reader, const char* bytes, std::size_t count);
// The next frame among the bytes fed so far; NONE until one is complete. A header with junk
// before "Content-Length:" is read from there on, so that the reader finds its way back after
// a body that was shorter than its header said.
Frame next_frame(MessageReader& reader);

// Arrays and objects nested deeper than this are refused before parsing, so that no message
// can exhaust the stack of a recursive parser.
constexpr unsigned JSON_DEPTH_LIMIT = 512;

// Parses a message body; false when it is not JSON or nests too deep.
bool parse_json(const std::string& body, nlohmann::json& out);

// "Content-Length: N\r\n\r\n" and the body.
std::string frame_message(const std::string& body);
// The JSON text of a message; text that is not UTF-8 comes out with U+FFFD in its place.
std::string json_text(const nlohmann::json& message);

// JSON-RPC 2.0's own error codes.
enum JsonRpcError : int {
    JSON_RPC_PARSE_ERROR = -32700,
    JSON_RPC_INVALID_REQUEST = -32600,
    JSON_RPC_METHOD_NOT_FOUND = -32601,
    JSON_RPC_INVALID_PARAMS = -32602,
    JSON_RPC_INTERNAL_ERROR = -32603,
};

nlohmann::json json_rpc_response(const nlohmann::json& id, nlohmann::json result);
nlohmann::json json_rpc_error(const nlohmann::json& id, int code, const std::string& message);
nlohmann::json json_rpc_notification(const std::string& method, nlohmann::json params);

// ---------------------------------------------------------------- streams

// Writes all of text to fd, retried on EINTR and waited for when the descriptor is full;
// false when the descriptor fails (the peer is gone).
bool write_all(int fd, const std::string& text);
// Reads what fd has (at most 64 KiB) into the reader: the count, 0 at its end, -1 on a failure.
long read_into(int fd, MessageReader& reader);
// Whether fd has input (or its end) within timeout_ms; -1 waits as long as it takes.
bool input_ready(int fd, int timeout_ms);

// A listening socket on 127.0.0.1:port (0 for any free port), or -1 with errno set.
int listen_on_loopback(uint16_t port);
// The port a socket is bound to.
uint16_t bound_port(int socket);
// The next connection on a listening socket, or -1 with errno set.
int accept_connection(int listener);
