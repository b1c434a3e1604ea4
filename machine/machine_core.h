// The machine core: the state of the virtual PC that its own pieces (DOS, BIOS, the hosts)
// share. Code above the machine never includes this; it sees the machine only through vpc.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "machine/devices.h"
#include "machine/vpc.h"

namespace vpc::core {

enum class MachineKind : uint8_t { HEADLESS, TERMINAL, CONSOLE, BATCH };

constexpr int KEY_BUFFER_SIZE = 32;
constexpr int CONSOLE_BUFFER_SIZE = 64;
constexpr int COMMAND_TAIL_MAX = 126;
constexpr uint8_t IRQ_VECTOR_BASE = 0x08;
constexpr uint8_t VIDEO_MODE_COLOUR_TEXT = 3;
constexpr uint8_t VIDEO_MODE_MONO_TEXT = 7;
constexpr uint16_t BDA_VIDEO_MODE = 0x0049;
constexpr int SCREEN_CELLS_MAX = 32768;  // the screen save area is 64 KB
constexpr int SCREEN_SIDE_MAX = 255;

// A timer poll sleeps at most TIMER_WAIT_MAX_NS, the millisecond the programs count their
// time-outs in, so that none of them lasts longer than it should; but when a device event
// comes within TIMER_EVENT_WAIT_MAX_NS (two character times at 9600 baud), the program is
// waiting for it (a byte's echo), and the sleep goes on to it. It wakes TIMER_WAIT_MARGIN_NS
// before the event (a late wake-up would delay the program; one in time costs nothing, as the
// CPU's polls go on to the event at once), and does not sleep for less than TIMER_WAIT_MIN_NS.
// Every shorter wake-up only costs processor time in their polling loops (at 250 us, a
// download took 18% of a core).
constexpr uint64_t TIMER_WAIT_MAX_NS = 1'000'000;
constexpr uint64_t TIMER_EVENT_WAIT_MAX_NS = 2'500'000;
constexpr uint64_t TIMER_WAIT_MARGIN_NS = 200'000;
constexpr uint64_t TIMER_WAIT_MIN_NS = 20'000;
// The CPU's own loops (empty_loop) carry the machine's clock ahead of the host's instead of
// spinning; the host's clock catches up whenever the machine waits. Nothing outside can tell a
// clock this little ahead; beyond it the machine sleeps off the difference.
constexpr uint64_t CPU_AHEAD_MAX_NS = 1'000'000;

// The BIOS keyboard buffer.
struct KeyBuffer {
    std::array<BiosKey, KEY_BUFFER_SIZE> keys;
    int head;
    int count;
};

// Bytes for getch on the plain console.
struct ConsoleBuffer {
    std::array<uint8_t, CONSOLE_BUFFER_SIZE> bytes;
    int head;
    int count;
};

struct Machine {
    MachineKind kind;
    DisplayHost* display;  // terminal machine
    ConsoleHost* console;  // console machine
    bool terminal_taken;
    bool console_started;

    std::array<InterruptVector, 256> vectors;
    bool interrupts_enabled;
    bool in_interrupt;
    bool in_boundary;

    std::array<uint8_t, 256> bios_data;
    uint8_t video_mode;
    int columns;  // the text mode in force: video memory is shown with this layout
    int rows;
    bool new_size;  // the terminal has changed size since the program last asked for the mode
    int new_columns;
    int new_rows;
    uint16_t cursor_shape;
    int border_colour;  // -1 until set
    bool blinking;
    uint64_t last_present_ns;

    KeyBuffer keyboard;
    std::deque<PastedText> pastes;  // announced by keys still in the buffer, oldest first
    PastedText current_paste;       // the one whose key the program read last
    uint8_t last_shift_flags;
    bool previous_poll_empty;
    bool input_since_poll;  // keys or interrupts arrived since the last keyboard poll
    ConsoleBuffer console_bytes;
    bool scan_pending;  // getch owes the scan code of an extended key
    bool input_ended;   // headless: the test has ended the keyboard's input
    uint8_t pending_scan;

    uint16_t dos_version;
    uint16_t code_page;
    std::array<uint8_t, 128> command_tail;
    DiskTransferArea* dta;

