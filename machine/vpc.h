// The virtual PC: what the programs see of DOS, the BIOS and the PC hardware.
//
// Every function here is an instruction boundary: before it returns, the machine takes what the
// hosts have ready (keys, serial bytes) and, while interrupts are enabled, runs the handler of
// every pending unmasked interrupt request, as a CPU does between two instructions. Nothing runs
// in parallel with the caller. Only host/ knows about Linux; the code above it uses this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc {

// ---------------------------------------------------------------- CPU: ports and interrupts

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
// An empty decrement-and-branch loop run `passes` times (LOOP to itself with CX = passes): the
// program's own code that only lets time pass, LOOP_PASS_NS a pass on the machine's clock. The
// machine accounts that time instead of spending it; a program that measures the loop against
// the interval timer sees it take exactly that long.
void empty_loop(uint16_t passes);
constexpr uint64_t LOOP_PASS_NS = 50;
void disable_interrupts();  // CLI
void enable_interrupts();   // STI
bool interrupts_enabled();

// An interrupt service routine. Returning from it is the IRET. A routine that passes the
// interrupt on simply calls the previous vector and returns.
using InterruptVector = void (*)();

// Reading the interrupt table in low memory (vector n at 0000h:4n).
InterruptVector read_vector(uint8_t number);

// ---------------------------------------------------------------- memory

// The BIOS data area (segment 0040h) and the interrupt table are readable; other segments read 0.
uint8_t peek8(uint16_t segment, uint16_t offset);
uint16_t peek16(uint16_t segment, uint16_t offset);

// Text-mode video memory: 64 KB for segment B800h or B000h, addressed with 16-bit offsets that
// wrap (index it with a uint16_t). Any other segment gives nullptr.
uint8_t* video_segment(uint16_t segment);

constexpr uint16_t VIDEO_COLOUR_SEGMENT = 0xB800;
constexpr uint16_t VIDEO_MONO_SEGMENT = 0xB000;
constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BDA_COM_PORTS = 0x0000;        // 4 words: COM1..COM4 base addresses
constexpr uint16_t BDA_SCREEN_COLUMNS = 0x004A;   // byte
constexpr uint16_t BDA_SCREEN_LAST_ROW = 0x0084;  // byte: rows - 1

// ---------------------------------------------------------------- BIOS video (int 10h)

uint8_t bios_get_video_mode();                // 0Fh: AL (7 = monochrome adapter, 3 = colour text)
void bios_set_cursor_shape(uint16_t cx);      // 01h: CH start line, CL end line; 20h in CH hides
void bios_set_border_colour(uint8_t colour);  // 1001h
void bios_set_blink(bool blinking);           // 1003h: false = bright backgrounds

// ---------------------------------------------------------------- BIOS keyboard (int 16h)

bool bios_key_waiting();     // 01h: true when a key is in the buffer (ZF clear)
uint16_t bios_read_key();    // 00h: waits; AH = scan code, AL = character code
uint8_t bios_shift_flags();  // 02h: bit 0 right Shift, bit 1 left Shift, bit 2 Ctrl, bit 3 Alt

// The virtual PC's own keyboard service, which no PC has: text pasted into the terminal comes
// whole, not as keys. The keyboard buffer announces it with the key of character 00h and scan
// code PASTE_SCAN_CODE, in its place among the keys typed; once bios_read_key has returned
// that key, take_pasted_text gives its text, once.
constexpr uint8_t PASTE_SCAN_CODE = 0xFF;
// The text is in the code page: CR, LF, Tab and characters from 20h up, line ends as the
// terminal sent them (CR, LF or CR LF). Copies up to `capacity` bytes and returns the length
// of the whole text, which is larger than the capacity when it did not fit: PASTE_TOO_LARGE
// when the terminal sent more than any program could take. 0 when no paste was announced.
constexpr std::size_t PASTE_TOO_LARGE = SIZE_MAX;
std::size_t take_pasted_text(uint8_t* text, std::size_t capacity);

// ---------------------------------------------------------------- BIOS system services (int 15h)

// 83h, the event wait: bit 7 of *flag is set once `microseconds` have passed, by the clock's
// interrupt at the first instruction boundary from then on, so that an idle keyboard wait ends
// at that time. The caller clears the flag; a new wait replaces one under way.
void bios_event_wait(uint32_t microseconds, uint8_t* flag);
void bios_cancel_event_wait();  // 8301h
constexpr uint8_t BIOS_EVENT_POSTED = 0x80;

// ---------------------------------------------------------------- BIOS serial (int 14h)

uint16_t bios_serial_init(uint8_t port, uint8_t parameters);  // 00h: AX = port status
uint16_t bios_serial_send(uint8_t port, uint8_t ch);  // 01h: AH = line status (bit 7 time-out)
uint16_t bios_serial_receive(uint8_t port);           // 02h: AH = line status, AL = char
uint16_t bios_serial_status(uint8_t port);            // 03h: AH line status, AL modem status

// ---------------------------------------------------------------- DOS (int 21h)

// Carry flag and AX as DOS returns them: on failure ax is the DOS error code.
struct DosResult {
    bool carry;
    uint16_t ax;
    bool ok() const { return !carry; }
};

constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_ERROR_PATH_NOT_FOUND = 0x03;
constexpr uint16_t DOS_ERROR_NO_HANDLES = 0x04;
constexpr uint16_t DOS_ERROR_ACCESS_DENIED = 0x05;
constexpr uint16_t DOS_ERROR_INVALID_HANDLE = 0x06;
constexpr uint16_t DOS_ERROR_NOT_ENOUGH_MEMORY = 0x08;
constexpr uint16_t DOS_ERROR_INVALID_ACCESS = 0x0C;
constexpr uint16_t DOS_ERROR_NO_MORE_FILES = 0x12;
constexpr uint16_t DOS_ERROR_WRITE_FAULT = 0x1D;
constexpr uint16_t DOS_ERROR_READ_FAULT = 0x1E;
constexpr uint16_t DOS_ERROR_DISK_FULL = 0x27;  // no space or no directory entry left
constexpr uint16_t DOS_ERROR_FILE_EXISTS = 0x50;

