#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "tests/two_users.h"

namespace {

using namespace editor_test;

class Files : public EditorTest {};

// Files in the run's directory, as DOS lists them.
int count_files() {
    int files = 0;
    vpc::DiskTransferArea dta;
    vpc::dos_set_dta(&dta);
    for (vpc::DosResult r = vpc::dos_find_first("*.*", 0); r.ok(); r = vpc::dos_find_next()) {
        ++files;
    }
    return files;
}

TEST_F(Files, LoadConvertsToBufferForm) {
    struct Case {
        const char* name;
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", "ab\r\ncd\r\n", "ab\ncd\n"},
        {"no final line end", "ab\r\ncd", "ab\ncd"},
        {"lone CR", "ab\rcd", "ab\ncd"},
        {"lone LF", "ab\ncd", "ab\ncd"},
        {"LF CR", "ab\n\rcd", "ab\ncd"},
        {"blank lines", "a\r\n\r\nb\n\nc\r\rd", "a\n\nb\n\nc\n\nd"},
        {"LF then CR LF", "a\n\r\nb", "a\n\nb"},
        {"Ctrl-Z ends the text",
         "ab\x1A"
         "cd\r\n",
         "ab"},
        {std::string("NUL and control bytes dropped").c_str(), std::string("a\0b\x01\x7F\tc", 7),
         "ab\x7F\tc"},
        {"high bytes kept", "\x80\xFF", "\x80\xFF"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        write_file("IN.FT2", c.file);
        put_text("old|text");
        editor_state.top = 3;
        editor_state.hscroll = 2;
        editor_state.modified = true;
        EXPECT_EQ(load_source_from("IN.FT2"), FILE_OK) << c.name;
        EXPECT_EQ(buffer_text(), c.text) << c.name;
        EXPECT_EQ(editor_state.cursor, 0);
        EXPECT_EQ(editor_state.top, 0);
        EXPECT_EQ(editor_state.hscroll, 0);
        EXPECT_FALSE(editor_state.modified);
        EXPECT_EQ(text_buffer.gap, text_buffer.length);
    }
}

TEST_F(Files, SaveWritesCrLfAndNothingElse) {
    struct Case {
        std::string text;
        std::string file;
    };
    const Case cases[] = {
        {"ab\ncd", "ab\r\ncd"}, {"ab\n", "ab\r\n"}, {"\n\n", "\r\n\r\n"}, {"", ""},
        {"\tx\xFF", "\tx\xFF"},
    };
    for (const Case& c : cases) {
        put_text(c.text);
        editor_state.modified = true;
        set_file_name("OUT.FT2");
        EXPECT_EQ(save_source(), FILE_OK);
        EXPECT_EQ(read_file("OUT.FT2"), c.file);
        EXPECT_FALSE(editor_state.modified);
        EXPECT_EQ(buffer_text(), c.text);
    }
}

TEST_F(Files, FileOf65535BytesIsRefusedAndTheTextKept) {
    write_file("BIG.FT2", std::string(65535, 'x'));
    write_file("FITS.FT2", std::string(65534, 'y'));
    put_text("keep|me");
    editor_state.modified = true;
    EXPECT_EQ(load_source_from("BIG.FT2"), FILE_TOO_LONG);
    EXPECT_EQ(state_text(), "keep|me");
    EXPECT_TRUE(editor_state.modified);
    EXPECT_EQ(load_source_from("FITS.FT2"), FILE_OK);
    EXPECT_EQ(text_buffer.length, 65534);
}

TEST_F(Files, MissingFileChangesNothing) {
    put_text("keep|me");
    EXPECT_EQ(load_source_from("NONE.FT2"), vpc::DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(state_text(), "keep|me");
}

TEST_F(Files, SavedFormOver65535BytesIsRefused) {
    // 32768 line ends and as many letters: 98304 bytes with CR LF.
    std::string text;
    for (int i = 0; i < 32767; ++i)
        text += "a\n";
    text += "a";
    put_text(text);
    editor_state.modified = false;
    write_file("OLD.FT2", "old");
    set_file_name("OLD.FT2");
    EXPECT_EQ(save_source(), FILE_TOO_LONG);
    EXPECT_EQ(read_file("OLD.FT2"), "old");
    EXPECT_TRUE(editor_state.modified);
    EXPECT_EQ(text_buffer.length, 65535);
}

// A load takes files below 65535 bytes, so a save writes nothing larger: every saved file loads.
TEST_F(Files, SavedFormOf65535BytesIsRefusedAndEverySavedFileLoadsAgain) {
    for (uint32_t saved_size : {65533u, 65534u, 65535u}) {
        // 100 line ends, each two bytes in the file.
        std::string text(saved_size - 100, 'a');
        for (int i = 0; i < 100; ++i)
            text[size_t(i) * 7] = '\n';
        put_text(text);
        write_file("MAX.FT2", "old");
        set_file_name("MAX.FT2");
        if (saved_size >= 65535) {
            EXPECT_EQ(save_source(), FILE_TOO_LONG) << saved_size;
            EXPECT_EQ(read_file("MAX.FT2"), "old");
            EXPECT_TRUE(editor_state.modified);
            EXPECT_EQ(count_files(), 1);
            continue;
        }
        ASSERT_EQ(save_source(), FILE_OK) << saved_size;
        EXPECT_EQ(read_file("MAX.FT2").size(), saved_size);
        put_text("");
        ASSERT_EQ(load_source(), FILE_OK) << saved_size;
        EXPECT_EQ(buffer_text(), text);
    }
}

TEST_F(Files, SafeWriteReplacesTheFileAndLeavesNoTemporaryFile) {
    write_file("P.FT2", "old contents");
    const uint8_t data[] = {'n', 'e', 'w'};
    EXPECT_EQ(write_file_safely("P.FT2", data, 3), FILE_OK);
    EXPECT_EQ(read_file("P.FT2"), "new");
    EXPECT_EQ(count_files(), 1);
}

TEST_F(Files, SafeWriteInASubdirectoryWritesItsNewFileThere) {
    std::string sub = vpc::headless::directory() + "/SUB";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    write_file("SUB/P.FT2", "old");
    const uint8_t data[] = {'n', 'e', 'w'};
    EXPECT_EQ(write_file_safely("SUB/P.FT2", data, 3), FILE_OK);
    EXPECT_EQ(read_file("SUB/P.FT2"), "new");
    EXPECT_EQ(count_files(), 0);  // nothing left beside SUB
}

TEST_F(Files, SafeWriteThroughASymbolicLinkReplacesItsTarget) {
    write_file("REAL.FT2", "old");
    std::string link = vpc::headless::directory() + "/LINK.FT2";
    ASSERT_EQ(symlink("REAL.FT2", link.c_str()), 0);
    const uint8_t data[] = {'n', 'e', 'w'};
    EXPECT_EQ(write_file_safely("LINK.FT2", data, 3), FILE_OK);
    EXPECT_EQ(read_file("REAL.FT2"), "new");
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(Files, SafeWriteKeepsPermissionBits) {
    write_file("P.FT2", "old");
    std::string path = vpc::headless::directory() + "/P.FT2";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const uint8_t data[] = {'x'};
    EXPECT_EQ(write_file_safely("P.FT2", data, 1), FILE_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file("P.FT2"), "x");
}

// A device cannot be replaced by a new file beside it; it is written in place.
TEST_F(Files, SafeWriteToADeviceWritesInPlace) {
    const uint8_t data[] = {'x'};
    EXPECT_EQ(write_file_safely("/dev/null", data, 1), FILE_OK);
    EXPECT_EQ(count_files(), 0);
}

// A file without write permission is refused as DOS refuses it, though its directory would
// take a new file to rename over it. Root may write anything, so the save runs as nobody then.
TEST_F(Files, SafeWriteRefusesAReadOnlyFile) {
    write_file("RO.FT2", "old");
    std::string path = vpc::headless::directory() + "/RO.FT2";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chmod(vpc::headless::directory().c_str(), 0777), 0);
        ASSERT_EQ(seteuid(65534), 0);
    }
    const uint8_t data[] = {'x'};
    uint8_t result = write_file_safely("RO.FT2", data, 1);
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(result, vpc::DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_file("RO.FT2"), "old");
    EXPECT_EQ(count_files(), 1);
}

TEST_F(Files, FailedWriteLeavesTheOldFile) {
    // A directory under the name: the new file is written, but it cannot replace a directory.
    std::string path = vpc::headless::directory() + "/D.FT2";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const uint8_t data[] = {'x'};
    EXPECT_NE(write_file_safely("D.FT2", data, 1), FILE_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(count_files(), 0);  // the new file was deleted again
}

TEST_F(Files, SaveThenLoadGivesTheSameText) {
    std::string text = "CON x = 1\n\tHIGH 3\n\nend\xE4";
    put_text(text);
    set_file_name("RT.FT2");
    ASSERT_EQ(save_source(), FILE_OK);
    put_text("");
    ASSERT_EQ(load_source(), FILE_OK);
    EXPECT_EQ(buffer_text(), text);
}

TEST_F(Files, ErrorMessagesAndTheirCentring) {
    struct Case {
        uint8_t code;
        const char* message;
        int blanks;
    };
    const Case cases[] = {
        {0x00, "Disk full", 7},
        {0x02, "File not found", 5},
        {0x03, "Path not found", 5},
        {0x04, "No handles available", 2},
        {0x05, "Access denied", 5},
        {0x06, "Invalid handle", 5},
        {0x0C, "Invalid access code", 2},
        {0xFF, "Internal buffer overflow", 0},
        {0x1D, "Disk full", 7},
        {0x01, "Disk full", 7},
        {vpc::DOS_ERROR_DISK_FULL, "Disk full", 7},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(file_error_message(c.code), c.message);
        draw_window(32, 5, "~");
        move_to(0, 0);
        show_file_error(c.code);
        // The window's text row 0 is screen row 11 on 80 x 25; its first text column is 24.
        std::string line = std::string(size_t(c.blanks), ' ') + "ERROR \x04 " + c.message;
        EXPECT_EQ(screen_row(11, 24, int(line.size())), line) << int(c.code);
        EXPECT_EQ(attribute_cell(24 + c.blanks, 11), attribute_of(ATTR_DIALOG_ERROR));
    }
}

// ---------------------------------------------------------------- line ends

// The file's own form of line ends comes back on saving: LF files stay LF, CR LF files CR LF, a
// mixed file takes the form most of its lines have (a tie, and a lone CR, count for CR LF).
TEST_F(Files, LineEndsOfTheFileAreKeptByteForByte) {
    const struct {
        const char* name;
        std::string file;
        std::string saved;
    } cases[] = {
        {"LF", "HIGH 0\nPAUSE 5\n\nEND\n", "HIGH 0\nPAUSE 5\n\nEND\n"},
        {"LF, no final line end", "a\nb", "a\nb"},
        {"CR LF", "HIGH 0\r\nPAUSE 5\r\n\r\nEND\r\n", "HIGH 0\r\nPAUSE 5\r\n\r\nEND\r\n"},
        {"mixed, mostly LF", "a\nb\r\nc\nd\n", "a\nb\nc\nd\n"},
        {"mixed, mostly CR LF", "a\r\nb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"mixed, a tie", "a\nb\r\nc", "a\r\nb\r\nc"},
        {"lone CR", "a\rb\r", "a\r\nb\r\n"},
        {"no line end", "abc", "abc"},
        {"line ends after Ctrl-Z do not count", "a\r\nb\x1A\n\n\n", "a\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("IN.FT2", c.file);
        ASSERT_EQ(load_source_from("IN.FT2"), FILE_OK);
        set_file_name("IN.FT2");
        ASSERT_EQ(save_source(), FILE_OK);
        EXPECT_EQ(read_file("IN.FT2"), c.saved);
    }
}

// A new text is saved in the DOS form, and a text keeps the form of the file it came from
// through editing, whatever was loaded before it.
TEST_F(Files, LineEndsBelongToTheLoadedText) {
    start(80, 25, "NEW");
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);  // "File not found"
    push_text("a");
    push_keys({KEY_ENTER});
    push_text("b");
    push_keys({KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("NEW.FT2"), "a\r\nb");

    write_file("LF.FT2", "x\ny\n");
    ASSERT_EQ(load_source_from("LF.FT2"), FILE_OK);
    set_file_name("LF.FT2");
    push_keys({KEY_CTRL_PGDN, 'z', KEY_ENTER, KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("LF.FT2"), "x\ny\nz\n");

    write_file("CRLF.FT2", "p\r\n");
    ASSERT_EQ(load_source_from("CRLF.FT2"), FILE_OK);
    set_file_name("CRLF.FT2");
    push_keys({KEY_CTRL_PGDN, 'q', KEY_ENTER, KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("CRLF.FT2"), "p\r\nq\r\n");
}

// ---------------------------------------------------------------- a file changed on disk

// The text was loaded from P.FT2 and changed; another program then writes the file.
class ChangedOnDisk : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        write_file("P.FT2", "old\r\n");
        ASSERT_EQ(load_source_from("P.FT2"), FILE_OK);
        set_file_name("P.FT2");
        push_keys({KEY_CTRL_PGDN});
        push_text("mine");
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    }
    std::string path() const { return vpc::headless::directory() + "/P.FT2"; }
};

TEST_F(ChangedOnDisk, TheSaveAsksInTheDialogStyle) {
    write_file("P.FT2", "theirs\r\n");
    push_keys({KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // 32 x 4 on 80 x 25: window rows 10 to 15, text columns 24 to 55.
    EXPECT_EQ(screen_row(11, 24, 32), "File changed on disk. Overwrite?");
    EXPECT_EQ(screen_row(12, 24, 32), "                          Yes/No");
    EXPECT_EQ(screen_row(14, 24, 32), "ESC Cancel                  Save");
    EXPECT_EQ(attribute_cell(50, 12), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(54, 12), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(52, 14), attribute_of(ATTR_DIALOG_TITLE));
    EXPECT_EQ(read_file("P.FT2"), "theirs\r\n");
}

// Y saves; N and Esc leave the other program's file and the text as they are.
TEST_F(ChangedOnDisk, EachAnswer) {
    const struct {
        uint16_t key;
        bool saved;
    } answers[] = {{'n', false}, {KEY_N, false}, {KEY_ESC, false}, {'y', true}};
    for (const auto& a : answers) {
        write_file("P.FT2", "theirs\r\n");
        push_keys({KEY_ALT_S, KEY_ENTER, 'x', a.key});
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
        EXPECT_EQ(read_file("P.FT2"), a.saved ? "old\r\nmine" : "theirs\r\n") << a.key;
        EXPECT_EQ(editor_state.modified, !a.saved);
    }
    // Once saved, the file is the text's own again: the next save asks nothing.
    push_keys({'!', KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("P.FT2"), "old\r\nmine!");
}

// Size, modification time and the file itself (another editor's safe save makes a new one)
// each tell.
TEST_F(ChangedOnDisk, SizeTimeOrInodeTell) {
    struct stat before;
    ASSERT_EQ(stat(path().c_str(), &before), 0);
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec, before.st_mtim.tv_nsec + 1}};
    const std::string renamed = vpc::headless::directory() + "/P.NEW";
    const struct {
        const char* what;
        void (*change)(const std::string& path, const timespec* times, const std::string& other);
    } changes[] = {
        {"longer", [](const std::string&, const timespec*,
                      const std::string&) { write_file("P.FT2", "old\r\nX"); }},
        {"a nanosecond later",
         [](const std::string& path, const timespec* times, const std::string&) {
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"another file of the same size and time",
         [](const std::string& path, const timespec* times, const std::string& other) {
             std::ofstream(other, std::ios::binary) << "old\r\n";
             struct stat info;
             ASSERT_EQ(stat(path.c_str(), &info), 0);
             const timespec same[2] = {info.st_atim, info.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
             (void)times;
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        write_file("P.FT2", "old\r\n");
        ASSERT_EQ(load_source_from("P.FT2"), FILE_OK);
        editor_state.modified = true;
        c.change(path(), later, renamed);
        EXPECT_TRUE(changed_on_disk("P.FT2"));
        EXPECT_TRUE(changed_on_disk("p.ft2")) << "the same file, named in another case";
    }
}

// Nothing of anybody's is overwritten by a save under another name or over a file deleted
// meanwhile: no question.
TEST_F(ChangedOnDisk, AnotherNameOrADeletedFileIsSavedAtOnce) {
    write_file("P.FT2", "theirs\r\n");
    write_file("Q.FT2", "q");
    EXPECT_FALSE(changed_on_disk("Q.FT2"));
    ASSERT_EQ(unlink(path().c_str()), 0);
    push_keys({KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("P.FT2"), "old\r\nmine");
}

// After Y to "Save first?", a cancelled overwrite cancels the quit.
TEST_F(ChangedOnDisk, ACancelledOverwriteCancelsTheQuit) {
    write_file("P.FT2", "theirs\r\n");
    push_keys({KEY_ALT_Q, 'y', KEY_ENTER, 'n', 'z'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "old\nminez");
    EXPECT_EQ(read_file("P.FT2"), "theirs\r\n");
    push_keys({KEY_ALT_Q, 'y', KEY_ENTER, 'y'});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
    EXPECT_EQ(read_file("P.FT2"), "old\r\nminez");
}

// ---------------------------------------------------------------- the dialogs through the keys

TEST_F(Files, SaveDialogWritesUnderTheEditedName) {
    put_text("hello|");
    editor_state.modified = true;
    push_keys({KEY_ALT_S});
    push_text("NEW");
    push_keys({KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("NEW.FT2"), "hello");
    EXPECT_EQ(file_name(), "NEW.FT2");
    EXPECT_FALSE(editor_state.modified);
}

// A run ends where the editor waits for a key that was not pushed, so each scenario that looks
// at a window is one run ending in that window.
TEST_F(Files, FileListWindowOfOneFile) {
    write_file("A.FT2", "line1\r\nline2");
    push_keys({KEY_ALT_L});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // 27 x 3 centred: window row 0 is screen row 12, columns 26 to 52.
    EXPECT_EQ(screen_row(12, 26, 27), "A        FT2 \xB3             ");
    EXPECT_EQ(attribute_cell(26, 12), attribute_of(ATTR_LIST_CURRENT));
    EXPECT_EQ(screen_row(14, 26, 27), "ENTER Go   ESC Other   Load");
}

TEST_F(Files, EnterInTheListLoadsWithoutAPrompt) {
    write_file("A.FT2", "line1\r\nline2");
    push_keys({KEY_ALT_L, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "line1\nline2");
    EXPECT_EQ(file_name(), "A.FT2");
    EXPECT_EQ(text_row(1).substr(0, 6), "line2 ");
}

TEST_F(Files, WithoutFilesAltLGoesStraightToTheLoadDialog) {
    push_keys({KEY_ALT_L});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // 32 x 5: rows 10 to 16; window row 0 is screen row 11, text columns 24 to 55.
    EXPECT_EQ(screen_row(11, 24, 32), "            Filename            ");
    EXPECT_EQ(attribute_cell(24, 13), attribute_of(ATTR_FIELD_CURSOR));  // the empty field
    EXPECT_EQ(screen_row(15, 24, 32), "ENTER Go   ESC Cancel       Load");
}

TEST_F(Files, TypedNameIsLoaded) {
    write_file("B.TXT", "bee");
    push_keys({KEY_ALT_L});
    push_text("b.txt");                     // the first key leaves B.FT2, then .TXT goes in
    push_keys({KEY_SHIFT_DEL, KEY_ENTER});  // so the default extension is cut off
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "bee");
    EXPECT_EQ(file_name(), "B.TXT");
}

TEST_F(Files, EscInTheLoadDialogChangesNothing) {
    write_file("LISTED.FT2", "listed");
    put_text("te|xt");
    set_file_name("KEEP.FT2");
    push_keys({KEY_ALT_L, KEY_ESC});  // "Other" in the list, then a name typed and given up
    push_text("OTHER");
    push_keys({KEY_ESC});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), "te|xt");
    EXPECT_EQ(file_name(), "KEEP.FT2");
}

TEST_F(Files, FailedOpenShowsTheMessage) {
    put_text("te|xt");
    push_keys({KEY_ALT_L});
    push_text("NEWPROG");
    push_keys({KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(11, 24, 32), "     ERROR \x04 File not found     ");
    EXPECT_EQ(screen_row(15, 24, 32), "Hit any key                 Load");
}

TEST_F(Files, FailedOpenKeepsTheNameAndTheText) {
    put_text("te|xt");
    push_keys({KEY_ALT_L});
    push_text("NEWPROG");
    push_keys({KEY_ENTER, 'x'});  // the x closes the message window and is not typed
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(file_name(), "NEWPROG.FT2");
    EXPECT_EQ(state_text(), "te|xt");
}

TEST_F(Files, FailureAfterOpeningKeepsTextAndPreviousName) {
    write_file("HUGE.FT2", std::string(70000, 'h'));
    put_text("mine|");
    editor_state.modified = true;
    set_file_name("MINE.FT2");
    push_keys({KEY_ALT_L, 'n'});  // not saved first; the list holds HUGE.FT2 only
    push_keys({KEY_ENTER});       // load it without a prompt
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(11, 24, 32), "ERROR \x04 Internal buffer overflow");
    EXPECT_EQ(file_name(), "MINE.FT2");
    EXPECT_EQ(state_text(), "mine|");
    EXPECT_TRUE(editor_state.modified);
}

TEST_F(Files, CommandLineFileIsLoadedAfterTheFirstScreen) {
    start(80, 25, "prog");
    write_file("PROG.FT2", "abc\r\n");
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "abc\n");
    EXPECT_FALSE(command_line.load_without_prompt);
    EXPECT_EQ(text_row(0).substr(0, 4), "abc ");
}

TEST_F(Files, CommandLineFileThatDoesNotExistStartsANewFile) {
    start(80, 25, "newprog");
    push_keys({' ', 'h', 'i', KEY_ALT_S, KEY_ENTER});  // the blank closes the message
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("NEWPROG.FT2"), "hi");
}

// Five files: sorted by extension, then name; two columns read downwards.
class FileList : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (const char* name : {"E.FT2", "B.FT2", "D.FT2", "A.FT2", "C.FT2"}) {
            write_file(name, name);
        }
    }
    // Opens the list, runs the keys, then Enter; returns the name picked.
    std::string pick(std::initializer_list<uint16_t> keys) {
        push_keys({KEY_ALT_L});
        push_keys(keys);
        push_keys({KEY_ENTER});
        run_editor();
        return file_name();
    }
};

TEST_F(FileList, Layout) {
    push_keys({KEY_ALT_L});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // 27 x 5: window rows 0 to 2 are screen rows 11 to 13.
    EXPECT_EQ(screen_row(11, 26, 27), "A        FT2 \xB3 D        FT2");
    EXPECT_EQ(screen_row(12, 26, 27), "B        FT2 \xB3 E        FT2");
    EXPECT_EQ(screen_row(13, 26, 27), "C        FT2 \xB3             ");
}

TEST_F(FileList, Keys) {
    struct Case {
        std::initializer_list<uint16_t> keys;
        const char* picked;
    };
    const Case cases[] = {
        {{}, "A.FT2"},
        {{KEY_RIGHT}, "D.FT2"},
        {{KEY_LEFT}, "C.FT2"},  // from the first to the last position
        {{KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, "A.FT2"},
        {{KEY_DOWN}, "B.FT2"},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN}, "D.FT2"},  // from the third to the fourth
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, "A.FT2"},
        {{KEY_UP}, "E.FT2"},
        {{KEY_UP, KEY_UP}, "D.FT2"},
        {{KEY_UP, KEY_UP, KEY_UP}, "C.FT2"},
        {{KEY_F1, 'x'}, "A.FT2"},  // other keys are ignored
    };
    for (const Case& c : cases) {
        set_file_name("");
        EXPECT_EQ(pick(c.keys), c.picked);
    }
}

TEST_F(FileList, StartsOnTheCurrentName) {
    set_file_name("E.FT2");
    EXPECT_EQ(pick({KEY_LEFT}), "B.FT2");
}

TEST_F(FileList, SortsByExtensionFirst) {
    write_file("Z.FT2", "");
    // Names are compared in the key: extension then name, byte by byte.
    set_file_name("");
    EXPECT_EQ(pick({KEY_UP}), "Z.FT2");
}

TEST_F(FileList, ScrollsWithArrowsInTheSeparator) {
    for (int i = 0; i < 60; ++i)
        write_file("F" + std::to_string(100 + i) + ".FT2", "");
    // 65 files: 33 rows, but at most 25 - 8 = 17 window rows, 15 visible.
    int top = (25 - 17) / 2 + 1;
    push_keys({KEY_ALT_L});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(top, 39, 1), "\xB3");
    EXPECT_EQ(screen_row(top + 14, 39, 1), "\x1F");
    // Twenty rows down the first visible row is 20 - 7: arrows at both ends.
    push_keys({KEY_ALT_L});
    for (int i = 0; i < 20; ++i)
        vpc::headless::push_keycode(KEY_DOWN);
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(top, 26, 12), "F108     FT2");
    EXPECT_EQ(screen_row(top, 39, 1), "\x1E");
    EXPECT_EQ(screen_row(top + 14, 39, 1), "\x1F");
    EXPECT_EQ(attribute_cell(26, top + 7), attribute_of(ATTR_LIST_CURRENT));
}

TEST_F(FileList, SingleFile) {
    EditorTest::SetUp();
    write_file("ONLY.FT2", "");
    push_keys({KEY_ALT_L, KEY_DOWN, KEY_UP, KEY_RIGHT, KEY_LEFT, KEY_ENTER});
    run_editor();
    EXPECT_EQ(file_name(), "ONLY.FT2");
}

// With one name every key leaves the selection on it, so Enter always picks it.
TEST_F(FileList, SingleFileEachKeyStaysOnIt) {
    EditorTest::SetUp();
    write_file("ONLY.FT2", "");
    for (uint16_t key : {KEY_DOWN, KEY_UP, KEY_RIGHT, KEY_LEFT}) {
        set_file_name("");
        push_keys({KEY_ALT_L, key});
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);  // in the list
        EXPECT_EQ(attribute_cell(26, 12), attribute_of(ATTR_LIST_CURRENT)) << key;
        push_keys({KEY_ALT_L, key, KEY_ENTER});
        run_editor();
        EXPECT_EQ(file_name(), "ONLY.FT2") << key;
    }
}

// ---------------------------------------------------------------- quitting

class Quit : public EditorTest {};

TEST_F(Quit, UnchangedTextLeavesWithoutAQuestion) {
    put_text("x|");
    push_keys({KEY_ALT_Q});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
}

TEST_F(Quit, AsksWhenModified) {
    put_text("x|");
    push_keys({'y', KEY_ALT_Q});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // 20 x 3: window rows 11 to 15, text columns 30 to 49.
    EXPECT_EQ(screen_row(12, 30, 20), "Save first?   Yes/No");
    EXPECT_EQ(screen_row(14, 30, 20), "ESC Cancel      Quit");
    EXPECT_EQ(attribute_cell(44, 12), attribute_of(ATTR_DIALOG_KEY));
}

TEST_F(Quit, NoLeavesWithoutSaving) {
    put_text("x|");
    set_file_name("Q.FT2");
    // Other keys are ignored; n is upper-cased.
    push_keys({'y', KEY_ALT_Q, 'q', KEY_ENTER, 'n'});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
    EXPECT_EQ(read_file("Q.FT2"), "");
}

TEST_F(Quit, EscCancels) {
    put_text("x|");
    push_keys({'y', KEY_ESC, KEY_ESC, 'z'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "xyz");
}

TEST_F(Quit, YesSavesThenLeaves) {
    put_text("x|");
    set_file_name("Q.FT2");
    push_keys({'y', KEY_ALT_Q, 'y', KEY_ENTER});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
    EXPECT_EQ(read_file("Q.FT2"), "xy");
}

TEST_F(Quit, YesThenEscInTheSaveDialogKeepsRunning) {
    put_text("x|");
    set_file_name("Q.FT2");
    push_keys({'y', KEY_ALT_Q, 'Y', KEY_ESC, 'z'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "xyz");
    // The cancelled quit is forgotten: a later save does not leave the editor.
    push_keys({KEY_ALT_S, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(read_file("Q.FT2"), "xyz");
}

TEST_F(Quit, FailedSaveCancelsTheQuit) {
    std::string path = vpc::headless::directory() + "/D.FT2";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    put_text("x|");
    set_file_name("D.FT2");
    push_keys({'y', KEY_ALT_Q, 'Y', KEY_ENTER, ' ', 'z'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "xyz");
    EXPECT_TRUE(editor_state.modified);
}

// ---------------------------------------------------------------- Alt-L with unsaved changes

class LoadAsksFirst : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        write_file("OTHER.FT2", "other");
        put_text("mine|");
        editor_state.modified = true;
        set_file_name("MINE.FT2");
    }
};

TEST_F(LoadAsksFirst, TheQuestionOfTheQuitWindow) {
    push_keys({KEY_ALT_L});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(12, 30, 20), "Save first?   Yes/No");
    EXPECT_EQ(screen_row(14, 30, 20), "ESC Cancel      Load");
    EXPECT_EQ(attribute_cell(44, 12), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(46, 14), attribute_of(ATTR_DIALOG_TITLE));
}

// Each answer, then the same picks in the list: OTHER.FT2 is the first entry unless MINE.FT2
// was saved beside it, and the list starts on the current name.
TEST_F(LoadAsksFirst, EachAnswer) {
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> keys;
        const char* text;   // afterwards
        const char* saved;  // MINE.FT2 afterwards, nullptr for none
        bool modified;
    };
    const Case cases[] = {
        {"yes saves, then loads", {'y', KEY_ENTER, KEY_RIGHT, KEY_ENTER}, "|other", "mine", false},
        {"no loads", {'N', KEY_ENTER}, "|other", nullptr, false},
        {"esc changes nothing", {KEY_ESC}, "mine|", nullptr, true},
        {"other keys are ignored", {'q', KEY_F1, KEY_ESC}, "mine|", nullptr, true},
        {"esc in the save dialog cancels the load", {'Y', KEY_ESC}, "mine|", nullptr, true},
    };
    for (const Case& c : cases) {
        SetUp();
        push_keys({KEY_ALT_L});
        push_keys(c.keys);
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey) << c.what;
        EXPECT_EQ(state_text(), c.text) << c.what;
        EXPECT_EQ(editor_state.modified, c.modified) << c.what;
        if (c.saved) {
            EXPECT_EQ(read_file("MINE.FT2"), c.saved) << c.what;
        } else {
            EXPECT_EQ(count_files(), 1) << c.what;
        }
        EXPECT_EQ(file_name(), c.modified ? "MINE.FT2" : "OTHER.FT2") << c.what;
        // Back in the editor: a typed key goes into the text.
        push_keys({'!'});
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey) << c.what;
        EXPECT_EQ(buffer_text(), c.modified ? "mine!" : "!other") << c.what;
    }
}

TEST_F(LoadAsksFirst, AFailedSaveCancelsTheLoad) {
    std::string path = vpc::headless::directory() + "/D.FT2";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    set_file_name("D.FT2");
    push_keys({KEY_ALT_L, 'y', KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(11, 24, 26), "     ERROR \x04 Access denied");
    // Again, with a blank that closes the message; no list follows.
    push_keys({KEY_ALT_L, 'y', KEY_ENTER, ' ', 'z'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "minez");
    EXPECT_TRUE(editor_state.modified);
    EXPECT_EQ(file_name(), "D.FT2");
}

TEST_F(LoadAsksFirst, AnUnchangedTextLoadsWithoutAQuestion) {
    editor_state.modified = false;
    push_keys({KEY_ALT_L, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "other");
}

// ---------------------------------------------------------------- rescue after a hang-up

TEST_F(Files, RescueWritesTheNextFreeSaveName) {
    put_text("a\nb");
    editor_state.modified = true;
    set_file_name("PROG.FT2");
    install_unsaved_text_rescue();  // as at the start, named by the command line
    write_file("PROG.SAV", "taken");
    ASSERT_STREQ(rescue_unsaved_text(), "PROG.SA1");
    EXPECT_EQ(read_file("PROG.SA1"), "a\r\nb");
    EXPECT_EQ(read_file("PROG.SAV"), "taken");
    ASSERT_STREQ(rescue_unsaved_text(), "PROG.SA2");
    editor_state.modified = false;
    EXPECT_EQ(rescue_unsaved_text(), nullptr);
}

// A link planted under the first rescue name, pointing nowhere yet, is passed over: the copy
// never creates the file it points to.
TEST_F(Files, RescuePassesOverADanglingLink) {
    put_text("a\nb");
    editor_state.modified = true;
    set_file_name("PROG.FT2");
    install_unsaved_text_rescue();
    const std::string directory = vpc::headless::directory();
    const std::string target = directory + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (directory + "/PROG.SAV").c_str()), 0);
    ASSERT_STREQ(rescue_unsaved_text(), "PROG.SA1");
    EXPECT_EQ(read_file("PROG.SA1"), "a\r\nb");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The rescue copy holds the text being edited and is named after it, not after a name that
// failed to load (a pipe, a missing file) nor the file name typed for it.
TEST_F(Files, RescueIsNamedAfterTheTextBeingEdited) {
    start(80, 25, "prog");
    install_unsaved_text_rescue();
    write_file("PROG.FT2", "prog\r\n");
    ASSERT_EQ(::mkfifo((vpc::headless::directory() + "/PIPE.FT2").c_str(), 0600), 0);
    push_keys({'!'});
    push_keys({KEY_ALT_L, 'n', KEY_ESC});  // "Other": a name typed
    push_text("PIPE");
    push_keys({KEY_ENTER, ' '});
    push_keys({KEY_ALT_L, 'n', KEY_ESC});
    push_text("GONE");
    push_keys({KEY_ENTER, ' '});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(file_name(), "GONE.FT2");
    EXPECT_EQ(buffer_text(), "!prog\n");
    ASSERT_STREQ(rescue_unsaved_text(), "PROG.SAV");
    EXPECT_EQ(read_file("PROG.SAV"), "!prog\r\n");

    // Saved under a new name, the text is that file's.
    push_keys({KEY_ALT_S, KEY_CTRL_BKSP});
    push_text("NEW");
    push_keys({KEY_ENTER, '?'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    ASSERT_STREQ(rescue_unsaved_text(), "NEW.SAV");
}

// Two rescues of "a\nb" (from PROG.FT2) with HOME set to a fresh directory, run as nobody when
// asked: the names reported and the bytes of the first copy.
struct HomeRescues {
    std::string home;
    std::string written[2];
    std::string copy;
};

HomeRescues rescue_twice_with_a_home(bool as_nobody) {
    put_text("a\nb");
    editor_state.modified = true;
    set_file_name("PROG.FT2");
    install_unsaved_text_rescue();
    HomeRescues result;
    char home_pattern[] = "/tmp/ft2-home-XXXXXX";
    if (!mkdtemp(home_pattern)) return result;
    result.home = home_pattern;
    const char* old_home = getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", result.home.c_str(), 1);
    chmod(result.home.c_str(), 0777);
    if (!as_nobody || seteuid(65534) == 0) {
        for (std::string& name : result.written) {
            const char* rescued = rescue_unsaved_text();
            name = rescued ? rescued : "(none)";
        }
        if (as_nobody && seteuid(0) != 0) std::abort();  // the other tests need root back
    }
    setenv("HOME", saved_home.c_str(), 1);
    std::ifstream in(result.home + "/PROG.SAV", std::ios::binary);
    result.copy.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(result.home);
    return result;
}

// Fills a disk through one file, until not even a byte more fits.
void fill_disk(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char block[512] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    close(fd);
}

#define EXPECT_RESCUED_AT_HOME(r)                          \
    do {                                                   \
        EXPECT_EQ((r).written[0], (r).home + "/PROG.SAV"); \
        EXPECT_EQ((r).written[1], (r).home + "/PROG.SA1"); \
        EXPECT_EQ((r).copy, "a\r\nb");                     \
    } while (0)

// A directory that takes no new file (the user may still save in place there): the rescue copy
// goes to the home directory, under the same names, and the report gives its path. Root writes
// anywhere, so the rescue runs as nobody then.
TEST_F(Files, RescueGoesHomeWhereTheDirectoryTakesNoNewFile) {
    const std::string directory = vpc::headless::directory();
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    const HomeRescues rescues = rescue_twice_with_a_home(geteuid() == 0);
    chmod(directory.c_str(), 0755);
    EXPECT_RESCUED_AT_HOME(rescues);
    EXPECT_EQ(count_files(), 0);
}

// A full disk takes the new name but not the text: the copy goes home, and the empty one beside
// the text is deleted again.
TEST_F(Files, RescueGoesHomeFromAFullDisk) {
    const std::string directory = vpc::headless::directory();
    if (mount("ft2-full-disk", directory.c_str(), "tmpfs", 0, "size=16k,nr_inodes=16") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "): the full-disk case needs root";
    }
    // The run works in its directory by name: it must see the new disk, and afterwards the
    // directory again.
    struct Unmount {
        std::string at;
        ~Unmount() {
            umount2(at.c_str(), MNT_DETACH);
            if (chdir(at.c_str()) != 0) std::abort();
        }
    } unmount{directory};
    ASSERT_EQ(chdir(directory.c_str()), 0);
    fill_disk(directory + "/FILLER");
    const HomeRescues rescues = rescue_twice_with_a_home(false);
    EXPECT_RESCUED_AT_HOME(rescues);
    EXPECT_EQ(count_files(), 1);  // FILLER
}

// Both disks full: neither copy can be written whole, both are deleted, and the report after the
// hang-up says where nothing was saved.
TEST_F(Files, ARescueThatFitsNowhereLeavesNothingAndSaysWhere) {
    const std::string directory = vpc::headless::directory();
    char home_pattern[] = "/tmp/ft2-full-home-XXXXXX";
    ASSERT_NE(mkdtemp(home_pattern), nullptr);
    const std::string home = home_pattern;
    struct Disks {
        std::string directory, home, old_home;
        ~Disks() {
            umount2(home.c_str(), MNT_DETACH);
            umount2(directory.c_str(), MNT_DETACH);
            rmdir(home.c_str());
            setenv("HOME", old_home.c_str(), 1);
            if (chdir(directory.c_str()) != 0) std::abort();
        }
    } disks{directory, home, getenv("HOME") ? getenv("HOME") : ""};
    for (const std::string& at : {directory, home}) {
        if (mount("ft2-full-disk", at.c_str(), "tmpfs", 0, "size=16k,nr_inodes=16") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "): the full-disk case needs root";
        }
        fill_disk(at + "/FILLER");
    }
    ASSERT_EQ(chdir(directory.c_str()), 0);
    setenv("HOME", home.c_str(), 1);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "LINE OF TEXT\n";
    put_text(text);
    editor_state.modified = true;
    set_file_name("PROG.FT2");
    install_unsaved_text_rescue();
    vpc::headless::signal_hangup();
    EXPECT_THROW(vpc::in8(0x3F8), vpc::headless::DosExit);
    EXPECT_EQ(vpc::headless::reports(),
              std::vector<std::string>{"ft2edit: unsaved text could not be written: nothing was "
                                       "saved to PROG.SAV nor to " +
                                       home + "/PROG.SAV"});
    for (const std::string& at : {directory, home}) {
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(at))
            left.insert(entry.path().filename());
        EXPECT_EQ(left, std::set<std::string>{"FILLER"}) << at;
    }
}

TEST_F(Files, RescueWritesATextTooLongForOneWrite) {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "\n";
    put_text(text);
    editor_state.modified = true;
    set_file_name("");
    ASSERT_STREQ(rescue_unsaved_text(), "NONAME.SAV");
    EXPECT_EQ(read_file("NONAME.SAV").size(), 80000u);
}

}  // namespace

// ---------------------------------------------------------------- beside other users

namespace {

// ft2edit working in a shared directory where another user planted links: its saves (Alt-S, and
// CODE.OBJ of Alt-B) go only where an ordinary write through the link would, and the rescue
// copy never goes through a link at all.
class EditorBesideOtherUsers : public TwoUsers {
  protected:
    void SetUp() override {
        TwoUsers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        vpc::headless::Options options;
        options.dos_names_only = true;  // as the real ft2edit names its files
        vpc::headless::reset(options);
        reset_files();
    }
    // Runs fn as that user in the shared directory; 0 when it reported FILE_OK.
    int in_shared_directory_as(uid_t uid, const std::function<uint8_t()>& fn) {
        return as_user(uid, [&] {
            if (::chdir(shared.c_str()) != 0) return 253;
            return fn() == FILE_OK ? 0 : 1;
        });
    }
};

TEST_F(EditorBesideOtherUsers, SavesAndCodeObjGoOnlyWhereAnOrdinaryWriteGoes) {
    expect_saves_only_where_an_ordinary_write_goes("PROG.FT2", [&](const PlantedLink& link) {
        return in_shared_directory_as(link.victim, [] {
                   put_text("new text");
                   set_file_name("PROG.FT2");
                   return save_source();
               }) == 0;
    });
    const uint8_t list[] = {0x00};
    expect_saves_only_where_an_ordinary_write_goes("CODE.OBJ", [&](const PlantedLink& link) {
        return in_shared_directory_as(link.victim, [&] {
                   return write_file_safely("CODE.OBJ", list, sizeof list);
               }) == 0;
    });
}

TEST_F(EditorBesideOtherUsers, TheRescueCopyPassesOverEveryLink) {
    for (const PlantedLink& link : PLANTED_LINKS) {
        SCOPED_TRACE(link.what);
        const std::string planted = shared + "/PROG.SAV";
        ASSERT_EQ(::symlink(at(link.target).c_str(), planted.c_str()), 0);
        ASSERT_EQ(::lchown(planted.c_str(), link.link_owner, link.link_owner), 0);
        const std::string before = read_file(at(link.target));
        const bool existed = std::filesystem::exists(at(link.target));
        EXPECT_EQ(in_shared_directory_as(link.victim,
                                         [] {
                                             put_text("unsaved");
                                             editor_state.modified = true;
                                             set_file_name("PROG.FT2");
                                             install_unsaved_text_rescue();
                                             const char* name = rescue_unsaved_text();
                                             return name && std::string(name) == "PROG.SA1"
                                                        ? FILE_OK
                                                        : uint8_t(1);
                                         }),
                  0);
        EXPECT_EQ(read_file(shared + "/PROG.SA1"), "unsaved");
        EXPECT_EQ(std::filesystem::exists(at(link.target)), existed);
        EXPECT_EQ(read_file(at(link.target)), before);
        ::unlink(planted.c_str());
        ::unlink((shared + "/PROG.SA1").c_str());
    }
}

}  // namespace
