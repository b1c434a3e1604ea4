#include "editor/files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "frame/frame.h"
#include "host/printable.h"
#include "machine/vpc.h"
#include "screen/edit_field.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t END_OF_FILE = 0x1A;

// A file is read here and converted before it replaces the text, so a failed load loses nothing.
uint8_t load_area[TEXT_AREA_SIZE];
// The file form of the text; twice the text area, so that even a text of line ends fits when it
// is rescued after a hang-up.
uint8_t save_area[2 * TEXT_AREA_SIZE];

uint8_t code_of(const vpc::DosResult& result) {
    return uint8_t(result.ax);
}

const char* file_name_text() {
    return reinterpret_cast<const char*>(command_line.file_name);
}

// The name of the text being edited: the file it was last loaded from or saved to, else the
// name it was started with. file_name may hold a name whose load failed; the rescue copy after a
// hang-up must never be named after that.
char edited_name[300];

void name_edited_text(const char* name) {
    std::snprintf(edited_name, sizeof edited_name, "%s", name);
}

// The file as it stood on the disk when the text was last loaded from it or saved to it: a
// save over it asks first when another program has written it since.
struct DiskCopy {
    bool known;
    std::string name;  // as it stands on the disk
    vpc::FileStamp stamp;
};
DiskCopy disk_copy;

void remember_disk_copy(const char* name, const vpc::FileStamp* stamp) {
    vpc::FileStamp now{};
    if (stamp == nullptr) stamp = vpc::file_stamp(name, now).ok() ? &now : nullptr;
    disk_copy.known = stamp != nullptr;
    disk_copy.name = vpc::dos_name_on_disk(name);
    if (stamp) disk_copy.stamp = *stamp;
}

}  // namespace

bool changed_on_disk(const char* name) {
    if (!disk_copy.known || vpc::dos_name_on_disk(name) != disk_copy.name) return false;
    vpc::FileStamp now{};
    // A file deleted meanwhile is written anew: nobody's work is overwritten.
    if (!vpc::file_stamp(name, now).ok()) return false;
    return !(now == disk_copy.stamp);
}

// A CR, an LF, or a CR LF or LF CR pair each end one line; Ctrl-Z ends the text; other control
// characters but Tab are dropped.
uint32_t convert_to_buffer_form(uint8_t* bytes, uint32_t count) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Runs of printable bytes move as a block: a large paste converts at memory speed.
        uint32_t run = i;
        while (run < count && bytes[run] >= 0x20)
            ++run;
        if (run > i) {
            std::memmove(bytes + kept, bytes + i, run - i);
            kept += run - i;
            i = run;
            if (i == count) break;
        }
        uint8_t ch = bytes[i];  // a control character: the run took the others
        if (ch == END_OF_FILE) break;
        if (ch == CR || ch == LF) {
            uint8_t partner = ch == CR ? LF : CR;
            if (i + 1 < count && bytes[i + 1] == partner) ++i;
            bytes[kept++] = 0;
        } else if (ch == TAB) {
            bytes[kept++] = ch;
        }
    }
    return kept;
}

// A tie, and a file without line ends, take the DOS form.
LineEnds detect_line_ends(const uint8_t* bytes, uint32_t count) {
    uint32_t lf_alone = 0;
    uint32_t others = 0;
    for (uint32_t i = 0; i < count && bytes[i] != END_OF_FILE; ++i) {
        uint8_t ch = bytes[i];
        if (ch != CR && ch != LF) continue;
        uint8_t partner = ch == CR ? LF : CR;
        bool pair = i + 1 < count && bytes[i + 1] == partner;
        if (ch == LF && !pair) {
            ++lf_alone;
        } else {
            ++others;
        }
        if (pair) ++i;
    }
    return lf_alone > others ? LINE_ENDS_LF : LINE_ENDS_CR_LF;
}

uint32_t convert_to_file_form(uint8_t* out, uint32_t capacity) {
    const bool lf_alone = editor_state.line_ends == LINE_ENDS_LF;
    uint32_t size = 0;
    auto put = [&](uint8_t ch) {
        if (size < capacity) out[size] = ch;
        ++size;
    };
    for (uint16_t p = 0; p < text_buffer.length; ++p) {
        uint8_t ch = char_at(p);
        if (ch == 0) {
            if (!lf_alone) put(CR);
            put(LF);
        } else {
            put(ch);
        }
    }
    return size;
}

