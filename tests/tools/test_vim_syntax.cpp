// The shipped vim files, loaded by vim in batch mode (skipped where vim is missing): every
// example and test program gets the ft2 filetype and syntax without an error, read in code
// page 437, and every name of the language reference that is a word is highlighted by its
// kind, in the examples and in a file of all of them.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "compiler/language_reference.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* group_of(ReferenceKind kind) {
    switch (kind) {
        case ReferenceKind::INSTRUCTION:
            return "ft2Statement";
        case ReferenceKind::DECLARATION:
            return "ft2Declaration";
        case ReferenceKind::SIZE:
            return "ft2Type";
        case ReferenceKind::MODIFIER:
            return "ft2Modifier";
        case ReferenceKind::VARIABLE:
            return "ft2Variable";
        case ReferenceKind::CONSTANT:
            return "ft2Constant";
        case ReferenceKind::KEYWORD:
            return "ft2Keyword";
        case ReferenceKind::OPERATOR:
            return "ft2Operator";
        case ReferenceKind::ITEM_WORD:
            return "ft2Item";
        case ReferenceKind::FORMATTER:
            return "ft2Formatter";
        case ReferenceKind::PUNCTUATION:
            break;
    }
    return nullptr;
}

bool is_word(std::string_view name) {
    return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
}

class VimSyntax : public ToolDirectoryTest {
  protected:
    void SetUp() override {
        if (std::system("command -v vim >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "vim is not installed: the syntax file is not checked";
        ToolDirectoryTest::SetUp();
        // Each word of the reference with its group; the file of all of them, a modifier
        // after a variable.
        std::string groups, names;
        for (const ReferenceEntry& e : reference_entries()) {
            const char* group = group_of(e.kind);
            if (!group) continue;
            for_each_reference_name(e, [&](std::string_view name) {
                if (!is_word(name)) return;
                const bool modifier = e.kind == ReferenceKind::MODIFIER;
                groups += (modifier ? "." : "") + std::string(name) + " " + group + "\n";
                names += (modifier ? "W0." : "") + std::string(name) + " 1\r\n";
            });
        }
        write_file("groups.txt", groups);
        write_file("ALLNAMES.FT2", names);
    }

    // "ok N" or the faults vim found in the file.
    std::string check(const fs::path& file, const std::string& first_line = "") {
        fs::remove(dir / "result.txt");
        std::string command =
            "cd '" + dir.string() +
            "' && vim -N -u NONE -i NONE -n -es --cmd 'set encoding=utf-8 rtp^=" FT2_SOURCE_DIR
            "/share/vim/vimfiles' --cmd 'filetype plugin on' --cmd 'syntax on' --cmd "
            "\"let g:ft2_groups = 'groups.txt' | let g:ft2_result = 'result.txt'\" ";
        if (!first_line.empty()) {
            std::string quoted;  // a string of vim: an apostrophe written twice
            for (char c : first_line)
                quoted += c == '\'' ? std::string("''") : std::string(1, c);
            command += "--cmd \"let g:ft2_first_line = '" + quoted + "'\" ";
        }
        command += "'" + file.string() +
                   "' -S '" FT2_SOURCE_DIR
                   "/tests/tools/vim/check_syntax.vim' </dev/null >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << file;
        return read_file("result.txt");
    }
};

TEST_F(VimSyntax, EveryProgramLoadsWithItsNamesHighlighted) {
    int files = 0;
    for (const char* folder : {"examples", "tests/compiler/programs"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(FT2_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".FT2" && ext != ".ft2") continue;
            const std::string result = check(entry.path());
            EXPECT_EQ(result.rfind("ok ", 0), 0u) << entry.path() << ":\n" << result;
            EXPECT_NE(result, "ok 0\n") << entry.path();  // some names were looked at
            ++files;
        }
    }
    EXPECT_GE(files, 10);
}

TEST_F(VimSyntax, EveryWordOfTheReferenceHasTheGroupOfItsKind) {
    const std::string result = check(dir / "ALLNAMES.FT2");
    EXPECT_EQ(result.rfind("ok ", 0), 0u) << result;
    EXPECT_GT(std::stoi(result.substr(3)), 300);
}

TEST_F(VimSyntax, ReadsTheFileInCodePage437) {
    write_file("CAFE.FT2", "' caf\x82 \xDB\r\nHIGH 1\r\n");
    const std::string result = check(dir / "CAFE.FT2", "' caf\xC3\xA9 \xE2\x96\x88");
    EXPECT_EQ(result.rfind("ok ", 0), 0u) << result;
}

}  // namespace
