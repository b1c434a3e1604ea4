// Every compile-error program of the compiler's tests and of the language reference, through
// the real ft2c (--ranges) and the real ft2lsp: the same message over the same span, with
// CR LF and with LF line ends, and a span that ends past a line end ending on the next line.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "compiler/language_reference.h"
#include "lsp_fixture.h"
#include "tests/compiler/error_programs.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using lsp_test::json;

struct ErrorProgram {
    std::string name;
    std::string source;  // "\n" ends a line
};

template <typename Case, std::size_t N>
void add_table(std::vector<ErrorProgram>& out, const char* name, const Case (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        out.push_back({std::string(name) + "_" + std::to_string(i), table[i].source});
}

std::vector<ErrorProgram> error_programs_of_the_tests() {
    std::vector<ErrorProgram> programs;
    add_table(programs, "front", error_programs::FRONT_ERRORS);
    add_table(programs, "lexer", error_programs::LEXER_ERRORS);
    add_table(programs, "statement", error_programs::STATEMENT_ERRORS);
    add_table(programs, "instruction", error_programs::INSTRUCTION_ERRORS);
    add_table(programs, "expression", error_programs::EXPRESSION_ERRORS);
    add_table(programs, "item", error_programs::ITEM_ERRORS);
    int k = 0;
    for (const CompileErrorEntry& e : compile_error_entries())
        if (*e.example) programs.push_back({"reference_" + std::to_string(k++), e.example});
    // The whole programs that the compiler's and ft2c's tests build in code.
    std::string many = "DATA 1";  // "Too many elements": an empty span at the top
    for (int i = 0; i < 5461; ++i)
        many += ",1";
    programs.push_back({"too_many_elements", many});
    std::string names;  // "Symbol table full" at the name that no longer fits
    for (int i = 0; i < 106; ++i)
        names += "N" + std::to_string(1000 + i) + std::string(27, 'X') + " CON 0\n";
    programs.push_back(
        {"symbol_table_full", names + "LAST_OF_SIXTEEN_ CON 0\nSTILL CON 1\nNO CON 2"});
    std::string words;  // "Out of variable space" at the size
    for (int i = 0; i < 13; ++i)
        words += "V" + std::to_string(i) + " VAR WORD\n";
    programs.push_back({"variable_space", words + "One VAR BIT"});
    std::string pauses;  // "EEPROM full"
    for (int i = 0; i < 800; ++i)
        pauses += "PAUSE 1000\n";
    programs.push_back({"eeprom_full", pauses});
    programs.push_back({"data_under_program", "DATA @$7FD, 1\nHIGH 1"});
    programs.push_back({"tabs", "\tX\tVAR BYTE (0)\n"});
    programs.push_back({"no_line_end", "' no line end\nX CON"});
    return programs;
}

std::string with_line_ends(const std::string& source, const char* end) {
    std::string text;
    for (char c : source)
        text += c == '\n' ? std::string(end) : std::string(1, c);
    return text;
}

struct Span {
    std::string message;
    int l1, c1, l2, c2;  // 0-based, as the protocol counts
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << s.l1 << ":" << s.c1 << "-" << s.l2 << ":" << s.c2 << " " << s.message;
}

class SameSpans : public ToolDirectoryTest {
  protected:
    // FILE:L:C:{L1:C1-L2:C2}: error: MESSAGE, the first line of ft2c --ranges.
    Span ft2c_span(const std::string& file) {
        const std::string command = "cd '" + dir.string() +
                                    "' && '" FT2_BINARY_DIR "/ft2c' --ranges -o /dev/null " + file +
                                    " 2>err.txt >/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1) << file;
        const std::string err = read_file("err.txt");
        static const std::regex FIRST(R"(^[^:]+:\d+:\d+:\{(\d+):(\d+)-(\d+):(\d+)\}: error: (.*))");
        std::smatch m;
        const std::string first = err.substr(0, err.find('\n'));
        if (!std::regex_match(first, m, FIRST)) {
            ADD_FAILURE() << file << ": " << err;
            return {};
        }
        return {m[5], std::stoi(m[1]) - 1, std::stoi(m[2]) - 1, std::stoi(m[3]) - 1,
                std::stoi(m[4]) - 1};
    }
};

Span lsp_span(const json& diagnostic) {
    const json& r = diagnostic["range"];
    return {diagnostic["message"], r["start"]["line"], r["start"]["character"], r["end"]["line"],
            r["end"]["character"]};
}

TEST_F(SameSpans, Ft2lspReportsEachCompileErrorAsFt2cDoes) {
    const std::vector<ErrorProgram> programs = error_programs_of_the_tests();
    ASSERT_GT(programs.size(), 150u);
    lsp_test::LspProcess server(FT2_BINARY_DIR "/ft2lsp");
    ASSERT_TRUE(server.send({{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"method", "initialize"},
                             {"params", {{"capabilities", json::object()}}}}));
    ASSERT_FALSE(server.receive().is_null());
    // One program at a time: the server's answers are read before the next is sent, so that
    // neither side waits on a full pipe.
    int checked = 0;
    for (const ErrorProgram& p : programs) {
        for (const char* end : {"\r\n", "\n"}) {
            const std::string file = p.name + (end[1] ? "_crlf" : "_lf") + ".FT2";
            const std::string text = with_line_ends(p.source, end);
            write_file(file, text);
            const Span expected = ft2c_span(file);
            const std::string uri = "file:///" + file;
            server.send(
                {{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", "ft2"}, {"version", 1}, {"text", text}}}}}});
            json m = server.receive_until([&](const json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics" &&
                       m["params"]["uri"] == uri;
            });
            ASSERT_FALSE(m.is_null()) << "no diagnostics for " << file;
            std::vector<Span> errors;
            for (const json& one : m["params"]["diagnostics"])
                if (one["source"] == "ft2c") errors.push_back(lsp_span(one));
            ASSERT_EQ(errors.size(), 1u) << file;
            EXPECT_EQ(errors[0], expected) << file;
            ++checked;
        }
    }
    EXPECT_EQ(checked, int(2 * programs.size()));
}

}  // namespace
