// Formatting: the house style on small programs, and over every example and test program (and
// a version of each with its blanks and letter case scrambled) the compiled image and download
// list stay byte-identical, a second formatting changes nothing, and the examples, written in
// the house style, get no edit at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compiler/language_reference.h"
#include "screen/case_tables.h"
#include "tools/lsp_format.h"

namespace {

namespace fs = std::filesystem;

// Both helpers refill the one Analysis held here, so its contents describe the text analysed last.
// A test that needs an earlier image has to copy it before it calls a helper again.
class Formatting : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test, so the case tables are built before a program is
    // analysed.
    void SetUp() override { build_case_tables_for(case_pairs_for_code_page(437)); }

    Analysis analysis;

    // The text after formatting; `result` says how it went.
    std::string formatted(const std::string& text, FormatResult& result) {
        // format_program works from the analysis, so the same text has to be analysed first.
        analyse(text, analysis);
        std::vector<LineEdit> edits;
        result = format_program(analysis, edits);
        std::string out = text;
        // The offsets count in the original text, so the edits are applied from the last to the
        // first: with edits at 2 and at 10, replacing at 2 first would shift what stands at 10.
        // This relies on ascending edits that do not overlap.
        for (auto e = edits.rbegin(); e != edits.rend(); ++e)
            out.replace(e->start, e->end - e->start, e->text);
        return out;
    }

    std::string formatted(const std::string& text) {
        FormatResult result;
        std::string out = formatted(text, result);
        EXPECT_EQ(result, FormatResult::FORMATTED) << text;
        return out;
    }

    std::vector<uint8_t> image_of(const std::string& text) {
        analyse(text, analysis);
        // EXPECT and not ASSERT, which GoogleTest allows only in functions that return void. After
        // a failure the test goes on with whatever image the analysis holds.
        EXPECT_TRUE(analysis.compiled) << text;
        return analysis.image;
    }
};

struct StyleCase {
    const char* text;
    const char* formatted;
};

class Style : public Formatting, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(Style, IsTheHouseStyle) {
    EXPECT_EQ(formatted(GetParam().text), GetParam().formatted);
}

// Definitions line up at column 8: x gets seven blanks, Counter one. LongerName is too long for
// that and takes a single blank, without moving the line below it. Statements are indented by two
// blanks and the body of a FOR by two more, while labels and a DATA without a name start at column
// 0. Uses of a name take the letter case of its definition.
INSTANTIATE_TEST_SUITE_P(
    Table, Style,
    ::testing::Values(
        StyleCase{
            "x var byte\r\nfor x=1 to 3 step 1\r\ndebug dec x,cr\r\nnext\r\nLoop:\r\n goto LOOP",
            "x       VAR BYTE\r\n  FOR x = 1 TO 3 STEP 1\r\n    DEBUG DEC x, CR\r\n  NEXT\r\n"
            "Loop:\r\n  GOTO Loop"},
        StyleCase{"Counter  var   WORD\t' the count  \ncounter=counter+1",
                  "Counter VAR WORD\t' the count\n  Counter = Counter + 1"},
        StyleCase{"LongerName con 1\nFlags Var Byte\nflags.BIT3=1\nflags=-flags\nflags=~flags",
                  "LongerName CON 1\nFlags   VAR BYTE\n  Flags.BIT3 = 1\n  Flags = -Flags\n"
                  "  Flags = ~Flags"},
        StyleCase{"a:HIGH 1:LOW 1 ' note\n\n   \nif in3 < > 1 then a",
                  "a: HIGH 1 : LOW 1 ' note\n\n\n  IF IN3 <> 1 THEN a"},
        StyleCase{
            "buf VAR BYTE(4)\nbuf ( 1 ) = buf(0) */ 3\nSEROUT 1 \\ 2 , 84 , [ \"x\" , DEC buf ]",
            "buf     VAR BYTE (4)\n  buf(1) = buf(0) */ 3\n  SEROUT 1\\2, 84, [\"x\", DEC buf]"},
        // The module prints what follows a "?" as it is written: it stays.
        StyleCase{"b VAR byte\ndebug ?  b+1 , dec ? b*2,\"  \" ",
                  "b       VAR BYTE\n  DEBUG ? b+1, DEC ? b*2, \"  \""},
        StyleCase{"tune data @10, word 1000, 3 (2)\ndata \"Hi\", 0\nread tune+1,b2",
                  "tune    DATA @10, WORD 1000, 3 (2)\nDATA \"Hi\", 0\n  READ tune + 1, B2"},
        StyleCase{"x var byte\n:x=1::\n:", "x       VAR BYTE\n  : x = 1 : :\n:"},
        StyleCase{"serin 16,84,[wait(\"go\"),num w1]\n' done",
                  "  SERIN 16, 84, [WAIT(\"go\"), NUM W1]\n' done"}));

