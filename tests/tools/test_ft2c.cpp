// ft2c as a user runs it: exit codes, the output file, and the diagnostics on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ProgramRun {
    int exit_code;
    std::string out;
    std::string err;
};

class Ft2c : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/ft2c-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    std::string read_file(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ProgramRun ft2c(const std::string& arguments, const std::string& runner = "") {
        std::string command = "cd '" + dir.string() + "' && " + runner +
                              "'" FT2_BINARY_DIR "/ft2c' " + arguments +
                              " >stdout.txt 2>stderr.txt";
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

INSTANTIATE_TEST_SUITE_P(Table, Ft2cUsage,
                         ::testing::Values(UsageCase{"", "ft2c: no source file"},
                                           UsageCase{"A B", "ft2c: more than one source file"},
                                           UsageCase{"--bogus A", "ft2c: unknown option --bogus"},
                                           UsageCase{"A -o", "ft2c: option -o needs an argument"},
                                           UsageCase{"MISSING",
                                                     "ft2c: MISSING.FT2: File not found"},
                                           UsageCase{"-o nodir/x.obj A", "ft2c: nodir/x.obj: "},
                                           UsageCase{"-o adir A", "ft2c: adir: "}));

TEST_F(Ft2c, RefusesASourceOfTheEditorsSizeLimit) {
    write_file("HUGE.FT2", std::string(65535, ' '));
    ProgramRun run = ft2c("HUGE");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "ft2c: HUGE.FT2: Internal buffer overflow\n");
    write_file("FITS.FT2", std::string(65534, ' '));
    EXPECT_EQ(ft2c("FITS").exit_code, 0);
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

TEST_F(Ft2c, HelpPrintsTheUsageOnStandardOutput) {
    ProgramRun run = ft2c("--help");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind("usage: ft2c [-o OUT] [--ranges]", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
