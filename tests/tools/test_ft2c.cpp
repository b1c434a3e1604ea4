// ft2c as a user runs it: exit codes, the output file, and the diagnostics on standard error.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class Ft2c : public ToolDirectoryTest {
  protected:
    ProgramRun ft2c(const std::string& arguments, const std::string& runner = "") {
        return ft2c_redirected(arguments + " >stdout.txt", runner);
    }

    // Standard output goes where `arguments` sends it; `runner` goes before the program.
    ProgramRun ft2c_redirected(const std::string& arguments, const std::string& runner = "") {
        std::string command = "cd '" + dir.string() + "' && " + runner +
                              "'" FT2_BINARY_DIR "/ft2c' " + arguments + " 2>stderr.txt";
        int status = std::system(command.c_str());
        ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("stdout.txt"),
                       read_file("stderr.txt")};
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return run;
    }
};

const std::string DATA_OBJECT =
    std::string("\x80\x01\x02\x03", 4) + std::string(13, '\0') + "\x7A" + std::string(1, '\0');

TEST_F(Ft2c, WritesTheDownloadListToCodeObjByDefault) {
    write_file("PROG.FT2", "DATA 1, 2, 3\r\n");
    ProgramRun run = ft2c("PROG");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file("CODE.OBJ"), DATA_OBJECT);
}

TEST_F(Ft2c, WritesToTheNamedOutputAndKeepsANameWithADot) {
    fs::create_directory(dir / "src.d");
    write_file("src.d/prog.bas", "' empty\r\n");
    ProgramRun run = ft2c("-o out.bin src.d/prog.bas");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file("out.bin"), std::string(1, '\0'));
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
}

TEST_F(Ft2c, AcceptsAbsolutePathsAndMatchesNamesWithoutCase) {
    write_file("Mixed.Ft2", "DATA 1, 2, 3");
    ProgramRun run =
        ft2c("-o '" + (dir / "abs.obj").string() + "' '" + (dir / "MIXED").string() + "'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file("abs.obj"), DATA_OBJECT);
}

// The source is found in any case, as ft2edit finds it; the output is a Linux name taken exactly,
// and a file whose name differs from it in case is left alone.
TEST_F(Ft2c, WritesExactlyTheOutputNamedBesideAFileOfAnotherCase) {
    write_file("PROG.FT2", "DATA 1, 2, 3\r\n");
    write_file("notes.TXT", "my notes");
    write_file("code.obj", "another list");
    ASSERT_EQ(ft2c("-o notes.txt prog").exit_code, 0);
    EXPECT_EQ(read_file("notes.txt"), DATA_OBJECT);
    EXPECT_EQ(read_file("notes.TXT"), "my notes");
    ASSERT_EQ(ft2c("prog").exit_code, 0);
    EXPECT_EQ(read_file("CODE.OBJ"), DATA_OBJECT);
    EXPECT_EQ(read_file("code.obj"), "another list");
}

TEST_F(Ft2c, AppendsTheExtensionWhenTheLastComponentHasNoDot) {
    fs::create_directory(dir / "src.d");
    write_file("src.d/prog.FT2", "DATA 1, 2, 3");
    EXPECT_EQ(ft2c("src.d/prog").exit_code, 0);
    EXPECT_EQ(read_file("CODE.OBJ"), DATA_OBJECT);
}

TEST_F(Ft2c, LoadsWithTheEditorsConversion) {
    // CR LF and lone LF line ends, a dropped control byte, and Ctrl-Z ending the text.
    write_file("P.FT2", "X C\x01ON 1\r\nDATA X,\n2, 3\x1A# not read");
    ProgramRun run = ft2c("P.FT2");
    EXPECT_EQ(run.exit_code, 1);  // the line end after the comma ends the DATA statement
    EXPECT_EQ(run.err,
              "P.FT2:2:8: error: Expected a constant\n"
              "DATA X,\n"
              "       ^\n");
    write_file("Q.FT2", "X C\x01ON 1\r\nDATA X, 2, 3\x1A# not read");
    EXPECT_EQ(ft2c("Q.FT2").exit_code, 0);
    EXPECT_EQ(read_file("CODE.OBJ"), DATA_OBJECT);
}

struct DiagnosticCase {
    const char* source;
    bool ranges;
    const char* expected;
};

class Ft2cDiagnostics : public Ft2c, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(Ft2cDiagnostics, FollowTheCompilerFormat) {
    const DiagnosticCase& c = GetParam();
    write_file("E.FT2", c.source);
    write_file("CODE.OBJ", "old");
    ProgramRun run = ft2c(std::string(c.ranges ? "--ranges " : "") + "E");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.expected);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file("CODE.OBJ"), "old");  // nothing written on an error
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ft2cDiagnostics,
    ::testing::Values(DiagnosticCase{"X CON 1\r\nY CON 65536\r\n", false,
                                     "E.FT2:2:7: error: Constant exceeds 16 bits\n"
                                     "Y CON 65536\n"
                                     "      ^~~~~\n"},
                      DiagnosticCase{"X CON 1\r\nY CON 65536\r\n", true,
                                     "E.FT2:2:7:{2:7-2:12}: error: Constant exceeds 16 bits\n"
                                     "Y CON 65536\n"
                                     "      ^~~~~\n"},
                      // Tabs of the source line are copied into the marker line.
                      DiagnosticCase{"\tX\tVAR BYTE (0)\r\n", false,
                                     "E.FT2:1:14: error: Array size cannot be 0\n"
                                     "\tX\tVAR BYTE (0)\n"
                                     "\t \t          ^\n"},
                      // A span on a line end: one past it is the start of the next line.
                      DiagnosticCase{"X CON\r\nY CON 1\r\n", true,
                                     "E.FT2:1:6:{1:6-2:1}: error: Expected a constant\n"
                                     "X CON\n"
                                     "     ^\n"},
                      // An empty span at the end of the text.
                      DiagnosticCase{"' no line end\r\nX CON", true,
                                     "E.FT2:2:6:{2:6-2:6}: error: Expected a constant\n"
                                     "X CON\n"
                                     "     ^\n"}));

