/*
 * Builds and searches the compiler's one symbol table, a byte store filled from the bottom with
 * entries chained from 256 buckets. init_symbols empties the buckets and expands each predefined
 * row through insert_row into insert_symbol, the same way in that later declarations use after
 * check_symbol_room. symbol_hash picks the bucket both when a name goes in and when lookup_symbol
 * walks the chain, so both sides must spell a name in the same case. Links are store offsets, not
 * pointers, and single entries are not removed: the table goes back to its predefined state only
 * as a whole.
 */
#include "compiler/symbols.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "module/stream_encoding.h"

SymbolTable symbol_table;

namespace {

// A row of the predefined list. With count 0 it is one symbol. With a count, SYM_FORMATTER rows
// are a formatter family (the name without digits, then with 1 to count digits; value holds the
// prefix bits and the base code); other rows are a numbered series name0 .. name(count-1) whose
// values count up from value.
struct PredefinedRow {
    const char* name;
    uint8_t type;
    uint16_t value;
    uint8_t count;
};

// These bits are OR-ed into a formatter row's value and pass through formatter_value unchanged,
// next to the digit field that it puts in bits 4 to 7.
constexpr uint16_t FORMATTER_S = FORMATTER_SIGNED;
constexpr uint16_t FORMATTER_I = FORMATTER_INDICATED;
constexpr uint16_t BASE_DEC = FORMATTER_DECIMAL;
constexpr uint16_t BASE_HEX = FORMATTER_HEX;
constexpr uint16_t BASE_BIN = FORMATTER_BINARY;

// The insertion order matters: it decides the chain order within each bucket.
constexpr PredefinedRow PREDEFINED_ROWS[] = {
    // Predefined variables (108).
    {"IN", SYM_VARIABLE, 0x0000, 16},
    {"OUT", SYM_VARIABLE, 0x0010, 16},
    {"DIR", SYM_VARIABLE, 0x0020, 16},
    {"INA", SYM_VARIABLE, 0x0100, 0},
    {"INB", SYM_VARIABLE, 0x0101, 0},
    {"INC", SYM_VARIABLE, 0x0102, 0},
    {"IND", SYM_VARIABLE, 0x0103, 0},
    {"OUTA", SYM_VARIABLE, 0x0104, 0},
    {"OUTB", SYM_VARIABLE, 0x0105, 0},
    {"OUTC", SYM_VARIABLE, 0x0106, 0},
    {"OUTD", SYM_VARIABLE, 0x0107, 0},
    {"DIRA", SYM_VARIABLE, 0x0108, 0},
    {"DIRB", SYM_VARIABLE, 0x0109, 0},
    {"DIRC", SYM_VARIABLE, 0x010A, 0},
    {"DIRD", SYM_VARIABLE, 0x010B, 0},
    {"INL", SYM_VARIABLE, 0x0200, 0},
    {"INH", SYM_VARIABLE, 0x0201, 0},
    {"OUTL", SYM_VARIABLE, 0x0202, 0},
    {"OUTH", SYM_VARIABLE, 0x0203, 0},
    {"DIRL", SYM_VARIABLE, 0x0204, 0},
    {"DIRH", SYM_VARIABLE, 0x0205, 0},
    {"B", SYM_VARIABLE, 0x0206, 26},
    {"INS", SYM_VARIABLE, 0x0300, 0},
    {"OUTS", SYM_VARIABLE, 0x0301, 0},
    {"DIRS", SYM_VARIABLE, 0x0302, 0},
    {"W", SYM_VARIABLE, 0x0303, 13},
    // Declaration keywords.
    {"CON", SYM_CON, 0, 0},
    {"DATA", SYM_DATA, 0, 0},
    {"VAR", SYM_VAR, 0, 0},
    // Instructions (37); the number selects the statement compiler.
    {"FOR", SYM_INSTRUCTION, 0x00, 0},
    {"NEXT", SYM_INSTRUCTION, 0x01, 0},
    {"GOTO", SYM_INSTRUCTION, 0x02, 0},
    {"GOSUB", SYM_INSTRUCTION, 0x03, 0},
    {"RETURN", SYM_INSTRUCTION, 0x04, 0},
    {"IF", SYM_INSTRUCTION, 0x05, 0},
    {"BRANCH", SYM_INSTRUCTION, 0x06, 0},
    {"LOOKUP", SYM_INSTRUCTION, 0x07, 0},
    {"LOOKDOWN", SYM_INSTRUCTION, 0x08, 0},
    {"RANDOM", SYM_INSTRUCTION, 0x09, 0},
    {"READ", SYM_INSTRUCTION, 0x0A, 0},
    {"WRITE", SYM_INSTRUCTION, 0x0B, 0},
    {"PAUSE", SYM_INSTRUCTION, 0x0C, 0},
    {"INPUT", SYM_INSTRUCTION, 0x0D, 0},
    {"OUTPUT", SYM_INSTRUCTION, 0x0E, 0},
    {"LOW", SYM_INSTRUCTION, 0x0F, 0},
    {"HIGH", SYM_INSTRUCTION, 0x10, 0},
    {"TOGGLE", SYM_INSTRUCTION, 0x11, 0},
    {"REVERSE", SYM_INSTRUCTION, 0x12, 0},
    {"SEROUT", SYM_INSTRUCTION, 0x13, 0},
    {"SERIN", SYM_INSTRUCTION, 0x14, 0},
    {"PULSOUT", SYM_INSTRUCTION, 0x15, 0},
    {"PULSIN", SYM_INSTRUCTION, 0x16, 0},
    {"COUNT", SYM_INSTRUCTION, 0x17, 0},
    {"SHIFTOUT", SYM_INSTRUCTION, 0x18, 0},
    {"SHIFTIN", SYM_INSTRUCTION, 0x19, 0},
    {"RCTIME", SYM_INSTRUCTION, 0x1A, 0},
    {"BUTTON", SYM_INSTRUCTION, 0x1B, 0},
    {"PWM", SYM_INSTRUCTION, 0x1C, 0},
    {"FREQOUT", SYM_INSTRUCTION, 0x1D, 0},
    {"DTMFOUT", SYM_INSTRUCTION, 0x1E, 0},
    {"XOUT", SYM_INSTRUCTION, 0x1F, 0},
    {"DEBUG", SYM_INSTRUCTION, 0x20, 0},
    {"STOP", SYM_INSTRUCTION, 0x21, 0},
    {"NAP", SYM_INSTRUCTION, 0x22, 0},
    {"SLEEP", SYM_INSTRUCTION, 0x23, 0},
    {"END", SYM_INSTRUCTION, 0x24, 0},
    {"TO", SYM_TO, 0, 0},
    {"STEP", SYM_STEP, 0, 0},
    {"THEN", SYM_THEN, 0, 0},
    // Unary operators; code 3, negation, is written "-".
    {"SQR", SYM_UNARY_OP, 0, 0},
    {"ABS", SYM_UNARY_OP, 1, 0},
    {"~", SYM_UNARY_OP, 2, 0},
    {"DCD", SYM_UNARY_OP, 4, 0},
    {"NCD", SYM_UNARY_OP, 5, 0},
    {"COS", SYM_UNARY_OP, 6, 0},
    {"SIN", SYM_UNARY_OP, 7, 0},
    // Binary operators.
    {"HYP", SYM_BINARY_OP, 0x08, 0},
    {"ATN", SYM_BINARY_OP, 0x09, 0},
    {"&", SYM_BINARY_OP, 0x0A, 0},
    {"|", SYM_BINARY_OP, 0x0B, 0},
    {"^", SYM_BINARY_OP, 0x0C, 0},
    {"MIN", SYM_BINARY_OP, 0x0D, 0},
    {"MAX", SYM_BINARY_OP, 0x0E, 0},
    {"+", SYM_BINARY_OP, 0x0F, 0},
    {"-", SYM_BINARY_OP, 0x10, 0},
    {"*/", SYM_BINARY_OP, 0x11, 0},
    {"*", SYM_BINARY_OP, 0x12, 0},
    {"**", SYM_BINARY_OP, 0x13, 0},
    {"//", SYM_BINARY_OP, 0x14, 0},
    {"/", SYM_BINARY_OP, 0x15, 0},
    {"DIG", SYM_BINARY_OP, 0x16, 0},
    {"<<", SYM_BINARY_OP, 0x17, 0},
    {">>", SYM_BINARY_OP, 0x18, 0},
    {"REV", SYM_BINARY_OP, 0x19, 0},
    // Comparison operators; both spellings of three of them.
    {"=>", SYM_COMPARE_OP, 0x1A, 0},
    {">=", SYM_COMPARE_OP, 0x1A, 0},
    {"<=", SYM_COMPARE_OP, 0x1B, 0},
    {"=<", SYM_COMPARE_OP, 0x1B, 0},
    {"=", SYM_COMPARE_OP, 0x1C, 0},
    {"<>", SYM_COMPARE_OP, 0x1D, 0},
    {"><", SYM_COMPARE_OP, 0x1D, 0},
    {">", SYM_COMPARE_OP, 0x1E, 0},
    {"<", SYM_COMPARE_OP, 0x1F, 0},
    {"AND", SYM_LOGIC_OP, 0x0A, 0},
    {"OR", SYM_LOGIC_OP, 0x0B, 0},
    {"XOR", SYM_LOGIC_OP, 0x0C, 0},
    {"NOT", SYM_NOT, 2, 0},
    // Sizes.
    {"BIT", SYM_SIZE, SIZE_BIT, 0},
    {"NIB", SYM_SIZE, SIZE_NIB, 0},
    {"BYTE", SYM_SIZE, SIZE_BYTE, 0},
    {"WORD", SYM_SIZE, SIZE_WORD, 0},
    // Modifiers (28): part size in the high byte, part number (80h = the highest) in the low.
    {"BIT", SYM_MODIFIER, 0x0000, 16},
    {"LOWBIT", SYM_MODIFIER, 0x0000, 0},
    {"HIGHBIT", SYM_MODIFIER, 0x0080, 0},
    {"NIB", SYM_MODIFIER, 0x0100, 4},
    {"LOWNIB", SYM_MODIFIER, 0x0100, 0},
    {"HIGHNIB", SYM_MODIFIER, 0x0180, 0},
    {"BYTE0", SYM_MODIFIER, 0x0200, 0},
    {"BYTE1", SYM_MODIFIER, 0x0201, 0},
    {"LOWBYTE", SYM_MODIFIER, 0x0200, 0},
    {"HIGHBYTE", SYM_MODIFIER, 0x0280, 0},
    // Item-list words.
    {"ASC", SYM_ASC, 0, 0},
    {"STR", SYM_STR, 0, 0},
    {"REP", SYM_REP, 0, 0},
    {"SKIP", SYM_SKIP, 0, 0},
    {"WAITSTR", SYM_WAITSTR, 0, 0},
    {"WAIT", SYM_WAIT, 0, 0},
    {"NUM", SYM_NUM, 0x1106, 0},
    {"SNUM", SYM_NUM, 0x1506, 0},
    // Formatters (100).
    {"DEC", SYM_FORMATTER, BASE_DEC, 5},
    {"SDEC", SYM_FORMATTER, FORMATTER_S | BASE_DEC, 5},
    {"HEX", SYM_FORMATTER, BASE_HEX, 4},
    {"SHEX", SYM_FORMATTER, FORMATTER_S | BASE_HEX, 4},
    {"IHEX", SYM_FORMATTER, FORMATTER_I | BASE_HEX, 4},
    {"ISHEX", SYM_FORMATTER, FORMATTER_I | FORMATTER_S | BASE_HEX, 4},
    {"BIN", SYM_FORMATTER, BASE_BIN, 16},
    {"SBIN", SYM_FORMATTER, FORMATTER_S | BASE_BIN, 16},
    {"IBIN", SYM_FORMATTER, FORMATTER_I | BASE_BIN, 16},
    {"ISBIN", SYM_FORMATTER, FORMATTER_I | FORMATTER_S | BASE_BIN, 16},
    // Punctuation; the comma is made by the lexer itself.
    {".", SYM_PERIOD, 0, 0},
    {"?", SYM_QUESTION, 0, 0},
    {"\\", SYM_BACKSLASH, 0, 0},
    {"@", SYM_AT, 0, 0},
    {"(", SYM_OPEN_PAREN, 0, 0},
    {")", SYM_CLOSE_PAREN, 0, 0},
    {"[", SYM_OPEN_BRACKET, 0, 0},
    {"]", SYM_CLOSE_BRACKET, 0, 0},
    // Named constants; the first six are the DEBUG terminal's control codes.
    {"CLS", SYM_CONSTANT, 0x00, 0},
    {"HOME", SYM_CONSTANT, 0x01, 0},
    {"BELL", SYM_CONSTANT, 0x07, 0},
    {"BKSP", SYM_CONSTANT, 0x08, 0},
    {"TAB", SYM_CONSTANT, 0x09, 0},
    {"CR", SYM_CONSTANT, 0x0D, 0},
    {"UNITON", SYM_CONSTANT, 0x12, 0},
    {"UNITOFF", SYM_CONSTANT, 0x1A, 0},
    {"UNITSOFF", SYM_CONSTANT, 0x1C, 0},
    {"LIGHTSON", SYM_CONSTANT, 0x14, 0},
    {"DIM", SYM_CONSTANT, 0x1E, 0},
    {"BRIGHT", SYM_CONSTANT, 0x16, 0},
    {"LSBFIRST", SYM_CONSTANT, 0, 0},
    {"MSBFIRST", SYM_CONSTANT, 1, 0},
    {"MSBPRE", SYM_CONSTANT, 0, 0},
    {"LSBPRE", SYM_CONSTANT, 1, 0},
    {"MSBPOST", SYM_CONSTANT, 2, 0},
    {"LSBPOST", SYM_CONSTANT, 3, 0},
};

// The name with the decimal number n appended.
SymbolName numbered_name(const char* prefix, unsigned n) {
    // The prefix must leave two of the 32 characters free for the digits. No NUL is needed, since
    // view() goes by the length.
    SymbolName name{};
    name.length = uint8_t(std::strlen(prefix));
    std::memcpy(name.text, prefix, name.length);
    // Writes two digits at most, so n must stay below 100; the largest in the table is 25, which
    // turns "B" into "B25".
    if (n >= 10) name.text[name.length++] = char('0' + n / 10);
    name.text[name.length++] = char('0' + n % 10);
    return name;
}

// A formatter's value: the digit field holds (16 - n) mod 16 for n digits.
uint16_t formatter_value(uint16_t prefix_and_base, unsigned digits, bool named_digits) {
    // The shift applies to the digit field alone, since << binds tighter than |. Five digits give
    // 11, so B0h; 16 digits give 0. The outer modulo is what keeps a digit count of 0 from
    // reaching bit 8.
    return uint16_t(FORMATTER_NUMBER | (named_digits ? FORMATTER_DIGIT_COUNT : 0) |
                    prefix_and_base | ((16 - digits) % 16) << 4);
}

// A plain series counts from 0 and a formatter family from 1. "B" with value 0206h and count 26
// becomes B0 = 0206h to B25 = 021Fh; "HEX" with count 4 becomes HEX and HEX1 to HEX4.
void insert_row(const PredefinedRow& row) {
    if (row.count == 0) {
        insert_symbol(row.name, row.type, row.value);
    } else if (row.type == SYM_FORMATTER) {
        // The name without digits gets the digit field of the family's largest count but not
        // FORMATTER_DIGIT_COUNT, so DEC and DEC5 differ in that flag alone.
        insert_symbol(row.name, row.type, formatter_value(row.value, row.count, false));
        for (unsigned n = 1; n <= row.count; ++n)
            insert_symbol(numbered_name(row.name, n).view(), row.type,
                          formatter_value(row.value, n, true));
    } else {
        // The values rise inside the low byte, the variable index or part number, so a series must
        // not run past FFh or it would change the size in the high byte.
        for (unsigned k = 0; k < row.count; ++k)
            insert_symbol(numbered_name(row.name, k).view(), row.type, uint16_t(row.value + k));
    }
}

// Puts the value together from single bytes, because entries have odd and even lengths and a
// 16-bit field may start at any offset. The caller keeps offset + 1 inside the store.
uint16_t read16(uint16_t offset) {
    return uint16_t(symbol_table.store[offset] | symbol_table.store[offset + 1] << 8);
}

// Low byte first, the order that read16 expects.
void write16(uint16_t offset, uint16_t value) {
    symbol_table.store[offset] = uint8_t(value);
    symbol_table.store[offset + 1] = uint8_t(value >> 8);
}

}  // namespace

