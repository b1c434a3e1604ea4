// Holding the terminal for the display host and the console host: the modes found there, the
// bytes that undo what the host switched on, and giving it back from a signal handler. Apart
// from the hosts, so that a program without a terminal of its own (whose signals still go
// through here) links none of the terminal libraries.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/terminal_host.h"
#include "host/terminal_host_shared.h"

namespace vpc {

namespace {

// The bytes that give the terminal back and take it again: two sets, so that the host can
// replace them while a signal handler may be reading the set in use.
struct HeldBytes {
    char reset[256];
    std::size_t reset_length;
    char take[256];  // the bytes that switch on again what `reset` undoes
    std::size_t take_length;
};

struct HeldTerminal {
    termios found;
    termios program;  // the modes the host runs the terminal in
    bool have_modes;
    HeldBytes bytes[2];
};

HeldTerminal held;
std::atomic<bool> terminal_held{false};
std::atomic<int> held_bytes_in_use{0};

}  // namespace

void write_terminal(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

namespace {

void keep_bytes(char* to, std::size_t& to_length, std::size_t room, const std::string& bytes) {
    to_length = bytes.size() < room ? bytes.size() : room;
    std::memcpy(to, bytes.data(), to_length);
}

void fill_held_bytes(HeldBytes& to, const std::string& reset, const std::string& take) {
    keep_bytes(to.reset, to.reset_length, sizeof to.reset, reset);
    keep_bytes(to.take, to.take_length, sizeof to.take, take);
}

const HeldBytes& held_bytes() {
    return held.bytes[held_bytes_in_use.load() & 1];
}

}  // namespace

void hold_terminal(const termios* found, const termios* program, const std::string& reset,
                   const std::string& take) {
    terminal_held = false;
    held.have_modes = found != nullptr && program != nullptr;
    if (held.have_modes) {
        held.found = *found;
        held.program = *program;
    }
    fill_held_bytes(held.bytes[0], reset, take);
    held_bytes_in_use = 0;
    terminal_held = true;
}

void update_held_bytes(const std::string& reset, const std::string& take) {
    const int unused = 1 - (held_bytes_in_use.load() & 1);
    fill_held_bytes(held.bytes[unused], reset, take);
    held_bytes_in_use = unused;
}

void release_terminal(const std::string& reset) {
    if (!terminal_held.exchange(false)) return;
    write_terminal(reset.data(), reset.size());
    if (held.have_modes) {
        while (tcsetattr(STDIN_FILENO, TCSADRAIN, &held.found) < 0 && errno == EINTR) {
        }
    }
}

// Only write and tcsetattr: both may be called from a signal handler.
void terminal_emergency_restore() {
    if (!terminal_held.exchange(false)) return;
    const HeldBytes& bytes = held_bytes();
    write_terminal(bytes.reset, bytes.reset_length);
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.found);
}

void terminal_emergency_stop() {
    if (!terminal_held) return;
    const HeldBytes& bytes = held_bytes();
    write_terminal(bytes.reset, bytes.reset_length);
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.found);
}

void terminal_emergency_continue() {
    if (!terminal_held) return;
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.program);
    const HeldBytes& bytes = held_bytes();
    write_terminal(bytes.take, bytes.take_length);
}

}  // namespace vpc
