/*
 * Turns the text of a document into an Analysis by running the real compiler over it. The text is
 * converted to the code page, scanned for tokens and definitions, put into the shared text buffer
 * and compiled. The results are then read out of the compiler's global state: the symbol store,
 * the RAM map and the EEPROM image. That state belongs to the latest compile, so it must be read
 * before another one runs. A failed compile still yields its error and the symbols defined up to
 * it, while the image and the unread-variable warnings need a successful one.
 */
#include "tools/lsp_analysis.h"

#include <algorithm>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/compile_driver.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/stream_decoder.h"
#include "compiler/symbols.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"

const char FILE_TOO_LARGE[] = "File too large (at most 65534 bytes)";
const char NOT_IN_CODE_PAGE[] = "Character not in code page 437";
const char VARIABLE_NEVER_READ[] = "Variable is never read";

namespace {

constexpr const char* COMPILER = "ft2c";
constexpr const char* SERVER = "ft2lsp";
// A text of unknown characters is told about its first ones only.
constexpr std::size_t UNMAPPED_REPORTED = 100;
constexpr unsigned SIZE_BITS[4] = {1, 4, 8, 16};  // by size code
constexpr unsigned RAM_BITS = 256;
constexpr uint16_t INSTRUCTION_SEROUT = 0x13;
constexpr uint16_t INSTRUCTION_DEBUG = 0x20;

// The gap is put at the end, so the text lies in one piece from the start of the area. Nothing
// here checks the size: the caller must pass no more than the area holds, and the length is kept
// in 16 bits.
void load_text_buffer(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(text_buffer.area, bytes.data(), bytes.size());
    text_buffer.length = uint16_t(bytes.size());
    text_buffer.gap = uint16_t(bytes.size());
    editor_state.cursor = 0;
    editor_state.mark = 0;
}

void add_finding(Analysis& a, uint32_t start, uint32_t end, Severity severity,
                 const std::string& message, const char* source) {
    a.findings.push_back({start, end, severity, message, source});
}

// The entries the compile added after the predefined ones, in the store's own layout.
void take_facts(Analysis& a, uint16_t predefined_fill) {
    // An entry is two link bytes, the name, a zero byte, the type, then the value with its low
    // byte first. A one-letter name thus takes 2 + 1 + 1 + 1 + 2 = 7 bytes.
    const SymbolTable& t = symbol_table;
    uint32_t o = predefined_fill;
    while (o + 2 < t.fill_level) {
        o += 2;  // next
        std::string name;
        while (o < t.fill_level && t.store[o] != 0)
            name += char(t.store[o++]);
        // Here o is at the zero byte; type and value are the three bytes after it and must still
        // lie inside the store.
        if (o + 3 >= SYMBOL_STORE_SIZE) break;
        const uint8_t type = t.store[o + 1];
        const uint16_t value = uint16_t(t.store[o + 2] | t.store[o + 3] << 8);
        o += 4;
        a.facts.emplace(std::move(name), SymbolFact{type, value});
    }
}

// A STR item of DEBUG or SEROUT sends RAM bytes that its code names only by a number.
bool sends_strings(const Scan& scan) {
    // One such item anywhere is enough to drop the unread-variable warnings for the whole program.
    for (const Statement& st : scan.statements) {
        const SourceToken& first = scan.tokens[st.first];
        if (first.kind != TokenKind::NAME || first.symbol != SYM_INSTRUCTION ||
            (first.value != INSTRUCTION_DEBUG && first.value != INSTRUCTION_SEROUT))
            continue;
        for (uint32_t k = 1; k < st.count; ++k)
            if (scan.tokens[st.first + k].symbol == SYM_STR &&
                scan.tokens[st.first + k].kind == TokenKind::NAME)
                return true;
    }
    return false;
}

// The RAM bits the program's code reads, from the compiled stream itself: false when a read
// could reach any bit (an indexed read, a string sent from RAM), so that nothing is certain.
bool bits_read(const Scan& scan, bool (&read)[RAM_BITS]) {
    if (sends_strings(scan)) return false;
    if (!decode_stream(eeprom_image.image, stream_end())) return false;
    const DecodedStream& d = decoded_stream;
    for (uint16_t i = 0; i < d.field_count; ++i) {
        const DecodedField& f = d.fields[i];
        if (f.kind != FieldKind::Element || f.code < ELEM_READ) continue;
        // This comes before the test for an index, so an indexed write does not spoil the result;
        // an indexed read does.
        if (f.code & ELEM_WRITE_OFFSET) continue;
        if (f.code & ELEM_INDEXED) return false;
        // The value counts in units of the element's own size: a byte element (size code 2) with
        // value 6 marks bits 48 to 55.
        const unsigned width = SIZE_BITS[f.code & 3];
        for (unsigned b = f.value * width; b < (f.value + 1u) * width && b < RAM_BITS; ++b)
            read[b] = true;
    }
    return true;
}

// A variable with RAM of its own whose bits no code reads.
void warn_unread_variables(Analysis& a) {
    bool read[RAM_BITS] = {};
    if (!bits_read(a.scan, read)) return;
    // Bits are compared, not names, so a read through another name for the same RAM counts as a
    // read. A variable that is written but not read gets the warning.
    for (const Definition& d : a.scan.definitions) {
        if (!allocates_ram(a.scan, d)) continue;
        const SymbolFact* fact = find_fact(a, d.name);
        auto count = a.element_count.find(d.name);
        // Without a known length the end of the variable is unknown, so nothing is said about it.
        if (!fact || count == a.element_count.end()) continue;
        const unsigned width = SIZE_BITS[variable_size(fact->value) & 3];
        // Three nibs from index 12 cover bits 48 to 59: first is 12 * 4 = 48 and last, one past
        // the end, is 48 + 3 * 4 = 60.
        const unsigned first = variable_index(fact->value) * width;
        const unsigned last = std::min(RAM_BITS, first + count->second * width);
        if (std::any_of(read + first, read + last, [](bool r) { return r; })) continue;
        const SourceToken& name = a.scan.tokens[d.token];
        add_finding(a, document_offset(a.text, name.start), document_offset(a.text, name.end),
                    Severity::WARNING, VARIABLE_NEVER_READ, SERVER);
    }
}

// The image and the download list of the compile just finished.
std::vector<uint8_t> current_image() {
    // The EEPROM part has a fixed size, so the download list starts at EEPROM_SIZE.
    const EepromImage& e = eeprom_image;
    std::vector<uint8_t> image(EEPROM_SIZE + e.download_length);
    std::memcpy(image.data(), e.image, EEPROM_SIZE);
    std::memcpy(image.data() + EEPROM_SIZE, e.download_list, e.download_length);
    return image;
}

}  // namespace

