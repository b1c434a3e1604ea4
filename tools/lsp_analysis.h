// What the language server knows of one version of a document: the text in the code page,
// its tokens and definitions, and what the compiler made of it: the compile error with its
// span, the program's symbols with their types and values, the lengths of its arrays and the
// image; with the warnings that can be told for sure.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/lsp_scan.h"
#include "tools/lsp_text.h"

enum class Severity : uint8_t { ERROR = 1, WARNING = 2 };

// A diagnostic over document offsets [start, end).
struct Finding {
    uint32_t start;
    uint32_t end;
    Severity severity;
    std::string message;
    const char* source;  // "ft2c" for the compiler's own errors, "ft2lsp" for the server's
};

// The messages of the server's own findings.
extern const char FILE_TOO_LARGE[];    // the document would not load
extern const char NOT_IN_CODE_PAGE[];  // a character the code page lacks
extern const char VARIABLE_NEVER_READ[];

// A symbol of the program as the compile defined it.
struct SymbolFact {
    uint8_t type;  // SYM_CONSTANT, SYM_VARIABLE or SYM_LABEL
    uint16_t value;
};

struct Analysis {
    CodePageText text;
    Scan scan;
    bool loaded = false;    // the text fits the text buffer, so the compiler read it
    bool compiled = false;  // it compiled without an error
    std::vector<Finding> findings;
    std::unordered_map<std::string, SymbolFact> facts;  // by upper-case name
    // For each VAR with a size: how many elements it has (1, or its array's length).
    std::unordered_map<std::string, uint16_t> element_count;
    std::vector<uint8_t> image;  // after a compile: the EEPROM image, then the download list
};

// Converts, scans and compiles the text; the compiler's state is left as the compile left it.
void analyse(const std::string& text, Analysis& analysis);

// The fact of a name, or nullptr.
const SymbolFact* find_fact(const Analysis& analysis, const std::string& name);

// For each VAR with a size, by its upper-case name: how many elements it has (1, or its
// array's length), from the symbols and the RAM map of the compile just run; none for the
// variables from the first one the compile did not allocate on.
std::unordered_map<std::string, uint16_t> count_elements(const Scan& scan);

// The bytes of the compiled program that a formatting must keep: the image and the download
// list of the text in the text buffer, compiled now; empty when it does not compile.
std::vector<uint8_t> compile_to_image(const std::vector<uint8_t>& bytes);
