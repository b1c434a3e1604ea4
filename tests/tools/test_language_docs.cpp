// The language reference as the user reads it: docs/LANGUAGE.md and man/ft2lang.7 are what the
// table gives, the manual page renders without warnings, and every example does on ft2run what
// the reference says: what it prints and what its pins do.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/language_reference.h"
#include "tests/compiler/front_fixture.h"
#include "tool_fixture.h"
#include "tools/reference_docs.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as they are in the tree, since the result is compared byte for
// byte. A file that cannot be opened gives an empty string.
std::string source_file(const std::string& path) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const REGENERATE =
    "\nThe reference differs from the table in compiler/language_reference.cpp: run "
    "build/gen_reference in the top of the tree and commit docs/LANGUAGE.md and man/ft2lang.7.";

// The committed text is both the input and the expected result: replacing its generated sections
// must change nothing. The manual page is derived from the same committed text, so a stale section
// in the markdown carries over into the page made from it.
TEST(LanguageDocs, TheCommittedReferenceIsWhatTheTableGives) {
    const std::string markdown = source_file("docs/LANGUAGE.md");
    // An unreadable file reads as empty, and this stops the test there rather than comparing
    // nothing with nothing.
    ASSERT_FALSE(markdown.empty());
    std::string problem;
    const std::string generated = with_generated_sections(markdown, problem);
    EXPECT_EQ(problem, "");
    // Comparing inside EXPECT_TRUE keeps two whole documents out of the failure message, which
    // shows the file name and the command to run instead.
    EXPECT_TRUE(generated == markdown) << "docs/LANGUAGE.md" << REGENERATE;
    EXPECT_TRUE(manual_page(markdown) == source_file("man/ft2lang.7"))
        << "man/ft2lang.7" << REGENERATE;
}

TEST(LanguageDocs, EveryInstructionHasItsSectionInTheReference) {
    const std::string markdown = source_file("docs/LANGUAGE.md");
    for (const ReferenceEntry& e : reference_entries()) {
        if (e.kind != ReferenceKind::INSTRUCTION) continue;
        // The line ends on both sides make this match a whole line, so neither a longer title with
        // the same beginning nor a heading of another level counts.
        const std::string heading = "\n### " + std::string(reference_title(e)) + "\n";
        EXPECT_NE(markdown.find(heading), std::string::npos) << e.names;
    }
}

TEST(LanguageDocs, GeneratedSectionsNeedTheirNameAndEnd) {
    // Both calls share this string, so the second must replace the message of the first. With
    // either fault the returned text is empty.
    std::string problem;
    EXPECT_EQ(with_generated_sections("<!-- generated: nothing -->\n<!-- end of generated -->\n",
                                      problem),
              "");
    EXPECT_EQ(problem, "no generated section named nothing");
    EXPECT_EQ(with_generated_sections("<!-- generated: sizes -->\ntext\n", problem), "");
    EXPECT_EQ(problem, "the generated section sizes has no end marker");
}

TEST(LanguageDocs, TheManualPageConvertsMarkdown) {
    const std::string page = manual_page(
        "# Title\n\nIntro `code-1` and **bold**.\n\n## Two words\n\n- item \\* one\n  more\n\n"
        "```ft2\n.dot \\ back\n```\n\n| a | b |\n|---|---|\n| `x` | 2 µs |\n");
    // 16 is the length of ".SH DESCRIPTION\n", so body starts right after that line and the head
    // of the page is left out of the comparison.
    const std::string body = page.substr(page.find(".SH DESCRIPTION\n") + 16);
    // A line starting with a dot would be a request to roff, hence the "\&" before ".dot"; a
    // backslash becomes "\e" and the hyphen in code "\-". The table loses its header and rule, and
    // its row becomes a tagged paragraph.
    EXPECT_EQ(body,
              "Intro \\fBcode\\-1\\fR and \\fBbold\\fR.\n"
              ".SH \"TWO WORDS\"\n"
              ".IP \\(bu 2\nitem * one\nmore\n"
              ".PP\n.RS 4\n.nf\n\\&.dot \\e back\n.fi\n.RE\n"
              ".TP\n\\fBx\\fR\n2 \\(mcs\n");
}

// Runs a command in the shell, standard error in err.
ProgramRun run_command(const std::string& command) {
    std::string err_file = fs::temp_directory_path() / "ft2-lang-docs-err.txt";
    // The redirections are appended to the end of the text, so they apply to the last command in
    // it; callers pass a single command. Standard output is thrown away, which is why the result's
    // output is empty.
    int status = std::system((command + " >/dev/null 2>'" + err_file + "'").c_str());
    std::ifstream in(err_file);
    std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(err_file);
    // A command ended by a signal has no exit code and counts as -1, so it cannot pass for
    // success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
}

