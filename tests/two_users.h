// Two real users on one machine, for the tests of every program that writes a file: another
// user plants symbolic links in a shared sticky directory (as /tmp or a class folder is), and
// the victim, a second user or root, saves through them. The kernel's protection of such links
// (fs.protected_symlinks) is switched on for the test and put back afterwards, whatever the test
// did; a lock file keeps tests that change it from running at the same time (ctest -j). Needs
// root; skips with a message where the machine refuses a part of it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Users that exist only as numbers: nothing on the machine belongs to them but what a test makes.
constexpr uid_t OTHER_USER = 61001;  // plants the links
constexpr uid_t VICTIM = 61002;
constexpr uid_t ROOT = 0;

// A link in the shared directory, and whether an ordinary write through it (echo > NAME) is
// refused. Targets are paths below the test's directory.
struct PlantedLink {
    const char* what;
    uid_t victim;
    uid_t link_owner;
    const char* target;
    bool refused;
};

// The victim's file, root's file, and names either would create, through links of another user
// (refused by the kernel) and through their own (followed).
inline const PlantedLink PLANTED_LINKS[] = {
    {"another user's link to the victim's file", VICTIM, OTHER_USER, "victim/notes.txt", true},
    {"another user's link to a root-only file", VICTIM, OTHER_USER, "secret", true},
    {"another user's link to a name the victim may create", VICTIM, OTHER_USER, "victim/new.txt",
     true},
    {"another user's link to root's file, root saving", ROOT, OTHER_USER, "secret", true},
    {"another user's link to a name root may create", ROOT, OTHER_USER, "new-root.txt", true},
    {"the victim's own link to its file", VICTIM, VICTIM, "victim/notes.txt", false},
    {"root's own link to its file", ROOT, ROOT, "secret", false},
};

class TwoUsers : public ::testing::Test {
  protected:
    std::string root;    // the test's directory: root's, open to everyone to pass through
    std::string shared;  // root/shared: sticky and world-writable

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
        lock_fd_ = ::open("/tmp/ft2-protected-symlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_fd_, 0);
        ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
        std::ifstream(SETTING) >> old_setting_;
        if (old_setting_.empty() || !write_setting("1")) {
            GTEST_SKIP() << "cannot set fs.protected_symlinks here; the two-user cases need it";
        }
        char pattern[] = "/tmp/ft2-two-users-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        shared = root + "/shared";
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::mkdir(at("victim").c_str(), 0755), 0);
        ASSERT_EQ(::chown(at("victim").c_str(), VICTIM, VICTIM), 0);
        if (as_user(VICTIM, [] { return 7; }) != 7 || shell_as(VICTIM, "true") != 0) {
            GTEST_SKIP() << "cannot run as a second user (setuid or setpriv refused)";
        }
    }

    void TearDown() override {
        if (!root.empty()) std::filesystem::remove_all(root);
        if (!old_setting_.empty()) write_setting(old_setting_);
        if (lock_fd_ >= 0) ::close(lock_fd_);  // the lock goes with it
    }

    std::string at(const std::string& name) const { return root + "/" + name; }

    // Runs fn as that user in a forked child and gives back what it returned (0-255).
    static int as_user(uid_t uid, const std::function<int()>& fn) {
        pid_t child = ::fork();
        if (child == 0) {
            if (uid != ROOT &&
                (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
                ::_exit(254);
            }
            ::_exit(fn() & 0xFF);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }

    // A shell command as that user (through setpriv), its exit status; errors go nowhere.
    static int shell_as(uid_t uid, const std::string& command) {
        std::string quoted = "'";
        for (char c : command)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        std::string line = "sh -c " + quoted + " 2>/dev/null";
        if (uid != ROOT) {
            line = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                   " --clear-groups -- " + line;
        }
        int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string read_file(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::set<std::string> names_in(const std::string& directory) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename());
        return names;
    }

    // For each planted link: the files as they were, the link planted under `name` in the shared
    // directory, the ordinary write tried as the kernel judges it, then `save` as the victim
    // (true when it reported success). Refused, nothing may have changed and nothing may be
    // left; allowed, the content went through the link and the link stays.
    void expect_saves_only_where_an_ordinary_write_goes(
        const std::string& name, const std::function<bool(const PlantedLink&)>& save) {
        for (const PlantedLink& link : PLANTED_LINKS) {
            SCOPED_TRACE(link.what);
            lay_out_files();
            const std::string path = shared + "/" + name;
            ASSERT_EQ(::symlink(at(link.target).c_str(), path.c_str()), 0);
            ASSERT_EQ(::lchown(path.c_str(), link.link_owner, link.link_owner), 0);
            // The kernel's own judgement, on a copy of the link so that the files stay as they
            // are for the save.
            const std::string probe = shared + "/probe";
            ASSERT_EQ(::symlink(at(link.target).c_str(), probe.c_str()), 0);
            ASSERT_EQ(::lchown(probe.c_str(), link.link_owner, link.link_owner), 0);
            const bool echo_refused = shell_as(link.victim, "echo probe > " + probe) != 0;
            ::unlink(probe.c_str());
            ASSERT_EQ(echo_refused, link.refused) << "the kernel judged the ordinary write so";
            lay_out_files();

            const bool saved = save(link);
            EXPECT_EQ(saved, !link.refused);
            EXPECT_EQ(names_in(shared), std::set<std::string>{name}) << "left in the directory";
            EXPECT_TRUE(std::filesystem::is_symlink(path));
            const bool target_changed = read_file(at(link.target)) != original(link.target);
            EXPECT_EQ(target_changed, !link.refused) << link.target;
            for (const char* file :
                 {"victim/notes.txt", "secret", "victim/new.txt", "new-root.txt"}) {
                if (file != std::string(link.target)) {
                    EXPECT_EQ(read_file(at(file)), original(file)) << file;
                }
            }
            for (const char* created : {"victim/new.txt", "new-root.txt"}) {
                if (link.refused) {
                    EXPECT_FALSE(std::filesystem::exists(at(created))) << created;
                }
            }
            ::unlink(path.c_str());
        }
    }

    // The victim's and root's files hold this before each save (for a writer that reads its
    // file first and takes only a certain form).
    void lay_out_files_holding(const std::string& content) { content_ = content; }

  private:
    static constexpr const char* SETTING = "/proc/sys/fs/protected_symlinks";
    int lock_fd_ = -1;
    std::string old_setting_;
    std::string content_;

    static bool write_setting(const std::string& value) {
        std::ofstream out(SETTING);
        out << value << "\n";
        out.flush();
        return bool(out);
    }

    // What a file holds before each save; "" for the names that nothing stands under.
    std::string original(const std::string& name) const {
        if (name != "victim/notes.txt" && name != "secret") return "";
        return content_.empty() ? "the original " + name + "\n" : content_;
    }

    // The victim's notes (its own, which root may write too), root's secret (only root's), and
    // no file under the names either would create.
    void lay_out_files() {
        struct File {
            const char* name;
            uid_t owner;
            mode_t mode;
        };
        for (const File& file :
             {File{"victim/notes.txt", VICTIM, 0644}, File{"secret", ROOT, 0600}}) {
            const std::string path = at(file.name);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << original(file.name);
            ASSERT_EQ(::chown(path.c_str(), file.owner, file.owner), 0);
            ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
        }
        for (const char* created : {"victim/new.txt", "new-root.txt"})
            ::unlink(at(created).c_str());
    }
};
