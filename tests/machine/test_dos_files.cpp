// DOS files on a Linux directory: handles, error codes, names matched case-insensitively, the
// whole-file save, and the 8.3 directory search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine/headless.h"
#include "machine/vpc.h"

namespace {

namespace fs = std::filesystem;

// Goes straight to Linux, so the name keeps its exact case and bytes whatever the DOS layer would
// make of it. The temporary stream closes at the end of the statement, so the content is on the
// disk when the function returns.
void write_file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string and no error, so the tests compare the result
// with text that is not empty.
std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists the current directory only, subdirectories included as names. The set makes comparisons
// independent of the order in which Linux returns the entries, and any extra file left behind
// shows up as a difference.
std::set<std::string> directory_names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename());
    return names;
}

// Reads a whole file through DOS.
std::string dos_read_all(const char* name) {
    vpc::DosResult opened = vpc::dos_open(name, vpc::DOS_ACCESS_READ);
    // EXPECT and not ASSERT: gtest's fatal checks return without a value, so they compile only in
    // void functions.
    EXPECT_TRUE(opened.ok()) << name;
    // A single read fetches at most 256 bytes, which covers the short texts used here; a longer
    // file would come back cut off.
    char buffer[256];
    vpc::DosResult read = vpc::dos_read(opened.ax, buffer, sizeof buffer);
    EXPECT_TRUE(read.ok());
    vpc::dos_close(opened.ax);
    // After a failed read ax holds an error code and not a byte count, so nothing is taken from
    // the buffer.
    return std::string(buffer, read.ok() ? read.ax : 0);
}

// A failing ASSERT leaves only this helper; the calling test goes on with its next statement.
void dos_write_file(const char* name, const std::string& content) {
    vpc::DosResult created = vpc::dos_create(name, vpc::DOS_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(created.ok()) << name;
    // The count has 16 bits. Content of 65536 bytes would be passed as 0, and the comparison with
    // the full size below would then fail.
    vpc::DosResult written = vpc::dos_write(created.ax, content.data(), uint16_t(content.size()));
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.ax, content.size());
    EXPECT_TRUE(vpc::dos_close(created.ax).ok());
}

// The tests use relative names and compare whole directory listings, so each one depends on
// reset() giving it an empty current directory.
class DosFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { vpc::headless::reset(); }
};

TEST_F(DosFilesTest, CreateWriteReadBack) {
    dos_write_file("NEW.FT2", "line\r\n");
    // Read once from the Linux side and once through DOS: the first shows that CR LF reaches the
    // disk unchanged, the second that reading does not translate it either.
    EXPECT_EQ(read_file("NEW.FT2"), "line\r\n");
    EXPECT_EQ(dos_read_all("NEW.FT2"), "line\r\n");
}

TEST_F(DosFilesTest, NamesMatchInAnyCase) {
    write_file("Prog.ft2", "old text");
    EXPECT_EQ(dos_read_all("PROG.FT2"), "old text");

    dos_write_file("PROG.FT2", "new");  // created over the existing file, truncated
    EXPECT_EQ(directory_names(), std::set<std::string>{"Prog.ft2"});
    // The new text is shorter than the old on purpose: without truncation the file would now hold
    // "new text".
    EXPECT_EQ(read_file("Prog.ft2"), "new");

    EXPECT_TRUE(vpc::dos_delete("prog.FT2").ok());
    EXPECT_TRUE(directory_names().empty());
}

TEST_F(DosFilesTest, ExactNameWinsOverOtherCase) {
    write_file("a.ft2", "lower");
    write_file("A.FT2", "upper");
    // Linux allows both files side by side. A search that only ignored case could return either of
    // them, depending on directory order, so an exact match has to take precedence.
    EXPECT_EQ(dos_read_all("A.FT2"), "upper");
    EXPECT_EQ(dos_read_all("a.ft2"), "lower");
}

TEST_F(DosFilesTest, PathsWithDirectoriesMatchTheLastComponent) {
    fs::create_directory("sub");
    write_file("sub/Data.Ft2", "in sub");
    // The directory part is spelled as it is on the disk; only the file name differs in case.
    EXPECT_EQ(dos_read_all("sub/DATA.FT2"), "in sub");
    std::string absolute = vpc::headless::directory() + "/sub/data.ft2";
    EXPECT_EQ(dos_read_all(absolute.c_str()), "in sub");
}

