// ft2c: the compiler from the command line. The source is loaded as ft2edit loads it and
// compiled by the same compile_source; the download list goes to a file, a compile error to
// standard error as FILE:LINE:COL: error: MESSAGE with the source line and a marker under it.
#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "compiler/language_reference.h"
#include "compiler/listing.h"
#include "compiler/map_summary.h"
#include "editor/command_error.h"
#include "editor/files.h"
#include "host/printable.h"
#include "machine/machine.h"
#include "machine/vpc.h"
#include "screen/case_tables.h"
#include "tools/command_line.h"
#include "tools/diagnostic.h"

namespace {

// Runs one source through load, compile, print and write, in that order, and leaves through
// vpc::dos_exit at whichever step ends the work. parse_arguments first fills the shared options by
// way of the handlers in OPTIONS, some of which answer and end the process themselves. A compile
// error comes back as an exception and gives exit code 1; a bad command line or a file that cannot
// be loaded or written goes through fail with code 2. Messages go to standard error, while the
// map, the listing and the help texts go to standard output through write_text.
constexpr uint16_t STDOUT_HANDLE = 1;
constexpr uint8_t EXIT_COMPILE_ERROR = 1;
constexpr uint8_t EXIT_USAGE = 2;

const char USAGE[] =
    "usage: ft2c [-o OUT] [--ranges] [--map] [--list] [--color[=WHEN]] [--] SOURCE\n"
    "       ft2c --explain NAME\n"
    "Compiles SOURCE (\".FT2\" appended when its name has no dot) and writes the download\n"
    "list to OUT (default CODE.OBJ).\n"
    "  -o OUT         write the download list to OUT\n"
    "  --ranges       give the error's span as {L1:C1-L2:C2} after its position\n"
    "  --map          print the RAM and EEPROM use instead; OUT is written only with -o\n"
    "  --list         print what each statement became; OUT is written only with -o\n"
    "  --color=WHEN   colour the diagnostics: auto (on a terminal, unless NO_COLOR is set),\n"
    "                 always or never; --color alone is always\n"
    "  --             the next argument is SOURCE, even when it starts with -\n"
    "  --explain NAME show the form, the arguments and an example of an instruction or\n"
    "                 another word of the language (see ft2lang(7))\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "See ft2c(1).\n";

const char VERSION[] = "ft2c " FT2_VERSION "\n";

// The results of the file operations that a command-line user is told more plainly than the
// editor's dialogs tell them; the others keep the editor's messages.
struct FileMessage {
    uint8_t code;
    const char* message;
};
const FileMessage COMMAND_LINE_FILE_MESSAGES[] = {
    {FILE_TOO_LONG, "file too large (at most 65534 bytes)"},
    {vpc::DOS_ERROR_WRITE_FAULT, "Write fault"},  // the device refused the bytes (EIO)
};

// Looks in the short table first and falls back on file_error_message, so a code without an entry
// here still gets a text. main uses it for loading as well as for writing.
const char* command_line_file_message(uint8_t code) {
    for (const FileMessage& entry : COMMAND_LINE_FILE_MESSAGES)
        if (entry.code == code) return entry.message;
    return file_error_message(code);
}

enum class ColourWhen { AUTO, ALWAYS, NEVER };

// The byte count handed to dos_write is 16 bits wide, so a long text goes out in pieces: 70000
// bytes become 65535 and then 4465. When fewer bytes are accepted than offered, the next piece
// starts where the accepted ones ended.
void write_text(uint16_t handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t piece = std::min<std::size_t>(text.size() - done, 0xFFFF);
        vpc::DosResult written = vpc::dos_write(handle, text.data() + done, uint16_t(piece));
        // A write that takes no bytes has to end the loop as an error does, since done would not
        // advance and the loop would never finish.
        if (!written.ok() || written.ax == 0) return;
        done += written.ax;
    }
}

// The newline is added after vpc::printable has converted the line, so it is not part of the text
// that is converted.
[[noreturn]] void fail(const std::string& line, uint8_t code) {
    write_error("ft2c: " + vpc::printable(line) + "\n");
    vpc::dos_exit(code);
}

[[noreturn]] void usage_error(const std::string& line) {
    fail(line + " (ft2c --help shows the usage)", EXIT_USAGE);
}

struct Ft2cOptions {
    std::string source;
    std::string out = "CODE.OBJ";
    bool ranges = false;
    bool map = false;
    bool list = false;
    bool out_given = false;  // --map and --list write OUT only when -o names it
    ColourWhen colour = ColourWhen::AUTO;
};

