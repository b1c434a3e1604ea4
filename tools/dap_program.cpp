#include "tools/dap_program.h"

#include <algorithm>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"
#include "machine/vpc.h"
#include "tools/lsp_scan.h"
#include "tools/program_file.h"

namespace {

constexpr uint8_t FIRST_VARIABLE_WORD = 3;  // W0
constexpr unsigned VARIABLE_WORDS = 13;     // W0 to W12
constexpr unsigned SIZE_BITS[4] = {1, 4, 8, 16};

unsigned word_of(uint16_t reference) {
    return variable_index(reference) * SIZE_BITS[variable_size(reference) & 3] / 16;
}

std::string spelled(const Scan& scan, uint32_t token) {
    const SourceToken& t = scan.tokens[token];
    return std::string(reinterpret_cast<const char*>(text_buffer.area) + t.start, t.end - t.start);
}

// name VAR size {(count)}: RAM of its own, not another name for a part of RAM.
bool allocates(const Scan& scan, const Definition& d) {
    const Statement& st = scan.statements[d.statement];
    if (st.count < 3) return false;
    const SourceToken& size = scan.tokens[st.first + 2];
    return size.kind == TokenKind::NAME && size.symbol == SYM_SIZE;
}

// The variables of each size lie one after another in the order they were declared, so an
// array reaches up to the next variable of its size, the last one up to where the RAM map's
// allocation ended.
void count_elements(std::vector<ProgramVariable>& variables, const std::vector<bool>& own) {
    for (uint8_t size = 0; size < 4; ++size) {
        std::vector<uint16_t> starts;
        for (std::size_t i = 0; i < variables.size(); ++i)
            if (own[i] && variable_size(variables[i].reference) == size)
                starts.push_back(variable_index(variables[i].reference));
        starts.push_back(ram_map.next_index[size]);
        std::sort(starts.begin(), starts.end());
        for (std::size_t i = 0; i < variables.size(); ++i) {
            if (!own[i] || variable_size(variables[i].reference) != size) continue;
            const uint16_t index = variable_index(variables[i].reference);
            auto next = std::upper_bound(starts.begin(), starts.end(), index);
            variables[i].count = uint16_t(next == starts.end() ? 1 : *next - index);
        }
    }
}

// The program's names from its text and the compile's symbol table.
void take_names(const Scan& scan, DapProgram& p) {
    std::vector<bool> own;
    for (const Definition& d : scan.definitions) {
        const SymbolLookup symbol = lookup_symbol(d.name);
        if (!symbol.found) continue;
        if (d.kind == DefinitionKind::LABEL && symbol.type == SYM_LABEL) {
            p.labels.push_back({spelled(scan, d.token), symbol.value});
        } else if (d.kind == DefinitionKind::VARIABLE && symbol.type == SYM_VARIABLE) {
            p.variables.push_back({spelled(scan, d.token), symbol.value, 1});
            own.push_back(allocates(scan, d));
        }
    }
    count_elements(p.variables, own);
    std::sort(p.labels.begin(), p.labels.end(), [](const ProgramLabel& a, const ProgramLabel& b) {
        return a.bit_address < b.bit_address;
    });
    // The predefined names the program uses for its variables' words, in their first use.
    for (uint32_t i = 0; i < scan.tokens.size(); ++i) {
        const SourceToken& t = scan.tokens[i];
        if (t.kind != TokenKind::NAME || t.symbol != SYM_VARIABLE) continue;
        if (word_of(t.value) < FIRST_VARIABLE_WORD) continue;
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
    move_gap(text_buffer.length);
    Scan scan;
    scan_program(text_buffer.area, text_buffer.length, scan);
    symbol_table = compiled;
    take_names(scan, p);
}

}  // namespace

bool load_dap_program(const std::string& path, DapProgram& p, std::string& error) {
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
    auto it = std::lower_bound(p.labels.begin(), p.labels.end(), bit_address,
                               [](const ProgramLabel& l, uint16_t a) { return l.bit_address < a; });
    return it != p.labels.end() && it->bit_address == bit_address ? &*it : nullptr;
}
