// Writing a whole file so that a failure never loses the file it replaces. For every program
// that stores a file: the editor's saves and CODE.OBJ, ft2c -o, the virtual module's EEPROM file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc {

// Makes `data` the whole content of the file at `path` (a Linux path, taken exactly). Returns 0,
// or the errno of the failure, and then nothing has changed:
// - the name is first opened for writing as an ordinary write (`echo > NAME`) opens it, without
//   cutting anything: the kernel follows its symbolic links, with its protection of links in
//   shared sticky directories (fs.protected_symlinks), and checks permission and a read-only
//   file system; the new content goes only where that open succeeded (a link to nothing yet
//   creates the file it names, and a failed save removes that file again);
// - the new content goes to a file beside the one opened (NAME.unfinished-save-RANDOM, created
//   exclusively with mode 0600 under a name nobody can guess, another one when it is taken),
//   which takes the old file's owner, group and mode (a new file's: 0666 less the umask) and is
//   renamed over it once it is complete and synced, if the name still stands for that file; a
//   symbolic link stays;
// - a file with no write permission bit for anyone is read-only whoever runs the program
//   (EACCES), as is one the caller may not write;
// - a file with more than one hard link, or whose owner cannot be kept, or in a directory that
//   refuses new files (EACCES or EPERM there), is written in place: its new length is reserved
//   first (a full disk is ENOSPC with nothing changed), then the old bytes are overwritten and
//   the file cut to the new length;
// - a device or a pipe is written to, never replaced; opening it does not wait (a pipe without
//   a reader is ENXIO); a directory is EISDIR.
// Signals that end the program wait until the save is over, so a terminated program never
// leaves its unfinished file behind.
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