TEST(LanguageDocs, TheManualPageRendersWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed (scripts/setup.sh test installs it)";
    const std::string page = std::string(FT2_SOURCE_DIR) + "/man/ft2lang.7";
    for (const char* device : {"ps", "utf8", "ascii"}) {
        // The -ww option turns on all of groff's warnings and -z suppresses the formatted output.
        // Warnings need not change the exit code, so the error text is checked as well.
        ProgramRun run =
            run_command(std::string("groff -man -ww -z -T") + device + " '" + page + "'");
        EXPECT_EQ(run.exit_code, 0) << device;
        EXPECT_EQ(run.err, "") << device;
    }
    // Where man is not installed this second check is left out, and the groff results stand alone.
    if (std::system("command -v man >/dev/null 2>&1") == 0) {
        ProgramRun run = run_command("man --warnings -l '" + page + "'");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
    }
}

// ---------------------------------------------------------------- the examples on ft2run

struct Change {
    uint32_t at_us;
    int pin;
    int level;
    bool operator==(const Change&) const = default;
    // The level takes no part in the order, so two changes of one pin at the same time count as
    // equivalent when sorting, while == still tells them apart.
    bool operator<(const Change& o) const {
        return std::tie(at_us, pin) < std::tie(o.at_us, o.pin);
    }
};

// The changes after the initial values of a value change dump written by ft2run (wires A to P
// for pins 0 to 15), without the pins in skipped.
std::vector<Change> dump_changes(const std::string& dump, const std::vector<int>& skipped) {
    std::vector<Change> changes;
    std::istringstream lines(dump);
    std::string line;
    uint32_t now = 0;
    // The values between "$dumpvars" and "$end" are the state at the start, not changes, and are
    // skipped.
    bool initial = false;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line == "$dumpvars") initial = true;
        if (line == "$end") initial = false;
        // A line such as "#1500" sets the time for the value lines after it until the next such
        // line. The number is taken as microseconds without scaling.
        if (line[0] == '#') now = uint32_t(std::stoul(line.substr(1)));
        // A change is exactly two characters, a value and a wire: "1C" gives pin 2 at level 1, and
        // "zA" gives pin 0 as PIN_INPUT. A time line like "#5" also has two characters but fails
        // the test of the first.
        if (initial || line.size() != 2 || std::string("01z").find(line[0]) == std::string::npos)
            continue;
        int pin = line[1] - 'A';
        if (std::find(skipped.begin(), skipped.end(), pin) != skipped.end()) continue;
        changes.push_back({now, pin, line[0] == 'z' ? PIN_INPUT : line[0] - '0'});
    }
    return changes;
}

// The pins that the --pin options of the example drive from outside: their dump shows those
// levels, not the module's.
std::vector<int> outside_pins(const std::string& options) {
    std::vector<int> pins;
    // 6 is the length of "--pin ", so stoi starts at the number and stops at the first character
    // that is not a digit. The search resumes one past the last match, which finds repeated
    // options.
    for (std::size_t at = options.find("--pin "); at != std::string::npos;
         at = options.find("--pin ", at + 1))
        pins.push_back(std::stoi(options.substr(at + 6)));
    return pins;
}

class ReferenceExamples : public ToolDirectoryTest {
  protected:
    // Runs in the test's directory, so the relative file names land there. The program, its input,
    // both outputs and pins.vcd have fixed names and are overwritten by the next run: a caller
    // reads the dump before it calls again.
    ProgramRun ft2run(const std::string& source, const std::string& options,
                      const std::string& input) {
        write_file("TRY.FT2", source);
        write_file("stdin.txt", input);
        std::string command = "cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2run' " +
                              options +
                              " --vcd pins.vcd TRY.FT2 <stdin.txt >stdout.txt 2>stderr.txt";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("stdout.txt"),
                read_file("stderr.txt")};
    }
};

