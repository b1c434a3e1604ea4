// ft2c: the compiler from the command line. The source is loaded as ft2edit loads it and
// compiled by the same compile_source; the download list goes to a file, a compile error to
// standard error as FILE:LINE:COL: error: MESSAGE with the source line and a marker under it.
#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "compiler/listing.h"
#include "compiler/map_summary.h"
#include "editor/command_error.h"
#include "editor/files.h"
#include "editor/text_buffer.h"
#include "platform/machine.h"
#include "platform/vpc.h"
#include "startup/case_tables.h"

namespace {

constexpr uint16_t STDOUT_HANDLE = 1;
constexpr uint8_t EXIT_COMPILE_ERROR = 1;
constexpr uint8_t EXIT_USAGE = 2;

const char USAGE[] =
    "usage: ft2c [-o OUT] [--ranges] [--map] [--list] SOURCE\n"
    "Compiles SOURCE (\".FT2\" appended when its name has no dot) and writes the download\n"
    "list to OUT (default CODE.OBJ).\n"
    "  -o OUT     write the download list to OUT\n"
    "  --ranges   give the error's span as {L1:C1-L2:C2} after its position\n"
    "  --map      print the RAM and EEPROM use instead; OUT is written only with -o\n"
    "  --list     print what each statement became; OUT is written only with -o\n"
    "  --help     show this text\n";

void write_text(uint16_t handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t piece = std::min<std::size_t>(text.size() - done, 0xFFFF);
        vpc::DosResult written = vpc::dos_write(handle, text.data() + done, uint16_t(piece));
        if (!written.ok() || written.ax == 0) return;
        done += written.ax;
    }
}

// Standard error is the host's line channel: one call per line, the line end added there.
void write_error(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        vpc::report_after_exit(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

[[noreturn]] void fail(const std::string& line, uint8_t code) {
    write_error("ft2c: " + line + "\n");
    vpc::dos_exit(code);
}

[[noreturn]] void usage_error(const std::string& line) {
    fail(line + " (usage: ft2c [-o OUT] [--ranges] [--map] [--list] SOURCE; ft2c --help)",
         EXIT_USAGE);
}

struct Ft2cOptions {
    std::string source;
    std::string out = "CODE.OBJ";
    bool ranges = false;
    bool map = false;
    bool list = false;
    bool out_given = false;  // --map and --list write OUT only when -o names it
};

Ft2cOptions options;

// One command-line option: its spelling, whether it takes the next argument, what it sets.
struct OptionEntry {
    const char* name;
    bool takes_argument;
    void (*apply)(const char* argument);
};

const OptionEntry OPTIONS[] = {
    {"-o", true,
     [](const char* argument) {
         options.out = argument;
         options.out_given = true;
     }},
    {"--ranges", false, [](const char*) { options.ranges = true; }},
    {"--map", false, [](const char*) { options.map = true; }},
    {"--list", false, [](const char*) { options.list = true; }},
    {"--help", false,
     [](const char*) {
         write_text(STDOUT_HANDLE, USAGE);
         vpc::dos_exit(0);
     }},
};

void parse_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const OptionEntry* option = nullptr;
        for (const OptionEntry& entry : OPTIONS) {
            if (std::strcmp(entry.name, argument) == 0) option = &entry;
        }
        if (option) {
            if (option->takes_argument && i + 1 >= argc)
                usage_error(std::string("option ") + argument + " needs an argument");
            option->apply(option->takes_argument ? argv[++i] : nullptr);
        } else if (argument[0] == '-' && argument[1] != 0) {
            usage_error(std::string("unknown option ") + argument);
        } else if (!options.source.empty()) {
            usage_error("more than one source file");
        } else {
            options.source = argument;
        }
    }
    if (options.source.empty()) usage_error("no source file");
    std::size_t slash = options.source.rfind('/');
    std::size_t last = slash == std::string::npos ? 0 : slash + 1;
    if (options.source.find('.', last) == std::string::npos) options.source += ".FT2";
}

// ---------------------------------------------------------------- diagnostics

struct LineColumn {
    unsigned line;    // 1-based, one per line end before the offset
    unsigned column;  // 1-based byte position in that line
};

LineColumn line_column(uint16_t offset) {
    LineColumn at{1, 1};
    for (uint16_t p = 0; p < offset && p < text_buffer.length; ++p) {
        if (char_at(p) == 0) {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

std::string position_text(const LineColumn& at) {
    return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The first line: SOURCE:LINE:COL[:{L1:C1-L2:C2}]: error: MESSAGE; then the source line and a
// marker line whose tabs line up with the source line's.
std::string diagnostic(const CompileError& error) {
    SourceSpan span = error.span;
    uint16_t length = text_buffer.length;
    if (span.start > length) span.start = length;
    if (span.end < span.start) span.end = span.start;
    LineColumn start = line_column(span.start);
    std::string text = options.source + ":" + position_text(start);
    if (options.ranges)
        text += ":{" + position_text(start) + "-" + position_text(line_column(span.end)) + "}";
    text += ": error: ";
    text += error.message;
    text += "\n";

    uint16_t first = line_start(span.start);
    uint16_t last = line_end(span.start);
    std::string marker;
    for (uint16_t p = first; p < last; ++p)
        text += char(char_at(p));
    for (uint16_t p = first; p < span.start; ++p)
        marker += char_at(p) == '\t' ? '\t' : ' ';
    marker += '^';
    for (uint32_t p = uint32_t(span.start) + 1; p < span.end && p < last; ++p)
        marker += '~';
    return text + "\n" + marker + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    vpc::start_batch_machine(argc, argv);
    build_case_tables();
    parse_arguments(argc, argv);

    uint8_t loaded = load_source_from(options.source.c_str());
    if (loaded != FILE_OK) fail(options.source + ": " + file_error_message(loaded), EXIT_USAGE);
    try {
        compile_source();
    } catch (const CompileError& error) {
        write_error(diagnostic(error));
        vpc::dos_exit(EXIT_COMPILE_ERROR);
    }
    if (options.map) write_text(STDOUT_HANDLE, map_summary());
    if (options.list) write_text(STDOUT_HANDLE, program_listing());
    if ((options.map || options.list) && !options.out_given) vpc::dos_exit(0);
    const EepromImage& e = eeprom_image;
    uint8_t written = write_file_safely(options.out.c_str(), e.download_list, e.download_length);
    if (written != FILE_OK) fail(options.out + ": " + file_error_message(written), EXIT_USAGE);
    vpc::dos_exit(0);
}
