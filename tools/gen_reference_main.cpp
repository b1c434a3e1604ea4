// gen_reference: brings the language reference up to date with the table in the compiler. It
// rewrites the generated sections of docs/LANGUAGE.md and makes man/ft2lang.7 from the result.
//   gen_reference [TOP]    TOP is the top of the source tree (default: the current directory)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/reference_docs.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

int fail(const std::string& line) {
    std::fprintf(stderr, "gen_reference: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) return fail("usage: gen_reference [TOP]");
    const std::string top = argc == 2 ? argv[1] : ".";
    const std::string markdown_path = top + "/docs/LANGUAGE.md";
    const std::string page_path = top + "/man/ft2lang.7";
    std::string markdown;
    if (!read_file(markdown_path, markdown))
        return fail(markdown_path + ": cannot be read; give the top of the source tree");
    std::string problem;
    std::string updated = with_generated_sections(markdown, problem);
    if (!problem.empty()) return fail(markdown_path + ": " + problem);
    if (!write_file(markdown_path, updated)) return fail(markdown_path + ": cannot be written");
    if (!write_file(page_path, manual_page(updated)))
        return fail(page_path + ": cannot be written");
    return 0;
}
