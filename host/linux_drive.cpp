/*
 * Thin wrappers over Linux file calls that report failure as an errno value or as false and keep
 * no state between calls. The descriptor that opening yields is what reading, writing, truncating
 * and closing take; its position lives in the kernel, so a transfer continues where the last one
 * ended.
 */
#include "host/linux_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vpc {

int drive_open(const std::string& path, DriveAccess access, DriveOpen how, int& fd) {
    // Indexed by the enumerator's value, so the order must stay that of DriveAccess: Read, Write,
    // ReadWrite.
    static const int ACCESS_FLAGS[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int flags = ACCESS_FLAGS[int(access)];
    if (how == DriveOpen::CreateOrTruncate) flags |= O_CREAT | O_TRUNC;
    if (how == DriveOpen::CreateNew) flags |= O_CREAT | O_EXCL;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A device such as /dev/null passes here when opened with CreateOrTruncate, but the same name
    // opened as Existing is refused.
    if (!regular && (how == DriveOpen::Existing || S_ISDIR(info.st_mode))) {
        ::close(fd);
        fd = -1;
        return EACCES;
    }
    // Non-blocking is for the open alone: left on, it could make a later read or write fail with
    // EAGAIN instead of waiting.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return 0;
}

int drive_read(int fd, char* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes counts as success with a short count; if it lasts, the next
        // call meets it with done at 0 and returns it.
        if (n < 0) return done > 0 ? 0 : errno;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return 0;
}

int drive_write(int fd, const char* data, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += std::size_t(n);
    }
    return 0;
}

int drive_truncate_here(int fd) {
    // On a descriptor that cannot seek, such as a pipe, the position is -1 and the call succeeds
    // without truncating.
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0 && ::ftruncate(fd, position) != 0) return errno;
    return 0;
}

int drive_close(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

int drive_delete(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool drive_entry_exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Names are appended, so whatever the vector already held stays in it.
bool drive_names(const std::string& directory, std::vector<std::string>& names) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

bool drive_file(const std::string& path, DriveFile& file) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    file.regular = S_ISREG(info.st_mode);
    file.size = uint64_t(info.st_size);
    file.modified = int64_t(info.st_mtime);
    // Counted without overflow: a time beyond 2262 (a tmpfs keeps any) wraps, and still tells
    // one state of the file from another.
    file.modified_ns =
        int64_t(uint64_t(info.st_mtim.tv_sec) * 1'000'000'000u + uint64_t(info.st_mtim.tv_nsec));
    file.device = uint64_t(info.st_dev);
    file.inode = uint64_t(info.st_ino);
    return true;
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace vpc