TEST_F(Ft2c, TooManyElementsPointsAtTheTopOfTheText) {
    std::string source = "DATA 1";
    for (int i = 0; i < 5461; ++i)
        source += ",1";
    write_file("BIG.FT2", source);
    ProgramRun run = ft2c("--ranges BIG.FT2");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "BIG.FT2:1:1:{1:1-1:1}: error: Too many elements");
}

struct UsageCase {
    const char* arguments;
    const char* starts;  // the start of the one line on standard error
};

class Ft2cUsage : public Ft2c, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Ft2cUsage, ExitsWithCode2AndOneLine) {
    const UsageCase& c = GetParam();
    write_file("A.FT2", "");
    write_file("B.FT2", "");
    fs::create_directory(dir / "adir");
    ProgramRun run = ft2c(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.arguments;
    EXPECT_EQ(run.err.rfind(c.starts, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ft2cUsage,
    ::testing::Values(UsageCase{"", "ft2c: no source file"},
                      UsageCase{"A B", "ft2c: more than one source file"},
                      UsageCase{"--bogus A", "ft2c: unknown option --bogus"},
                      UsageCase{"A -o", "ft2c: option -o needs an argument"},
                      UsageCase{"MISSING", "ft2c: MISSING.FT2: File not found"},
                      UsageCase{"-o nodir/x.obj A", "ft2c: nodir/x.obj: "},
                      UsageCase{"-o adir A", "ft2c: adir: "},
                      UsageCase{"-o '' A", "ft2c: option -o needs a file name"},
                      UsageCase{"--color=maybe A", "ft2c: --color takes auto, always or never"},
                      UsageCase{"-- A B", "ft2c: more than one source file"},
                      UsageCase{"--explain PRINT",
                                "ft2c: --explain: no instruction or keyword PRINT"},
                      UsageCase{"--explain", "ft2c: option --explain needs an argument"},
                      UsageCase{"--", "ft2c: no source file"}));

TEST_F(Ft2c, RefusesASourceOfTheEditorsSizeLimit) {
    write_file("HUGE.FT2", std::string(65535, ' '));
    ProgramRun run = ft2c("HUGE");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "ft2c: HUGE.FT2: file too large (at most 65534 bytes)\n");
    write_file("FITS.FT2", std::string(65534, ' '));
    EXPECT_EQ(ft2c("FITS").exit_code, 0);
}

// Standard output that cannot take the results is a failure, told in one line.
TEST_F(Ft2c, AFullStandardOutputIsExitCode2) {
    write_file("P.FT2", "DATA 1, 2, 3\r\nEND\r\n");
    for (const char* arguments : {"--map P > /dev/full", "--list P > /dev/full",
                                  "--help > /dev/full", "--version > /dev/full"}) {
        ProgramRun run = ft2c_redirected(arguments);
        EXPECT_EQ(run.exit_code, 2) << arguments;
        EXPECT_EQ(run.err, "ft2c: cannot write standard output: No space left on device\n")
            << arguments;
    }
    EXPECT_EQ(ft2c("--map P").exit_code, 0);
}

TEST_F(Ft2c, NamesAnOutputThatTakesNoNewFileForWhatItIs) {
    write_file("P.FT2", "DATA 1, 2, 3\r\n");
    ProgramRun run = ft2c("-o /proc/version P");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "ft2c: /proc/version: Access denied\n");
}

// The file name of a diagnostic is the one on the disk, whatever case the command line used,
// so that an editor jumping to the error opens the file that was compiled.
TEST_F(Ft2c, DiagnosticsNameTheFileAsItStandsOnTheDisk) {
    fs::create_directory(dir / "src");
    write_file("src/BROKEN.FT2", "' a comment\r\nHIGH Led\r\n");
    write_file("-dash.ft2", "HIGH Led\r\n");
    const struct {
        const char* arguments;
        const char* first_line;
    } cases[] = {
        {"src/broken", "src/BROKEN.FT2:2:6: error: Undefined symbol"},
        {"src/Broken.Ft2", "src/BROKEN.FT2:2:6: error: Undefined symbol"},
        {"-- -DASH", "-dash.ft2:1:6: error: Undefined symbol"},
    };
    for (const auto& c : cases) {
        ProgramRun run = ft2c(c.arguments);
        EXPECT_EQ(run.exit_code, 1) << c.arguments;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line) << c.arguments;
    }
}

