/*
 * Turns a path into the EEPROM image and the name tables that a debugger works from. A source has
 * its image and statement map copied out and its text scanned for names, while a download list is
 * written into the image and gets plain word variables. The compiler's text buffer, image and
 * symbol table are shared state outside the program object, so a source must be taken straight
 * after its compile, and the next load replaces those symbols.
 */
#include "tools/dap_program.h"

#include <algorithm>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"
#include "machine/vpc.h"
#include "tools/lsp_analysis.h"
#include "tools/lsp_scan.h"
#include "tools/program_file.h"

namespace {

constexpr uint8_t FIRST_VARIABLE_WORD = 3;  // W0
constexpr unsigned VARIABLE_WORDS = 13;     // W0 to W12
constexpr unsigned SIZE_BITS[4] = {1, 4, 8, 16};

// Scales the index by the variable's size to find the 16-bit word it lies in: size code 2 is a
// byte, so byte index 7 gives 7 * 8 / 16 = word 3, which is W0.
unsigned word_of(uint16_t reference) {
    return variable_index(reference) * SIZE_BITS[variable_size(reference) & 3] / 16;
}

std::string spelled(const Scan& scan, uint32_t token) {
    const SourceToken& t = scan.tokens[token];
    return std::string(reinterpret_cast<const char*>(text_buffer.area) + t.start, t.end - t.start);
}

// The program's names from its text and the compile's symbol table.
void take_names(const Scan& scan, DapProgram& p) {
    const std::unordered_map<std::string, uint16_t> counts = count_elements(scan);
    for (const Definition& d : scan.definitions) {
        const SymbolLookup symbol = lookup_symbol(d.name);
        if (!symbol.found) continue;
        if (d.kind == DefinitionKind::LABEL && symbol.type == SYM_LABEL) {
            p.labels.push_back({spelled(scan, d.token), symbol.value});
        } else if (d.kind == DefinitionKind::VARIABLE && symbol.type == SYM_VARIABLE) {
            auto count = counts.find(d.name);
            p.variables.push_back({spelled(scan, d.token), symbol.value,
                                   count == counts.end() ? uint16_t(1) : count->second});
        }
    }
    // label_at searches this list by bisection, so it must be in address order.
    std::sort(p.labels.begin(), p.labels.end(), [](const ProgramLabel& a, const ProgramLabel& b) {
        return a.bit_address < b.bit_address;
    });
    // The predefined names the program uses for its variables' words, in their first use.
    for (uint32_t i = 0; i < scan.tokens.size(); ++i) {
        const SourceToken& t = scan.tokens[i];
        if (t.kind != TokenKind::NAME || t.symbol != SYM_VARIABLE) continue;
        if (word_of(t.value) < FIRST_VARIABLE_WORD) continue;
        // A declared variable that already stands for the whole of W0 keeps W0 from being listed
        // again; an array that starts there has a count above 1 and does not.
        auto same = [&](const ProgramVariable& v) {
            return v.reference == t.value && v.count == 1;
        };
        if (std::none_of(p.variables.begin(), p.variables.end(), same))
            p.variables.push_back({spelled(scan, i), t.value, 1});
    }
}

// A source just compiled by load_program: its image, statement map and names. The scan reads
// the text with the predefined symbols alone, so the compile's table is put back after it for
// compile_value.
void take_source(const LoadedProgram& loaded, DapProgram& p) {
    p.from_source = true;
    std::memcpy(p.eeprom, eeprom_image.image, sizeof p.eeprom);
    for (const StatementRecord& record : loaded.statements)
        p.statements.push_back({record.bit_address, record.line});
    const SymbolTable compiled = symbol_table;
    // With the gap moved to the end, the text lies in one piece from the start of the area, as
    // scan_program and spelled both index it.
    move_gap(text_buffer.length);
    Scan scan;
    scan_program(text_buffer.area, text_buffer.length, scan);
    symbol_table = compiled;
    take_names(scan, p);
}

}  // namespace

bool load_dap_program(const std::string& path, DapProgram& p, std::string& error) {
    // Reset first, so after a failed load p holds just its path and name and nothing of an earlier
    // program.
    p = DapProgram{};
    p.path = path;
    const ProgramLoad load = load_program(p.path, false);
    p.name_on_disk = vpc::dos_name_on_disk(p.path.c_str());
    switch (load.problem) {
        case LoadProblem::None:
            break;
        case LoadProblem::Compile:
            error = load.message;
            return false;
        case LoadProblem::File:
        case LoadProblem::NotADownloadList:
            error = p.name_on_disk + ": " + load.message;
            return false;
    }
    if (load.program.from_source) {
        take_source(load.program, p);
        return true;
    }
    const std::vector<uint8_t>& list = load.program.download_list;
    write_download_list(list.data(), list.size(), p.eeprom);
    init_symbols();  // conditions over W0, B1, IN3, ...
    for (uint8_t w = 0; w < VARIABLE_WORDS; ++w)
        p.variables.push_back({"W" + std::to_string(w),
                               variable_reference(SIZE_WORD, uint8_t(FIRST_VARIABLE_WORD + w)), 1});
    return true;
}

const ProgramLabel* label_at(const DapProgram& p, uint16_t bit_address) {
    // lower_bound gives the first label at or after the address, so an address between two labels
    // needs the equality test to yield nullptr.
    auto it = std::lower_bound(p.labels.begin(), p.labels.end(), bit_address,
                               [](const ProgramLabel& l, uint16_t a) { return l.bit_address < a; });
    return it != p.labels.end() && it->bit_address == bit_address ? &*it : nullptr;
}
