// The headless host: a machine for tests, with injected keys, captured output, a temporary
// directory and a clock that only moves when the program reads it or waits.
#include "machine/headless.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>

#include "host/process.h"
#include "machine/dos_files.h"
#include "machine/machine_core.h"

namespace vpc {

namespace {

// How long the scripted user lets the machine run on its own before typing the next key: the
// events of the next second of test time happen first.
constexpr uint64_t TYPING_DELAY_NS = 1'000'000'000;

// What the scripted user does next: type a key, or give the terminal a new size.
struct TypedInput {
    BiosKey key;
    bool resize;
    int columns;
    int rows;
    bool paste;
    PastedText pasted;
};

std::deque<TypedInput> typed_keys;  // pushed, not yet typed
std::string run_directory;
std::string original_directory;
int directory_owner = 0;  // a forked child must not remove its parent's directory
std::optional<uint64_t> wait_started_ns;

void type_next_key() {
    const TypedInput input = typed_keys.front();
    typed_keys.pop_front();
    if (input.resize) {
        core::note_terminal_size(input.columns, input.rows);
    } else if (input.paste) {
        core::store_paste(input.pasted);
    } else {
        core::store_key(input.key);
    }
    wait_started_ns.reset();
}

void remove_run_directory() {
    if (run_directory.empty() || directory_owner != process_id()) return;
    std::error_code ignored;
    std::filesystem::current_path(original_directory, ignored);
    std::filesystem::remove_all(run_directory, ignored);
    run_directory.clear();
}

void enter_new_directory() {
    namespace fs = std::filesystem;
    if (original_directory.empty()) {
        original_directory = fs::current_path().string();
        std::atexit(remove_run_directory);
    }
    remove_run_directory();
    run_directory = make_temporary_directory("ft2-run");
    if (run_directory.empty()) throw std::runtime_error("no temporary directory");
    directory_owner = process_id();
    fs::current_path(run_directory);
}

}  // namespace

// The program only waits: the clock jumps to the next event, or the user types the next key, or
// the script has ended.
void core::headless_wait_for_input() {
    Machine& m = machine;
    if (!wait_started_ns) wait_started_ns = m.test_clock_ns;
    bool found = false;
    uint64_t next = next_event_after(m.test_clock_ns, found);
    if (found && next - *wait_started_ns <= TYPING_DELAY_NS) {
        m.test_clock_ns = next;
        return;
    }
    if (typed_keys.empty()) throw headless::KeyboardExhausted{};
    if (m.keyboard.count < KEY_BUFFER_SIZE) type_next_key();
}

void core::headless_exit(int code) {
    throw headless::DosExit{code};
}

namespace headless {

void reset(const Options& options) {
    enter_new_directory();
    core::reset_machine({core::MachineKind::HEADLESS, options.columns, options.rows,
                         options.mono_adapter, options.dos_version, options.code_page,
                         options.command_tail});
    core::set_dos_names_only(options.dos_names_only);
    typed_keys.clear();
    wait_started_ns.reset();
}

void push_key(uint8_t ch, uint8_t scan, uint8_t shift_flags) {
    typed_keys.push_back(TypedInput{BiosKey{ch, scan, shift_flags}, false, 0, 0, false, {}});
}

void push_keycode(uint16_t key_code) {
    uint8_t low = uint8_t(key_code);
    switch (key_code >> 8) {
        case 0x00:
            push_key(low, 0);
            break;
        case 0x01:
        case 0x02: {
            uint8_t shift = (key_code >> 8) == 0x02 ? 0x02 : 0x00;  // left Shift
            if (low == 0x08) {
                push_key(0x08, 0x0E, shift);  // BkSp: character 08h, its own scan code
            } else {
                push_key(0x00, low, shift);
            }
            break;
        }
        default:
            break;
    }
}

void push_resize(int columns, int rows) {
    typed_keys.push_back(TypedInput{BiosKey{}, true, columns, rows, false, {}});
}

void push_paste(const std::string& text, bool too_large) {
    typed_keys.push_back(TypedInput{BiosKey{0x00, PASTE_SCAN_CODE, 0}, false, 0, 0, true,
                                    PastedText{text, too_large}});
}

void deliver_keys() {
    while (!typed_keys.empty() && core::machine.keyboard.count < core::KEY_BUFFER_SIZE) {
        type_next_key();
    }
}

std::size_t keys_left() {
    const auto keys = std::count_if(typed_keys.begin(), typed_keys.end(),
                                    [](const TypedInput& input) { return !input.resize; });
    return size_t(keys) + size_t(core::machine.keyboard.count);
}

std::string standard_output() {
    return core::machine.captured_output;
}

std::string directory() {
    return run_directory;
}

uint64_t now_ns() {
    return core::machine.test_clock_ns;
}

void advance_ns(uint64_t ns) {
    core::machine.test_clock_ns += ns;
}

uint16_t cursor_shape() {
    return core::machine.cursor_shape;
}
int border_colour() {
    return core::machine.border_colour;
}
bool blinking() {
    return core::machine.blinking;
}

std::vector<std::string> reports() {
    return core::machine.reports;
}

void end_input() {
    core::machine.input_ended = true;
}

void signal_hangup() {
    note_signal(SIGNAL_HANGUP);
}

}  // namespace headless

}  // namespace vpc
