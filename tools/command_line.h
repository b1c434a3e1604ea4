// The command lines of the tools: options from a table, one file operand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One command-line option: its spelling, whether it takes the next argument, what it sets. A
// spelling that ends in "=" takes what follows it in the same argument (--color=never); so does
// a long option that takes an argument, given as --name=value.
struct OptionEntry {
    const char* name;
    bool takes_argument;
    void (*apply)(const char* argument);
};

// Goes through argv[1..] in order: an option of the table is applied (with the next argument
// when it takes one), any other argument starting with '-' (but "-" alone) is refused, and the
// one remaining argument is the file; after "--" every argument is a file. Returns "" or the
// problem; file_kind names the file in it. A program that takes no file passes nullptr.
std::string parse_command_line(int argc, char** argv, const OptionEntry* table, std::size_t count,
                               std::string& file, const char* file_kind);
// The same for a command that takes one or more files.
std::string parse_command_line(int argc, char** argv, const OptionEntry* table, std::size_t count,
                               std::vector<std::string>& files, const char* file_kind);

// ".FT2" appended when the file's own name has no dot, as ft2edit does.
void add_source_extension(std::string& name);