// A name that holds an escape sequence or a line end cannot retitle the terminal nor break the
// one-line FILE:LINE:COL form: its control characters are shown escaped.
TEST_F(Ft2c, ControlCharactersOfNamesAreEscapedInDiagnostics) {
    write_file("t\x1b]0;owned\a\nx.FT2", "HIGH Led\r\n");
    ProgramRun broken = ft2c("'t\x1b]0;owned\a\nx'");
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.err,
              "t\\033]0;owned\\a\\nx.FT2:1:6: error: Undefined symbol\n"
              "HIGH Led\n"
              "     ^~~\n");
    ProgramRun missing = ft2c("'\x1b[2Jgone'");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "ft2c: \\033[2Jgone.FT2: File not found\n");
    write_file("OK.FT2", "DATA 1\r\n");
    ProgramRun option = ft2c("'--\x1b[2J' OK");
    EXPECT_EQ(option.err.rfind("ft2c: unknown option --\\033[2J ", 0), 0u) << option.err;
}

// The editor shows code-page bytes as their glyphs; so does the diagnostic, in UTF-8.
TEST_F(Ft2c, DiagnosticsShowTheSourceLineInItsGlyphs) {
    write_file("G.FT2", "X CON \x82\xE9\x01\r\n");  // the control byte is dropped on loading
    ProgramRun run = ft2c("G");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              // é (82h) is a letter of the code page, Θ (E9h) is not.
              "G.FT2:1:8: error: Unrecognized character\n"
              "X CON \xC3\xA9\xCE\x98\n"
              "       ^\n");
}

// What a command writes to a pseudo-terminal, with its exit code.
ProgramRun run_on_terminal(const std::string& command) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ProgramRun run{-1, "", ""};
    if (child < 0) return run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) run.out.append(buffer, size_t(n));
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string PLAIN_DIAGNOSTIC =
    "BROKEN.FT2:1:6: error: Undefined symbol\n"
    "HIGH Led\n"
    "     ^~~\n";
const std::string COLOURED_DIAGNOSTIC =
    "\x1b[1mBROKEN.FT2:1:6:\x1b[0m \x1b[1;31merror:\x1b[0m \x1b[1mUndefined symbol\x1b[0m\n"
    "HIGH Led\n"
    "     \x1b[1;32m^~~\x1b[0m\n";

