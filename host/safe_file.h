// Writing a whole file so that a failure never loses the file it replaces. For every program
// that stores a file: the editor's saves and CODE.OBJ, ft2c -o, the virtual module's EEPROM file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc {

// Makes `data` the whole content of the file at `path` (a Linux path; a symbolic link is
// followed and stays). Returns 0, or the errno of the failure, and then the old file is as it
// was:
// - the new content goes to a file beside the old one (NAME.unfinished-save-PID), which takes
//   the old file's owner, group and mode and is renamed over it once it is complete and synced;
// - a file with no write permission bit for anyone is read-only whoever runs the program
//   (EACCES), as is one the caller may not write;
// - a file with more than one hard link, or whose owner cannot be kept, or in a directory that
//   refuses new files (EACCES or EPERM there), is written in place: its new length is reserved
//   first (a full disk is ENOSPC with nothing changed), then the old bytes are overwritten and
//   the file cut to the new length;
// - a device or a pipe is written to, never replaced; opening it does not wait (a pipe without
//   a reader is ENXIO); a directory is EISDIR.
// Termination signals wait until the step is over, so a terminated program never leaves its
// unfinished file behind.
int write_whole_file(const char* path, const void* data, std::size_t size);

// The path of the file a name finally names, through its symbolic links (it need not exist).
std::string final_target(std::string path);

enum class FileRead : uint8_t { Read, Missing, Failed };
// Reads a regular file that must hold exactly `size` bytes, without ever waiting on a name that
// is no file (a FIFO). Missing: nothing stands under the name (error says so too); Failed: what
// is wrong in a few words in error ("not a regular file", "12 bytes, not 2048", the errno text).
FileRead read_fixed_size_file(const std::string& path, uint8_t* data, std::size_t size,
                              std::string& error);

// A directory stands under that name (through links).
bool directory_exists(const std::string& path);

}  // namespace vpc