// The sum of the characters modulo 256, so the result is a valid bucket index for any name. Names
// with the same letters share a bucket: BIN and NIB both give 217.
uint8_t symbol_hash(std::string_view name) {
    uint8_t sum = 0;
    for (char c : name)
        sum = uint8_t(sum + uint8_t(c));
    return sum;
}

// Does nothing for an empty name, one above 32 characters or one that would pass the end of the
// store, and reports none of these. "TO" takes 8 bytes: the link at 0, the name at 2, the NUL at
// 4, the type at 5 and the value at 6.
void insert_symbol(std::string_view name, uint8_t type, uint16_t value) {
    SymbolTable& t = symbol_table;
    uint16_t entry = t.fill_level;
    uint16_t size = uint16_t(name.size() + 6);
    // check_symbol_room keeps user symbols inside the store; this only guards the memory.
    if (name.empty() || name.size() > SYMBOL_NAME_MAX || entry + size > SYMBOL_STORE_SIZE) return;
    // The new entry is the end of its chain; without this mark a later walk would follow whatever
    // bytes an earlier compile left here.
    write16(entry, SYMBOL_NONE);
    std::memcpy(&t.store[entry + 2], name.data(), name.size());
    t.store[entry + 2 + name.size()] = 0;
    t.store[entry + 3 + name.size()] = type;
    write16(uint16_t(entry + 4 + name.size()), value);

    // A reference, so that the first entry of an empty bucket can be stored straight into the
    // table.
    uint16_t& head = t.buckets[symbol_hash(name)];
    if (head == SYMBOL_NONE) {
        head = entry;
    } else {
        // Walks to the tail and links the entry there. Older entries are therefore found first,
        // and a second entry with the same name and hash would stay hidden behind the first.
        uint16_t last = head;
        while (read16(last) != SYMBOL_NONE)
            last = read16(last);
        write16(last, entry);
    }
    // The next entry starts right behind this one, with no padding.
    t.fill_level = uint16_t(entry + size);
}

