// Whole-file writes that never lose the old file: a new file beside it, renamed over it once it
// is complete; or, where the new file cannot stand for the old one, a write in place that
// reserves its space before it overwrites anything.
#include "host/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace vpc {

namespace {

constexpr int SYMLINK_HOPS_MAX = 16;
constexpr int UNFINISHED_NAMES_MAX = 100;
constexpr std::size_t NAME_BYTES_MAX = 255;
constexpr int TERMINATION_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The new file cannot take the old one's place (its owner could not be kept, or the directory
// takes no new file): the old file is written in place instead.
constexpr int GO_IN_PLACE = -1;

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// While the step runs, a hang-up or termination waits; it takes effect (its handler, or the
// default action) when the step is over, so it never leaves an unfinished file behind.
struct TerminationsHeld {
    sigset_t previous;
    TerminationsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : TERMINATION_SIGNALS)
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

// A device or a pipe is written to as it is. Opening does not wait for a pipe's reader.
int write_to_device(const std::string& path, const char* data, std::size_t size) {
    int fd = open_retrying(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return errno;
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

// Over the old bytes: the new length is reserved before anything is overwritten, so a full disk
// leaves the file as it was; the file is cut to its new length only at the end.
int write_in_place(const std::string& path, const char* data, std::size_t size) {
    int fd = open_retrying(path.c_str(), O_WRONLY);
    if (fd < 0) return errno;
    struct stat old;
    if (::fstat(fd, &old) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    if (size > 0) {
        int reserved = reserve_length(fd, data, size, old.st_size);
        if (reserved != 0) {
            // A reservation that stopped half-way may have lengthened the file: only that goes.
            struct stat now;
            if (::fstat(fd, &now) == 0 && now.st_size > old.st_size) {
                [[maybe_unused]] int cut = ::ftruncate(fd, old.st_size);
            }
            ::close(fd);
            return reserved;
        }
    }
    int error = write_all(fd, data, size);
    if (!error && ::ftruncate(fd, off_t(size)) != 0) error = errno;
    if (!error) error = sync_checked(fd);
    int closed = close_checked(fd);
    return error ? error : closed;
}

// NAME.unfinished-save-PID beside NAME: what it is and whose it is, for a user who finds one
// left by a program that was killed outright.
std::string unfinished_name(const std::string& target, int attempt) {
    std::string directory = directory_of(target);
    std::string leaf = target.substr(directory.size());
    std::string suffix = ".unfinished-save-" + std::to_string(::getpid());
    if (attempt > 0) suffix += "-" + std::to_string(attempt);
    if (leaf.size() + suffix.size() > NAME_BYTES_MAX) leaf.resize(NAME_BYTES_MAX - suffix.size());
    return directory + leaf + suffix;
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

void sync_directory(const std::string& directory) {
    int fd = open_retrying(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int write_beside(const std::string& target, const struct stat* old, const char* data,
                 std::size_t size) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < UNFINISHED_NAMES_MAX; ++attempt) {
        temp = unfinished_name(target, attempt);
        fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // Only a directory that refuses new files sends the save to the old file itself.
        if ((errno == EACCES || errno == EPERM) && old) return GO_IN_PLACE;
        return errno;
    }
    int error = write_all(fd, data, size);
    if (!error && old) error = take_over_attributes(fd, *old);
    if (!error) error = sync_checked(fd);
    int closed = close_checked(fd);
    if (!error) error = closed;
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    sync_directory(directory_of(target));
    return 0;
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
    // A device or a pipe is reached as the kernel follows the name (/dev/stdout names a pipe
    // through a link that is no path).
    struct stat old;
    if (::stat(path, &old) == 0) {
        if (S_ISDIR(old.st_mode)) return EISDIR;
        if (!S_ISREG(old.st_mode)) return write_to_device(path, bytes, size);
    }
    std::string target = final_target(path);
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) return errno;
        TerminationsHeld held;
        return write_beside(target, nullptr, bytes, size);
    }
    if (!S_ISREG(old.st_mode)) return EACCES;  // changed under us
    // Without a write bit for anyone a file is read-only, also for root.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    TerminationsHeld held;
    // Hard links stay one file only when the file itself is written.
    if (old.st_nlink > 1) return write_in_place(target, bytes, size);
    int result = write_beside(target, &old, bytes, size);
    return result == GO_IN_PLACE ? write_in_place(target, bytes, size) : result;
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
