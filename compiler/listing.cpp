/*
 * Prints a compiled program back as text by decoding its bits, not by looking at the source. Both
 * entry points first fill the shared decoded_stream and then walk its fields, so each call
 * replaces what an earlier decode left there. Fields put a blank before their own text, and the
 * callers supply line starts and ends. Source lines come from the codegen statement records,
 * matched by bit address, so the listing needs the records of the same compile as the image.
 */
#include "compiler/listing.h"

#include <cstdio>

#include "compiler/codegen.h"
#include "compiler/expressions.h"
#include "compiler/instructions.h"
#include "compiler/stream_decoder.h"

namespace {

// Element codes 00h to 1Fh by their source names.
constexpr const char* OPERATOR_NAMES[32] = {
    "SQR", "ABS", "~",   "NEG", "DCD", "NCD", "COS", "SIN", "HYP", "ATN", "&",
    "|",   "^",   "MIN", "MAX", "+",   "-",   "*/",  "*",   "**",  "//",  "/",
    "DIG", "<<",  ">>",  "REV", ">=",  "<=",  "=",   "<>",  ">",   "<",
};

// Indexed by the low two bits of a variable element's code.
constexpr const char* SIZE_NAMES[4] = {"bit", "nib", "byte", "word"};

// Tokens 00h to 2Bh; the unused ones never appear in a decoded stream.
constexpr const char* TOKEN_NAMES[0x2C] = {
    "END",      "SLEEP",    "NAP",    "STOP",    "OUTPUT",  "HIGH",   "TOGGLE",  "LOW",
    "REVERSE",  "GOTO",     "GOSUB",  "RETURN",  "INPUT",   "IF",     "NEXT",    "BRANCH",
    "LOOKUP",   "LOOKDOWN", "RANDOM", "READ",    "WRITE",   "PAUSE",  "FREQOUT", "FREQOUT2",
    "DTMFOUT",  "XOUT",     "LET",    "?",       "?",       "?",      "?",       "?",
    "SEROUT",   "SEROUT\\", "SERIN",  "SERIN\\", "PULSOUT", "PULSIN", "COUNT",   "SHIFTIN",
    "SHIFTOUT", "RCTIME",   "BUTTON", "PWM",
};

void append(std::string& out, const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

void append_field(std::string& out, const DecodedField& f) {
    switch (f.kind) {
        case FieldKind::Link:
            // A link is the 1 bit before a further element of a sequence; it is kept in the fields
            // for re-encoding but not shown.
            return;
        case FieldKind::Flag:
            out += f.value ? " 1" : " 0";
            return;
        case FieldKind::Element:
            // Codes are stacked in ranges: operators lowest, then constants, then variables from
            // ELEM_READ up. The tests must stay in this order.
            if (f.code <= ELEM_LAST_OPERATOR) {
                out += ' ';
                out += OPERATOR_NAMES[f.code];
            } else if (f.code < ELEM_READ) {
                append(out, " #%u", f.value);
            } else {
                // Write forms are told apart by one bit of the code and indexed forms by another,
                // so byte 8 can show as byte8, =byte8, byte8() or =byte8().
                out += (f.code & ELEM_WRITE_OFFSET) ? " =" : " ";
                out += SIZE_NAMES[f.code & 3];
                append(out, "%u", f.value);
                if (f.code & ELEM_INDEXED) out += "()";
            }
            return;
        case FieldKind::Token:
            out += " tok ";
            out += f.code < 0x2C ? TOKEN_NAMES[f.code] : "?";
            return;
        case FieldKind::Address:
            append(out, " @%X", f.value);
            return;
        case FieldKind::GosubNumber:
            append(out, " g%u", f.value);
            return;
        case FieldKind::Comparison:
            out += " cmp";
            out += OPERATOR_NAMES[ELEM_COMPARISON_BASE + (f.value & 7)];
            return;
    }
}

void append_statement(std::string& out, const DecodedStatement& s) {
    for (uint16_t j = 0; j < s.field_count; ++j)
        append_field(out, decoded_stream.fields[s.first_field + j]);
}

// The source line of the statement at a bit address; 0 for the appended END.
unsigned line_at(uint16_t bit_address, uint16_t& next_record) {
    // next_record moves forward only, so statements must be asked for in rising address order, and
    // one pass over the records serves the whole listing. Where two records share an address, the
    // first gives the line and the other is skipped at the next higher address.
    while (next_record < codegen.statement_count &&
           codegen.statements[next_record].bit_address < bit_address) {
        ++next_record;
    }
    if (next_record < codegen.statement_count &&
        codegen.statements[next_record].bit_address == bit_address) {
        return codegen.statements[next_record++].line;
    }
    return 0;
}

}  // namespace

std::string program_listing() {
    std::string out;
    // A failed decode gives an empty listing, not the part decoded so far.
    if (!decode_stream(eeprom_image.image, stream_end())) return out;
    const DecodedStream& d = decoded_stream;
    if (d.statement_count == 0) return out;
    append(out, "%04X", 0);
    out += "    start";
    append(out, " @%X", d.start_address);
    // Slots count from 1, because the address field before them is the start address printed
    // above.
    for (uint16_t k = 1; k <= d.gosub_count; ++k)
        append(out, " @%X", d.return_slots[k]);
    out += '\n';
    uint16_t next_record = 0;
    for (uint16_t i = 0; i < d.statement_count; ++i) {
        const DecodedStatement& s = d.statements[i];
        append(out, "%04X", s.bit_address);
        append(out, " %3u", line_at(s.bit_address, next_record));
        append_statement(out, s);
        out += '\n';
    }
    return out;
}

std::string statement_text(const uint8_t* image, uint16_t bit_address) {
    std::string out;
    if (!decode_statement(image, bit_address)) return out;
    append_statement(out, decoded_stream.statements[0]);
    // Drops the blank that the first field put in front. The test for empty is needed because
    // substr(1) on an empty string throws.
    return out.empty() ? out : out.substr(1);
}
