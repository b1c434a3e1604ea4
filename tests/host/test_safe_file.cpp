// Whole-file saves on real file systems: a tiny tmpfs that runs out of space or inodes, a
// read-only mount, a directory that refuses new files to a user who may write the old file,
// owners and hard links, and saves killed over and over. Mounting needs root (the tests skip
// with a message where it is refused); users are changed in forked children only.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "host/safe_file.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "tests/two_users.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// n numbered lines with CR LF, as a saved source.
std::string lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "LINE " + std::to_string(i) + " OF THE PROGRAM TEXT\r\n";
    return text;
}

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

int save(const std::string& path, const std::string& bytes) {
    return vpc::write_whole_file(path.c_str(), bytes.data(), bytes.size());
}

// Fills the file system until a write fails, so that nothing more fits.
void fill_up(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char block[512] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

ino_t inode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Runs fn as nobody in a forked child and gives back what it returned (an errno, or 0). The
// child never returns into the test.
int as_nobody(const std::function<int()>& fn) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0) {
            ::_exit(254);
        }
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A fresh tmpfs of the given options on a directory of its own, unmounted and removed at the
// end whatever the test did.
class SmallDisk : public ::testing::Test {
  protected:
    std::string root;
    bool mounted = false;

    void mount_disk(const char* options) {
        char pattern[] = "/tmp/ft2-small-disk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        if (::mount("ft2-small-disk", root.c_str(), "tmpfs", 0, options) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "): the full-disk cases need root";
        }
        mounted = true;
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (mounted) ::umount2(root.c_str(), MNT_DETACH);
        if (!root.empty()) ::rmdir(root.c_str());
    }
    std::string at(const std::string& name) const { return root + "/" + name; }
};

// The old file is as it was, and no file was left beside it.
#define EXPECT_UNTOUCHED(path, bytes, inode, names) \
    do {                                            \
        EXPECT_EQ(read_file(path), bytes);          \
        EXPECT_EQ(inode_of(path), inode);           \
        EXPECT_EQ(names_in(root), (names));         \
    } while (0)

TEST_F(SmallDisk, AFullDiskLeavesTheOldFileWhole) {
    mount_disk("size=16k,nr_inodes=16");
    if (IsSkipped()) return;
    const std::string old_text = lines(95);
    write_file(at("PROG.FT2"), old_text);
    fill_up(at("FILLER"));
    const ino_t inode = inode_of(at("PROG.FT2"));
    const std::set<std::string> names{"PROG.FT2", "FILLER"};

    EXPECT_EQ(save(at("PROG.FT2"), lines(300)), ENOSPC);
    EXPECT_UNTOUCHED(at("PROG.FT2"), old_text, inode, names);
    // The DOS side calls it a full disk, whose message is "Disk full".
    vpc::headless::reset();
    const std::string bigger = lines(300);
    vpc::DosResult saved =
        vpc::save_whole_file(at("PROG.FT2").c_str(), bigger.data(), uint16_t(bigger.size()));
    EXPECT_TRUE(saved.carry);
    EXPECT_EQ(saved.ax, vpc::DOS_ERROR_DISK_FULL);
    EXPECT_UNTOUCHED(at("PROG.FT2"), old_text, inode, names);
}

// No inode for the new file is a full disk too, never a reason to write over the old file.
TEST_F(SmallDisk, NoInodeLeftIsDiskFullAndNoWriteInPlace) {
    mount_disk("size=64k,nr_inodes=3");
    if (IsSkipped()) return;
    const std::string old_text = lines(95);
    write_file(at("PROG.FT2"), old_text);
    write_file(at("OTHER.FT2"), "x");
    ASSERT_FALSE(std::ofstream(at("ONE.MORE")).is_open()) << "inodes left";
    const ino_t inode = inode_of(at("PROG.FT2"));
    for (const std::string& text : {lines(300), lines(3)}) {
        EXPECT_EQ(save(at("PROG.FT2"), text), ENOSPC);
        EXPECT_UNTOUCHED(at("PROG.FT2"), old_text, inode,
                         (std::set<std::string>{"PROG.FT2", "OTHER.FT2"}));
    }
}