// Whether the last load got as far as opening its file: only then does a failure take the
// failed name back out of file_name.
bool load_opened_file;

uint8_t load_source_from(const char* name) {
    load_opened_file = false;
    // Taken before the file is opened: a write or a rename over the name that comes between
    // makes the copy look changed, never the other way round.
    vpc::FileStamp stamp{};
    const bool stamped = vpc::file_stamp(name, stamp).ok();
    vpc::DosResult opened = vpc::dos_open(name, vpc::DOS_ACCESS_READ);
    if (!opened.ok()) return code_of(opened);
    load_opened_file = true;
    uint16_t handle = opened.ax;
    // Read until the file ends or the area holds 65535 bytes, which means the file is too long.
    uint32_t count = 0;
    while (count < TEXT_CAPACITY) {
        vpc::DosResult read =
            vpc::dos_read(handle, load_area + count, uint16_t(TEXT_CAPACITY - count));
        if (!read.ok()) {
            vpc::dos_close(handle);
            return code_of(read);
        }
        if (read.ax == 0) break;
        count += read.ax;
    }
    vpc::dos_close(handle);
    if (count >= TEXT_CAPACITY) return FILE_TOO_LONG;

    LineEnds line_ends = detect_line_ends(load_area, count);
    uint16_t length = uint16_t(convert_to_buffer_form(load_area, count));
    std::memcpy(text_buffer.area, load_area, length);
    text_buffer.length = length;
    text_buffer.gap = length;
    editor_state.cursor = 0;
    editor_state.top = 0;
    editor_state.hscroll = 0;
    editor_state.modified = false;
    editor_state.line_ends = line_ends;
    name_edited_text(name);
    remember_disk_copy(name, stamped ? &stamp : nullptr);
    empty_journal();
    return FILE_OK;
}

uint8_t load_source() {
    return load_source_from(file_name_text());
}

uint8_t write_file_safely(const char* name, const uint8_t* data, uint16_t size) {
    vpc::DosResult saved = vpc::save_whole_file(name, data, size);
    return saved.ok() ? FILE_OK : code_of(saved);
}

// Every file written must load again, so the saved form must stay below 65535 bytes; a failed
// save leaves the text counted as modified.
uint8_t save_source() {
    uint32_t size = convert_to_file_form(save_area, TEXT_CAPACITY);
    uint8_t result = size >= TEXT_CAPACITY
                         ? FILE_TOO_LONG
                         : write_file_safely(file_name_text(), save_area, uint16_t(size));
    editor_state.modified = result != FILE_OK;
    if (result == FILE_OK) {
        name_edited_text(file_name_text());
        remember_disk_copy(file_name_text(), nullptr);
        journal_saved();
    }
    return result;
}

namespace {

struct FileErrorEntry {
    uint8_t code;
    const char* message;
};

const FileErrorEntry FILE_ERRORS[] = {
    {0x00, "Disk full"},
    {vpc::DOS_ERROR_FILE_NOT_FOUND, "File not found"},
    {vpc::DOS_ERROR_PATH_NOT_FOUND, "Path not found"},
    {vpc::DOS_ERROR_NO_HANDLES, "No handles available"},
    {vpc::DOS_ERROR_ACCESS_DENIED, "Access denied"},
    {vpc::DOS_ERROR_INVALID_HANDLE, "Invalid handle"},
    {vpc::DOS_ERROR_INVALID_ACCESS, "Invalid access code"},
    {FILE_TOO_LONG, "Internal buffer overflow"},
};

}  // namespace

const char* file_error_message(uint8_t code) {
    for (const FileErrorEntry& entry : FILE_ERRORS) {
        if (entry.code == code) return entry.message;
    }
    return "Disk full";
}

// ---------------------------------------------------------------- rescue after a hang-up

