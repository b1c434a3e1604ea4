// The compile commands on the headless machine: "CODE.OBJ", the command's title, the editor's
// cursor and selection around a compile.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "editor/files.h"
#include "front_fixture.h"
#include "machine/headless.h"
#include "startup/compile_commands.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Every test starts on a reset machine, and the helpers look only into that machine's directory,
// so files are checked as they lie on disk.
class CompileCommands : public front::FrontTest {
  protected:
    void SetUp() override {
        // The reset comes before the base set-up, so the case tables and the empty text buffer are
        // put in place on the machine that the test then uses.
        vpc::headless::reset();
        front::FrontTest::SetUp();
    }

    fs::path object_path() const { return fs::path(vpc::headless::directory()) / "CODE.OBJ"; }

    // A missing file reads as an empty vector. A written object file has at least the end byte
    // 00h, so empty means that no object was written.
    Bytes object_file() const {
        std::ifstream in(object_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Directories are listed too. The iteration order is unspecified, so compare the result
    // directly only with a list of one name.
    std::vector<std::string> directory_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(vpc::headless::directory()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(CompileCommands, EmptyProgramWritesOnlyTheEndByte) {
    front::load_text("' nothing to do\n");
    compile_to_object();
    EXPECT_EQ(object_file(), Bytes{0x00});
    EXPECT_EQ(compile_command, CompileCommand::Object);
}

TEST_F(CompileCommands, DataProgramWritesItsRecordsAndReplacesAnOldFile) {
    // The temporary stream closes at the end of this statement. Its 50 bytes exceed the new 37, so
    // a tail left by overwriting in place would show.
    std::ofstream(object_path()) << "an old object file that is longer than the new one";
    front::load_text("DATA 1, 2, 3\nDATA @16, WORD $0201");
    compile_to_object();
    // Each record is 80h plus the block number, 16 image bytes and a checksum that brings the sum
    // to 0 modulo 256: 80h+1+2+3 = 86h, and 100h-86h = 7Ah. Address 16 is in block 1, hence 81h,
    // and the word $0201 is stored low byte first.
    Bytes expected = {0x80, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0x7A, 0x81,
                      1,    2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0x00};
    EXPECT_EQ(object_file(), expected);
    // The single name also shows that no temporary file stays behind.
    EXPECT_EQ(directory_names(), std::vector<std::string>{"CODE.OBJ"});
}

TEST_F(CompileCommands, ACompileErrorWritesNothing) {
    front::load_text("X CON 1\nX CON 2");
    try {
        compile_to_object();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, "Symbol is already defined");
        EXPECT_TRUE(error.has_span);
    }
    EXPECT_FALSE(fs::exists(object_path()));
}

TEST_F(CompileCommands, AFileThatCannotBeWrittenIsAnErrorWithoutSpan) {
    fs::create_directory(object_path());  // nothing can replace a directory by that name
    front::load_text("DATA 1");
    try {
        compile_to_object();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        // The source itself compiles, so the failure comes from writing and there is no text to
        // select.
        EXPECT_FALSE(error.has_span);
        EXPECT_NE(std::string(error.message), "");
    }
    EXPECT_EQ(compile_command, CompileCommand::Object);  // the window's title is "Map"
    EXPECT_TRUE(fs::is_directory(object_path()));
    EXPECT_EQ(directory_names(), std::vector<std::string>{"CODE.OBJ"});
}

struct CommandCase {
    void (*command)();
    CompileCommand title;
};

TEST_F(CompileCommands, EachCommandSetsItsTitle) {
    for (CommandCase c : {CommandCase{compile_and_run, CompileCommand::Run},
                          CommandCase{compile_and_map, CompileCommand::Map},
                          CommandCase{compile_to_object, CompileCommand::Object}}) {
        // The constant has no value, so all three commands stop at the compile error. Each
        // expected title differs from the one before, so a command that left the title alone would
        // be noticed.
        front::load_text("X CON");
        EXPECT_THROW(c.command(), CompileError);
        EXPECT_EQ(compile_command, c.title);
    }
}

TEST_F(CompileCommands, SuccessKeepsCursorMarkAndAnActiveSelection) {
    front::load_text("X CON 1\nY CON X + 1");
    // Offsets 3 and 9 lie on either side of the line end at offset 7, so the selection spans both
    // lines.
    editor_state.cursor = 3;
    editor_state.mark = 9;
    editor_state.selection_age = 1;  // active while the command key is handled
    compile_to_object();
    EXPECT_EQ(editor_state.cursor, 3);
    EXPECT_EQ(editor_state.mark, 9);
    EXPECT_EQ(editor_state.selection_age, 2);  // still active in the next loop pass
}

// A source with LF line ends compiles to the same CODE.OBJ as with CR LF, and fails at the same
// place: every example, in both forms, loaded from its file.
TEST_F(CompileCommands, LineEndsOfTheFileChangeNothing) {
    for (const auto& entry : fs::directory_iterator(fs::path(FT2_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".FT2") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string crlf{std::istreambuf_iterator<char>(in), {}};
        // Without a CR LF both forms would be identical and the comparison would prove nothing.
        ASSERT_NE(crlf.find("\r\n"), std::string::npos);
        std::string lf;
        for (char c : crlf)
            if (c != '\r') lf += c;
        std::vector<Bytes> objects;
        std::vector<std::string> errors;
        // The order matters: index 0 is the CR LF form and index 1 the LF form, which is also the
        // last one loaded when the line ends are checked.
        for (const std::string& form : {crlf, lf}) {
            std::ofstream(fs::path(vpc::headless::directory()) / "P.FT2", std::ios::binary) << form;
            ASSERT_EQ(load_source_from("P.FT2"), FILE_OK);
            // Otherwise a failed compile would pick up the object of the previous form or example.
            fs::remove(object_path());
            try {
                compile_to_object();
                // An empty entry for success keeps both vectors at one entry per form.
                errors.emplace_back();
            } catch (const CompileError& error) {
                errors.push_back(std::string(error.message) + " at " +
                                 std::to_string(error.span.start) + "-" +
                                 std::to_string(error.span.end));
            }
            objects.push_back(object_file());
        }
        // A lone end byte without an error would mean that the example compiled to nothing.
        EXPECT_TRUE(objects[0].size() > 1 || !errors[0].empty()) << "a program or an error";
        EXPECT_EQ(objects[0], objects[1]);
        EXPECT_EQ(errors[0], errors[1]);
        EXPECT_EQ(editor_state.line_ends, LINE_ENDS_LF);
    }
}

}  // namespace