TEST_F(SmallDisk, AReadOnlyFileSystemIsAccessDenied) {
    mount_disk("size=64k");
    if (IsSkipped()) return;
    write_file(at("PROG.FT2"), "old");
    ASSERT_EQ(::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    vpc::headless::reset();
    for (const char* name : {"PROG.FT2", "NEW.FT2"}) {
        vpc::DosResult saved = vpc::save_whole_file(at(name).c_str(), "new", 3);
        EXPECT_TRUE(saved.carry) << name;
        EXPECT_EQ(saved.ax, vpc::DOS_ERROR_ACCESS_DENIED) << name;
    }
    EXPECT_EQ(read_file(at("PROG.FT2")), "old");
    EXPECT_EQ(names_in(root), std::set<std::string>{"PROG.FT2"});
}

// A link to a name nothing stands under yet: the save creates the file it names, as an ordinary
// write does, with a new file's mode; a save that fails removes that file again.
TEST_F(SmallDisk, ALinkToNothingYetCreatesItsFileOrNothing) {
    mount_disk("size=16k,nr_inodes=16");
    if (IsSkipped()) return;
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real/PROG.FT2", at("LINK.FT2").c_str()), 0);
    const mode_t mask = ::umask(022);
    EXPECT_EQ(save(at("LINK.FT2"), "new"), 0);
    ::umask(mask);
    EXPECT_EQ(read_file(at("real/PROG.FT2")), "new");
    struct stat info {};
    ASSERT_EQ(::lstat(at("real/PROG.FT2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(::lstat(at("LINK.FT2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    ASSERT_EQ(::unlink(at("real/PROG.FT2").c_str()), 0);
    fill_up(at("FILLER"));
    EXPECT_EQ(save(at("LINK.FT2"), lines(300)), ENOSPC);
    EXPECT_EQ(names_in(at("real")), std::set<std::string>{});
    EXPECT_EQ(names_in(root), (std::set<std::string>{"FILLER", "LINK.FT2", "real"}));
}

// A user who may write the file but not its directory: the file is written in place, and a
// disk too full for the new text leaves the old one as it was.
TEST_F(SmallDisk, ADirectoryThatRefusesNewFilesGetsASafeWriteInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the other user's files";
    mount_disk("size=16k,nr_inodes=16");
    if (IsSkipped()) return;
    const std::string path = at("PROG.FT2");
    const std::string old_text = lines(95);
    write_file(path, old_text);
    ASSERT_EQ(::chown(path.c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0555), 0);  // root's, and nobody may not add to it
    const ino_t inode = inode_of(path);

    // Longer, then shorter than the old text: the end is cut only after the write.
    for (int count : {120, 7}) {
        EXPECT_EQ(as_nobody([&] { return save(path, lines(count)); }), 0) << count;
        EXPECT_EQ(read_file(path), lines(count));
        EXPECT_EQ(inode_of(path), inode);
        EXPECT_EQ(names_in(root), std::set<std::string>{"PROG.FT2"});
    }
    EXPECT_EQ(as_nobody([&] { return save(at("NEW.FT2"), "x"); }), EACCES);

    write_file(path, old_text);
    fill_up(at("FILLER"));
    EXPECT_EQ(as_nobody([&] { return save(path, lines(400)); }), ENOSPC);
    EXPECT_UNTOUCHED(path, old_text, inode, (std::set<std::string>{"PROG.FT2", "FILLER"}));
    // A text that fits in the old file's space still goes in.
    EXPECT_EQ(as_nobody([&] { return save(path, lines(50)); }), 0);
    EXPECT_EQ(read_file(path), lines(50));
}

// ---------------------------------------------------------------- owners, modes, links

class SavedFile : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        char pattern[] = "/tmp/ft2-saved-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const std::string& name) const { return root + "/" + name; }
};

// A new name gets a new file's mode, 0666 less the umask, once its content is complete.
TEST_F(SavedFile, ANewFileGetsTheModeOfAnOrdinaryWrite) {
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const mode_t old_mask = ::umask(mask);
        ::unlink(at("NEW.FT2").c_str());
        EXPECT_EQ(save(at("NEW.FT2"), "new"), 0);
        ::umask(old_mask);
        struct stat info {};
        ASSERT_EQ(::stat(at("NEW.FT2").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST_F(SavedFile, KeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    const std::string path = at("PROG.FT2");
    write_file(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(save(path, "new"), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(names_in(root), std::set<std::string>{"PROG.FT2"});
}

// A user who may not give the new file the old one's owner writes the old file itself.
TEST_F(SavedFile, AnOwnerThatCannotBeKeptIsKeptByWritingInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the other owner's file";
    const std::string path = at("PROG.FT2");
    write_file(path, "old text");
    ASSERT_EQ(::chown(path.c_str(), 0, NOGROUP), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);  // nobody writes it through its group
    const ino_t inode = inode_of(path);
    EXPECT_EQ(as_nobody([&] { return save(path, "new"); }), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(names_in(root), std::set<std::string>{"PROG.FT2"});
}

// No write bit for anyone: read-only, for root as for everyone else, as DOS has it.
TEST_F(SavedFile, AFileWithoutWriteBitsIsReadOnlyForEveryone) {
    const std::string path = at("PROG.FT2");
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(save(path, "new"), EACCES);
    if (::geteuid() == 0) {
        EXPECT_EQ(as_nobody([&] { return save(path, "new"); }), EACCES);
    }
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(names_in(root), std::set<std::string>{"PROG.FT2"});
}

TEST_F(SavedFile, HardLinksStayOneFile) {
    const std::string path = at("PROG.FT2");
    write_file(path, "old text");
    ASSERT_EQ(::link(path.c_str(), at("COPY.FT2").c_str()), 0);
    const ino_t inode = inode_of(path);
    ASSERT_EQ(save(path, "new"), 0);
    EXPECT_EQ(read_file(at("COPY.FT2")), "new");
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(names_in(root), (std::set<std::string>{"PROG.FT2", "COPY.FT2"}));
}

// Runs fn on a fresh ramfs, which cannot reserve space ahead, in a forked child with a mount
// namespace of its own (and a user namespace where the test is not root): the mount ends with
// the child whatever fn did. Gives back the line fn wrote, or nothing when no namespace could
// be had.
std::string on_ramfs(const std::function<std::string(const std::string&)>& fn) {
    char pattern[] = "/tmp/ft2-ramfs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return "";
    const std::string root = pattern;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int report[2];
    if (::pipe(report) != 0) return "";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto write_to = [](const char* path, const std::string& text) {
            std::ofstream(path) << text;
        };
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(1);
            write_to("/proc/self/setgroups", "deny");
            write_to("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_to("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(1);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ft2-ramfs", root.c_str(), "ramfs", 0, nullptr) != 0) {
            ::_exit(1);
        }
        const std::string line = fn(root);
        ::_exit(::write(report[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, std::size_t(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ::rmdir(root.c_str());
    return line;
}

// Hard links make the save go in place; where the file system cannot reserve the new length,
// the save must still go through, over the old bytes and beyond them.
TEST(SaveInPlace, WorksWhereNoSpaceCanBeReservedAhead) {
    const std::string old_text = lines(150);
    const std::string texts[] = {lines(260), lines(40)};  // longer than the old text, shorter
    const std::string reported = on_ramfs([&](const std::string& root) {
        const std::string path = root + "/PROG.FT2";
        write_file(path, old_text);
        if (::link(path.c_str(), (root + "/COPY.FT2").c_str()) != 0) return std::string("link");
        std::string outcome;
        for (const std::string& text : texts) {
            outcome += std::to_string(save(path, text)) + " ";
            outcome += read_file(root + "/COPY.FT2") == text ? "new " : "not new ";
        }
        return outcome + std::to_string(names_in(root).size());
    });
    if (reported.empty()) GTEST_SKIP() << "no mount namespace for a ramfs here";
    EXPECT_EQ(reported, "0 new 0 new 2");
}

// ---------------------------------------------------------------- killed while saving

// A child saves two texts by turns and reports each finished save on a pipe; after a few it is
// killed wherever it is. Terminated, it finishes the save first and leaves nothing beside the
// file; killed outright, it may leave its unfinished file, but the file itself is always one
// of the two texts.
TEST_F(SavedFile, AKilledSaveLeavesTheOldOrTheNewText) {
    const std::string path = at("PROG.FT2");
    const std::string texts[2] = {lines(1500), lines(1400) + "END"};
    write_file(path, texts[1]);
    std::srand(15);
    for (int round = 0; round < 100; ++round) {
        const int signal_number = round % 2 ? SIGKILL : SIGTERM;
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(reports[0]);
            for (int i = 0;; i ^= 1) {
                if (save(path, texts[i]) != 0) ::_exit(1);
                if (::write(reports[1], "s", 1) != 1) ::_exit(2);
            }
        }
        ::close(reports[1]);
        char report;
        for (int saves = std::rand() % 4; saves > 0; --saves)
            ASSERT_EQ(::read(reports[0], &report, 1), 1);
        ::kill(child, signal_number);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(reports[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << round;
        const std::string now = read_file(path);
        ASSERT_TRUE(now == texts[0] || now == texts[1]) << "round " << round << ": " << now.size();
        std::set<std::string> left = names_in(root);
        left.erase("PROG.FT2");
        if (signal_number == SIGTERM) {
            ASSERT_TRUE(left.empty()) << "round " << round << " left " << *left.begin();
        }
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("PROG.FT2.unfinished-save-", 0), 0u) << name;
            fs::remove(at(name));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- beside other users

class SaveBesideOtherUsers : public TwoUsers {};

// Whatever link another user plants in a shared directory, the save goes only where an ordinary
// write through it goes.
TEST_F(SaveBesideOtherUsers, ASaveGoesOnlyWhereAnOrdinaryWriteGoes) {
    expect_saves_only_where_an_ordinary_write_goes("PROG.FT2", [&](const PlantedLink& link) {
        const std::string path = shared + "/PROG.FT2";
        return as_user(link.victim, [&] { return save(path, "new text\n"); }) == 0;
    });
}

// Another user who plants every name the save could once be predicted to use (the saving
// process's number and a count after it) blocks nothing, and none of the planted files is
// touched.
TEST_F(SaveBesideOtherUsers, PlantedTemporaryNamesBlockNoSave) {
    const std::string path = shared + "/PROG.FT2";
    write_file(path, "old text\n");
    ASSERT_EQ(::chown(path.c_str(), VICTIM, VICTIM), 0);
    write_file(at("secret"), "root's secret\n");
    ASSERT_EQ(::chmod(at("secret").c_str(), 0600), 0);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char ready;
        if (::setgroups(0, nullptr) != 0 || ::setgid(VICTIM) != 0 || ::setuid(VICTIM) != 0 ||
            ::read(go[0], &ready, 1) != 1) {
            ::_exit(254);
        }
        ::_exit(save(path, "new text\n") & 0xFF);
    }
    ::close(go[0]);
    std::set<std::string> names{"PROG.FT2"};
    for (int i = 0; i < 100; ++i) {
        std::string name = "PROG.FT2.unfinished-save-" + std::to_string(child);
        if (i > 0) name += "-" + std::to_string(i);
        const std::string planted = shared + "/" + name;
        ASSERT_EQ(::symlink(at("secret").c_str(), planted.c_str()), 0);
        ASSERT_EQ(::lchown(planted.c_str(), OTHER_USER, OTHER_USER), 0);
        names.insert(name);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path), "new text\n");
    EXPECT_EQ(read_file(at("secret")), "root's secret\n");
    EXPECT_EQ(names_in(shared), names);
}
