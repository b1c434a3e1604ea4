// What the language server's tests share: the server in the test's own process with a clock
// the test sets and every message it sends kept, and the real ft2lsp binary on two pipes.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "screen/case_tables.h"
#include "tools/json_rpc.h"
#include "tools/lsp_server.h"

namespace lsp_test {

using nlohmann::json;

inline std::vector<json> sent;
inline int64_t clock_ms = 0;

inline void keep_message(const std::string& text) {
    sent.push_back(json::parse(text));
}

inline int64_t test_clock() {
    return clock_ms;
}

inline json text_document(const std::string& uri) {
    return {{"uri", uri}};
}

inline json at(const std::string& uri, uint32_t line, uint32_t character) {
    return {{"textDocument", text_document(uri)},
            {"position", {{"line", line}, {"character", character}}}};
}

// The server in this process.
class ServerTest : public ::testing::Test {
  protected:
    LspServer server;
    int next_id = 1;

    void SetUp() override {
        build_case_tables_for(case_pairs_for_code_page(437));
        sent.clear();
        clock_ms = 1000;
        server.send = keep_message;
        server.now_ms = test_clock;
    }

    // The response to a request (the notifications sent before it are kept in `sent`).
    json request(const std::string& method, const json& params) {
        const int id = next_id++;
        handle_message(server,
                       {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        for (const json& m : sent)
            if (m.contains("id") && m["id"] == id) return m;
        ADD_FAILURE() << "no response to " << method;
        return json::object();
    }

    void notify(const std::string& method, const json& params) {
        handle_message(server, {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }

    json initialize(const json& capabilities = json::object()) {
        json r = request("initialize", {{"capabilities", capabilities}});
        notify("initialized", json::object());
        return r;
    }

    void open(const std::string& uri, const std::string& text, int version = 1) {
        notify("textDocument/didOpen",
               {{"textDocument",
                 {{"uri", uri}, {"languageId", "ft2"}, {"version", version}, {"text", text}}}});
    }

    // The diagnostics published last for a URI, or null.
    json diagnostics(const std::string& uri) {
        for (auto m = sent.rbegin(); m != sent.rend(); ++m)
            if (m->value("method", "") == "textDocument/publishDiagnostics" &&
                (*m)["params"]["uri"] == uri)
                return (*m)["params"];
        return nullptr;
    }

    // Publishes whatever falls due by the clock, after moving it on.
    void wait_ms(int64_t ms) {
        clock_ms += ms;
        publish_due(server, clock_ms);
    }
};

// The real binary on two pipes.
class LspProcess {
  public:
    explicit LspProcess(const std::string& binary) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        input = to_child[1];
        output = from_child[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~LspProcess() {
        if (input >= 0) close(input);
        if (output >= 0) close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool send_bytes(const std::string& bytes) { return write_all(input, bytes); }
    bool send(const json& message) { return send_bytes(frame_message(message.dump())); }

    // The next message, or null when none comes within the time.
    json receive(int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            Frame frame = next_frame(reader);
            if (frame.kind == FrameKind::MESSAGE) return json::parse(frame.body);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !input_ready(output, int(left.count()))) return nullptr;
            if (read_into(output, reader) <= 0) return nullptr;
        }
    }

    // Messages until one satisfies the test; null when the time runs out first.
    template <typename Test>
    json receive_until(Test test, int timeout_ms = 5000) {
        for (;;) {
            json m = receive(timeout_ms);
            if (m.is_null() || test(m)) return m;
        }
    }

    // The exit status once standard input is closed.
    int finish() {
        close(input);
        input = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    MessageReader reader;
};

}  // namespace lsp_test
