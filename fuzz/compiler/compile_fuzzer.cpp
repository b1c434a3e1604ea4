// Arbitrary bytes as a source file: written to disk, loaded as ft2edit and ft2c load it, and
// compiled. Nothing may crash or hang; a failure must be one of the compiler's messages with a
// span inside the text; a success must leave a well-formed download list and the text as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "compiler/stream_decoder.h"
#include "editor/command_error.h"
#include "editor/files.h"
#include "editor/text_buffer.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "screen/case_tables.h"

namespace {

// Each input takes the path a user's file would: it is written to disk, loaded into the text
// buffer and compiled. A compile that returns has its download list and code stream checked, while
// one that throws has its message and span checked. Either way the text is then compared with a
// copy taken before the compile. Inputs that cannot be written or loaded are passed over without a
// verdict. The table holds the accepted messages, matched by their exact wording.
const char* const COMPILE_MESSAGES[] = {
    "Expected character(s)",
    "Expected terminating '\"'",
    "Unrecognized character",
    "Expected hex digit",
    "Expected binary digit",
    "Symbol exceeds 32 characters",
    "Too many elements",
    "Constant exceeds 16 digits",
    "Constant exceeds 16 bits",
    "Undefined symbol",
    "Undefined label",
    "Expected a constant",
    "Cannot divide by 0",
    "Location is out of range",
    "Location already contains data",
    "Expected '?'",
    "Label is already defined",
    "Expected '\\'",
    "Expected '('",
    "Expected ')'",
    "Expected '['",
    "Expected ']'",
    "Symbol is already defined",
    "Data occupies same location as program",
    "Array size cannot be 0",
    "Out of variable space",
    "EEPROM full",
    "Symbol table full",
    "Expected ':' or end-of-line",
    "Expected ',', end-of-line, or ':'",
    "Expected 'STEP', end-of-line, or ':'",
    "'NEXT' must be preceeded by 'FOR'",
    "Expected ','",
    "Expected ',' or ']'",
    "Expected a variable",
    "Expected a byte variable",
    "Expected a variable modifier",
    "Variable is already bit-size",
    "Expected a smaller-size variable modifier",
    "Variable modifier is out-of-range",
    "Expected a constant, variable, unary operator, or '('",
    "Expected a binary operator or ')'",
    "Expected a comparison operator or '['",
    "Expression is too complex",
    "Limit of 255 GOSUBs exceeded",
    "Limit of 16 nested FOR-NEXT loops exceeded",
    "Limit of 6 values exceeded",
    "Expected a label",
    "Expected a label, variable, or instruction",
    "Expected '='",
    "Expected 'THEN'",
    "Expected 'TO'",
};

bool is_compile_message(const char* message) {
    for (const char* known : COMPILE_MESSAGES) {
        if (std::strcmp(known, message) == 0) return true;
    }
    return false;
}

// Aborts rather than returning a failure, because the fuzzer records an input as a finding when
// the process dies.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "compile_fuzzer: %s\n", what);
    std::abort();
}

bool write_source(const uint8_t* data, size_t size) {
    vpc::DosResult created = vpc::dos_create("FUZZ.FT2", vpc::DOS_ATTRIBUTE_NORMAL);
    if (!created.ok()) return false;
    size_t done = 0;
    while (done < size) {
        // The count passed to DOS is 16 bits wide, so larger inputs go in pieces: 70000 bytes are
        // written as 32768, 32768 and 4464.
        uint16_t piece = uint16_t(size - done > 0x8000 ? 0x8000 : size - done);
        vpc::DosResult written = vpc::dos_write(created.ax, data + done, piece);
        // A write that succeeds but takes 0 bytes would otherwise repeat for ever; leaving here
        // makes the final comparison return false.
        if (!written.ok() || written.ax == 0) break;
        done += written.ax;
    }
    vpc::dos_close(created.ax);
    return done == size;
}

void check_download_list() {
    const EepromImage& e = eeprom_image;
    // The list is whole records plus one end byte, so an empty list has length 1.
    check(e.download_length == e.record_count * DOWNLOAD_RECORD_SIZE + 1, "list length");
    check(e.download_list[e.download_length - 1] == END_OF_DOWNLOAD, "end byte");
    for (unsigned r = 0; r < e.record_count; ++r) {
        // The sum wraps at 8 bits: a record is good when all its bytes, check byte included, add
        // up to a multiple of 256.
        uint8_t sum = 0;
        for (unsigned i = 0; i < DOWNLOAD_RECORD_SIZE; ++i)
            sum = uint8_t(sum + e.download_list[r * DOWNLOAD_RECORD_SIZE + i]);
        check(sum == 0, "check byte");
        check(e.download_list[r * DOWNLOAD_RECORD_SIZE] >= DOWNLOAD_BLOCK_FLAG, "block byte");
    }
}

// As large as the whole text area, so a text of any length fits.
uint8_t text_before[TEXT_AREA_SIZE];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs on the first input only; later inputs share the same machine and
    // case tables.
    static bool started = [] {
        vpc::headless::reset();
        build_case_tables_for(case_pairs_for_code_page(437));
        return true;
    }();
    (void)started;

    if (!write_source(data, size)) return 0;
    // The buffer is global, so the text and editor state left by the previous input are cleared
    // first.
    reset_text_buffer();
    if (load_source_from("FUZZ.FT2") != FILE_OK) return 0;
    uint16_t length = text_buffer.length;
    // With the gap at the end, the text lies in one piece at offsets 0 to length - 1, and a single
    // memcpy takes all of it.
    move_gap(length);
    std::memcpy(text_before, text_buffer.area, length);

    try {
        compile_source();
        check_download_list();
        // The decoder must read back every stream the code generator writes, bit for bit.
        check(stream_round_trips(), "stream does not decode and re-encode to the same bits");
    } catch (const CompileError& error) {
        check(error.has_span, "a compile error without span");
        // Printed before the check below aborts, so that the log shows the unknown wording.
        if (!is_compile_message(error.message)) std::fprintf(stderr, "%s\n", error.message);
        check(is_compile_message(error.message), "a message outside the list");
        // The end may equal the length, for an error found at the end of the text, and an empty
        // span passes.
        check(error.span.start <= error.span.end && error.span.end <= length,
              "span outside the text");
    }
    // Compared before the bytes, since the memcmp below relies on both texts having this length.
    check(text_buffer.length == length, "text length changed");
    move_gap(length);
    check(std::memcmp(text_before, text_buffer.area, length) == 0, "text changed");
    return 0;
}
