// DOS file services on a Linux folder: a DOS handle table over the host's file descriptors, DOS
// error codes from errno, and names matched case-insensitively like a DOS drive on the folder.
#include "machine/dos_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/linux_drive.h"
#include "host/safe_file.h"
#include "machine/machine_core.h"

namespace vpc {

namespace {

constexpr int DOS_HANDLE_COUNT = 20;      // as with FILES=20
constexpr int DOS_FIRST_FILE_HANDLE = 5;  // 0..4: the standard devices

std::array<int, DOS_HANDLE_COUNT> handle_fds = [] {
    std::array<int, DOS_HANDLE_COUNT> fds;
    fds.fill(-1);
    return fds;
}();

struct ErrnoCode {
    int error;
    uint16_t code;
};

// Every errno a file operation can meet, with the DOS error that says the same.
const ErrnoCode ERRNO_CODES[] = {
    {ENOENT, DOS_ERROR_FILE_NOT_FOUND},
    {ENOTDIR, DOS_ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, DOS_ERROR_PATH_NOT_FOUND},
    {ELOOP, DOS_ERROR_PATH_NOT_FOUND},
    {EINVAL, DOS_ERROR_PATH_NOT_FOUND},  // a name the file system cannot hold
    {EMFILE, DOS_ERROR_NO_HANDLES},
    {ENFILE, DOS_ERROR_NO_HANDLES},
    {ENOMEM, DOS_ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, DOS_ERROR_DISK_FULL},  // no blocks, or no inodes left
    {EDQUOT, DOS_ERROR_DISK_FULL},
    {EFBIG, DOS_ERROR_DISK_FULL},
    {EACCES, DOS_ERROR_ACCESS_DENIED},
    {EPERM, DOS_ERROR_ACCESS_DENIED},
    {EROFS, DOS_ERROR_ACCESS_DENIED},
    {EISDIR, DOS_ERROR_ACCESS_DENIED},
    {ETXTBSY, DOS_ERROR_ACCESS_DENIED},
    {EBUSY, DOS_ERROR_ACCESS_DENIED},
    {EEXIST, DOS_ERROR_ACCESS_DENIED},
    {EXDEV, DOS_ERROR_ACCESS_DENIED},
    {ENXIO, DOS_ERROR_ACCESS_DENIED},  // a pipe without a reader, a device without its unit
    {ENODEV, DOS_ERROR_ACCESS_DENIED},
    {EMLINK, DOS_ERROR_ACCESS_DENIED},
    {ENOTEMPTY, DOS_ERROR_ACCESS_DENIED},
    {EOVERFLOW, DOS_ERROR_ACCESS_DENIED},
    {EAGAIN, DOS_ERROR_ACCESS_DENIED},  // a lock held by another program
    {ENOLCK, DOS_ERROR_ACCESS_DENIED},
    {EOPNOTSUPP, DOS_ERROR_ACCESS_DENIED},
    {EBADF, DOS_ERROR_INVALID_HANDLE},
    {EIO, DOS_ERROR_WRITE_FAULT},
    {ESTALE, DOS_ERROR_WRITE_FAULT},
};

bool dos_names_only = false;

DosResult ok(uint16_t ax) {
    return {false, ax};
}
DosResult failure(uint16_t code) {
    return {true, code};
}

// The DOS code of errno; `other` for what DOS has no better word for.
DosResult failure_from_errno(int error, uint16_t other = DOS_ERROR_ACCESS_DENIED) {
    for (const ErrnoCode& entry : ERRNO_CODES) {
        if (entry.error == error) return failure(entry.code);
    }
    return failure(other);
}

// The name on the disk for a name the program gives; false when it cannot stand for a file of
// the current directory.
bool disk_name(const char* name, std::string& out) {
    if (!dos_names_only) {
        out = name;
        return true;
    }
    out.clear();
    for (const char* c = name; *c; ++c) {
        const uint8_t ch = uint8_t(*c);
        if (ch == '/' || ch == '\\') return false;
        if (ch < 0x80) {
            out += char(ch);
            continue;
        }
        char glyph[4];
        out.append(glyph, cp437_to_utf8(ch, glyph));
    }
    return true;
}

struct SplitName {
    std::string directory;  // with its trailing '/', or empty for the current directory
    std::string base;
};

SplitName split_name(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

bool directory_exists_or_current(const std::string& directory) {
    return directory.empty() || directory_exists(directory);
}

// The letters of code page 437 beyond ASCII that DOS upper-cases in names: (lower, upper).
constexpr uint8_t CODE_PAGE_UPPER_CASE[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                               {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                               {0x94, 0x99}, {0xA4, 0xA5}};

// A disk name as DOS compares names: in the code page where its UTF-8 has glyphs, upper case.
std::string folded_name(const char* name) {
    std::string out;
    for (const char* c = name; *c;) {
        const char* at = c;
        int byte = cp437_from_utf8(c);
        if (byte < 0) {
            c = at + 1;
            byte = uint8_t(*at);
        }
        for (const auto& pair : CODE_PAGE_UPPER_CASE)
            if (byte == pair[0]) byte = pair[1];
        if (byte >= 'a' && byte <= 'z') byte -= 'a' - 'A';
        out += char(byte);
    }
    return out;
}

// ASCII letters only, as the C locale compares them.
bool same_but_ascii_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
    }
    return *a == *b;
}

bool same_but_case(const char* disk_name, const char* name) {
    if (!dos_names_only) return same_but_ascii_case(disk_name, name);
    return folded_name(disk_name) == folded_name(name);
}

// The name as it stands on the disk: an exact match first, else an entry that differs only in
// case; else the name itself (a new file).
std::string resolve_name(const char* name) {
    SplitName split = split_name(name);
    if (split.base.empty() || drive_entry_exists(name)) return name;
    std::vector<std::string> names;
    if (!drive_names(split.directory, names)) return name;
    for (const std::string& entry : names) {
        if (same_but_case(entry.c_str(), split.base.c_str())) return split.directory + entry;
    }
    return name;
}

// A missing file whose directory is missing too is a missing path.
DosResult missing_name_failure(int error, const std::string& path) {
    if (error == ENOENT && !directory_exists_or_current(split_name(path).directory)) {
        return failure(DOS_ERROR_PATH_NOT_FOUND);
    }
    return failure_from_errno(error);
}

int free_handle() {
    for (int handle = DOS_FIRST_FILE_HANDLE; handle < DOS_HANDLE_COUNT; ++handle) {
        if (handle_fds[size_t(handle)] < 0) return handle;
    }
    return -1;
}

int fd_of(uint16_t handle) {
    if (handle < DOS_FIRST_FILE_HANDLE || handle >= DOS_HANDLE_COUNT) return -1;
    return handle_fds[handle];
}

// Opening never waits (for a pipe's other end, a modem's carrier): a program that loads a file
// must not freeze on a name that is no file. An existing file that is opened, not created, must
// be a regular file; a device is only ever written to.
DosResult open_handle(const std::string& path, DriveAccess access, DriveOpen how) {
    int handle = free_handle();
    if (handle < 0) return failure(DOS_ERROR_NO_HANDLES);
    int fd = -1;
    if (const int error = drive_open(path, access, how, fd)) {
        if (error == EEXIST && how == DriveOpen::CreateNew) return failure(DOS_ERROR_FILE_EXISTS);
        if (error == ENOENT && how != DriveOpen::Existing) {
            return failure(DOS_ERROR_PATH_NOT_FOUND);
        }
        return missing_name_failure(error, path);
    }
    handle_fds[size_t(handle)] = fd;
    return ok(uint16_t(handle));
}

// ---------------------------------------------------------------- find first / find next

// The private part of the DTA, as DOS keeps its search state there.
struct FindState {
    uint8_t marker;
    char pattern[11];  // name and extension, blank-padded, '?' for any character
    uint16_t next_index;
};
static_assert(sizeof(FindState) <= sizeof(DiskTransferArea::reserved));

constexpr uint8_t FIND_ACTIVE = 0x46;
std::string find_directory;  // directory part of the last find-first pattern

// Pattern "NAME.EXT" in the 11-byte form: '*' fills the rest of its field with '?'.
void pattern_to_fields(const std::string& pattern, char fields[11]) {
    std::memset(fields, ' ', 11);
    size_t dot = pattern.rfind('.');
    std::string parts[2] = {pattern.substr(0, dot),
                            dot == std::string::npos ? "" : pattern.substr(dot + 1)};
    const size_t widths[2] = {8, 3};
    char* field = fields;
    for (int part = 0; part < 2; ++part) {
        for (size_t i = 0; i < parts[part].size() && i < widths[part]; ++i) {
            if (parts[part][i] == '*') {
                std::memset(field + i, '?', widths[part] - i);
                break;
            }
            field[i] = char(std::toupper(uint8_t(parts[part][i])));
        }
        field += widths[part];
    }
}

// ASCII only: what the locale counts as letters beyond it is no concern of a DOS name.
bool is_dos_name_char(char c) {
    const uint8_t ch = uint8_t(c);
    return (ch < 0x80 && std::isalnum(ch)) || (ch != 0 && std::strchr("!#$%&'()-@^_`{}~", c));
}

// The code-page byte 80h-FFh whose glyph the UTF-8 character at `c` is, `c` left on its last
// byte; 0 when there is none.
uint8_t code_page_byte_of_utf8(const char*& c) {
    const char* next = c;
    const int byte = cp437_from_utf8(next);
    if (byte < 0x80) return 0;
    c = next - 1;
    return uint8_t(byte);
}

// A Linux name that fits DOS's 8.3 form, upper-cased; false when it does not fit. The name is
// ASCII, or, where names are DOS names, may hold the UTF-8 glyphs of bytes 80h-FFh.
bool to_dos_name(const char* name, std::string& dos_name) {
    dos_name.clear();
    for (const char* c = name; *c; ++c) {
        if (*c == '.') {
            dos_name += '.';
        } else if (is_dos_name_char(*c)) {
            dos_name += char(std::toupper(uint8_t(*c)));
        } else if (uint8_t byte = dos_names_only ? code_page_byte_of_utf8(c) : 0) {
            dos_name += char(byte);
        } else {
            return false;
        }
    }
    const size_t dot = dos_name.find('.');
    const size_t base_length = dot == std::string::npos ? dos_name.size() : dot;
    const size_t extension_length = dot == std::string::npos ? 0 : dos_name.size() - dot - 1;
    if (base_length < 1 || base_length > 8 || extension_length > 3) return false;
    if (dot != std::string::npos &&
        (extension_length == 0 || dos_name.find('.', dot + 1) != std::string::npos)) {
        return false;
    }
    return true;
}

bool fields_match(const char pattern[11], const std::string& dos_name) {
    char fields[11];
    pattern_to_fields(dos_name, fields);
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != fields[i]) return false;
    }
    return true;
}