// Global because the handlers in OPTIONS capture nothing and receive only their argument; this is
// where they leave their results for main.
Ft2cOptions options;

struct ColourWord {
    const char* word;
    ColourWhen when;
};
const ColourWord COLOUR_WORDS[] = {
    {"auto", ColourWhen::AUTO}, {"always", ColourWhen::ALWAYS}, {"never", ColourWhen::NEVER}};

// --color=WHEN
void set_colour(const char* word) {
    // The comparison is exact, so "Auto" or an empty word matches no entry and falls through to
    // the usage error.
    for (const ColourWord& entry : COLOUR_WORDS) {
        if (std::strcmp(entry.word, word) == 0) {
            options.colour = entry.when;
            return;
        }
    }
    usage_error(std::string("--color takes auto, always or never, not '") + word + "'");
}

const OptionEntry OPTIONS[] = {
    {"-o", true,
     [](const char* argument) {
         // Refused here, while the command line is read, rather than after a whole compile when
         // the file would be opened.
         if (*argument == '\0') usage_error("option -o needs a file name, not an empty one");
         options.out = argument;
         options.out_given = true;
     }},
    {"--ranges", false, [](const char*) { options.ranges = true; }},
    {"--map", false, [](const char*) { options.map = true; }},
    {"--list", false, [](const char*) { options.list = true; }},
    {"--color", false, [](const char*) { options.colour = ColourWhen::ALWAYS; }},
    {"--color=", false, set_colour},
    {"--explain", true,
     [](const char* name) {
         // Answers and ends the process inside the handler, so no source is loaded or compiled. An
         // unknown word counts as a usage error and gives exit code 2.
         const ReferenceEntry* entry = find_reference(name);
         if (!entry) fail(std::string("--explain: no instruction or keyword ") + name, EXIT_USAGE);
         write_text(STDOUT_HANDLE, explain_text(*entry));
         vpc::dos_exit(0);
     }},
    {"--help", false,
     [](const char*) {
         write_text(STDOUT_HANDLE, USAGE);
         vpc::dos_exit(0);
     }},
    {"--version", false,
     [](const char*) {
         write_text(STDOUT_HANDLE, VERSION);
         vpc::dos_exit(0);
     }},
};

void parse_arguments(int argc, char** argv) {
    std::string problem =
        parse_command_line(argc, argv, OPTIONS, std::size(OPTIONS), options.source, "source file");
    // usage_error does not return, so the extension below is only considered for a name that the
    // parser accepted.
    if (!problem.empty()) usage_error(problem);
    add_source_extension(options.source);
}

// ---------------------------------------------------------------- diagnostics

bool diagnostics_in_colour() {
    // ALWAYS and NEVER decide by themselves; only AUTO leaves the switch and asks about standard
    // error, where the diagnostics go.
    switch (options.colour) {
        case ColourWhen::ALWAYS:
            return true;
        case ColourWhen::NEVER:
            return false;
        case ColourWhen::AUTO:
            break;
    }
    return vpc::standard_error_takes_colour();
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the arguments are read, because the option handlers already write and exit
    // through vpc calls.
    vpc::start_batch_machine(argc, argv);
    build_case_tables();
    parse_arguments(argc, argv);

    uint8_t loaded = load_source_from(options.source.c_str());
    if (loaded != FILE_OK)
        fail(options.source + ": " + command_line_file_message(loaded), EXIT_USAGE);
    try {
        // The file is written only further down, so a source that does not compile leaves an
        // existing OUT as it was.
        compile_source();
    } catch (const CompileError& error) {
        write_error(compile_diagnostic(vpc::dos_name_on_disk(options.source.c_str()), error,
                                       options.ranges, diagnostics_in_colour()));
        vpc::dos_exit(EXIT_COMPILE_ERROR);
    }
    // Both texts describe the result of compile_source and so must come after it. With both
    // options the map is printed before the listing.
    if (options.map) write_text(STDOUT_HANDLE, map_summary());
    if (options.list) write_text(STDOUT_HANDLE, program_listing());
    // "--map X" ends here and creates no CODE.OBJ, while "--map -o A.OBJ X" prints the map and
    // goes on to write A.OBJ.
    if ((options.map || options.list) && !options.out_given) vpc::dos_exit(0);
    const EepromImage& e = eeprom_image;
    uint8_t written = write_file_safely(options.out.c_str(), e.download_list, e.download_length);
    if (written != FILE_OK)
        fail(options.out + ": " + command_line_file_message(written), EXIT_USAGE);
    vpc::dos_exit(0);
}