constexpr uint8_t DOS_ACCESS_READ = 0;
constexpr uint8_t DOS_ACCESS_WRITE = 1;
constexpr uint8_t DOS_ACCESS_READ_WRITE = 2;
constexpr uint16_t DOS_ATTRIBUTE_NORMAL = 0;

// The disk transfer area that find first / find next fill, laid out as DOS does.
struct DiskTransferArea {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];  // 8.3 name, NUL-terminated
};

void dos_put_char(uint8_t ch);                                      // 02h: to standard output
void dos_set_dta(DiskTransferArea* dta);                            // 1Ah
void dos_set_vector(uint8_t number, InterruptVector handler);       // 25h
uint16_t dos_version();                                             // 30h: AL major, AH minor
DosResult dos_get_global_code_page();                               // 6601h: ax = active code page
DosResult dos_create(const char* name, uint16_t attributes);        // 3Ch: ax = handle
DosResult dos_create_new(const char* name, uint16_t attributes);    // 5Bh: fails if it exists
DosResult dos_open(const char* name, uint8_t access);               // 3Dh: ax = handle
DosResult dos_close(uint16_t handle);                               // 3Eh
DosResult dos_read(uint16_t handle, void* buffer, uint16_t count);  // 3Fh: ax = bytes read
DosResult dos_write(uint16_t handle, const void* buffer, uint16_t count);  // 40h: ax = written
DosResult dos_delete(const char* name);                                    // 41h
DosResult dos_find_first(const char* pattern, uint16_t attributes);        // 4Eh: fills the DTA
DosResult dos_find_next();                                                 // 4Fh
[[noreturn]] void dos_exit(uint8_t code);                                  // 4Ch

// The command tail of the program segment prefix (PSP:80h): a length byte, the text after the
// program name, and a carriage return.
const uint8_t* dos_command_tail();

// ---------------------------------------------------------------- DOS run-time library console

bool console_key_waiting();         // kbhit
uint8_t console_read_key();         // getch: no echo; an extended key gives 00h, then its scan code
bool console_input_ended();         // the input has reached its end and every key of it was read
void console_put_char(uint8_t ch);  // putch: CR, LF, BEL and BS act, other bytes show as glyphs
void console_print(const char* text);  // printf of a plain text

// ---------------------------------------------------------------- host services

// Called at the next instruction boundary after a hang-up or termination signal, while the
// screen still belongs to the program; afterwards the machine gives the terminal back and ends
// the process. Like a DOS critical vector, the program installs it; nullptr removes it.
using HangupHandler = void (*)();
void set_hangup_handler(HangupHandler handler);

// Makes `data` the whole content of the named file in one step that a failure or a termination
// cannot leave half done: the old file stays as it was unless the new content is complete. A DOS
// name (set_dos_names_only) matches a file in any case, as the DOS services read names; a Linux
// path is taken exactly, so that a save never replaces a file whose name differs in case. A file
// without any write permission bit is read-only
// ("access denied") whoever runs the program; no space is DOS_ERROR_DISK_FULL. The rules are
// those of write_whole_file (host/safe_file.h).
DosResult save_whole_file(const char* name, const void* data, uint16_t size);

// Creates a new file of that name (the last part of a name as the DOS services read it) in the
// user's home directory, for a copy of the user's work that the current directory does not
// take; `path` gets the Linux path of the file, also when it cannot be created ("" without a
// home). A name already there is DOS_ERROR_FILE_EXISTS, and nothing is opened. ax = handle.
DosResult create_in_home(const char* name, char* path, std::size_t path_size);
// Deletes the file that create_in_home made for that name.
DosResult delete_in_home(const char* name);

// The virtual PC's own service, since DOS keeps no such record: what tells one state of a file
// on the disk from the next, so that a program sees when someone else has written it since it
// read or wrote it. The file is the one dos_open would open for the name; through a symbolic
// link, the file it names. DOS_ERROR_FILE_NOT_FOUND when there is none.
struct FileStamp {
    uint64_t size;
    int64_t modified_ns;  // the last modification, in nanoseconds since 1970
    uint64_t device;      // which file it is: its file system and its inode there
    uint64_t inode;
    bool operator==(const FileStamp&) const = default;
};
DosResult file_stamp(const char* name, FileStamp& stamp);

// A line for the user that the host prints on standard error once the terminal is given back
// (at exit, or at once when the program does not own the screen).
void report_after_exit(const char* line);

// The name under which the file that dos_open would open for `name` stands on the disk (names
// match without regard to case); `name` itself when no file answers to it.
std::string dos_name_on_disk(const char* name);

// How a file of the current directory is named to the user who started the program: behind
// the directory that a path on the command line made the current one, as it was typed. A name
// from the root down stays as it is.
std::string name_for_user(const char* name);

// The machine's advice when a program has found no module: how to give it a serial port, when
// none is mapped and the set-up reported nothing about one; the same line the user gets after
// the exit. Given once a run, "" afterwards and when there is no such advice.
std::string take_serial_port_advice();

// Whether text for the user on standard error may be coloured unasked: it goes to a terminal
// that knows colours, and NO_COLOR is not set to something.
bool standard_error_takes_colour();

}  // namespace vpc