// Returns the first entry of the chain whose name is equal. The comparison is by bytes, so a
// lower-case name does not find its upper-case entry.
SymbolLookup lookup_symbol(std::string_view name) {
    const SymbolTable& t = symbol_table;
    for (uint16_t entry = t.buckets[symbol_hash(name)]; entry != SYMBOL_NONE;
         entry = read16(entry)) {
        // Byte for byte including the terminating NUL.
        uint16_t at = uint16_t(entry + 2);
        std::size_t i = 0;
        // A stored name that is shorter than the wanted one stops the loop at its NUL, which
        // differs from the next wanted character.
        while (i < name.size() && t.store[at + i] == uint8_t(name[i]))
            ++i;
        // The NUL test rejects a longer stored name that merely begins with the wanted one; the
        // two can share a bucket when the extra characters add up to a multiple of 256. The type
        // and the value follow that NUL.
        if (i == name.size() && t.store[at + i] == 0)
            return {t.store[at + i + 1], true, read16(uint16_t(at + i + 2))};
    }
    // The type is SYM_UNDEFINED here, so a caller may test the type alone as well as found.
    return {SYM_UNDEFINED, false, 0};
}

// The limit is 7680 - 38 = 7642. At exactly that level the longest entry still ends at 7680, which
// insert_symbol accepts; one byte higher is refused here, before insert_symbol would drop the name
// without a word.
void check_symbol_room() {
    if (symbol_table.fill_level > SYMBOL_ROOM_LIMIT) raise_compile_error("Symbol table full");
}

// Drops every user symbol of the previous compile. The buckets and the fill level must be reset
// before the rows go in, since insert_symbol appends at the fill level and follows the chains.
void init_symbols() {
    // Offset 0 is the place of the first entry, so clearing the heads to zero would not make them
    // empty.
    for (uint16_t& head : symbol_table.buckets)
        head = SYMBOL_NONE;
    // The old bytes stay in the store, but no chain leads to them any more.
    symbol_table.fill_level = 0;
    for (const PredefinedRow& row : PREDEFINED_ROWS)
        insert_row(row);
}