struct FoundFile {
    std::string dos_name;
    DriveFile info;
};

// The matching normal files of the directory, in name order so that the search is repeatable.
bool list_matches(const char pattern[11], std::vector<FoundFile>& found) {
    std::vector<std::string> names;
    if (!drive_names(find_directory, names)) return false;
    for (const std::string& name : names) {
        FoundFile file;
        if (!to_dos_name(name.c_str(), file.dos_name) || !fields_match(pattern, file.dos_name)) {
            continue;
        }
        if (!drive_file(find_directory + name, file.info) || !file.info.regular) continue;
        found.push_back(file);
    }
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.dos_name < b.dos_name; });
    // Names that differ only in case have one DOS name; the first one stands for them.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const FoundFile& a, const FoundFile& b) {
                                return a.dos_name == b.dos_name;
                            }),
                found.end());
    return true;
}

void fill_dta(DiskTransferArea& dta, const FoundFile& file) {
    const std::time_t modified = std::time_t(file.info.modified);
    // A time beyond the calendar's years (a tmpfs keeps any) has no local form: the zero date.
    tm local{};
    if (const tm* converted = std::localtime(&modified)) local = *converted;
    dta.attribute = DOS_ATTRIBUTE_NORMAL;
    dta.time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    dta.date =
        uint16_t(std::max(local.tm_year - 80, 0) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    dta.size = uint32_t(std::min<uint64_t>(file.info.size, UINT32_MAX));
    std::memset(dta.name, 0, sizeof dta.name);
    std::memcpy(dta.name, file.dos_name.data(), file.dos_name.size());
}

DosResult find_from(DiskTransferArea& dta) {
    FindState state;
    std::memcpy(&state, dta.reserved, sizeof state);
    if (state.marker != FIND_ACTIVE) return failure(DOS_ERROR_NO_MORE_FILES);
    std::vector<FoundFile> found;
    if (!list_matches(state.pattern, found)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    if (state.next_index >= found.size()) return failure(DOS_ERROR_NO_MORE_FILES);
    fill_dta(dta, found[state.next_index]);
    ++state.next_index;
    std::memcpy(dta.reserved, &state, sizeof state);
    return ok(0);
}

}  // namespace

void core::reset_dos_files() {
    for (int& fd : handle_fds) {
        if (fd >= 0) drive_close(fd);
        fd = -1;
    }
    find_directory.clear();
    dos_names_only = false;
}

void core::set_dos_names_only(bool on) {
    dos_names_only = on;
}

DosResult dos_create(const char* name, uint16_t) {
    core::boundary();
    std::string on_disk;
    if (!disk_name(name, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    return open_handle(resolve_name(on_disk.c_str()), DriveAccess::ReadWrite,
                       DriveOpen::CreateOrTruncate);
}

// Never opens what is already there: not a file, and not where a dangling link points.
DosResult dos_create_new(const char* name, uint16_t) {
    core::boundary();
    std::string on_disk;
    if (!disk_name(name, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    return open_handle(resolve_name(on_disk.c_str()), DriveAccess::ReadWrite, DriveOpen::CreateNew);
}

namespace {

// The Linux path in the home directory of the last part of a DOS name; "" without a home.
std::string path_in_home(const char* name) {
    const std::string home = home_directory();
    const char* slash = std::strrchr(name, '/');
    std::string on_disk;
    if (home.empty() || !disk_name(slash ? slash + 1 : name, on_disk)) return "";
    return home + "/" + on_disk;
}

}  // namespace

DosResult create_in_home(const char* name, char* path, std::size_t path_size) {
    core::boundary();
    const std::string full = path_in_home(name);
    std::snprintf(path, path_size, "%s", full.c_str());
    if (full.empty()) return failure(DOS_ERROR_PATH_NOT_FOUND);
    if (drive_entry_exists(full)) return failure(DOS_ERROR_FILE_EXISTS);
    return open_handle(full, DriveAccess::Write, DriveOpen::CreateNew);
}

DosResult delete_in_home(const char* name) {
    core::boundary();
    const std::string full = path_in_home(name);
    if (full.empty()) return failure(DOS_ERROR_PATH_NOT_FOUND);
    if (const int error = drive_delete(full)) return missing_name_failure(error, full);
    return ok(0);
}

DosResult dos_open(const char* name, uint8_t access) {
    core::boundary();
    static const DriveAccess ACCESSES[] = {DriveAccess::Read, DriveAccess::Write,
                                           DriveAccess::ReadWrite};
    uint8_t mode = access & 0x07;  // the sharing bits above have no meaning here
    if (mode > DOS_ACCESS_READ_WRITE) return failure(DOS_ERROR_INVALID_ACCESS);
    std::string on_disk;
    if (!disk_name(name, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    return open_handle(resolve_name(on_disk.c_str()), ACCESSES[mode], DriveOpen::Existing);
}

DosResult dos_close(uint16_t handle) {
    core::boundary();
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOS_ERROR_INVALID_HANDLE);
    handle_fds[handle] = -1;
    if (drive_close(fd) == EIO) return failure(DOS_ERROR_WRITE_FAULT);
    return ok(0);
}

DosResult dos_read(uint16_t handle, void* buffer, uint16_t count) {
    core::boundary();
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOS_ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    if (const int error = drive_read(fd, static_cast<char*>(buffer), count, done)) {
        return error == EIO ? failure(DOS_ERROR_READ_FAULT)
                            : failure_from_errno(error, DOS_ERROR_READ_FAULT);
    }
    return ok(uint16_t(done));
}

// A write of 0 bytes sets the file's end at the current position, as in DOS; a full disk gives
// a short write, not an error.
DosResult dos_write(uint16_t handle, const void* buffer, uint16_t count) {
    core::boundary();
    const char* bytes = static_cast<const char*>(buffer);
    if (handle == 1) {
        for (uint16_t i = 0; i < count; ++i)
            core::write_standard_output(uint8_t(bytes[i]));
        return ok(count);
    }
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOS_ERROR_INVALID_HANDLE);
    if (count == 0) {
        if (const int error = drive_truncate_here(fd)) {
            return failure_from_errno(error, DOS_ERROR_WRITE_FAULT);
        }
        return ok(0);
    }
    std::size_t done = 0;
    const int error = drive_write(fd, bytes, count, done);
    if (error != 0 && error != ENOSPC && error != EDQUOT && error != EFBIG && done == 0) {
        return failure_from_errno(error, DOS_ERROR_WRITE_FAULT);
    }
    return ok(uint16_t(done));
}

DosResult dos_delete(const char* name) {
    core::boundary();
    std::string on_disk;
    if (!disk_name(name, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    std::string path = resolve_name(on_disk.c_str());
    if (const int error = drive_delete(path)) return missing_name_failure(error, path);
    return ok(0);
}

DosResult save_whole_file(const char* name, const void* data, uint16_t size) {
    core::boundary();
    std::string on_disk;
    if (!disk_name(name, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    // A DOS name stands for the file of any case; a Linux path names exactly one file.
    const std::string path = dos_names_only ? resolve_name(on_disk.c_str()) : on_disk;
    int error = write_whole_file(path.c_str(), data, size);
    if (error == 0) return ok(0);
    // What is missing on a save is the directory (also behind a link), the file itself is
    // made; a directory that is there and still has no room for the name refuses new names, as
    // /proc does.
    if (error == ENOENT) {
        return failure(directory_exists_or_current(split_name(final_target(path)).directory)
                           ? DOS_ERROR_ACCESS_DENIED
                           : DOS_ERROR_PATH_NOT_FOUND);
    }
    return failure_from_errno(error, DOS_ERROR_WRITE_FAULT);
}

DosResult dos_find_first(const char* pattern, uint16_t) {
    core::boundary();
    std::string on_disk;
    if (!disk_name(pattern, on_disk)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    SplitName split = split_name(on_disk);
    find_directory = split.directory;
    if (!directory_exists_or_current(find_directory)) return failure(DOS_ERROR_PATH_NOT_FOUND);
    FindState state{};
    state.marker = FIND_ACTIVE;
    pattern_to_fields(split_name(pattern).base, state.pattern);  // in the code page
    state.next_index = 0;
    DiskTransferArea& dta = *core::machine.dta;
    std::memcpy(dta.reserved, &state, sizeof state);
    return find_from(dta);
}

DosResult dos_find_next() {
    core::boundary();
    return find_from(*core::machine.dta);
}

std::string dos_name_on_disk(const char* name) {
    std::string on_disk;
    if (!disk_name(name, on_disk)) return name;
    return resolve_name(on_disk.c_str());
}

}  // namespace vpc