    HangupHandler hangup_handler;
    std::vector<std::string> reports;
    std::string captured_output;  // headless standard output
    std::string output_buffer;    // standard output not yet written

    // The BIOS event wait under way: its flag (nullptr: none) and when it is posted.
    uint8_t* event_flag;
    uint64_t event_at_ns;

    uint64_t test_clock_ns;
    // The host's clock as this instruction read it: every device sees one moment per boundary.
    uint64_t host_clock_ns;
    bool host_clock_read;
    uint64_t cpu_busy_until_ns;  // the end of the CPU's last loop on the machine's clock
    // Looking at the terminal costs a system call: it is looked at when the last wait saw input
    // there, when the program asks the keyboard and nobody has looked since the last wait
    // (whatever ended it, a key's sequence may be due), and otherwise when neither a look nor a
    // wait has watched it for as long as the display takes to refresh. Keys typed meanwhile make
    // the program's next wait end at once.
    bool host_input_ready;
    // The last wait found input on the terminal and no look has been told so yet: only then may
    // the host read without asking first (a full buffer says nothing of the terminal, whose
    // read would block).
    bool terminal_readable;
    bool keyboard_asked;
    bool looked_since_wait;
    uint64_t last_input_look_ns;
    bool key_since_present;          // the program read a key since the terminal was painted
    std::vector<uint8_t> presented;  // the text mode's cells as the terminal was last given them
    // Times devices asked to be woken at, in order and each once; past ones are dropped from the
    // front, so every event costs a logarithmic insert and erase.
    std::set<uint64_t> events;

    // A program that latches the interval timer again with nothing else done since the last
    // latch, and with interrupts open in between, only waits for time to pass.
    bool timer_latched;      // a latch since the last device access, interrupt or input
    bool interrupts_opened;  // a boundary with interrupts enabled since that latch
    uint64_t timer_waits;    // waits taken for such polls (the headless host counts, not sleeps)
    uint64_t last_timer_wait_ns;
};

extern Machine machine;

// What a machine start fixes; everything else starts at power-on state.
struct MachineSetup {
    MachineKind kind;
    int columns;
    int rows;
    bool mono_adapter;
    uint16_t dos_version;
    uint16_t code_page;
    std::string command_tail;
};

// Power-on: memory, vectors, PIC, keyboard, DOS state, devices detached, the timer attached.
void reset_machine(const MachineSetup& setup);
void clamp_text_mode(int& columns, int& rows);
std::array<uint8_t, 128> build_command_tail(const std::string& text);
std::string command_tail_from_arguments(int argc, char** argv);

// The terminal has a new size: clamped as at start-up, it becomes the text mode the next time
// the program asks for the video mode.
void note_terminal_size(int columns, int rows);

// A key into the BIOS keyboard buffer (dropped when it is full).
void store_key(const BiosKey& key);
// A paste's key and its text (dropped when the buffer is full).
void store_paste(PastedText paste);

// The instruction boundary that every vpc.h call runs: begin_instruction, then run_boundary.
void boundary();
// A new instruction: the host's clock is read again (once) for it.
void begin_instruction();
// What the machine does between two instructions: devices, host input, signals, interrupts,
// the display.
void run_boundary();
// The machine's clock as it stands (the test clock is not moved by looking at it).
uint64_t clock_now_ns();
// Sleeps until the host's clock has reached the machine's, which the CPU's loops may have
// carried ahead.
void catch_up_host_clock();
// The program is idle at the keyboard: present, then wait for input or the next event.
void wait_for_input();
uint64_t next_event_after(uint64_t now_ns, bool& found);

void write_standard_output(uint8_t ch);
void flush_standard_output();
// The exit code to end with: `code`, or EXIT_HOST_ERROR with one line on standard error when
// standard output could not be written or closed.
int checked_exit_code(int code);
constexpr int EXIT_HOST_ERROR = 2;
void present_display();
// The terminal or console back in the modes the program found, if the machine holds it.
void give_terminal_back();
// Flush, give the terminal back, release the devices, print the reports.
void leave_machine();

// Headless pieces the core calls.
void headless_wait_for_input();
[[noreturn]] void headless_exit(int code);

// DOS files: close every handle (test resets).
void reset_dos_files();

}  // namespace vpc::core
