/*
 * Tells a source from a download list and brings both to one form, a list of 18-byte records ready
 * for the module. load_program leads the way: it reads the start of the file, picks the form, then
 * either checks the records or has the editor's loader and the compiler produce them. Those leave
 * their results in global tables, which are copied out before the next load can overwrite them.
 * write_download_list does no checking of its own beyond finding the end, so a list should pass
 * check_download_list first. The statements kept from a compile later turn a run error's bit
 * address into a source line.
 */
#include "tools/program_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/files.h"
#include "host/printable.h"
#include "machine/vpc.h"
#include "tools/command_line.h"
#include "tools/diagnostic.h"
#include "tools/trace.h"

namespace {

// The pattern may use fewer than three numbers, since printf ignores surplus arguments; each one
// used must be an unsigned conversion. Text beyond 159 characters is cut.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

// Only the name is turned to capitals, so extension must be given in capitals and with its dot.
bool has_extension(const std::string& name, const char* extension) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a directory: "old.ft2/prog" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string given = name.substr(dot);
    std::string wanted = extension;
    if (given.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // The cast keeps bytes above 7Fh from reaching toupper as negative values, for which it is
        // undefined.
        if (std::toupper(uint8_t(given[i])) != wanted[i]) return false;
    }
    return true;
}

ProgramForm program_form(const std::string& name, const uint8_t* bytes, std::size_t size) {
    if (has_extension(name, ".FT2")) return ProgramForm::Source;
    if (has_extension(name, ".OBJ")) return ProgramForm::DownloadList;
    // An empty file without a known extension has no first byte to look at and counts as a source.
    if (size > 0 && (bytes[0] == END_OF_DOWNLOAD || bytes[0] >= DOWNLOAD_BLOCK_FLAG))
        return ProgramForm::DownloadList;
    return ProgramForm::Source;
}

std::string check_download_list(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    for (unsigned record = 1;; ++record) {
        if (at >= size) {
            if (record == 1) return "empty: no end byte 00h";
            return format("no end byte 00h after record %u", record - 1);
        }
        uint8_t block_byte = bytes[at];
        // Tested before the record count: after 128 full records, record is 129 and only the end
        // byte at offset 2304 is still accepted.
        if (block_byte == END_OF_DOWNLOAD) {
            std::size_t after = size - at - 1;
            if (after == 0) return "";
            return format("%u byte(s) after the end byte (at offset %u)", unsigned(after),
                          unsigned(at));
        }
        // The module's EEPROM has 128 blocks: a longer list is no download the link can send.
        if (record > EEPROM_BLOCKS) {
            return format("record %u (offset %u): more than %u records", record, unsigned(at),
                          EEPROM_BLOCKS);
        }
        if (block_byte < DOWNLOAD_BLOCK_FLAG) {
            return format("record %u (offset %u): block byte %02Xh out of range (80h to FFh)",
                          record, unsigned(at), block_byte);
        }
        // at is below size here, so the subtraction cannot wrap, and the sum below stays within
        // the bytes.
        if (size - at < DOWNLOAD_RECORD_SIZE) {
            return format("record %u (block byte %02Xh): truncated, %u of 18 bytes", record,
                          block_byte, unsigned(size - at));
        }
        // The check byte brings the sum of all 18 bytes to 0 modulo 256. If the first 17 add up to
        // 1F3h, sum is F3h and 0Dh is expected.
        uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < DOWNLOAD_RECORD_SIZE; ++i)
            sum = uint8_t(sum + bytes[at + i]);
        uint8_t check = bytes[at + DOWNLOAD_RECORD_SIZE - 1];
        uint8_t expected = uint8_t(-sum);
        if (check != expected) {
            return format("record %u (block byte %02Xh): bad check byte %02Xh", record, block_byte,
                          check) +
                   format(", %02Xh expected", expected);
        }
        at += DOWNLOAD_RECORD_SIZE;
    }
}

// Stops at the end byte, at any other byte below 80h, or where less than a full record is left.
// When two records name the same block, the later one stands.
void write_download_list(const uint8_t* bytes, std::size_t size, uint8_t* eeprom) {
    for (std::size_t at = 0; at + DOWNLOAD_RECORD_SIZE <= size && bytes[at] >= DOWNLOAD_BLOCK_FLAG;
         at += DOWNLOAD_RECORD_SIZE) {
        // Block byte 82h is block 2, so its 16 data bytes go to offsets 32 to 47; FFh is block
        // 127, the last. The check byte is not copied.
        unsigned block = bytes[at] - DOWNLOAD_BLOCK_FLAG;
        std::copy(bytes + at + 1, bytes + at + 1 + EEPROM_BLOCK_SIZE,
                  eeprom + block * EEPROM_BLOCK_SIZE);
    }
}