namespace {

char rescue_name[300];
char rescue_report[340];

// True when no file of that name exists (a file we cannot even open counts as existing).
bool name_is_free(const char* name) {
    vpc::DosResult opened = vpc::dos_open(name, vpc::DOS_ACCESS_READ);
    if (opened.ok()) {
        vpc::dos_close(opened.ax);
        return false;
    }
    return opened.ax == vpc::DOS_ERROR_FILE_NOT_FOUND;
}

// NAME.SAV for number 0, then NAME.SA1 ... NAME.S99: base_length bytes of name, the extension.
void number_rescue_name(char* out, std::size_t size, const char* name, int base_length,
                        int number) {
    char extension[8];
    if (number == 0) {
        std::snprintf(extension, sizeof extension, "SAV");
    } else if (number < 10) {
        std::snprintf(extension, sizeof extension, "SA%d", number);
    } else {
        std::snprintf(extension, sizeof extension, "S%d", number);
    }
    std::snprintf(out, size, "%.*s.%s", base_length, name, extension);
}

// The edited name and the length of its part before the extension.
const char* rescue_base(int* base_length) {
    const char* name = edited_name[0] ? edited_name : "NONAME";
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    *base_length = int(std::strlen(name));
    if (dot && dot > name && (!slash || dot > slash)) *base_length = int(dot - name);
    return name;
}

// Creates the first free name of NAME.SAV, NAME.SA1 ... NAME.S99 beside the text; returns the
// handle.
bool create_rescue_beside(uint16_t* handle) {
    int base_length;
    const char* name = rescue_base(&base_length);
    for (int number = 0; number < 100; ++number) {
        number_rescue_name(rescue_name, sizeof rescue_name, name, base_length, number);
        if (!name_is_free(rescue_name)) continue;
        // A name taken meanwhile, or a dangling link planted there, is passed over.
        vpc::DosResult created = vpc::dos_create_new(rescue_name, vpc::DOS_ATTRIBUTE_NORMAL);
        if (!created.ok() && created.ax == vpc::DOS_ERROR_FILE_EXISTS) continue;
        if (!created.ok()) return false;
        *handle = created.ax;
        return true;
    }
    return false;
}

// The same names in the home directory; home_name gets the DOS name of the one created (or last
// tried), rescue_name its path.
bool create_rescue_at_home(uint16_t* handle, char* home_name, std::size_t home_name_size) {
    int base_length;
    const char* name = rescue_base(&base_length);
    for (int number = 0; number < 100; ++number) {
        number_rescue_name(home_name, home_name_size, name, base_length, number);
        vpc::DosResult created = vpc::create_in_home(home_name, rescue_name, sizeof rescue_name);
        if (created.ok()) {
            *handle = created.ax;
            return true;
        }
        if (created.ax != vpc::DOS_ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// The file form of a full text can exceed one DOS write.
bool write_rescue_copy(uint16_t handle, uint32_t size) {
    bool ok = true;
    for (uint32_t done = 0; ok && done < size;) {
        uint16_t chunk = uint16_t(size - done > 0x8000 ? 0x8000 : size - done);
        vpc::DosResult written = vpc::dos_write(handle, save_area + done, chunk);
        ok = written.ok() && written.ax == chunk;
        done += chunk;
    }
    return vpc::dos_close(handle).ok() && ok;
}

// Where the last rescue tried and failed: the name beside the text, the path at home ("" when
// there is no home).
char rescue_tried_beside[300];
char rescue_tried_at_home[300];

void on_hangup() {
    if (!editor_state.modified) return;
    // Named as the user can find them from where ft2edit was started.
    const char* written = rescue_unsaved_text();
    std::string report;
    if (written) {
        report = "ft2edit: unsaved text written to " + vpc::printable(vpc::name_for_user(written));
    } else {
        report = "ft2edit: unsaved text could not be written: nothing was saved to " +
                 vpc::printable(vpc::name_for_user(rescue_tried_beside));
        if (rescue_tried_at_home[0]) {
            report += " nor to " + vpc::printable(rescue_tried_at_home);
        }
    }
    std::snprintf(rescue_report, sizeof rescue_report, "%s", report.c_str());
    vpc::report_after_exit(rescue_report);
}

}  // namespace

// Beside the text first; where its directory takes no new file or its disk is full, the copy
// goes to the home directory. A copy that could not be written whole is deleted, there as here.
const char* rescue_unsaved_text() {
    if (!editor_state.modified) return nullptr;
    uint32_t size = convert_to_file_form(save_area, sizeof save_area);
    uint16_t handle;
    if (create_rescue_beside(&handle)) {
        if (write_rescue_copy(handle, size)) return rescue_name;
        vpc::dos_delete(rescue_name);
    }
    std::snprintf(rescue_tried_beside, sizeof rescue_tried_beside, "%s", rescue_name);
    char home_name[300];
    if (create_rescue_at_home(&handle, home_name, sizeof home_name)) {
        if (write_rescue_copy(handle, size)) return rescue_name;
        vpc::delete_in_home(home_name);
    }
    std::snprintf(rescue_tried_at_home, sizeof rescue_tried_at_home, "%s", rescue_name);
    return nullptr;
}

void install_unsaved_text_rescue() {
    name_edited_text(file_name_text());  // the name the program was started with
    vpc::set_hangup_handler(on_hangup);
}

// ---------------------------------------------------------------- dialogs

namespace {

bool save_mode;
bool quit_after_save;
// The name to give back when a load fails after its file was opened.
Field name_before_load;

constexpr int FILE_LIST_CAPACITY = 254;
constexpr int LIST_ENTRY_WIDTH = 12;

struct FileList {
    char name[FILE_LIST_CAPACITY][16];  // DOS 8.3 names, NUL-terminated
    uint8_t sort_key[FILE_LIST_CAPACITY][16];
    uint8_t sorted[FILE_LIST_CAPACITY];  // entries in sort order
    uint8_t order[FILE_LIST_CAPACITY];   // the entry shown at each screen position
    int count;
};

FileList file_list;
vpc::DiskTransferArea list_dta;

void collect_file_names() {
    file_list.count = 0;
    vpc::dos_set_dta(&list_dta);
    for (vpc::DosResult found = vpc::dos_find_first("*.FT2", vpc::DOS_ATTRIBUTE_NORMAL);
         found.ok() && file_list.count < FILE_LIST_CAPACITY; found = vpc::dos_find_next()) {
        char* name = file_list.name[file_list.count++];
        std::memset(name, 0, 16);
        std::memcpy(name, list_dta.name, strnlen(list_dta.name, 12));
    }
}

// Extension padded to 3 bytes, then the part before the full stop padded to 13.
void build_sort_key(int entry) {
    const char* name = file_list.name[entry];
    uint8_t* key = file_list.sort_key[entry];
    std::memset(key, 0, 16);
    const char* dot = std::strchr(name, '.');
    std::size_t base = dot ? std::size_t(dot - name) : std::strlen(name);
    if (dot) std::memcpy(key, dot + 1, strnlen(dot + 1, 3));
    std::memcpy(key + 3, name, base < 13 ? base : 13);
}

void sort_file_list() {
    for (int i = 0; i < file_list.count; ++i) {
        build_sort_key(i);
        file_list.sorted[i] = uint8_t(i);
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < file_list.count; ++i) {
            uint8_t a = file_list.sorted[i];
            uint8_t b = file_list.sorted[i + 1];
            if (std::memcmp(file_list.sort_key[a], file_list.sort_key[b], 16) > 0) {
                file_list.sorted[i] = b;
                file_list.sorted[i + 1] = a;
                swapped = true;
            }
        }
    }
}

int list_rows() {
    return (file_list.count + 1) / 2;
}

// Two columns read downwards.
void arrange_file_list() {
    int rows = list_rows();
    for (int i = 0; i < file_list.count; ++i) {
        int position = i < rows ? 2 * i : 2 * (i - rows) + 1;
        file_list.order[position] = file_list.sorted[i];
    }
}

// With a single name there is no other column to go to.
int next_position_down(int p) {
    int count = file_list.count;
    if (count == 1) return 0;
    return p < count - 2 ? p + 2 : (p + 1) % 2;
}

int next_position_up(int p) {
    int count = file_list.count;
    if (p >= 2) return p - 2;
    if (count == 1) return 0;
    return ((count - 1) % 2) != (p % 2) ? count - 1 : count - 2;
}

// The part before the full stop in 9 columns, then the extension, 12 columns in all.
void print_list_entry(int position, bool selected) {
    set_attribute(selected ? ATTR_LIST_CURRENT : ATTR_DIALOG_TEXT);
    const char* name = file_list.name[file_list.order[position]];
    const char* dot = std::strchr(name, '.');
    int base = dot ? int(dot - name) : int(std::strlen(name));
    int column = 0;
    for (int i = 0; i < base && column < LIST_ENTRY_WIDTH; ++i, ++column) {
        put_char(uint8_t(name[i]));
    }
    for (; column < 9; ++column)
        put_char(' ');
    for (const char* c = dot ? dot + 1 : ""; *c && column < LIST_ENTRY_WIDTH; ++c, ++column) {
        put_char(uint8_t(*c));
    }
    for (; column < LIST_ENTRY_WIDTH; ++column)
        put_char(' ');
}

void draw_file_list(int selected, int visible_rows) {
    int rows = list_rows();
    int first = selected / 2 - visible_rows / 2;
    if (first > rows - visible_rows) first = rows - visible_rows;
    if (first < 0) first = 0;
    for (int v = 0; v < visible_rows; ++v) {
        int row = first + v;
        move_to(0, uint8_t(v));
        print_list_entry(2 * row, 2 * row == selected);
        uint8_t separator = 0xB3;
        if (v == 0 && first != 0) {
            separator = 0x1E;
        } else if (v == visible_rows - 1 && row + 1 < rows) {
            separator = 0x1F;
        }
        set_attribute(ATTR_DIALOG_TEXT);
        put_char(' ');
        put_char(separator);
        put_char(' ');
        if (2 * row + 1 >= file_list.count) {
            repeat_char(' ', LIST_ENTRY_WIDTH);
            return;
        }
        print_list_entry(2 * row + 1, 2 * row + 1 == selected);
    }
}

const char* field_text(const Field& field) {
    return reinterpret_cast<const char*>(field);
}

void print_plain(const char* text) {
    for (const char* c = text; *c; ++c)
        put_char(uint8_t(*c));
}

}  // namespace

void show_file_error(uint8_t code) {
    const char* message = file_error_message(code);
    int blanks = (24 - int(std::strlen(message))) / 2;
    print_spaces(uint8_t(blanks));
    print_error("~");
    print_plain(message);
}

void choose_file() {
    collect_file_names();
    if (file_list.count == 0) return;
    if (file_list.count >= 2)
        sort_file_list();
    else
        file_list.sorted[0] = 0;
    arrange_file_list();

    int height = list_rows() + 2;
    if (height > screen.rows - 8) height = screen.rows - 8;
    if (height < 3) height = 3;
    int visible_rows = height - 2;
    char list[] =
        "\x00\x00\xE1"
        "ENTER\xE0 Go   \xE1"
        "ESC\xE0 Other   \xE3"
        "Load~"
        "~";
    list[1] = char(height - 1);
    draw_window(27, uint8_t(height), list);

    int selected = 0;
    for (int position = 0; position < file_list.count; ++position) {
        if (std::strcmp(file_list.name[file_list.order[position]],
                        field_text(command_line.file_name)) == 0) {
            selected = position;
        }
    }
    int last = file_list.count - 1;
    for (;;) {
        draw_file_list(selected, visible_rows);
        switch (wait_key()) {
            case KEY_LEFT:
                selected = selected == 0 ? last : selected - 1;
                break;
            case KEY_RIGHT:
                selected = selected == last ? 0 : selected + 1;
                break;
            case KEY_UP:
                selected = next_position_up(selected);
                break;
            case KEY_DOWN:
                selected = next_position_down(selected);
                break;
            case KEY_ENTER:
                std::memset(command_line.file_name, 0, sizeof command_line.file_name);
                std::memcpy(command_line.file_name, file_list.name[file_list.order[selected]],
                            std::strlen(file_list.name[file_list.order[selected]]));
                command_line.load_without_prompt = true;
                redraw_editor();
                return;
            case KEY_ESC:
                redraw_editor();
                return;
            default:
                break;
        }
    }
}

namespace {

// The Load or Save window with the file name shown in its field, the output position on it.
void draw_file_dialog() {
    draw_window(32, 5,
                save_mode ? "\x0C\x00\xE0"
                            "Filename~"
                            "\x1C\x04\xE3"
                            "Save~"
                            "~"
                          : "\x0C\x00\xE0"
                            "Filename~"
                            "\x1C\x04\xE3"
                            "Load~"
                            "~");
    print_at(
        "\x00\x04\xE1"
        "ENTER\xE0 Go   \xE1"
        "ESC\xE0 Cancel~"
        "\x00\x02~"
        "~");
}

// Asked before a save over a file that another program has written since the text was loaded
// or saved: Y saves, N or Esc cancels.
bool may_overwrite() {
    draw_window(32, 4,
                "\x00\x00\xE0"
                "File changed on disk. Overwrite?~"
                "\x1A\x01\xE1Y\xE0"
                "es/\xE1N\xE0o~"
                "\x00\x03\xE1"
                "ESC\xE0 Cancel~"
                "\x1C\x03\xE3"
                "Save~"
                "~");
    for (;;) {
        KeyCode key = wait_key_upper();
        if (key == KEY_Y) return true;
        if (key == KEY_N || key == KEY_ESC) return false;
    }
}

}  // namespace

void file_dialog() {
    draw_file_dialog();
    bool go = true;
    if (command_line.load_without_prompt) {
        command_line.load_without_prompt = false;
        show_field(command_line.file_name, FIELD_SIZE);
    } else {
        if (!save_mode) std::memcpy(name_before_load, command_line.file_name, sizeof(Field));
        go = edit_field(command_line.file_name, FIELD_FILE_NAME) == FIELD_ACCEPTED;
    }
    if (go && save_mode && changed_on_disk(file_name_text())) {
        go = may_overwrite();
        if (go) {
            redraw_editor();
            draw_file_dialog();
            show_field(command_line.file_name, FIELD_SIZE);
        }
    }
    if (go) {
        print_at(
            "\x00\x04\xE0Working...~"
            "~");
        print_spaces(18);
        uint8_t result = save_mode ? save_source() : load_source();
        if (result == FILE_OK) {
            if (quit_after_save) exit_program();
        } else {
            if (!save_mode && load_opened_file) {
                std::memcpy(command_line.file_name, name_before_load, sizeof(Field));
            }
            move_to(0, 0);
            show_file_error(result);
            move_to(0, 4);
            hit_any_key();
        }
    }
    quit_after_save = false;
    save_mode = false;
}

namespace {

// "Save first?" with Yes/No and ESC Cancel, under the title of the command that asks (its
// window line, "\x10\x02\xE3" title "~~"); returns KEY_Y, KEY_N or KEY_ESC.
KeyCode ask_save_first(const char* title_line) {
    draw_window(20, 3,
                "\x00\x00\xE0"
                "Save first?   \xE1Y\xE0"
                "es/\xE1N\xE0o~"
                "\x00\x02\xE1"
                "ESC\xE0 Cancel~"
                "~");
    print_at(title_line);
    for (;;) {
        KeyCode key = wait_key_upper();
        if (key == KEY_Y || key == KEY_N || key == KEY_ESC) return key;
    }
}

}  // namespace

// A modified text is never dropped unasked: Y saves first (a failed or cancelled save cancels
// the load), N loads, Esc goes back to the text.
void load_file_command() {
    if (editor_state.modified) {
        KeyCode answer = ask_save_first(
            "\x10\x02\xE3"
            "Load~"
            "~");
        if (answer == KEY_ESC) return;
        if (answer == KEY_Y) {
            save_mode = true;
            file_dialog();
            if (editor_state.modified) return;
            redraw_editor();
        }
    }
    std::memcpy(name_before_load, command_line.file_name, sizeof(Field));
    choose_file();
    file_dialog();
}

void save_file_command() {
    save_mode = true;
    file_dialog();
}

void quit_editor() {
    if (!editor_state.modified) exit_program();
    switch (
        ask_save_first("\x10\x02\xE3"
                       "Quit~"
                       "~")) {
        case KEY_Y:
            quit_after_save = true;
            save_mode = true;
            file_dialog();
            return;
        case KEY_N:
            exit_program();
        default:
            return;
    }
}

void reset_files() {
    save_mode = false;
    quit_after_save = false;
    load_opened_file = false;
    edited_name[0] = 0;
    disk_copy = DiskCopy{};
    std::memset(name_before_load, 0, sizeof(Field));
    file_list.count = 0;
}
