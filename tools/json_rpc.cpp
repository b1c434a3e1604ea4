/*
 * Cuts a byte stream into frames by their Content-Length headers, and holds the JSON, JSON-RPC and
 * socket helpers used around that. read_into moves bytes from a descriptor through feed_bytes into
 * a MessageReader, and next_frame takes them out again. One read may hold several messages or part
 * of one, so a caller calls next_frame until it gives NONE before it waits for more input. The
 * reader carries all state between calls: bytes before `start` are taken, and header_read tells
 * whether a header or a body comes next. A body goes on to parse_json; replies pass through
 * json_text, frame_message and write_all.
 */
#include "tools/json_rpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

constexpr char LENGTH_FIELD[] = "content-length:";
// The terminating zero of the array is not counted, which leaves 15 bytes.
constexpr std::size_t LENGTH_FIELD_SIZE = sizeof LENGTH_FIELD - 1;
constexpr std::size_t READ_CHUNK = 65536;
// Bytes kept of a junk line that is dropped: the start of a "Content-Length:" may be among them.
constexpr std::size_t JUNK_TAIL = LENGTH_FIELD_SIZE;

// Drops the bytes already taken once they are many, so the buffer does not grow without end.
void compact(MessageReader& r) {
    // With nothing left unread the buffer is emptied at no cost. Otherwise the erase waits until
    // over 64 KiB and more than half of the buffer are taken, so fewer bytes are moved than
    // dropped: start 70000 of 100000 moves 30000 bytes, while 70000 of 200000 stays as it is.
    if (r.start == r.buffer.size()) {
        r.buffer.clear();
        r.start = 0;
    } else if (r.start > READ_CHUNK && r.start * 2 > r.buffer.size()) {
        r.buffer.erase(0, r.start);
        r.start = 0;
    }
}

// Where "Content-Length:" starts in the line, without regard to case, or npos.
std::size_t find_length_field(std::string_view line) {
    if (line.size() < LENGTH_FIELD_SIZE) return std::string_view::npos;
    // Tries each offset, not just the line's start, so a field that follows junk on the same line
    // is found too. LENGTH_FIELD is in lower case because each byte is lowered before it is
    // compared.
    for (std::size_t i = 0; i + LENGTH_FIELD_SIZE <= line.size(); ++i) {
        std::size_t k = 0;
        while (k < LENGTH_FIELD_SIZE &&
               std::tolower(static_cast<unsigned char>(line[i + k])) == LENGTH_FIELD[k])
            ++k;
        if (k == LENGTH_FIELD_SIZE) return i;
    }
    return std::string_view::npos;
}

// ABSENT lets the header's other lines decide; the rest is a verdict on a line that does have the
// field.
enum class LengthValue : uint8_t { ABSENT, BAD, TOO_LARGE, OK };

// The value after "Content-Length:": decimal digits between optional blanks.
LengthValue read_length(std::string_view line, std::size_t& length) {
    std::size_t at = find_length_field(line);
    if (at == std::string_view::npos) return LengthValue::ABSENT;
    std::string_view value = line.substr(at + LENGTH_FIELD_SIZE);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty()) return LengthValue::BAD;
    // Digits past the limit are still checked, so a letter late in a long number gives BAD and not
    // TOO_LARGE. An empty value was refused above, as it would otherwise pass for a length of 0.
    length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return LengthValue::BAD;
        if (length > MESSAGE_BODY_LIMIT) continue;  // keeps reading the digits, no overflow
        length = length * 10 + std::size_t(c - '0');
    }
    return length > MESSAGE_BODY_LIMIT ? LengthValue::TOO_LARGE : LengthValue::OK;
}

Frame problem(FrameKind kind, std::string text) {
    return {kind, "", std::move(text)};
}