// The pointer leads into analysis.facts and is good until the next analyse of the same object
// clears the map.
const SymbolFact* find_fact(const Analysis& analysis, const std::string& name) {
    auto found = analysis.facts.find(name);
    return found == analysis.facts.end() ? nullptr : &found->second;
}

void analyse(const std::string& text, Analysis& a) {
    // The object may hold an earlier version of the document, and the early return below must not
    // leave parts of it behind.
    a.findings.clear();
    a.facts.clear();
    a.element_count.clear();
    a.image.clear();
    a.loaded = a.compiled = false;
    convert_to_code_page(text, a.text);
    if (a.text.file_size > SOURCE_FILE_LIMIT) {
        a.scan = {};
        add_finding(a, a.text.oversize_offset, uint32_t(text.size()), Severity::ERROR,
                    FILE_TOO_LARGE, SERVER);
        return;
    }
    scan_program(a.text.bytes.data(), uint32_t(a.text.bytes.size()), a.scan);
    // Taken before the compile adds the program's own symbols; take_facts starts reading at this
    // mark.
    const uint16_t predefined_fill = symbol_table.fill_level;
    for (std::size_t i = 0; i < a.text.unmapped.size() && i < UNMAPPED_REPORTED; ++i) {
        // These are already document offsets, unlike token and error positions, which have to go
        // through document_offset.
        const uint32_t at = a.text.unmapped[i];
        std::size_t length;
        decode_utf8(text, at, length);
        add_finding(a, at, uint32_t(at + length), Severity::ERROR, NOT_IN_CODE_PAGE, SERVER);
    }
    load_text_buffer(a.text.bytes);
    a.loaded = true;
    try {
        compile_source();
        a.compiled = true;
    } catch (const CompileError& error) {
        // A span may end before it starts; the finding is then empty and sits at the start.
        add_finding(a, document_offset(a.text, error.span.start),
                    document_offset(a.text, std::max(error.span.start, error.span.end)),
                    Severity::ERROR, error.message, COMPILER);
    }
    // Done after a failed compile too, so that names defined before the error keep their values.
    take_facts(a, predefined_fill);
    a.element_count = count_elements(a.scan);
    if (!a.compiled) return;
    a.image = current_image();
    warn_unread_variables(a);
}

// Variables of one size lie one after another in the order of their declarations, so each
// array's length is the distance to the next one.
std::unordered_map<std::string, uint16_t> count_elements(const Scan& scan) {
    // With byte variables at indexes 6 and 7 and the next free byte at 11, the first gets 7 - 6 =
    // 1 element and the second 11 - 7 = 4. Each size code has its own run of indexes, hence the
    // arrays of four.
    std::unordered_map<std::string, uint16_t> counts;
    const Definition* previous[4] = {};
    uint16_t previous_index[4] = {};
    auto close = [&](uint8_t size, uint16_t next) {
        // The test on next keeps the unsigned difference from wrapping round.
        if (previous[size] && next >= previous_index[size])
            counts[previous[size]->name] = uint16_t(next - previous_index[size]);
    };
    for (const Definition& d : scan.definitions) {
        if (!allocates_ram(scan, d)) continue;
        const SymbolLookup symbol = lookup_symbol(d.name);
        // The latest variable of each size stays without a count here as well, as nothing tells
        // where it ends.
        if (!symbol.found || symbol.type != SYM_VARIABLE) return counts;  // not allocated
        const uint8_t size = variable_size(symbol.value) & 3;
        close(size, variable_index(symbol.value));
        previous[size] = &d;
        previous_index[size] = variable_index(symbol.value);
    }
    // The last variable of each size has no successor; it ends at the next free index of the RAM
    // map.
    for (uint8_t size = 0; size < 4; ++size)
        close(size, ram_map.next_index[size]);
    return counts;
}

// Overwrites the text buffer and the compiler's state that analyse left. A success gives at least
// EEPROM_SIZE bytes, so an empty result can only mean failure.
std::vector<uint8_t> compile_to_image(const std::vector<uint8_t>& bytes) {
    load_text_buffer(bytes);
    try {
        compile_source();
    } catch (const CompileError&) {
        return {};
    }
    return current_image();
}
