/*
 * Formats the lines of a run's trace and finds the source line of a bit address.
 * statement_trace_line combines the two: the line comes from the records the last compile left in
 * codegen, the statement text from the program in eeprom, so they agree only while eeprom holds
 * that compile's program.
 */
#include "tools/trace.h"

#include <algorithm>
#include <cstdio>

#include "compiler/codegen.h"
#include "compiler/listing.h"

std::string trace_line(uint64_t at_us, uint16_t bit_address, int line,
                       const std::string& statement) {
    char head[64];
    int n = std::snprintf(head, sizeof head, "%llu.%06llu %04X",
                          static_cast<unsigned long long>(at_us / 1'000'000),
                          static_cast<unsigned long long>(at_us % 1'000'000), bit_address);
    // Without a source the column keeps its place, so that the statement's first flag is not
    // read as a line.
    if (line >= 0) {
        n += std::snprintf(head + n, sizeof head - std::size_t(n), " %3d", line);
    } else {
        n += std::snprintf(head + n, sizeof head - std::size_t(n), "   -");
    }
    return std::string(head, std::size_t(n)) + " " +
           (statement.empty() ? "(no statement)" : statement) + "\n";
}

std::string statement_trace_line(const uint8_t* eeprom, uint16_t bit_address, uint64_t at_us,
                                 bool source_lines) {
    int line = source_lines ? std::max(0, source_line_at(bit_address, false)) : -1;
    return trace_line(at_us, bit_address, line, statement_text(eeprom, bit_address));
}

int source_line_at(uint16_t bit_address, bool containing) {
    return source_line_in(codegen.statements, codegen.statement_count, bit_address, containing);
}

int source_line_in(const StatementRecord* records, std::size_t count, uint16_t bit_address,
                   bool containing) {
    const StatementRecord* first = records;
    const StatementRecord* last = records + count;
    // The records must be sorted by bit address; after is the first one past the address, so the
    // one before it starts at or before it. With starts 0x10 and 0x20, 0x18 finds the first
    // record: its line if containing, else -1. 0x30 finds the second: its line if containing, else
    // 0.
    const StatementRecord* after =
        std::upper_bound(first, last, bit_address,
                         [](uint16_t a, const StatementRecord& s) { return a < s.bit_address; });
    if (after == first) return -1;
    const StatementRecord& record = *(after - 1);
    if (record.bit_address == bit_address || containing) return record.line;
    // Past the last statement's start: the END the compiler appends (line 0 in the listing).
    return after == last ? 0 : -1;
}