TEST_F(DosFilesTest, FailuresGiveDosErrorCodes) {
    fs::create_directory("folder");
    write_file("PLAIN.TXT", "x");
    ASSERT_EQ(::mkfifo("PIPE.FT2", 0600), 0);
    // The link itself exists but points into a directory that does not, so a save that follows it
    // must report the missing path.
    fs::create_symlink("nodir/A.FT2", "LOST.FT2");
    struct Case {
        const char* what;
        vpc::DosResult result;
        uint16_t code;
    };
    // The calls run in order while the array is being initialised, before the loop checks
    // anything. They share one directory, so a case added here must not leave behind something
    // that changes the result of a later one.
    const Case cases[] = {
        {"open missing", vpc::dos_open("MISSING.FT2", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_FILE_NOT_FOUND},
        {"open in missing dir", vpc::dos_open("nodir/A.FT2", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_PATH_NOT_FOUND},
        {"create in missing dir", vpc::dos_create("nodir/A.FT2", 0), vpc::DOS_ERROR_PATH_NOT_FOUND},
        {"open through a file", vpc::dos_open("PLAIN.TXT/A", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_PATH_NOT_FOUND},
        {"open a directory", vpc::dos_open("FOLDER", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_ACCESS_DENIED},
        {"create a directory", vpc::dos_create("folder", 0), vpc::DOS_ERROR_ACCESS_DENIED},
        {"delete a directory", vpc::dos_delete("folder"), vpc::DOS_ERROR_ACCESS_DENIED},
        {"delete missing", vpc::dos_delete("GONE.FT2"), vpc::DOS_ERROR_FILE_NOT_FOUND},
        {"bad access mode", vpc::dos_open("PLAIN.TXT", 3), vpc::DOS_ERROR_INVALID_ACCESS},
        {"close unknown handle", vpc::dos_close(19), vpc::DOS_ERROR_INVALID_HANDLE},
        {"close reserved handle", vpc::dos_close(0), vpc::DOS_ERROR_INVALID_HANDLE},
        {"read unknown handle", vpc::dos_read(200, nullptr, 1), vpc::DOS_ERROR_INVALID_HANDLE},
        // Opening never waits for a pipe's writer, and a load takes regular files only.
        {"open a pipe", vpc::dos_open("PIPE.FT2", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_ACCESS_DENIED},
        {"open a device", vpc::dos_open("/dev/zero", vpc::DOS_ACCESS_READ),
         vpc::DOS_ERROR_ACCESS_DENIED},
        {"save in missing dir", vpc::save_whole_file("nodir/A.FT2", "x", 1),
         vpc::DOS_ERROR_PATH_NOT_FOUND},
        {"save through a link into a missing dir", vpc::save_whole_file("LOST.FT2", "x", 1),
         vpc::DOS_ERROR_PATH_NOT_FOUND},
        {"save in a directory without new names", vpc::save_whole_file("/proc/NEW.FT2", "x", 1),
         vpc::DOS_ERROR_ACCESS_DENIED},
        {"save over a directory", vpc::save_whole_file("folder", "x", 1),
         vpc::DOS_ERROR_ACCESS_DENIED},
        // A pipe nobody reads: refused at once, not waited for.
        {"save to a pipe", vpc::save_whole_file("PIPE.FT2", "x", 1), vpc::DOS_ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // The carry is checked as well as the code because ax means something else on success: a
        // first open may return handle 5, which is also DOS's number for access denied.
        EXPECT_TRUE(c.result.carry) << c.what;
        EXPECT_EQ(c.result.ax, c.code) << c.what;
    }
}

TEST_F(DosFilesTest, ReadOnlyFileRefusesWriting) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
    write_file("LOCKED.FT2", "x");
    fs::permissions("LOCKED.FT2", fs::perms::owner_read);
    vpc::DosResult result = vpc::dos_open("LOCKED.FT2", vpc::DOS_ACCESS_WRITE);
    EXPECT_TRUE(result.carry);
    EXPECT_EQ(result.ax, vpc::DOS_ERROR_ACCESS_DENIED);
}

TEST_F(DosFilesTest, HandleTableRunsOutAndClosedHandlesAreReused) {
    write_file("A.FT2", "x");
    std::vector<uint16_t> handles;
    // Opens the same file until DOS refuses. The limit of 100 handles ends the test if the table
    // never fills.
    for (;;) {
        vpc::DosResult result = vpc::dos_open("A.FT2", vpc::DOS_ACCESS_READ);
        if (result.carry) {
            EXPECT_EQ(result.ax, vpc::DOS_ERROR_NO_HANDLES);
            break;
        }
        EXPECT_GE(result.ax, 5);  // 0..4 are the standard devices
        handles.push_back(result.ax);
        ASSERT_LT(handles.size(), 100u);
    }
    // DOS gives a program 20 handles by default; less the five standard devices, that leaves 15. A
    // larger table passes too.
    EXPECT_GE(handles.size(), 15u);
    EXPECT_TRUE(vpc::dos_close(handles[3]).ok());
    EXPECT_TRUE(vpc::dos_close(handles[3]).carry);  // already closed
    // The table was full and one handle was closed, so that slot is the only one the next open can
    // get.
    EXPECT_EQ(vpc::dos_open("A.FT2", vpc::DOS_ACCESS_READ).ax, handles[3]);
    for (uint16_t handle : handles)
        vpc::dos_close(handle);
}

TEST_F(DosFilesTest, ReadIsShortAtEndAndZeroLengthWriteTruncates) {
    write_file("A.FT2", "abcdef");
    vpc::DosResult file = vpc::dos_open("A.FT2", vpc::DOS_ACCESS_READ_WRITE);
    ASSERT_TRUE(file.ok());
    char buffer[4];
    EXPECT_EQ(vpc::dos_read(file.ax, buffer, 4).ax, 4);
    // The read has moved the file position to 4. Writing zero bytes cuts the file at the position,
    // so "ef" goes and the next read is at the end: it succeeds with a count of 0.
    EXPECT_EQ(vpc::dos_write(file.ax, buffer, 0).ax, 0);
    EXPECT_EQ(vpc::dos_read(file.ax, buffer, 4).ax, 0);
    vpc::dos_close(file.ax);
    EXPECT_EQ(read_file("A.FT2"), "abcd");
}

TEST_F(DosFilesTest, WriteToStandardOutputHandleIsCaptured) {
    // Handle 1 is usable without an open, unlike the handles from 5 up that dos_open gives out.
    EXPECT_EQ(vpc::dos_write(1, "hi", 2).ax, 2);
    EXPECT_EQ(vpc::headless::standard_output(), "hi");
}

// A Linux path names one file exactly: the save beside a file whose name differs in case makes
// its own file and leaves the other one alone.
TEST_F(DosFilesTest, SaveToALinuxPathTakesTheNameExactly) {
    write_file("prog.ft2", "other");
    // The same pair of names given to dos_create overwrites the existing file (see
    // NamesMatchInAnyCase); save_whole_file does so only when dos_names_only is set.
    ASSERT_TRUE(vpc::save_whole_file("PROG.FT2", "new", 3).ok());
    EXPECT_EQ(directory_names(), (std::set<std::string>{"PROG.FT2", "prog.ft2"}));
    EXPECT_EQ(read_file("PROG.FT2"), "new");
    EXPECT_EQ(read_file("prog.ft2"), "other");
}

TEST_F(DosFilesTest, SaveWritesThroughSymbolicLink) {
    fs::create_directory("real");
    write_file("real/target.ft2", "old");
    fs::permissions("real/target.ft2", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/target.ft2", "Link.ft2");
    ASSERT_TRUE(vpc::save_whole_file("Link.ft2", "new", 3).ok());
    // A save that put a new file in place of the given name would turn the link into a regular
    // file and leave the target with its old text.
    EXPECT_TRUE(fs::is_symlink("Link.ft2"));
    EXPECT_EQ(read_file("real/target.ft2"), "new");
    EXPECT_EQ(fs::status("real/target.ft2").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the link and the directory may remain, so a temporary file beside the link would
    // fail here.
    EXPECT_EQ(directory_names(), (std::set<std::string>{"Link.ft2", "real"}));
    EXPECT_EQ(fs::directory_iterator("real")->path().filename(), "target.ft2");
}

TEST_F(DosFilesTest, SaveToADeviceWritesItAndToAPipeWithAReader) {
    EXPECT_TRUE(vpc::save_whole_file("/dev/null", "x", 1).ok());
    ASSERT_EQ(::mkfifo("PIPE.FT2", 0600), 0);
    // The reader must be open before the save, since a pipe without one is refused. O_NONBLOCK
    // lets this open return at once although there is no writer yet.
    int reader = ::open("PIPE.FT2", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(vpc::save_whole_file("PIPE.FT2", "abc", 3).ok());
    // One byte more than is expected, and zeroed, so that the three bytes read form a terminated
    // string.
    char got[4] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    EXPECT_STREQ(got, "abc");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo("PIPE.FT2"));
    EXPECT_EQ(directory_names(), std::set<std::string>{"PIPE.FT2"});
}

// Returns the names in the order the search gives them, without sorting, so callers check that
// order too. The search keeps its state in the DTA, which must therefore stay set from the first
// call to the last.
std::vector<std::string> find_all(const char* pattern) {
    vpc::DiskTransferArea dta{};
    vpc::dos_set_dta(&dta);
    std::vector<std::string> names;
    vpc::DosResult result = vpc::dos_find_first(pattern, vpc::DOS_ATTRIBUTE_NORMAL);
    while (result.ok()) {
        names.push_back(dta.name);
        result = vpc::dos_find_next();
    }
    // Any failure ends the loop; this tells a finished search from a broken one. A pattern that
    // matches nothing ends with the same code at the first call.
    EXPECT_EQ(result.ax, vpc::DOS_ERROR_NO_MORE_FILES);
    return names;
}

TEST_F(DosFilesTest, FindListsNormalFilesInDosForm) {
    // Created out of order and in mixed case: the expected lists are upper-cased and sorted by
    // name.
    write_file("b.ft2", "12345");
    write_file("A.FT2", "");
    write_file("c.Ft2", "");
    write_file("longername.ft2", "");  // more than 8 characters
    write_file("two.dots.ft2", "");
    // Skipped in this mode, but a file of this kind is listed once dos_names_only is set (see
    // NamesWithCodePageBytesAreFoundAndOpened).
    write_file("\xc3\xa9t\xc3\xa9.ft2", "");  // not ASCII
    write_file("note.txt", "");
    // Four characters of extension do not fit 8.3, and the name must not be shortened to match
    // *.FT2.
    write_file("x.ft23", "");
    // Matches the pattern by name, but a search for normal files does not return directories.
    fs::create_directory("dir.ft2");
    using Names = std::vector<std::string>;
    EXPECT_EQ(find_all("*.FT2"), (Names{"A.FT2", "B.FT2", "C.FT2"}));
    EXPECT_EQ(find_all("?.ft2"), (Names{"A.FT2", "B.FT2", "C.FT2"}));
    EXPECT_EQ(find_all("*.T?T"), (Names{"NOTE.TXT"}));
    EXPECT_EQ(find_all("*.BAS"), Names{});
    // The name found opens the file it came from.
    EXPECT_EQ(dos_read_all("B.FT2"), "12345");
}

TEST_F(DosFilesTest, FindFillsSizeAndKeepsItsStateInTheDta) {
    write_file("one.ft2", "123");
    write_file("two.ft2", "");
    vpc::DiskTransferArea first{};
    vpc::DiskTransferArea second{};
    vpc::dos_set_dta(&first);
    ASSERT_TRUE(vpc::dos_find_first("*.FT2", 0).ok());
    EXPECT_STREQ(first.name, "ONE.FT2");
    EXPECT_EQ(first.size, 3u);
    // A second search runs to its end while the first is half done. If the position were kept in
    // one shared place, the first search could not go on to TWO.FT2 below.
    vpc::dos_set_dta(&second);
    ASSERT_TRUE(vpc::dos_find_first("TWO.*", 0).ok());
    EXPECT_EQ(vpc::dos_find_next().ax, vpc::DOS_ERROR_NO_MORE_FILES);
    vpc::dos_set_dta(&first);
    ASSERT_TRUE(vpc::dos_find_next().ok());
    EXPECT_STREQ(first.name, "TWO.FT2");
}

// A modification time beyond what the local calendar can show (a tmpfs keeps any) gives some
// date, not a crash of the search.
TEST_F(DosFilesTest, FindTakesAFileOfAnyModificationTime) {
    std::string directory = "/dev/shm/ft2-find-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so afterwards `directory` holds the real
    // name.
    if (::access("/dev/shm", W_OK) != 0 || ::mkdtemp(directory.data()) == nullptr)
        GTEST_SKIP() << "no tmpfs at /dev/shm to keep the time";
    const std::string path = directory + "/FAR.FT2";
    write_file(path, "1");
    // utimensat takes the access time first and the modification time second.
    const timespec far[2] = {{67768036191676800, 0}, {67768036191676800, 0}};
    struct stat info {};
    // A file system may refuse the time or store a different one, so it is read back; the search
    // proves something only if the exact value was kept.
    const bool kept = ::utimensat(AT_FDCWD, path.c_str(), far, 0) == 0 &&
                      ::stat(path.c_str(), &info) == 0 && info.st_mtime == far[1].tv_sec;
    vpc::DiskTransferArea dta{};
    vpc::dos_set_dta(&dta);
    const bool found = kept && vpc::dos_find_first((directory + "/*.FT2").c_str(), 0).ok();
    // The directory lies outside the one reset() manages, so it is removed before any check can
    // leave the test. The DTA already holds the name and size.
    fs::remove_all(directory);
    if (!kept) GTEST_SKIP() << "the file system does not keep such a time";
    ASSERT_TRUE(found);
    EXPECT_STREQ(dta.name, "FAR.FT2");
    EXPECT_EQ(dta.size, 1u);
}

}  // namespace

// ---------------------------------------------------------------- names as a file dialog gives
// them

// The program runs in IN, a directory inside the one the test looks at from outside.
class DosNamesOnlyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vpc::headless::Options options;
        options.dos_names_only = true;
        vpc::headless::reset(options);
        outside = vpc::headless::directory();
        fs::create_directory(outside + "/IN");
        fs::create_directory(outside + "/IN/SUB");
        // Running one level down makes an escape visible: a file created as ../OUT.FT2 would
        // appear in all_files() as OUT.FT2.
        ASSERT_EQ(::chdir((outside + "/IN").c_str()), 0);
    }
    // Every file and directory below the outer directory, as paths from it.
    std::set<std::string> all_files() const {
        // With nothing added by a test, the result is IN and IN/SUB.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            names.insert(fs::relative(entry.path(), outside));
        return names;
    }
    std::string outside;
};

// Whatever is typed, a name is a file of the current directory or nothing: a separator makes
// it a path the program never asked for, and bytes 80h-FFh are their glyphs on the disk.
TEST_F(DosNamesOnlyTest, NamesStayInTheCurrentDirectory) {
    // on_disk is null exactly where error is not 0. The name ".." has no separator, so it is
    // refused as a directory and not as a path. In "\x8E\x99.FT2" each high byte becomes two bytes
    // of UTF-8, so six bytes typed are eight on the disk.
    const struct {
        const char* name;
        uint16_t error;       // of create, 0 for success
        const char* on_disk;  // the file that appears, from the outer directory
    } cases[] = {
        {"../OUT.FT2", vpc::DOS_ERROR_PATH_NOT_FOUND, nullptr},
        {"..\\OUT.FT2", vpc::DOS_ERROR_PATH_NOT_FOUND, nullptr},
        {"SUB/IN.FT2", vpc::DOS_ERROR_PATH_NOT_FOUND, nullptr},
        {"/TMP/ABS.FT2", vpc::DOS_ERROR_PATH_NOT_FOUND, nullptr},
        {"..", vpc::DOS_ERROR_ACCESS_DENIED, nullptr},
        {"-RF.FT2", 0, "IN/-RF.FT2"},
        {"\x8E\x99.FT2", 0, "IN/\xC3\x84\xC3\x96.FT2"},
        {"\xC4\xFF\xE1.FT2", 0, "IN/\xE2\x94\x80\xC2\xA0\xC3\x9F.FT2"},
    };
    const std::set<std::string> before = all_files();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        std::set<std::string> expected = before;
        // For a refused name the expected set stays as it was: the refusal must leave no file
        // anywhere below the outer directory.
        if (c.on_disk) expected.insert(c.on_disk);

        const vpc::DosResult created = vpc::dos_create(c.name, vpc::DOS_ATTRIBUTE_NORMAL);
        EXPECT_EQ(created.carry, c.error != 0);
        if (created.ok()) {
            vpc::dos_close(created.ax);
        } else {
            EXPECT_EQ(created.ax, c.error);
        }
        EXPECT_EQ(all_files(), expected);

        // Deleted again so that the save below starts without the file and has to create it
        // itself.
        if (created.ok()) {
            EXPECT_TRUE(vpc::dos_delete(c.name).ok());
        }
        const vpc::DosResult saved = vpc::save_whole_file(c.name, "x", 1);
        EXPECT_EQ(saved.ok(), c.error == 0);
        if (!saved.ok()) {
            EXPECT_EQ(saved.ax, c.error);
        }
        EXPECT_EQ(all_files(), expected);

        const vpc::DosResult opened = vpc::dos_open(c.name, vpc::DOS_ACCESS_READ);
        EXPECT_EQ(opened.ok(), c.error == 0);
        if (opened.ok()) vpc::dos_close(opened.ax);
        // Deletes what the save made, which brings the tree back to its starting state for the
        // next case. For refused names only the failure is checked here, not its code.
        EXPECT_EQ(vpc::dos_delete(c.name).ok(), c.error == 0);
        EXPECT_EQ(all_files(), before);
    }
}

// A file saved under a name with bytes 80h-FFh is listed under that name and opens by it.
// A DOS name stands for the file whatever the case of its name on the disk, as ft2edit's saves
// and CODE.OBJ find it; the saved file keeps its mode.
TEST_F(DosNamesOnlyTest, SaveReplacesTheFileOfAnyCaseAndKeepsItsPermissions) {
    write_file("prog.ft2", "old");
    fs::permissions("prog.ft2",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(vpc::save_whole_file("PROG.FT2", "new", 3).ok());
    // SUB comes from SetUp. A second entry PROG.FT2 would mean the save had taken the name
    // exactly, as it does for Linux paths.
    EXPECT_EQ(directory_names(), (std::set<std::string>{"SUB", "prog.ft2"}));
    EXPECT_EQ(read_file("prog.ft2"), "new");
    EXPECT_EQ(fs::status("prog.ft2").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DosNamesOnlyTest, NamesWithCodePageBytesAreFoundAndOpened) {
    // The literal is split because B is a hexadecimal digit: written in one piece, the escape
    // would swallow it.
    dos_write_file(
        "\x9A"
        "BUNG.FT2",
        "text");
    write_file("\xC3\xA9T\xC3\xA9.FT2", "");  // a glyph in UTF-8, made on the Linux side
    write_file("\xE2\x82\xAC.FT2", "");       // a character the code page has not: unlisted
    write_file("\xE9.FT2", "");               // not UTF-8: unlisted
    using Names = std::vector<std::string>;
    // Sorted by byte value, 82h before 9Ah. The accented letters stay in lower case, while the
    // ASCII extension is upper-cased.
    EXPECT_EQ(find_all("*.FT2"), (Names{"\x82T\x82.FT2",
                                        "\x9A"
                                        "BUNG.FT2"}));
    EXPECT_EQ(read_file("\xC3\x9C"
                        "BUNG.FT2"),
              "text");
    EXPECT_EQ(dos_read_all("\x9A"
                           "BUNG.FT2"),
              "text");
    EXPECT_EQ(dos_read_all("\x82T\x82.FT2"), "");
    // Upper-cased as the dialog gives it, the name still finds the file in lower case.
    write_file("caf\xC3\xA9.ft2", "lower");
    // 90h is the capital of 82h in code page 437, so ignoring case has to cover accented letters
    // as well as ASCII.
    EXPECT_EQ(dos_read_all("CAF\x90.FT2"), "lower");
    // SUB exists, so it is the separator in the pattern that is refused, just as in the names
    // given to create and open.
    const vpc::DosResult in_sub = vpc::dos_find_first("SUB/*.FT2", vpc::DOS_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(in_sub.carry);
    EXPECT_EQ(in_sub.ax, vpc::DOS_ERROR_PATH_NOT_FOUND);
}

// A program given Linux paths on purpose (ft2c) still reaches other directories.
TEST_F(DosFilesTest, PathsReachOtherDirectoriesWhenNamesAreNotDosNames) {
    fs::create_directory("IN");
    ASSERT_EQ(::chdir("IN"), 0);
    // The same name is refused with DOS_ERROR_PATH_NOT_FOUND when dos_names_only is set.
    dos_write_file("../OUT.FT2", "out");
    EXPECT_EQ(read_file("../OUT.FT2"), "out");
    EXPECT_EQ(dos_read_all((vpc::headless::directory() + "/OUT.FT2").c_str()), "out");
}
