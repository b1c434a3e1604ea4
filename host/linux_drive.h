// The Linux folders behind the DOS file services, as a DOS drive mounted on them sees them: open,
// read, write and close of descriptors, deleting, and the names in a directory, all in errno
// terms. The DOS services keep the handle table and make DOS codes and 8.3 names of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

enum class DriveOpen : uint8_t { Existing, CreateOrTruncate, CreateNew };
enum class DriveAccess : uint8_t { Read, Write, ReadWrite };

// Opens a file for the DOS services without ever waiting (for a FIFO's other end, a modem's
// carrier). A file opened, not created, must be a regular file, and a device is only ever
// written to: anything else is EACCES, and so is a directory. 0 and fd, or the errno.
int drive_open(const std::string& path, DriveAccess access, DriveOpen how, int& fd);
// Reads until count bytes or the end: 0 with done, or the errno when nothing could be read.
int drive_read(int fd, char* buffer, std::size_t count, std::size_t& done);
// Writes all of it: 0, or the errno of the failure that stopped it after done bytes.
int drive_write(int fd, const char* data, std::size_t count, std::size_t& done);
// The file ends at the current position.
int drive_truncate_here(int fd);
int drive_close(int fd);
int drive_delete(const std::string& path);

// Something stands under the name itself (a dangling link too).
bool drive_entry_exists(const std::string& path);
// The names in a directory ("" is the current one), without "." and ".."; false when it cannot
// be read.
bool drive_names(const std::string& directory, std::vector<std::string>& names);

struct DriveFile {
    bool regular;
    uint64_t size;
    int64_t modified;     // seconds since 1970
    int64_t modified_ns;  // the same to the nanosecond
    uint64_t device;      // the file itself: its file system and its inode there
    uint64_t inode;
};
// What stands under the name, through links; false when nothing does.
bool drive_file(const std::string& path, DriveFile& file);

// The user's home directory, "" when HOME is unset or empty.
std::string home_directory();

}  // namespace vpc