TEST_F(Formatting, IsRefusedWhereItCannotBeChecked) {
    FormatResult result;
    // HIGH lacks its operand, so the program does not compile and the text comes back without an
    // edit.
    EXPECT_EQ(formatted("high\n", result), "high\n");
    EXPECT_EQ(result, FormatResult::NOT_COMPILED);
    // The emoji is not a character of code page 437; that it stands in a comment does not help.
    formatted("' \xF0\x9F\x98\x80\nhigh 1\n", result);
    EXPECT_EQ(result, FormatResult::NOT_EXACT);
    // 65530 bytes, which two blanks of indentation before each statement take past the limit.
    const std::string nearly_full =
        "'" + std::string(65499, 'x') + "\nhigh 1\nlow 1\nhigh 2\nlow 2\nend";
    // The comment line takes 1 + 65499 bytes and the five statements with their line breaks 30,
    // together 65530. Indenting five statements by two blanks adds 10, which makes 65540 and
    // passes the limit of 65534.
    formatted(nearly_full, result);
    EXPECT_EQ(result, FormatResult::TOO_LARGE);
}

// ---------------------------------------------------------------- every program

std::string read_file(const fs::path& path) {
    // Binary mode keeps CR LF pairs as they are on every platform. A file that cannot be opened
    // gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file as an editor shows it: the upper half of the code page as its glyphs.
std::string as_document(const std::string& file) {
    return code_page_to_utf8(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

// directory_iterator throws if a folder is missing and gives the files in no fixed order, so the
// order of this list can differ between machines.
std::vector<std::pair<std::string, std::string>> all_programs() {
    std::vector<std::pair<std::string, std::string>> programs;
    for (const char* folder : {"examples", "tests/compiler/programs"})
        for (const auto& entry : fs::directory_iterator(fs::path(FT2_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".FT2" || ext == ".ft2")
                programs.emplace_back(entry.path().filename().string(),
                                      as_document(read_file(entry.path())));
        }
    // The test looks at the first character, so an entry without an example has to hold an empty
    // string and not a null pointer.
    for (const ReferenceEntry& e : reference_entries())
        if (*e.example) programs.emplace_back(reference_title(e), e.example);
    return programs;
}

// Blanks between elements become 1 to 3 blanks or tabs, lines get a random indentation and
// trailing blanks, letters outside strings and comments a random case.
std::string scrambled(const std::string& text, std::mt19937& random) {
    std::string out;
    bool in_string = false, in_comment = false, line_start = true;
    auto blanks = [&] {
        std::string b;
        for (int n = 1 + int(random() % 3); n > 0; --n)
            b += random() % 4 ? ' ' : '\t';
        return b;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            if (c == '\n' || i + 1 >= text.size() || text[i + 1] != '\n')
                if (random() % 3 == 0) out += blanks();
            // A string or comment ends with its line, so an unclosed quote cannot protect the
            // lines after it from scrambling.
            in_string = in_comment = false;
            line_start = true;
            out += c;
            continue;
        }
        // The line's own indentation is skipped, and half of the lines get a random one in its
        // place.
        if (line_start && !in_string) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            if (i >= text.size()) break;
            if (random() % 2) out += blanks();
            line_start = false;
            c = text[i];
            if (c == '\n' || c == '\r') {
                // The line held nothing but blanks. Stepping back lets the loop meet the line
                // break again and treat it as one above. At least one blank was skipped to get
                // here, so i cannot be 0.
                --i;
                continue;
            }
        }
        if (!in_string && !in_comment && (c == ' ' || c == '\t')) {
            // A run of blanks shrinks or grows but never vanishes, and none is added where there
            // was none, so words neither join nor split.
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
                ++i;
            out += blanks();
            continue;
        }
        // A quote inside a comment opens no string, and an apostrophe inside a string starts no
        // comment.
        if (c == '"' && !in_comment) in_string = !in_string;
        if (c == '\'' && !in_string) in_comment = true;
        if (!in_string && !in_comment && std::isalpha(static_cast<unsigned char>(c)) &&
            random() % 2)
            c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                 : std::toupper(c));
        out += c;
    }
    return out;
}

TEST_F(Formatting, KeepsEveryProgramsImageByteForByte) {
    // The seed is fixed, so a failure can be repeated as long as the programs come in the same
    // order.
    std::mt19937 random(22);
    const auto programs = all_programs();
    // Without this the test would pass with nothing checked if the folders held no programs.
    ASSERT_GT(programs.size(), 40u);
    for (const auto& [name, text] : programs) {
        analyse(text, analysis);
        if (!analysis.compiled) {
            EXPECT_EQ(name, "TYPO.FT2");  // the one example made with an error
            continue;
        }
        // A copy, because the calls below analyse other texts into the same Analysis.
        const std::vector<uint8_t> image = analysis.image;
        const std::string once = formatted(text);
        EXPECT_EQ(image_of(once), image) << name;
        EXPECT_EQ(formatted(once), once) << name;  // formatted already: nothing changes
        if (name.size() > 4 && name.substr(name.size() - 4) == ".FT2") {
            EXPECT_EQ(once, text) << name;  // the examples are in the house style
        }
        for (int k = 0; k < 5; ++k) {
            const std::string messy = scrambled(text, random);
            // The tidy text is held against the messy one's image, not the original's: what
            // follows a "?" is printed as written, so scrambling it can change the image.
            const std::vector<uint8_t> messy_image = image_of(messy);
            const std::string tidy = formatted(messy);
            EXPECT_EQ(image_of(tidy), messy_image) << name << ":\n" << messy;
            EXPECT_EQ(formatted(tidy), tidy) << name;
        }
    }
}

}  // namespace
