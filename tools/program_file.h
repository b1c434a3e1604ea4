// The program file ft2run is given: a source or a download list, told apart, and a download list
// checked record by record and written into an EEPROM as the module does with a download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen.h"

enum class ProgramForm : uint8_t { Source, DownloadList };

// The name's last component ends in extension (".FT2", in capitals), in any case.
bool has_extension(const std::string& name, const char* extension);

// ".FT2" is a source and ".OBJ" a download list whatever they hold; any other file is a
// download list when it starts with a block byte or the end byte (no source text does).
ProgramForm program_form(const std::string& name, const uint8_t* bytes, std::size_t size);

// Empty when the bytes are at most 128 18-byte records with valid check bytes and block bytes,
// then the end byte and nothing after it; otherwise one line saying what is wrong, naming the
// record.
std::string check_download_list(const uint8_t* bytes, std::size_t size);

// Writes the records of a checked download list into an EEPROM of MODULE_EEPROM_BYTES, as the
// module does with a download.
void write_download_list(const uint8_t* bytes, std::size_t size, uint8_t* eeprom);

// A program ready for the module: its download list, and compiled from a source, the line of
// each statement.
struct LoadedProgram {
    std::vector<uint8_t> download_list;
    bool from_source = false;
    std::vector<StatementRecord> statements;
};

enum class LoadProblem : uint8_t { None, File, NotADownloadList, Compile };

struct ProgramLoad {
    LoadProblem problem = LoadProblem::None;
    LoadedProgram program;
    // The problem: one line for a file (without the name), the compiler's diagnostic (its three
    // lines, with the name on the disk) for a source that does not compile.
    std::string message;
};

// A run error as ft2run gives it: the name on the disk (its control characters escaped) with the
// statement's line (none when 0), then the message and the bit address.
std::string run_error_text(const std::string& name_on_disk, int line, const char* error,
                           uint16_t error_address);
// The same for a loaded program: the line for a source.
std::string run_error_line(const std::string& name, const LoadedProgram& program, const char* error,
                           uint16_t error_address);

// The program in the file name (".FT2" added to it as ft2edit adds it), read through the DOS
// files as ft2edit reads it: a download list checked, a source compiled as ft2c compiles it
// (the compiler's tables are one: one load at a time).
ProgramLoad load_program(std::string& name, bool colour);