std::string run_error_text(const std::string& name_on_disk, int line, const char* error,
                           uint16_t error_address) {
    std::string where = vpc::printable(name_on_disk);
    if (line > 0) where += ":" + std::to_string(line);
    char address[32];
    std::snprintf(address, sizeof address, " (bit address %04Xh)", error_address);
    return where + ": run error: " + error + address;
}

std::string run_error_line(const std::string& name, const LoadedProgram& program, const char* error,
                           uint16_t error_address) {
    const int line = program.from_source
                         ? source_line_in(program.statements.data(), program.statements.size(),
                                          error_address, true)
                         : 0;
    return run_error_text(vpc::dos_name_on_disk(name.c_str()), line, error, error_address);
}

namespace {

// The file's first 64 KB, read as a DOS program reads it: enough to tell a download list (at
// most 2305 bytes) from a source, and to refuse a download list that goes on too long. A source
// is then loaded by the editor's own loader, which knows its limit. "" or the problem.
std::string read_program_file(const std::string& name, std::vector<uint8_t>& bytes) {
    vpc::DosResult opened = vpc::dos_open(name.c_str(), vpc::DOS_ACCESS_READ);
    if (!opened.ok()) return file_error_message(uint8_t(opened.ax));
    bytes.assign(0x10000, 0);
    std::size_t size = 0;
    std::string problem;
    while (size < bytes.size()) {
        // The read count is 16 bits wide and could not hold 10000h, so the 64 KB take at least two
        // reads.
        uint16_t piece = uint16_t(std::min<std::size_t>(bytes.size() - size, 0x8000));
        vpc::DosResult got = vpc::dos_read(opened.ax, bytes.data() + size, piece);
        if (!got.ok()) {
            problem = file_error_message(uint8_t(got.ax));
            break;
        }
        // Zero bytes without an error is the end of the file. A shorter piece than asked for is
        // not, so the loop goes on.
        if (got.ax == 0) break;
        size += got.ax;
    }
    // Reached after a read error too, so the handle is closed either way.
    vpc::dos_close(opened.ax);
    bytes.resize(size);
    return problem;
}

}  // namespace

// Changes name in place when the extension is added. The caller must look at problem before using
// the program.
ProgramLoad load_program(std::string& name, bool colour) {
    ProgramLoad load;
    add_source_extension(name);
    std::vector<uint8_t> bytes;
    load.message = read_program_file(name, bytes);
    if (!load.message.empty()) {
        load.problem = LoadProblem::File;
        return load;
    }
    if (program_form(name, bytes.data(), bytes.size()) == ProgramForm::DownloadList) {
        std::string problem = check_download_list(bytes.data(), bytes.size());
        if (!problem.empty()) {
            load.problem = LoadProblem::NotADownloadList;
            load.message = "not a download list: " + problem;
        }
        // Stored even when the check failed, so a filled list does not mean a valid one.
        load.program.download_list = bytes;
        return load;
    }
    // The bytes read above only decided the form; the source is read again by name into the
    // editor, where compile_source finds it.
    uint8_t loaded = load_source_from(name.c_str());
    if (loaded != FILE_OK) {
        load.problem = LoadProblem::File;
        load.message = file_error_message(loaded);
        return load;
    }
    // The compiler reports an error in the source by throwing; it becomes an ordinary load problem
    // here, and from_source stays false.
    try {
        compile_source();
    } catch (const CompileError& error) {
        load.problem = LoadProblem::Compile;
        load.message =
            compile_diagnostic(vpc::dos_name_on_disk(name.c_str()), error, false, colour);
        return load;
    }
    const EepromImage& e = eeprom_image;
    // Copied, so this program keeps its list and statements when the next compile fills the tables
    // anew.
    load.program.download_list.assign(e.download_list, e.download_list + e.download_length);
    load.program.from_source = true;
    load.program.statements.assign(codegen.statements,
                                   codegen.statements + codegen.statement_count);
    return load;
}
