// The virtual PC's CPU side: instruction boundaries, the port bus, interrupt delivery, memory,
// the clock, the BIOS video and keyboard services and the run-time library console.
#include "machine/machine_core.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/process.h"
#include "machine/com_ports.h"
#include "machine/headless.h"
#include "machine/pic_8259.h"
#include "machine/pit_8253.h"

namespace vpc {

static_assert(PASTE_SCAN_CODE == BIOS_SCAN_PASTE, "the host announces pastes as the machine does");

namespace core {

static DiskTransferArea psp_dta;  // DOS's default DTA lies in the program segment prefix
Machine machine = [] {
    Machine m{};
    m.dta = &psp_dta;
    return m;
}();

namespace {

// The terminal is painted at most this often (30 times a second), except at once after a key,
// whose echo is what the user waits for: a screen that keeps changing (a download's progress,
// the DEBUG window fed by the module) is shown at a display's pace, not at its output's.
constexpr uint64_t PRESENT_INTERVAL_NS = 33'333'333;
constexpr uint64_t IDLE_EVENT_WAIT_MIN_NS = 16'666'667;
// A program that never waits still gets the keys typed meanwhile this often.
constexpr uint64_t INPUT_LOOK_INTERVAL_NS = 16'666'667;
constexpr uint64_t TEST_CLOCK_STEP_NS = 1000;
constexpr int PORT_RANGES_MAX = 16;
constexpr int DELIVERIES_PER_BOUNDARY = 8;  // a stuck line cannot starve the main line
constexpr size_t OUTPUT_BUFFER_MAX = 4096;

struct PortRange {
    uint16_t base;
    uint16_t count;
    PortDevice* device;
};

std::array<PortRange, PORT_RANGES_MAX> port_ranges;
int port_range_count = 0;

std::array<uint8_t, 0x10000> colour_video;
std::array<uint8_t, 0x10000> mono_video;

bool hangup_running = false;
bool standard_output_used = false;  // something was written: its close is checked at exit
int standard_output_error = 0;      // errno of the first failed write, 0 while none failed

// The host's clock, read once an instruction.
uint64_t host_clock_now() {
    Machine& m = machine;
    if (!m.host_clock_read) {
        m.host_clock_ns = monotonic_ns();
        m.host_clock_read = true;
    }
    return m.host_clock_ns;
}

// The BIOS's own interrupt routine for a hardware line: it only ends the interrupt.
void bios_irq_handler() {
    out8(PIC_COMMAND, PIC_NON_SPECIFIC_EOI);
}

PortDevice* device_at(uint16_t port, uint16_t& offset) {
    for (int i = 0; i < port_range_count; ++i) {
        const PortRange& range = port_ranges[size_t(i)];
        if (port >= range.base && port - range.base < range.count) {
            offset = uint16_t(port - range.base);
            return range.device;
        }
    }
    return nullptr;
}

void pump_devices() {
    for (int i = 0; i < port_range_count; ++i) {
        PortDevice* device = port_ranges[size_t(i)].device;
        // A device attached at several ranges is pumped once.
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || port_ranges[size_t(j)].device == device;
        if (!seen) device->pump();
    }
}

// Whether this boundary looks at the terminal: see Machine::host_input_ready.
bool input_worth_a_look() {
    Machine& m = machine;
    if (m.host_input_ready || (m.keyboard_asked && !m.looked_since_wait)) return true;
    return host_clock_now() - m.last_input_look_ns >= INPUT_LOOK_INTERVAL_NS;
}

void take_host_input() {
    Machine& m = machine;
    const bool terminal = m.kind == MachineKind::TERMINAL && m.terminal_taken;
    const bool console = m.kind == MachineKind::CONSOLE && m.console_started;
    const bool look = (terminal || console) && input_worth_a_look();
    m.keyboard_asked = false;
    if (!look) return;
    m.last_input_look_ns = host_clock_now();
    m.looked_since_wait = true;
    const bool readable = m.terminal_readable;
    m.terminal_readable = false;
    // A full buffer leaves the rest waiting in the host, to be taken as soon as there is room.
    if (terminal) {
        m.display->look_for_keys(readable);
        BiosKey key;
        while (m.keyboard.count < KEY_BUFFER_SIZE && m.display->next_key(key)) {
            if (key.ch == 0x00 && key.scan == BIOS_SCAN_PASTE) {
                store_paste(m.display->take_paste());
            } else {
                store_key(key);
            }
            m.input_since_poll = true;
            m.timer_latched = false;
        }
        m.host_input_ready = m.keyboard.count >= KEY_BUFFER_SIZE;
    } else {
        uint8_t byte;
        ConsoleBuffer& buffer = m.console_bytes;
        while (buffer.count < CONSOLE_BUFFER_SIZE && m.console->next_byte(byte)) {
            buffer.bytes[size_t((buffer.head + buffer.count) % CONSOLE_BUFFER_SIZE)] = byte;
            ++buffer.count;
            m.input_since_poll = true;
            m.timer_latched = false;
        }
        m.host_input_ready = buffer.count >= CONSOLE_BUFFER_SIZE;
    }
}

// A hang-up or termination: the program's handler runs once, then the machine ends.
void handle_termination() {
    int signal_number = pending_termination_signal();
    if (signal_number == 0 || hangup_running) return;
    hangup_running = true;
    if (machine.hangup_handler) machine.hangup_handler();
    if (machine.kind == MachineKind::HEADLESS) {
        clear_pending_signals();
        hangup_running = false;
        headless_exit(128 + signal_number);
    }
    leave_machine();
    std::exit(128 + signal_number);
}

// The program gets a display frame's time to draw for what it has just learnt (a new size, the
// screen it has taken over) before the terminal is painted: one paint of what it drew, not one
// of the screen before it and another of the change. A program that does not draw meanwhile is
// shown as it is then.
void hold_display_for_a_frame() {
    machine.last_present_ns = host_clock_now();
}

void handle_resize() {
    if (!take_resize_signal()) return;
    if (machine.display) {
        machine.display->resized();
        int columns = 0, rows = 0;
        machine.display->size(columns, rows);
        note_terminal_size(columns, rows);
        machine.presented.clear();  // the terminal shows nothing of it any more
        hold_display_for_a_frame();
    }
}

void deliver_interrupts() {
    Machine& m = machine;
    for (int n = 0; n < DELIVERIES_PER_BOUNDARY; ++n) {
        if (!m.interrupts_enabled || m.in_interrupt) return;
        int line = pic_deliverable_line();
        if (line < 0) return;
        pic_acknowledge(line);
        InterruptVector vector = m.vectors[size_t(IRQ_VECTOR_BASE + line)];
        m.input_since_poll = true;
        m.timer_latched = false;
        m.interrupts_enabled = false;
        m.in_interrupt = true;
        struct Iret {
            ~Iret() {
                machine.in_interrupt = false;
                machine.interrupts_enabled = true;
            }
        } iret;
        (vector ? vector : bios_irq_handler)();
    }
}

void refresh_display_if_due() {
    if (!machine.terminal_taken) return;
    if (host_clock_now() - machine.last_present_ns >= PRESENT_INTERVAL_NS) present_display();
}

bool console_ready() {
    if (machine.kind == MachineKind::CONSOLE) return machine.console_bytes.count > 0;
    return machine.scan_pending || machine.keyboard.count > 0;
}

bool bios_key_ready() {
    return machine.keyboard.count > 0;
}

// No key will ever come: the console's input reached its end (a test ends it by hand; the batch
// machine has no keyboard at all) and nothing of it is left unread.
bool console_input_over() {
    const Machine& m = machine;
    if (console_ready()) return false;
    switch (m.kind) {
        case MachineKind::CONSOLE:
            return m.console_started && m.console->input_fd() < 0;
        case MachineKind::HEADLESS:
            return m.input_ended && headless::keys_left() == 0;
        case MachineKind::BATCH:
            return true;
        case MachineKind::TERMINAL:
            break;
    }
    return false;
}

// Keyboard status: the second empty poll in a row with nothing arrived in between means the
// program only waits, so the machine waits too. The poll still reports the keyboard as it was
// when asked: a key typed during the wait is seen by the next poll, so that a program that
// empties the buffer before waiting for a key (the flush of a message window) keeps it.
bool poll_keyboard(bool (*ready)()) {
    Machine& m = machine;
    m.keyboard_asked = true;
    boundary();
    if (ready()) {
        m.previous_poll_empty = false;
        return true;
    }
    if (m.kind == MachineKind::BATCH || console_input_over()) return false;
    bool idle = m.previous_poll_empty && !m.input_since_poll;
    m.previous_poll_empty = true;
    m.input_since_poll = false;
    if (!idle) return false;
    wait_for_input();
    m.keyboard_asked = true;
    boundary();
    return false;
}

void wait_until(bool (*ready)()) {
    machine.keyboard_asked = true;
    boundary();
    while (!ready()) {
        wait_for_input();
        machine.keyboard_asked = true;
        boundary();
    }
    machine.previous_poll_empty = false;
}

BiosKey take_bios_key() {
    KeyBuffer& buffer = machine.keyboard;
    BiosKey key = buffer.keys[size_t(buffer.head)];
    buffer.head = (buffer.head + 1) % KEY_BUFFER_SIZE;
    --buffer.count;
    return key;
}

uint8_t* current_video() {
    return machine.video_mode == VIDEO_MODE_MONO_TEXT ? mono_video.data() : colour_video.data();
}

// The new text mode keeps what the screen shows: each row where it was, cut off or padded with
// blanks, so that nothing is shown skewed before the program draws for the new size.
bool take_new_size() {
    Machine& m = machine;
    if (!m.new_size) return false;
    m.new_size = false;
    if (m.new_columns == m.columns && m.new_rows == m.rows) return false;
    static std::array<uint8_t, 0x10000> before;
    uint8_t* video = current_video();
    std::copy_n(video, before.size(), before.begin());
    for (int r = 0; r < m.new_rows; ++r) {
        for (int c = 0; c < m.new_columns; ++c) {
            const uint16_t to = uint16_t(2 * (r * m.new_columns + c));
            const bool kept = r < m.rows && c < m.columns;
            const uint16_t from = uint16_t(2 * (r * m.columns + c));
            video[to] = kept ? before[from] : 0x20;
            video[uint16_t(to + 1)] = kept ? before[uint16_t(from + 1)] : 0x07;
        }
    }
    m.columns = m.new_columns;
    m.rows = m.new_rows;
    m.bios_data[BDA_SCREEN_COLUMNS] = uint8_t(m.columns);
    m.bios_data[BDA_SCREEN_LAST_ROW] = uint8_t(m.rows - 1);
    return true;
}

// Waits on the host input, the devices and the signals until the machine's clock reaches
// `until_ns` (the host's clock has to catch up with what the CPU's loops put on it), or for ever
// (WAIT_FOR_EVER). What became readable is noted, so that the next boundary looks there and
// nowhere else.
void wait_on_host(uint64_t until_ns) {
    Machine& m = machine;
    std::array<int, PORT_RANGES_MAX + 1> fds;
    const uint64_t now = host_clock_now();
    fds[0] = m.terminal_taken    ? m.display->input_fd()
             : m.console_started ? m.console->input_fd()
                                 : -1;
    for (int i = 0; i < port_range_count; ++i)
        fds[size_t(1 + i)] = port_ranges[size_t(i)].device->poll_fd();
    const uint64_t wait_ns = until_ns == WAIT_FOR_EVER ? WAIT_FOR_EVER
                             : until_ns > now          ? until_ns - now
                                                       : 0;
    const uint32_t ready = wait_for_descriptors(fds.data(), 1 + port_range_count, wait_ns);
    m.host_clock_read = false;
    m.looked_since_wait = false;
    if (fds[0] >= 0) m.last_input_look_ns = now;  // the wait watched the terminal too
    m.terminal_readable = (ready & 1u) != 0;
    if (m.terminal_readable) m.host_input_ready = true;
    for (int i = 0; i < port_range_count; ++i) {
        if (fds[size_t(1 + i)] >= 0) port_ranges[size_t(i)].device->waited(ready & (2u << i));
    }
}

// Video memory differs from what the terminal was last given to show.
bool screen_changed() {
    const Machine& m = machine;
    const std::size_t size = std::size_t(2 * m.columns * m.rows);
    return m.presented.size() != size || std::memcmp(m.presented.data(), current_video(), size);
}

// The terminal is painted as the program waits for a key, when there is something new to show:
// at once after a key, otherwise a frame after the last paint. Returns when the paint left out
// is due, or 0.
uint64_t present_for_waiting() {
    Machine& m = machine;
    if (!m.terminal_taken || !screen_changed()) return 0;
    const uint64_t due = m.last_present_ns + PRESENT_INTERVAL_NS;
    if (!m.key_since_present && host_clock_now() < due) return due;
    present_display();
    return 0;
}

void host_wait_for_input() {
    flush_standard_output();
    const uint64_t paint_due = present_for_waiting();
    uint64_t now = clock_now_ns();
    if (paint_due != 0) schedule_event(paint_due);
    bool found = false;
    uint64_t next = next_event_after(now, found);
    const Machine& m = machine;
    // With nothing scheduled only input or a signal ends the wait: an idle program never wakes.
    if (!found && m.event_flag == nullptr) {
        wait_on_host(WAIT_FOR_EVER);
        return;
    }
    // Device events wake a wait for the user at most as often as the display is refreshed:
    // what arrives meanwhile waits in the device and is taken at once, and nobody sees the
    // delay (a DEBUG window fed by a running module costs half as much).
    uint64_t wait_ns = found ? std::max(next - now, IDLE_EVENT_WAIT_MIN_NS) : UINT64_MAX;
    // The program's own event wait ends the wait at its time, however soon that is.
    if (m.event_flag != nullptr)
        wait_ns = std::min(wait_ns, m.event_at_ns > now ? m.event_at_ns - now : 0);
    // Whole milliseconds, rounded up: the keyboard wait need not be finer.
    wait_on_host(now + (wait_ns + 999'999) / 1'000'000 * 1'000'000);
}

// The event wait's time has come: its flag is posted as the clock's interrupt would post it,
// which ends an idle keyboard wait as any interrupt does.
void post_event_wait() {
    Machine& m = machine;
    if (m.event_flag == nullptr || clock_now_ns() < m.event_at_ns) return;
    *m.event_flag |= BIOS_EVENT_POSTED;
    m.event_flag = nullptr;
    m.input_since_poll = true;
    m.timer_latched = false;
}

// A timer poll that only waits: nothing the program can see changes before the next device
// event or host input, so the machine sleeps until just before the event, but never longer than
// TIMER_WAIT_MAX_NS, so that the program's own time-outs stay accurate. An event that raises no
// interrupt (a byte reaching the module, whose answer comes later) is handled here and the sleep
// goes on: the program would only have seen time pass. The headless host counts the wait and
// does not sleep, which keeps the test clock deterministic.
void wait_for_timer() {
    Machine& m = machine;
    boundary();  // what the hosts have ready first
    if (!m.timer_latched || pic_deliverable_line() >= 0) return;
    const uint64_t start = clock_now_ns();
    uint64_t deadline = start + TIMER_WAIT_MAX_NS;
    for (;;) {
        uint64_t now = clock_now_ns();
        bool found = false;
        uint64_t next = next_event_after(now, found);
        if (found && next <= start + TIMER_EVENT_WAIT_MAX_NS) deadline = std::max(deadline, next);
        if (now + TIMER_WAIT_MIN_NS > deadline) return;
        uint64_t wait_ns = deadline - now;
        // A sleep shorter than TIMER_WAIT_MIN_NS costs more than the program's polls through
        // it; those polls see nothing but time passing, so the CPU's clock goes on to the
        // event at once, as their loops would have taken it.
        if (found) {
            if (next - now < TIMER_WAIT_MARGIN_NS + TIMER_WAIT_MIN_NS) {
                if (m.kind != MachineKind::HEADLESS) m.cpu_busy_until_ns = next;
                return;
            }
            wait_ns = std::min(wait_ns, next - now - TIMER_WAIT_MARGIN_NS);
        }
        ++m.timer_waits;
        m.last_timer_wait_ns = wait_ns;
        if (m.kind == MachineKind::HEADLESS) return;
        sharpen_timer_wakeups();
        wait_on_host(now + wait_ns);
        boundary();
        if (!m.timer_latched || pic_deliverable_line() >= 0) return;
    }
}

// A latch command for the interval timer: a poll of the time.
void timer_latch() {
    Machine& m = machine;
    bool only_waiting = m.timer_latched && m.interrupts_opened;
    m.timer_latched = true;
    m.interrupts_opened = false;
    if (only_waiting) wait_for_timer();
}

// A counter latch command of any channel (not the read-back command).
bool is_timer_latch(uint16_t port, uint8_t value) {
    return port == PIT_CONTROL && (value & 0x30) == 0 && (value & 0xC0) != 0xC0;
}

// Reading a timer count is part of a poll of the time; every other access is activity.
bool is_timer_count(uint16_t port) {
    return port >= 0x40 && port <= PIT_CHANNEL_2;
}

}  // namespace

uint64_t clock_now_ns() {
    const Machine& m = machine;
    if (m.kind == MachineKind::HEADLESS) return m.test_clock_ns;
    return std::max(host_clock_now(), m.cpu_busy_until_ns);
}

void catch_up_host_clock() {
    Machine& m = machine;
    if (m.kind == MachineKind::HEADLESS || m.cpu_busy_until_ns <= host_clock_now()) return;
    const uint64_t now = monotonic_ns();
    if (m.cpu_busy_until_ns > now) wait_for_descriptors(nullptr, 0, m.cpu_busy_until_ns - now);
    m.host_clock_read = false;
}

void note_terminal_size(int columns, int rows) {
    clamp_text_mode(columns, rows);
    machine.new_size = true;
    machine.new_columns = columns;
    machine.new_rows = rows;
}

void store_key(const BiosKey& key) {
    KeyBuffer& buffer = machine.keyboard;
    if (buffer.count >= KEY_BUFFER_SIZE) return;  // a full buffer drops the key, as a PC beeps
    buffer.keys[size_t((buffer.head + buffer.count) % KEY_BUFFER_SIZE)] = key;
    ++buffer.count;
}

void store_paste(PastedText paste) {
    if (machine.keyboard.count >= KEY_BUFFER_SIZE) return;
    store_key(BiosKey{0x00, BIOS_SCAN_PASTE, 0});
    machine.pastes.push_back(std::move(paste));
}

void clamp_text_mode(int& columns, int& rows) {
    columns = std::clamp(columns, 1, SCREEN_SIDE_MAX);
    rows = std::clamp(rows, 1, SCREEN_SIDE_MAX);
    rows = std::min(rows, SCREEN_CELLS_MAX / columns);
}

std::array<uint8_t, 128> build_command_tail(const std::string& text) {
    std::array<uint8_t, 128> tail{};
    size_t length = std::min(text.size(), size_t(COMMAND_TAIL_MAX));
    tail[0] = uint8_t(length);
    std::copy_n(text.begin(), length, tail.begin() + 1);
    tail[1 + length] = 0x0D;
    return tail;
}

// DOS hands over the words after the program name behind a leading blank.
std::string command_tail_from_arguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += ' ';
        text += argv[i];
    }
    return text;
}

void reset_machine(const MachineSetup& setup) {
    host_services = {clock_ns, schedule_event, report_after_exit};
    detach_port_devices();
    reset_dos_files();
    Machine& m = machine;
    m.kind = setup.kind;
    m.display = nullptr;
    m.console = nullptr;
    m.terminal_taken = false;
    m.console_started = false;

    m.vectors.fill(nullptr);
    for (int line = 0; line < 8; ++line)
        m.vectors[size_t(IRQ_VECTOR_BASE + line)] = bios_irq_handler;
    m.interrupts_enabled = true;
    m.in_interrupt = false;
    m.in_boundary = false;
    pic_reset(PIC_POWER_ON_MASK);

    int columns = setup.columns;
    int rows = setup.rows;
    clamp_text_mode(columns, rows);
    m.columns = columns;
    m.rows = rows;
    m.new_size = false;
    m.new_columns = columns;
    m.new_rows = rows;
    m.video_mode = setup.mono_adapter ? VIDEO_MODE_MONO_TEXT : VIDEO_MODE_COLOUR_TEXT;
    m.bios_data.fill(0);
    m.bios_data[BDA_VIDEO_MODE] = m.video_mode;
    m.bios_data[BDA_SCREEN_COLUMNS] = uint8_t(columns);
    m.bios_data[BDA_SCREEN_LAST_ROW] = uint8_t(rows - 1);
    for (size_t i = 0; i < colour_video.size(); i += 2) {
        colour_video[i] = mono_video[i] = 0x20;
        colour_video[i + 1] = mono_video[i + 1] = 0x07;
    }
    m.cursor_shape = setup.mono_adapter ? 0x0B0C : 0x0607;
    m.border_colour = -1;
    m.blinking = true;
    m.last_present_ns = 0;

    m.keyboard = KeyBuffer{};
    m.pastes.clear();
    m.current_paste = PastedText{};
    m.last_shift_flags = 0;
    m.previous_poll_empty = false;
    m.input_since_poll = false;
    m.console_bytes = ConsoleBuffer{};
    m.scan_pending = false;
    m.input_ended = false;
    m.pending_scan = 0;

    m.dos_version = setup.dos_version;
    m.code_page = setup.code_page;
    m.command_tail = build_command_tail(setup.command_tail);
    psp_dta = DiskTransferArea{};
    m.dta = &psp_dta;

    m.hangup_handler = nullptr;
    m.reports.clear();
    m.captured_output.clear();
    m.output_buffer.clear();
    m.event_flag = nullptr;
    m.event_at_ns = 0;
    m.test_clock_ns = 0;
    m.host_clock_read = false;
    m.cpu_busy_until_ns = 0;
    m.host_input_ready = false;
    m.terminal_readable = false;
    m.keyboard_asked = false;
    m.looked_since_wait = false;
    m.last_input_look_ns = 0;
    m.key_since_present = false;
    m.presented.clear();
    m.events.clear();
    m.timer_latched = false;
    m.interrupts_opened = false;
    m.timer_waits = 0;
    m.last_timer_wait_ns = 0;
    clear_pending_signals();
    hangup_running = false;

    reset_com_port_reports();
    attach_pit_8253();
}

void begin_instruction() {
    if (!machine.in_boundary) machine.host_clock_read = false;
}

void boundary() {
    begin_instruction();
    run_boundary();
}

void run_boundary() {
    Machine& m = machine;
    if (m.interrupts_enabled) m.interrupts_opened = true;
    if (m.in_boundary) return;
    m.in_boundary = true;
    struct Leave {
        ~Leave() { machine.in_boundary = false; }
    } leave;
    pump_devices();
    take_host_input();
    handle_resize();
    handle_termination();
    post_event_wait();
    deliver_interrupts();
    refresh_display_if_due();
}

void wait_for_input() {
    switch (machine.kind) {
        case MachineKind::HEADLESS:
            headless_wait_for_input();
            break;
        case MachineKind::TERMINAL:
        case MachineKind::CONSOLE:
            host_wait_for_input();
            break;
        case MachineKind::BATCH:
            break;
    }
}

uint64_t next_event_after(uint64_t now_ns, bool& found) {
    auto& events = machine.events;
    events.erase(events.begin(), events.upper_bound(now_ns));
    found = !events.empty();
    return found ? *events.begin() : 0;
}

void write_standard_output(uint8_t ch) {
    Machine& m = machine;
    if (m.kind == MachineKind::HEADLESS) {
        m.captured_output += char(ch);
        return;
    }
    m.output_buffer += char(ch);
    // While the screen is the program's only a bell comes this way, and it should ring now.
    if (m.terminal_taken || m.output_buffer.size() >= OUTPUT_BUFFER_MAX) flush_standard_output();
}

void flush_standard_output() {
    std::string& buffer = machine.output_buffer;
    if (buffer.empty()) return;
    standard_output_used = true;
    const int error = write_descriptor(STANDARD_OUTPUT, buffer.data(), buffer.size());
    if (standard_output_error == 0) standard_output_error = error;
    buffer.clear();
}

// Results that never reached their file (a full disk, a closed pipe) are a failure of the
// program, whatever it meant to return: one line, and the exit code of a host error.
int checked_exit_code(int code) {
    flush_standard_output();
    if (standard_output_used && standard_output_error == 0) {
        standard_output_error = close_descriptor(STANDARD_OUTPUT);
    }
    if (standard_output_error == 0) return code;
    std::string line = std::string(program_name()) +
                       ": cannot write standard output: " + std::strerror(standard_output_error) +
                       "\n";
    write_descriptor(STANDARD_ERROR, line.data(), line.size());
    return EXIT_HOST_ERROR;
}

void present_display() {
    Machine& m = machine;
    if (!m.terminal_taken) return;
    m.display->present(current_video(), m.columns, m.rows);
    m.last_present_ns = host_clock_now();
    m.key_since_present = false;
    m.presented.assign(current_video(), current_video() + 2 * m.columns * m.rows);
}

void give_terminal_back() {
    Machine& m = machine;
    if (m.terminal_taken) {
        m.terminal_taken = false;
        m.display->give_back();
    }
    if (m.console_started) {
        m.console_started = false;
        m.console->restore();
    }
}

void leave_machine() {
    Machine& m = machine;
    flush_standard_output();
    give_terminal_back();
    for (int i = 0; i < port_range_count; ++i)
        port_ranges[size_t(i)].device->shutdown();
    shutdown_com_ports();
    for (const std::string& line : m.reports) {
        std::string text = line + "\n";
        write_descriptor(STANDARD_ERROR, text.data(), text.size());
    }
    m.reports.clear();
}

}  // namespace core

using core::machine;
using core::MachineKind;

// ---------------------------------------------------------------- CPU: ports and interrupts

uint8_t in8(uint16_t port) {
    if (!core::is_timer_count(port)) machine.timer_latched = false;
    core::boundary();  // the device answers at the moment of this boundary
    if (port == PIC_COMMAND || port == PIC_DATA) return pic_read(port);
    uint16_t offset = 0;
    PortDevice* device = core::device_at(port, offset);
    return device ? device->read(offset) : 0xFF;
}

void out8(uint16_t port, uint8_t value) {
    core::begin_instruction();
    if (core::is_timer_latch(port, value)) {
        core::timer_latch();
    } else {
        machine.timer_latched = false;
    }
    if (port == PIC_COMMAND || port == PIC_DATA) {
        pic_write(port, value);
    } else {
        uint16_t offset = 0;
        if (PortDevice* device = core::device_at(port, offset)) device->write(offset, value);
    }
    core::run_boundary();
}

void empty_loop(uint16_t passes) {
    core::begin_instruction();
    const uint64_t loop_ns = uint64_t(passes) * LOOP_PASS_NS;
    core::Machine& m = machine;
    if (m.kind == MachineKind::HEADLESS) {
        m.test_clock_ns += loop_ns;
    } else {
        m.cpu_busy_until_ns = core::clock_now_ns() + loop_ns;
        if (m.cpu_busy_until_ns - core::host_clock_now() > core::CPU_AHEAD_MAX_NS) {
            core::catch_up_host_clock();
        }
    }
    core::run_boundary();
}

void disable_interrupts() {
    core::boundary();
    machine.interrupts_enabled = false;
}

void enable_interrupts() {
    if (!machine.in_interrupt) machine.interrupts_enabled = true;
    core::boundary();
}

bool interrupts_enabled() {
    core::boundary();
    return machine.interrupts_enabled;
}

InterruptVector read_vector(uint8_t number) {
    core::boundary();
    return machine.vectors[number];
}

void attach_port_device(uint16_t base, uint16_t count, PortDevice* device) {
    if (!device || core::port_range_count >= core::PORT_RANGES_MAX) return;
    core::port_ranges[size_t(core::port_range_count++)] = core::PortRange{base, count, device};
}

void detach_port_devices() {
    core::port_range_count = 0;
}

void set_irq_line(int line, bool raised) {
    pic_set_line(line, raised);
}

void poke_bios_data16(uint16_t offset, uint16_t value) {
    if (offset >= machine.bios_data.size() - 1) return;
    machine.bios_data[offset] = uint8_t(value);
    machine.bios_data[offset + 1u] = uint8_t(value >> 8);
}

// ---------------------------------------------------------------- clock

uint64_t clock_ns() {
    if (machine.kind == MachineKind::HEADLESS) {
        machine.test_clock_ns += core::TEST_CLOCK_STEP_NS;
        return machine.test_clock_ns;
    }
    return core::clock_now_ns();
}

void catch_up_host_clock() {
    core::catch_up_host_clock();
}

void schedule_event(uint64_t at_ns) {
    auto& events = machine.events;
    // Devices that run for long without the program waiting leave past events behind.
    constexpr size_t EVENTS_BEFORE_PRUNING = 64;
    if (events.size() >= EVENTS_BEFORE_PRUNING) {
        events.erase(events.begin(), events.upper_bound(core::clock_now_ns()));
    }
    events.insert(at_ns);
}

// ---------------------------------------------------------------- memory

// Linear addresses below 500h: the interrupt table, then the BIOS data area.
uint8_t peek8(uint16_t segment, uint16_t offset) {
    core::boundary();
    uint32_t linear = uint32_t(segment) * 16 + offset;
    if (linear < 0x400) {
        uintptr_t vector = reinterpret_cast<uintptr_t>(machine.vectors[linear / 4]);
        return uint8_t(vector >> (8 * (linear % 4)));
    }
    if (linear < 0x500) {
        if (linear - 0x400 - BDA_COM_PORTS < 8u) note_com_port_lookup();
        return machine.bios_data[linear - 0x400];
    }
    return 0;
}

uint16_t peek16(uint16_t segment, uint16_t offset) {
    uint8_t low = peek8(segment, offset);
    return uint16_t(low | peek8(segment, uint16_t(offset + 1)) << 8);
}

uint8_t* video_segment(uint16_t segment) {
    if (segment == VIDEO_COLOUR_SEGMENT) return core::colour_video.data();
    if (segment == VIDEO_MONO_SEGMENT) return core::mono_video.data();
    return nullptr;
}

// ---------------------------------------------------------------- BIOS video

// The first mode query is where the program switches to direct video: the terminal becomes its
// screen, and what went to standard output before stays on the ordinary one. A mode query is
// also where a program learns of a new terminal size, as it would set a mode: the text mode
// changes then and not behind its back, while it is still drawing for the old one.
uint8_t bios_get_video_mode() {
    core::boundary();
    bool changed = core::take_new_size();
    if (machine.kind == MachineKind::TERMINAL && !machine.terminal_taken) {
        core::flush_standard_output();
        std::fflush(stdout);
        machine.display->take_over();
        machine.terminal_taken = true;
        repeat_setup_reports_after_exit();
        changed = true;
    }
    if (changed) core::hold_display_for_a_frame();
    return machine.video_mode;
}

void bios_set_cursor_shape(uint16_t cx) {
    core::boundary();
    machine.cursor_shape = cx;
}

void bios_set_border_colour(uint8_t colour) {
    core::boundary();
    machine.border_colour = colour;
}

void bios_set_blink(bool blinking) {
    core::boundary();
    machine.blinking = blinking;
}

// ---------------------------------------------------------------- BIOS system services

void bios_event_wait(uint32_t microseconds, uint8_t* flag) {
    core::boundary();
    machine.event_flag = flag;
    machine.event_at_ns = core::clock_now_ns() + uint64_t(microseconds) * 1000;
    schedule_event(machine.event_at_ns);
}

void bios_cancel_event_wait() {
    core::boundary();
    machine.event_flag = nullptr;
}

// ---------------------------------------------------------------- BIOS keyboard

bool bios_key_waiting() {
    return core::poll_keyboard(core::bios_key_ready);
}

uint16_t bios_read_key() {
    if (machine.kind == MachineKind::BATCH) return 0;  // no keyboard at all
    core::wait_until(core::bios_key_ready);
    BiosKey key = core::take_bios_key();
    machine.last_shift_flags = key.shift_flags;
    machine.key_since_present = true;
    if (key.ch == 0x00 && key.scan == PASTE_SCAN_CODE) {
        machine.current_paste = PastedText{};
        if (!machine.pastes.empty()) {
            machine.current_paste = std::move(machine.pastes.front());
            machine.pastes.pop_front();
        }
    }
    return uint16_t(key.scan << 8 | key.ch);
}

std::size_t take_pasted_text(uint8_t* text, std::size_t capacity) {
    core::boundary();
    PastedText paste = std::move(machine.current_paste);
    machine.current_paste = PastedText{};
    if (paste.too_large) return PASTE_TOO_LARGE;
    std::memcpy(text, paste.text.data(), std::min(capacity, paste.text.size()));
    return paste.text.size();
}

uint8_t bios_shift_flags() {
    core::boundary();
    return machine.last_shift_flags;
}

// ---------------------------------------------------------------- run-time library console

bool console_key_waiting() {
    return core::poll_keyboard(core::console_ready);
}

bool console_input_ended() {
    core::boundary();
    return core::console_input_over();
}

uint8_t console_read_key() {
    if (machine.kind == MachineKind::BATCH) return 0;
    core::wait_until(core::console_ready);
    if (machine.kind == MachineKind::CONSOLE) {
        core::ConsoleBuffer& buffer = machine.console_bytes;
        uint8_t byte = buffer.bytes[size_t(buffer.head)];
        buffer.head = (buffer.head + 1) % core::CONSOLE_BUFFER_SIZE;
        --buffer.count;
        return byte;
    }
    if (machine.scan_pending) {
        machine.scan_pending = false;
        return machine.pending_scan;
    }
    BiosKey key = core::take_bios_key();
    if (key.ch == 0) {
        machine.scan_pending = true;
        machine.pending_scan = key.scan;
    }
    return key.ch;
}

void console_put_char(uint8_t ch) {
    core::boundary();
    if (machine.kind == MachineKind::CONSOLE && machine.console_started) {
        core::flush_standard_output();
        machine.console->put_char(ch);
    } else {
        core::write_standard_output(ch);
    }
}

void console_print(const char* text) {
    for (; *text; ++text)
        console_put_char(uint8_t(*text));
}

// ---------------------------------------------------------------- host services

void set_hangup_handler(HangupHandler handler) {
    core::boundary();
    machine.hangup_handler = handler;
}

void report_after_exit(const char* line) {
    if (machine.kind == MachineKind::HEADLESS || machine.terminal_taken) {
        machine.reports.emplace_back(line);
        return;
    }
    core::flush_standard_output();
    // The raw console does not turn a line feed into a new line.
    std::string text = std::string(line) + (machine.console_started ? "\r\n" : "\n");
    write_descriptor(STANDARD_ERROR, text.data(), text.size());
}

bool standard_error_takes_colour() {
    return standard_error_shows_colour();
}

}  // namespace vpc
