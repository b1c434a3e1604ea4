// Key decoding, and showing video memory on a terminal (a pseudo-terminal drained by a thread).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/key_decoder.h"
#include "host/terminal_host.h"

namespace {

// A typical stretch of editing: letters, cursor keys with modifiers, Alt commands.
const std::string TYPING =
    "hello \x1b[1;2D\x1b[1;2D\x7f\x1b[1;5C\x1bOP\x1bq\r\x1b[5;5~\x1b[3;2~world";
constexpr int KEYS_IN_TYPING = 16;

void BM_DecodeKeys(benchmark::State& state) {
    vpc::KeyReader reader;
    reader.termkey =
        termkey_new_abstract("tmux-256color", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
    vpc::BiosKey key{};
    uint64_t retry = 0;
    for (auto _ : state) {
        termkey_push_bytes(reader.termkey, TYPING.data(), TYPING.size());
        int keys = 0;
        while (vpc::read_terminal_key(reader, 0, key, retry))
            ++keys;
        benchmark::DoNotOptimize(keys);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS_IN_TYPING);
    termkey_destroy(reader.termkey);
}
BENCHMARK(BM_DecodeKeys);

constexpr std::size_t PASTED_TEXT = 60000;

// PASTED_TEXT bytes in lines of 40, each ended by CR, as terminals send a paste.
std::string pasted_lines() {
    std::string bytes;
    for (std::size_t i = 0; i < PASTED_TEXT; ++i)
        bytes += i % 40 == 39 ? '\r' : char('a' + i % 26);
    return bytes;
}

// A reader as the terminal host sets it up.
vpc::KeyReader host_reader() {
    vpc::KeyReader reader;
    reader.termkey =
        termkey_new_abstract("xterm-256color", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
    termkey_set_buffer_size(reader.termkey, vpc::TERMINAL_BUFFER_BYTES);
    return reader;
}

// The paste between its markers, in the reads the host makes: taken in, announced as one key,
// its text taken out.
void BM_DecodeBracketedPaste(benchmark::State& state) {
    const std::string bytes = "\x1b[200~" + pasted_lines() + "\x1b[201~";
    vpc::KeyReader reader = host_reader();
    vpc::BiosKey key{};
    uint64_t retry = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += vpc::TERMINAL_READ_BYTES) {
            const std::size_t n = std::min(vpc::TERMINAL_READ_BYTES, bytes.size() - at);
            vpc::push_terminal_bytes(reader, bytes.data() + at, n);
        }
        if (!vpc::read_terminal_key(reader, 0, key, retry) || key.scan != vpc::BIOS_SCAN_PASTE) {
            state.SkipWithError("no paste");
            break;
        }
        vpc::PastedText pasted = vpc::take_paste(reader);
        benchmark::DoNotOptimize(pasted.text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PASTED_TEXT));
    termkey_destroy(reader.termkey);
}
BENCHMARK(BM_DecodeBracketedPaste);

// The same text typed: every byte a key of its own, as a terminal without bracketed paste
// delivers a paste.
void BM_DecodeUnbracketedPaste(benchmark::State& state) {
    const std::string bytes = pasted_lines();
    vpc::KeyReader reader = host_reader();
    vpc::BiosKey key{};
    uint64_t retry = 0;
    for (auto _ : state) {
        std::size_t keys = 0;
        for (std::size_t at = 0; at < bytes.size(); at += vpc::TERMINAL_READ_BYTES) {
            const std::size_t n = std::min(vpc::TERMINAL_READ_BYTES, bytes.size() - at);
            vpc::push_terminal_bytes(reader, bytes.data() + at, n);
            while (vpc::read_terminal_key(reader, 0, key, retry))
                ++keys;
        }
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PASTED_TEXT));
    termkey_destroy(reader.termkey);
}
BENCHMARK(BM_DecodeUnbracketedPaste);

// Standard input and output on a pseudo-terminal of the given size while the object lives.
class Pty {
  public:
    Pty(int columns, int rows) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &ws);
        std::fflush(stdout);
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        drain_ = std::thread([this] {
            char buffer[8192];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 20) > 0 && read(master_, buffer, sizeof buffer) > 0) {
                }
            }
        });
    }
    ~Pty() {
        stop_ = true;
        drain_.join();
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        for (int fd : {saved_in_, saved_out_, slave_, master_})
            close(fd);
    }

  private:
    int master_, slave_, saved_in_, saved_out_;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

// A screen of text painted once, then again after each change: `change` alters video memory
// for round n.
template <typename Change>
void present_changes(benchmark::State& state, int columns, int rows, Change change) {
    std::vector<uint8_t> video(65536);
    for (int i = 0; i < columns * rows; ++i) {
        video[size_t(2 * i)] = uint8_t(0x20 + i % 90);
        video[size_t(2 * i + 1)] = 0x13;
    }
    Pty pty(columns, rows);
    auto host = vpc::make_terminal_host();
    host->take_over();
    host->present(video.data(), columns, rows);
    int round = 0;
    for (auto _ : state) {
        change(video, ++round);
        host->present(video.data(), columns, rows);
    }
    host->give_back();
}

// One keystroke's worth of change: a single cell differs from the last frame.
void BM_PresentOneChangedCell(benchmark::State& state) {
    const int columns = int(state.range(0)), rows = int(state.range(1));
    present_changes(state, columns, rows, [&](std::vector<uint8_t>& video, int round) {
        video[size_t(2 * (columns * rows / 2))] = uint8_t(round);
    });
}
BENCHMARK(BM_PresentOneChangedCell)->Args({80, 25})->Args({255, 128});

// A key typed in mid-line: the rest of the row moves on by one cell.
void BM_PresentOneChangedRow(benchmark::State& state) {
    present_changes(state, 80, 25, [](std::vector<uint8_t>& video, int round) {
        for (int c = 10; c < 50; ++c)
            video[size_t(2 * (12 * 80 + c))] = uint8_t('a' + (c + round % 2) % 26);
    });
}
BENCHMARK(BM_PresentOneChangedRow);

// Every cell changes: a new page of text.
void BM_PresentFullScreen(benchmark::State& state) {
    const int columns = int(state.range(0)), rows = int(state.range(1));
    std::vector<uint8_t> video(65536);
    {
        Pty pty(columns, rows);
        auto host = vpc::make_terminal_host();
        host->take_over();
        uint8_t page = 0;
        for (auto _ : state) {
            ++page;
            for (int i = 0; i < columns * rows; ++i) {
                video[size_t(2 * i)] = uint8_t(0x41 + (i + page) % 26);
                video[size_t(2 * i + 1)] = uint8_t(0x13 + (page & 1) * 0xA0);
            }
            host->present(video.data(), columns, rows);
        }
        host->give_back();
    }
}
BENCHMARK(BM_PresentFullScreen)->Args({80, 25});

}  // namespace

BENCHMARK_MAIN();