// header -> field-line {field-line} blank-line. Reads the header at r.start when it is
// complete; NONE when more bytes are needed.
Frame read_header(MessageReader& r) {
    std::size_t length = 0;
    LengthValue found = LengthValue::ABSENT;
    bool any_field = false;
    // pos runs ahead over the lines while r.start stays at the header's beginning. When the blank
    // line has not come yet, the next call reads the same lines again from r.start.
    std::size_t pos = r.start;
    for (;;) {
        std::size_t line_end = r.buffer.find('\n', pos);
        if (line_end == std::string::npos) {
            if (r.buffer.size() - r.start <= MESSAGE_HEADER_LIMIT) return {FrameKind::NONE, "", ""};
            // Junk: drop it up to its last line start, or but its last few bytes.
            std::size_t last = r.buffer.rfind('\n');
            // The last line start is used only if it lies beyond r.start, so each drop moves
            // forward. Without one, 9000 bytes of junk from start 0 leave start at 8985, and a
            // field name cut in two by the end of the buffer can still be completed.
            r.start = last != std::string::npos && last + 1 > r.start
                          ? last + 1
                          : std::max(r.start, r.buffer.size() - JUNK_TAIL);
            return problem(FrameKind::BAD_HEADER, "a header longer than 8192 bytes");
        }
        std::string_view line(r.buffer.data() + pos, line_end - pos);
        // Lines may end in CR LF or in a bare LF; the CR must go before the test for a blank line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = line_end + 1;
        if (line.empty()) {
            if (!any_field) {  // a stray blank line between messages
                r.start = pos;
                continue;
            }
            break;
        }
        any_field = true;
        std::size_t value = 0;
        LengthValue read = read_length(line, value);
        // The last Content-Length line of a header wins. Lines without the field leave an earlier
        // result alone.
        if (read != LengthValue::ABSENT) {
            found = read;
            length = value;
        }
        if (pos - r.start > MESSAGE_HEADER_LIMIT) {
            r.start = pos;
            return problem(FrameKind::BAD_HEADER, "a header longer than 8192 bytes");
        }
    }
    // The header is taken whatever the verdict, so a refused one is not met again on the next
    // call.
    r.start = pos;
    switch (found) {
        case LengthValue::ABSENT:
            return problem(FrameKind::BAD_HEADER, "a header without Content-Length");
        case LengthValue::BAD:
            return problem(FrameKind::BAD_HEADER, "a Content-Length that is not a number");
        case LengthValue::TOO_LARGE:
            r.body_to_skip = length;
            return problem(FrameKind::TOO_LARGE, "a message longer than 64 MiB");
        case LengthValue::OK:
            break;
    }
    r.header_read = true;
    r.body_length = length;
    return {FrameKind::NONE, "", ""};
}

}  // namespace

void feed_bytes(MessageReader& reader, const char* bytes, std::size_t count) {
    // An oversized body is dropped as it arrives, never kept.
    if (reader.body_to_skip > 0 && reader.start == reader.buffer.size()) {
        // This is done only when no untaken bytes are buffered. Any that are belong to the body
        // before these, and next_frame has to drop them first to keep the order.
        const std::size_t n = std::min(reader.body_to_skip, count);
        reader.body_to_skip -= n;
        bytes += n;
        count -= n;
    }
    reader.buffer.append(bytes, count);
}

Frame next_frame(MessageReader& r) {
    if (r.body_to_skip > 0) {
        std::size_t n = std::min(r.body_to_skip, r.buffer.size() - r.start);
        r.start += n;
        r.body_to_skip -= n;
        compact(r);
        if (r.body_to_skip > 0) return {FrameKind::NONE, "", ""};
    }
    if (!r.header_read) {
        Frame header = read_header(r);
        // read_header gives NONE both for an incomplete header and for a good one; header_read
        // tells the two apart.
        if (header.kind != FrameKind::NONE || !r.header_read) {
            compact(r);
            return header;
        }
    }
    // header_read stays set while the body is incomplete, so later calls come straight here and do
    // not look for a header in the body. A length of 0 gives a MESSAGE with an empty body at once.
    if (r.buffer.size() - r.start < r.body_length) return {FrameKind::NONE, "", ""};
    Frame frame{FrameKind::MESSAGE, r.buffer.substr(r.start, r.body_length), ""};
    r.start += r.body_length;
    r.header_read = false;
    compact(r);
    return frame;
}

bool parse_json(const std::string& body, nlohmann::json& out) {
    // Counts open brackets without recursion before the parser runs. Brackets inside strings do
    // not count, and the byte after a backslash is skipped so that \" does not end the string. A
    // closing bracket too many leaves the depth at 0, as the unsigned count would wrap; the parser
    // refuses such text.
    unsigned depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > JSON_DEPTH_LIMIT) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    // The false turns exceptions off: bad JSON comes back as a discarded value.
    out = nlohmann::json::parse(body, nullptr, false);
    return !out.is_discarded();
}

std::string frame_message(const std::string& body) {
    // The length counts bytes, not characters: the body {} is sent with a length of 2, and an é in
    // UTF-8 adds 2.
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string json_text(const nlohmann::json& message) {
    // -1 puts everything on one line. The replace handler matters because dump would by default
    // throw on text that is not UTF-8.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json json_rpc_response(const nlohmann::json& id, nlohmann::json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

nlohmann::json json_rpc_error(const nlohmann::json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

nlohmann::json json_rpc_notification(const std::string& method, nlohmann::json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// ---------------------------------------------------------------- streams

bool input_ready(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&p, 1, timeout_ms);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;  // the read that follows reports the failure
    }
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so each round goes on from `done`.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

long read_into(int fd, MessageReader& reader) {
    char chunk[READ_CHUNK];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n >= 0) {
            feed_bytes(reader, chunk, std::size_t(n));
            return long(n);
        }
        // On a non-blocking descriptor EAGAIN means no input yet, so this waits without a time
        // limit and reads again. A return of 0 therefore means the end of the input.
        if (errno != EINTR && errno != EAGAIN) return -1;
        if (errno == EAGAIN) input_ready(fd, -1);
    }
}

int listen_on_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0) {
        // close may change errno, and the caller is to see why bind or listen failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

uint16_t bound_port(int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // 0 stands for failure here. After listening on port 0 this gives the port the system chose.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

int accept_connection(int listener) {
    for (;;) {
        // The new descriptor does not inherit close-on-exec from the listener, so the flag is
        // given again.
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}