// A terminal turns each line end into CR LF.
std::string as_on_terminal(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(Ft2c, ColoursDiagnosticsAsTheCCompilersDo) {
    write_file("BROKEN.FT2", "HIGH Led\r\n");
    const struct {
        const char* arguments;
        const std::string& expected;
    } to_a_file[] = {
        {"BROKEN", PLAIN_DIAGNOSTIC},
        {"--color=auto BROKEN", PLAIN_DIAGNOSTIC},
        {"--color=never BROKEN", PLAIN_DIAGNOSTIC},
        {"--color=always BROKEN", COLOURED_DIAGNOSTIC},
        {"--color BROKEN", COLOURED_DIAGNOSTIC},
    };
    for (const auto& c : to_a_file)
        EXPECT_EQ(ft2c(c.arguments).err, c.expected) << c.arguments;

    const std::string ft2c_here = "cd '" + dir.string() + "' && TERM=xterm ";
    const std::string binary = "'" FT2_BINARY_DIR "/ft2c' ";
    const struct {
        const char* environment;
        const char* arguments;
        const std::string& expected;
    } on_a_terminal[] = {
        {"", "BROKEN", COLOURED_DIAGNOSTIC},
        {"NO_COLOR= ", "BROKEN", COLOURED_DIAGNOSTIC},  // set to nothing counts as unset
        {"NO_COLOR=1 ", "BROKEN", PLAIN_DIAGNOSTIC},
        {"NO_COLOR=1 ", "--color=always BROKEN", COLOURED_DIAGNOSTIC},
        {"TERM=dumb ", "BROKEN", PLAIN_DIAGNOSTIC},
        {"", "--color=never BROKEN", PLAIN_DIAGNOSTIC},
    };
    for (const auto& c : on_a_terminal) {
        ProgramRun run =
            run_on_terminal(ft2c_here + c.environment + binary + c.arguments + " >/dev/null");
        EXPECT_EQ(run.exit_code, 1) << c.environment << c.arguments;
        EXPECT_EQ(run.out, as_on_terminal(c.expected)) << c.environment << c.arguments;
    }
}

// OUT is saved as the editor saves: a read-only file is refused and kept, and a pipe without a
// reader, as output or as source, is refused at once instead of waited for.
TEST_F(Ft2c, OutputIsSavedSafelyAndNothingIsWaitedFor) {
    write_file("A.FT2", "DATA 1, 2, 3");
    write_file("RO.OBJ", "old");
    fs::permissions(dir / "RO.OBJ", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(::mkfifo((dir / "PIPE.OBJ").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "PIPE.FT2").c_str(), 0600), 0);
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"-o RO.OBJ A", "ft2c: RO.OBJ: Access denied\n"},
        {"-o PIPE.OBJ A", "ft2c: PIPE.OBJ: Access denied\n"},
        {"PIPE", "ft2c: PIPE.FT2: Access denied\n"},
    };
    for (const Case& c : cases) {
        // A program that waits is cut off, and fails the case, after 10 s.
        ProgramRun run = ft2c(c.arguments, "timeout 10 ");
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_EQ(run.err, c.error) << c.arguments;
    }
    EXPECT_EQ(read_file("RO.OBJ"), "old");
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
    EXPECT_TRUE(fs::is_fifo(dir / "PIPE.OBJ"));
    // A pipe with a reader is written to, also when it is reached through /dev/stdout.
    std::string piped = "cd '" + dir.string() +
                        "' && timeout 10 '" FT2_BINARY_DIR
                        "/ft2c' -o /dev/stdout A | cat > PIPED.OBJ";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(read_file("PIPED.OBJ"), DATA_OBJECT);
}

// The entry of one word of the language, found without regard to case: the form, what the
// arguments mean with their units, the time and the example.
TEST_F(Ft2c, ExplainPrintsTheFormAndTheUnitsOfAnInstruction) {
    ProgramRun run = ft2c("--explain PULSOUT");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("PULSOUT pin, duration\n", 0), 0u) << run.out;
    for (const char* part :
         {"  duration  the pulse length in units of 2 \xC2\xB5s",
          "Time: duration \xC3\x97 2 \xC2\xB5s + 250 \xC2\xB5s\n", "Example:\n    PULSOUT 3, 500\n",
          "Pin 3: high at 0 ms, low at 1 ms.\n"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in\n" << run.out;
    EXPECT_EQ(ft2c("--explain pulsout").out, run.out);
    // Signs and members of a family are found too; nothing is compiled, nothing written.
    EXPECT_EQ(ft2c("--explain '<='").out.rfind("x <= y\n", 0), 0u);
    EXPECT_EQ(ft2c("--explain hex2").out.rfind("HEX{n} value\n", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
}

TEST_F(Ft2c, HelpPrintsTheUsageOnStandardOutput) {
    ProgramRun run = ft2c("--help");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind("usage: ft2c [-o OUT] [--ranges]", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    run = ft2c("--version");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "ft2c " FT2_VERSION "\n");
}

}  // namespace