TEST_F(ReferenceExamples, PrintAndDriveWhatTheReferenceSays) {
    for (const ReferenceEntry& e : reference_entries()) {
        // Entries without an example are skipped, and so are those that state neither an output
        // nor a pin change. The pins are a list whose unused places hold NO_PIN, so the first
        // place tells whether there are any.
        if (!*e.example || (!*e.output && e.pins[0].pin == NO_PIN)) continue;
        ProgramRun run = ft2run(e.example, e.run_options, e.input);
        EXPECT_EQ(run.exit_code, 0) << e.names << ": " << run.err;
        EXPECT_EQ(run.out, e.output) << e.names;
        std::vector<Change> expected;
        for (const PinChangeNote& p : e.pins)
            if (p.pin != NO_PIN) expected.push_back({p.at_us, p.pin, p.level});
        std::sort(expected.begin(), expected.end());
        // Pins driven by the run options are removed before comparing, since their levels come
        // from outside and the reference does not list them as changes of the example.
        std::vector<Change> seen = dump_changes(read_file("pins.vcd"), outside_pins(e.run_options));
        // The stable sort leaves changes of one pin at the same time in the order of the dump,
        // which the comparison of levels depends on.
        std::stable_sort(seen.begin(), seen.end());
        EXPECT_TRUE(seen == expected)
            << e.names << ": the pins differ from what the reference says\n"
            << read_file("pins.vcd");
    }
}

// A fenced block of docs/LANGUAGE.md: its language, its text, the last line of text before it,
// and whether it lies in a section made from the table.
struct Block {
    std::string language;
    std::string text;
    std::string lead;
    bool generated;
};

// Goes through the text once. Blank lines leave the lead alone, so "It prints:" still counts with
// an empty line before the fence.
std::vector<Block> blocks_of(const std::string& markdown) {
    std::vector<Block> blocks;
    std::istringstream lines(markdown);
    std::string line;
    std::string lead;
    bool generated = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("<!-- generated: ")) generated = true;
        if (line == "<!-- end of generated -->") generated = false;
        if (!line.starts_with("```")) {
            if (!line.empty()) lead = line;
            continue;
        }
        // The language is whatever follows the three backquotes: "```ft2" gives "ft2", and a bare
        // fence gives an empty string.
        Block block{line.substr(3), "", lead, generated};
        // Each line gets its line end back, so a block that is not empty ends in one. A fence that
        // is not closed takes the rest of the document.
        while (std::getline(lines, line) && !line.starts_with("```"))
            block.text += line + "\n";
        blocks.push_back(block);
        // Without this, a block directly after another would inherit the lead of the first and
        // could be taken for its output.
        lead.clear();
    }
    return blocks;
}

// The programs written into the reference by hand compile, and print what the text after them
// says: a "text" block after "The PC sends:" is their input, one after "It prints:" their output.
TEST_F(ReferenceExamples, TheProgramsOfTheTextCompileAndPrintWhatItSays) {
    std::vector<Block> blocks = blocks_of(source_file("docs/LANGUAGE.md"));
    front::use_code_page(437);
    int programs = 0, runs = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].language != "ft2") continue;
        ++programs;
        front::Outcome outcome = front::compile_text(blocks[i].text);
        EXPECT_TRUE(outcome.ok) << outcome.message << "\n" << blocks[i].text;
        if (blocks[i].generated) continue;  // run from the table above
        std::size_t next = i + 1;
        // The lambda captures next by reference, so it looks at the current position even after
        // next has moved.
        auto text_after = [&](const char* lead) {
            return next < blocks.size() && blocks[next].language == "text" &&
                   blocks[next].lead == lead;
        };
        std::string input;
        // Taking the input moves next on to the block where the output is expected. With a program
        // at 4 and its input at 5, the output is looked for at 6; without an input it is looked
        // for at 5.
        if (text_after("The PC sends:")) input = blocks[next++].text;
        // A program with no stated output has been compiled above and is not run.
        if (!text_after("It prints:")) continue;
        ++runs;
        ProgramRun run = ft2run(blocks[i].text, "", input);
        EXPECT_EQ(run.exit_code, 0) << run.err << blocks[i].text;
        const std::string& expected = blocks[next].text;
        // The block's text ends in a line end that the program may not have printed, so "HI"
        // matches a block holding "HI\n". Other differences still fail.
        EXPECT_TRUE(run.out == expected || run.out + "\n" == expected)
            << blocks[i].text << "printed:\n"
            << run.out;
    }
    // Each instruction's section shows its example as a block.
    std::size_t instructions =
        std::count_if(reference_entries().begin(), reference_entries().end(),
                      [](const ReferenceEntry& e) { return e.kind == ReferenceKind::INSTRUCTION; });
    // These lower bounds keep the test from passing on nothing: if blocks_of found no programs, or
    // the leads were reworded, the loop would make few or no checks.
    EXPECT_GE(std::size_t(programs), instructions);
    EXPECT_GE(runs, 5);
}

}  // namespace
