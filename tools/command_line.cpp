/*
 * Walks the argument vector once, applying each matched option through its callback as soon as it
 * is met and collecting the other arguments as files. Problems come back as text, an empty string
 * meaning success, so the options before a faulty argument have already taken effect when an error
 * returns. The single-file form runs the list form and then checks how many files came. The
 * extension helper stands apart and edits a name in place.
 */
#include "tools/command_line.h"

#include <cstring>

std::string parse_command_line(int argc, char** argv, const OptionEntry* table, std::size_t count,
                               std::vector<std::string>& files, const char* file_kind) {
    bool only_file = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!only_file && std::strcmp(argument, "--") == 0) {
            only_file = true;
            continue;
        }
        const OptionEntry* option = nullptr;
        if (only_file) {
            if (!file_kind) return std::string("unexpected argument ") + argument;
            files.push_back(argument);
            continue;
        }
        const char* value = nullptr;  // of a NAME=VALUE option
        for (std::size_t k = 0; k < count; ++k) {
            const char* name = table[k].name;
            const std::size_t length = std::strlen(name);
            // Matched by prefix: the name --color= and the argument --color=never give the value
            // never. An argument that ends at the = passes an empty string, not null.
            if (length > 0 && name[length - 1] == '=') {
                if (std::strncmp(name, argument, length) == 0) {
                    option = &table[k];
                    value = argument + length;
                }
            } else if (std::strcmp(name, argument) == 0) {
                option = &table[k];
            } else if (table[k].takes_argument && std::strncmp(name, "--", 2) == 0 &&
                       std::strncmp(name, argument, length) == 0 && argument[length] == '=') {
                option = &table[k];
                value = argument + length + 1;
            }
        }
        if (option && value) {
            option->apply(value);
        } else if (option) {
            if (option->takes_argument && i + 1 >= argc)
                return std::string("option ") + argument + " needs an argument";
            // The increment consumes the next argument whatever it looks like, so an option's
            // value may itself begin with '-'.
            option->apply(option->takes_argument ? argv[++i] : nullptr);
        } else if (argument[0] == '-' && argument[1] != 0) {
            return std::string("unknown option ") + argument;
        } else if (!file_kind) {
            return std::string("unexpected argument ") + argument;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty() && file_kind) return std::string("no ") + file_kind;
    return "";
}

std::string parse_command_line(int argc, char** argv, const OptionEntry* table, std::size_t count,
                               std::string& file, const char* file_kind) {
    std::vector<std::string> files;
    std::string problem = parse_command_line(argc, argv, table, count, files, file_kind);
    if (!problem.empty()) return problem;
    if (files.size() > 1) return std::string("more than one ") + file_kind;
    if (!files.empty()) file = files[0];
    return "";
}

void add_source_extension(std::string& name) {
    std::size_t slash = name.rfind('/');
    // Only the part after the last slash is searched, so dir.v2/prog becomes dir.v2/prog.FT2,
    // while prog.txt stays as it is.
    std::size_t last = slash == std::string::npos ? 0 : slash + 1;
    if (name.find('.', last) == std::string::npos) name += ".FT2";
}
