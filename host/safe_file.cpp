// Whole-file writes that never lose the old file and never go where an ordinary write would be
// refused: the name is opened as `echo > NAME` opens it (without cutting anything), then the new
// content goes to a new file beside the one that open reached and is renamed over it once it is
// complete; or, where the new file cannot stand for the old one, into the opened file itself,
// with its space reserved before anything is overwritten.
#include "host/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "host/process.h"

namespace vpc {

namespace {

constexpr int SYMLINK_HOPS_MAX = 40;  // as many as the kernel follows
constexpr int UNFINISHED_NAMES_MAX = 100;
constexpr std::size_t NAME_BYTES_MAX = 255;
constexpr char UNFINISHED_MARK[] = ".unfinished-save-";
constexpr int UNFINISHED_RANDOM_CHARACTERS = 12;  // 62^12: no name worth planting ahead

// The new file cannot take the old one's place (its owner could not be kept, or the directory
// takes no new file): the old file is written in place instead.
constexpr int GO_IN_PLACE = -1;

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// While a save runs, a signal that ends the program waits; it takes effect (its handler, or the
// default action) when the save is over, so it never leaves an unfinished file behind.
struct TerminationsHeld {
    sigset_t previous;
    TerminationsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : ending_signals())
            sigaddset(&held, signal_number);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~TerminationsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Linux closes the descriptor even when close reports EINTR.
int close_checked(int fd) {
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

// Makes a file's data durable on the disk before it replaces anything.
int sync_checked(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;  // EINVAL: nothing to sync
}

// A device or a pipe is written to as it is; its open did not wait for a pipe's reader, the
// writes may.
int write_to_device(int fd, const char* data, std::size_t size) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int error = write_all(fd, data, size);
    int closed = close_checked(fd);
    return error ? error : closed;
}

// Takes the disk space of the new length before any old byte is overwritten. A file system that
// cannot reserve (ramfs, some network file systems) gets the part beyond the old end written
// first, which takes the same space and leaves the old bytes as they were.
int reserve_length(int fd, const char* data, std::size_t size, off_t old_size) {
    int reserved;
    do {
        reserved = ::fallocate(fd, 0, 0, off_t(size)) == 0 ? 0 : errno;
    } while (reserved == EINTR);
    if (reserved != EOPNOTSUPP && reserved != ENOSYS) return reserved;
    for (std::size_t at = std::size_t(old_size); at < size;) {
        ssize_t n = ::pwrite(fd, data + at, size - at, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        at += std::size_t(n);
    }
    return 0;
}

// Over the old bytes of the opened file: the new length is reserved before anything is
// overwritten, so a full disk leaves the file as it was; the file is cut to its new length only
// at the end.
int write_in_place(int fd, const struct stat& old, const char* data, std::size_t size) {
    if (size > 0) {
        int reserved = reserve_length(fd, data, size, old.st_size);
        if (reserved != 0) {
            // A reservation that stopped half-way may have lengthened the file: only that goes.
            struct stat now;
            if (::fstat(fd, &now) == 0 && now.st_size > old.st_size) {
                [[maybe_unused]] int cut = ::ftruncate(fd, old.st_size);
            }
            return reserved;
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    int error = write_all(fd, data, size);
    if (!error && ::ftruncate(fd, off_t(size)) != 0) error = errno;
    if (!error) error = sync_checked(fd);
    return error;
}

// Letters and digits nobody can guess ahead: the kernel's randomness, or where that fails the
// clock's nanoseconds mixed with the process.
std::string random_characters(int count) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<uint8_t, UNFINISHED_RANDOM_CHARACTERS> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != ssize_t(bytes.size())) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mixed = uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ uint64_t(::getpid());
        for (uint8_t& byte : bytes) {
            mixed = mixed * 6364136223846793005u + 1442695040888963407u;
            byte = uint8_t(mixed >> 56);
        }
    }
    std::string text;
    for (int i = 0; i < count && i < int(bytes.size()); ++i)
        text += ALPHABET[bytes[size_t(i)] % (sizeof ALPHABET - 1)];
    return text;
}

// NAME.unfinished-save-RANDOM beside NAME: what it is, for a user who finds one left by a
// program that was killed outright; the random part keeps others from planting it ahead.
std::string unfinished_name(const std::string& leaf) {
    std::string suffix = UNFINISHED_MARK + random_characters(UNFINISHED_RANDOM_CHARACTERS);
    std::string name = leaf;
    if (name.size() + suffix.size() > NAME_BYTES_MAX) name.resize(NAME_BYTES_MAX - suffix.size());
    return name + suffix;
}

// The directory a save works in, held open so that every step happens in the same one, with
// the name of the file in it.
struct SaveDirectory {
    int fd = -1;
    std::string leaf;
    ~SaveDirectory() {
        if (fd >= 0) ::close(fd);
    }
};

// A directory that may not be read can still take files: it is then held by its path alone.
int open_directory(const std::string& path, SaveDirectory& directory) {
    std::string folder = directory_of(path);
    directory.leaf = path.substr(folder.size());
    const char* name = folder.empty() ? "." : folder.c_str();
    directory.fd = open_retrying(name, O_RDONLY | O_DIRECTORY);
    if (directory.fd < 0 && errno == EACCES)
        directory.fd = open_retrying(name, O_PATH | O_DIRECTORY);
    return directory.fd < 0 ? errno : 0;
}

// A new file only the user can read until it has its final mode, under a name no other file has
// (a name that turns out to be taken is passed over for another).
int create_unfinished(const SaveDirectory& directory, std::string& temp, int& fd) {
    fd = -1;
    for (int attempt = 0; attempt < UNFINISHED_NAMES_MAX; ++attempt) {
        temp = unfinished_name(directory.leaf);
        do {
            fd = ::openat(directory.fd, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The new file takes the owner, group and mode of the file it replaces.
int take_over_attributes(int fd, const struct stat& old) {
    struct stat created;
    if (::fstat(fd, &created) != 0) return errno;
    if ((created.st_uid != old.st_uid || created.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return GO_IN_PLACE;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
    return 0;
}

// The mode a file created by an ordinary write gets: 0666 less the user's umask.
mode_t new_file_mode() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// The name in the directory still stands for the file the save opened, so that the rename
// replaces that file and nothing else.
bool still_the_file(const SaveDirectory& directory, const struct stat& old) {
    struct stat now;
    return ::fstatat(directory.fd, directory.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == old.st_dev && now.st_ino == old.st_ino;
}

// The new content in a file beside the old one (or beside the missing name, old == nullptr),
// renamed over it when it is complete and on the disk.
int write_beside(const SaveDirectory& directory, const struct stat* old, const char* data,
                 std::size_t size) {
    std::string temp;
    int fd = -1;
    if (int error = create_unfinished(directory, temp, fd)) {
        // Only a directory that refuses new files sends the save to the old file itself.
        if ((error == EACCES || error == EPERM) && old) return GO_IN_PLACE;
        return error;
    }
    int error = write_all(fd, data, size);
    if (!error) {
        error =
            old ? take_over_attributes(fd, *old) : (::fchmod(fd, new_file_mode()) == 0 ? 0 : errno);
    }
    if (!error) error = sync_checked(fd);
    int closed = close_checked(fd);
    if (!error) error = closed;
    // Moved or replaced meanwhile: the save is refused rather than sent somewhere else.
    if (!error && old && !still_the_file(directory, *old)) error = EACCES;
    if (!error &&
        ::renameat(directory.fd, temp.c_str(), directory.fd, directory.leaf.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        ::unlinkat(directory.fd, temp.c_str(), 0);
        return error;
    }
    // The content is on the disk before the rename, so whatever a crash leaves is the old file or
    // the new one whole: one sync is enough. The rename reaches the disk with the kernel's next
    // write-back; syncing the directory for it would double the cost of every save.
    return 0;
}

// A name that nothing stands under: a new file beside it takes the name.
int write_new_file(const std::string& path, const char* data, std::size_t size) {
    SaveDirectory directory;
    if (int error = open_directory(path, directory)) return error;
    return write_beside(directory, nullptr, data, size);
}

// The regular file the save opened (fd, old), which the open created when `created`: written
// beside where it stands, or in place. A file the open created is removed again when the save
// fails, so that nothing changes.
int write_regular_file(const std::string& path, int fd, const struct stat& old, bool created,
                       const char* data, std::size_t size) {
    // Without a write bit for anyone a file is read-only, also for root.
    if (!created && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    // Hard links stay one file only when the file itself is written.
    if (old.st_nlink > 1) return write_in_place(fd, old, data, size);
    SaveDirectory directory;
    if (int error = open_directory(final_target(path), directory)) return error;
    int result = write_beside(directory, &old, data, size);
    if (result == GO_IN_PLACE) result = write_in_place(fd, old, data, size);
    if (result != 0 && created && still_the_file(directory, old)) {
        struct stat now;
        if (::fstat(fd, &now) == 0 && now.st_size == 0)
            ::unlinkat(directory.fd, directory.leaf.c_str(), 0);
    }
    return result;
}

}  // namespace

std::string final_target(std::string path) {
    for (int hop = 0; hop < SYMLINK_HOPS_MAX; ++hop) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::array<char, 4096> link{};
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (n <= 0) return path;
        std::string target(link.data(), std::size_t(n));
        path = target[0] == '/' ? target : directory_of(path) + target;
    }
    return path;
}

int write_whole_file(const char* path, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    TerminationsHeld held;
    struct stat entry;
    if (::lstat(path, &entry) != 0) {
        if (errno != ENOENT) return errno;
        return write_new_file(path, bytes, size);
    }
    // A link to nothing yet: the open creates the file it names, as an ordinary write does.
    struct stat through;
    const bool created = S_ISLNK(entry.st_mode) && ::stat(path, &through) != 0 && errno == ENOENT;
    // The name opened as an ordinary write opens it, so that the kernel follows its links with
    // its protection of shared directories, and checks permission and a read-only file system.
    // Nothing is cut, and the open never waits for a pipe's reader (ENXIO without one).
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (fd < 0) return errno;
    struct stat old;
    if (::fstat(fd, &old) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(old.st_mode)) return write_to_device(fd, bytes, size);
    int result = write_regular_file(path, fd, old, created, bytes, size);
    int closed = close_checked(fd);
    return result ? result : closed;
}

FileRead read_fixed_size_file(const std::string& path, uint8_t* data, std::size_t size,
                              std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (std::size_t(st.st_size) != size) {
        error = std::to_string(st.st_size) + " bytes, not " + std::to_string(size);
        ok = false;
    }
    std::size_t got = 0;
    while (ok && got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "shorter than it was";
            ok = false;
            break;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    return ok ? FileRead::Read : FileRead::Failed;
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vpc
