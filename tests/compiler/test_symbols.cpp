// The predefined symbol table: content, order, statistics, lookups and the room check.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/symbols.h"
#include "front_fixture.h"

namespace {

using front::FrontTest;

// One entry of the store, which holds two link bytes, the name with a closing zero byte, the type
// byte and the value with its low byte first. An entry thus takes the length of its name plus 6
// bytes.
struct StoredEntry {
    std::string name;
    uint8_t type;
    uint16_t value;
};

// The entries in store order, read from the store's bytes.
std::vector<StoredEntry> stored_entries() {
    // Entries lie end to end, so this walk needs no links and also meets an entry that hangs in no
    // chain. Set against the sum of chain_length over the buckets, the count shows up a lost
    // entry.
    std::vector<StoredEntry> entries;
    const uint8_t* s = symbol_table.store;
    for (uint16_t at = 0; at < symbol_table.fill_level;) {
        std::string name(reinterpret_cast<const char*>(s + at + 2));
        // Offset of the type byte. For a one-letter name at offset 0 it is 0 + 2 + 1 + 1 = 4; the
        // value is then at 5 and 6, and the next entry starts at 7.
        uint16_t after = uint16_t(at + 2 + name.size() + 1);
        entries.push_back({name, s[after], uint16_t(s[after + 1] | s[after + 2] << 8)});
        at = uint16_t(after + 3);
    }
    return entries;
}

// Follows the links from the bucket's first entry. A link is the store offset of the next entry,
// low byte first, in the first two bytes of an entry. Offset 0 is a valid entry, so the end of a
// chain needs the separate mark SYMBOL_NONE.
unsigned chain_length(uint16_t bucket) {
    unsigned n = 0;
    for (uint16_t e = symbol_table.buckets[bucket]; e != SYMBOL_NONE;
         e = uint16_t(symbol_table.store[e] | symbol_table.store[e + 1] << 8))
        ++n;
    return n;
}

TEST_F(FrontTest, PredefinedTableHasTheListedStatistics) {
    init_symbols();
    EXPECT_EQ(symbol_table.fill_level, 3592);
    EXPECT_EQ(stored_entries().size(), PREDEFINED_SYMBOL_COUNT);
    unsigned used = 0, longest = 0, chained = 0;
    for (uint16_t b = 0; b < SYMBOL_BUCKETS; ++b) {
        unsigned n = chain_length(b);
        // The comparison adds 1 for a bucket with at least one entry and 0 for an empty one.
        used += n > 0;
        longest = std::max(longest, n);
        chained += n;
    }
    EXPECT_EQ(used, 191u);
    EXPECT_EQ(longest, 6u);
    EXPECT_EQ(chained, PREDEFINED_SYMBOL_COUNT);  // every entry is reachable from its bucket
}

// Checks chosen positions, mostly the ends of runs. Two of them fix the length of a run: B0 at 66
// and B25 at 91 leave room for exactly 26 names. A symbol added or removed further up shifts the
// later indexes, so this list has to change with the table.
TEST_F(FrontTest, PredefinedSymbolsAreInsertedInTheListedOrder) {
    init_symbols();
    std::vector<StoredEntry> entries = stored_entries();
    // Guards the indexing below, which reaches up to entry 354.
    ASSERT_EQ(entries.size(), PREDEFINED_SYMBOL_COUNT);
    struct At {
        unsigned index;
        const char* name;
    };
    const At order[] = {{0, "IN0"},    {15, "IN15"},    {16, "OUT0"},   {48, "INA"},
                        {60, "INL"},   {66, "B0"},      {91, "B25"},    {92, "INS"},
                        {95, "W0"},    {107, "W12"},    {108, "CON"},   {111, "FOR"},
                        {147, "END"},  {148, "TO"},     {151, "SQR"},   {158, "HYP"},
                        {176, "=>"},   {185, "AND"},    {188, "NOT"},   {189, "BIT"},
                        {193, "BIT0"}, {209, "LOWBIT"}, {221, "ASC"},   {228, "SNUM"},
                        {229, "DEC"},  {234, "DEC5"},   {235, "SDEC"},  {241, "HEX"},
                        {261, "BIN"},  {277, "BIN16"},  {312, "ISBIN"}, {328, "ISBIN16"},
                        {329, "."},    {336, "]"},      {337, "CLS"},   {354, "LSBPOST"}};
    for (const At& at : order)
        EXPECT_EQ(entries[at.index].name, at.name) << at.index;
}

// A case with type SYM_UNDEFINED stands for a name that must not be found; its value must then be
// 0.
struct SymbolCase {
    const char* name;
    uint8_t type;
    uint16_t value;
};

class PredefinedSymbols : public FrontTest, public ::testing::WithParamInterface<SymbolCase> {};

TEST_P(PredefinedSymbols, LookUpToTheirTypeAndValue) {
    init_symbols();
    const SymbolCase& c = GetParam();
    SymbolLookup found = lookup_symbol(c.name);
    EXPECT_EQ(found.found, c.type != SYM_UNDEFINED) << c.name;
    EXPECT_EQ(found.type, c.type) << c.name;
    EXPECT_EQ(found.value, c.value) << c.name;
}

// A variable's high byte is its size (0 bit, 1 nibble, 2 byte, 3 word) and its low byte an index
// counted in units of that size. W0 is word 3 and B0 is byte 6, the same place; W12 is word 15,
// and B25 is byte 31, its upper half. Two spellings of an operator share a value, as => and >= do.
// The comma is missing from the table although the lexer gives SYM_COMMA for it, so that element
// does not come from a lookup.
INSTANTIATE_TEST_SUITE_P(
    Table, PredefinedSymbols,
    ::testing::Values(
        SymbolCase{"IN0", SYM_VARIABLE, 0x0000}, SymbolCase{"IN15", SYM_VARIABLE, 0x000F},
        SymbolCase{"OUT7", SYM_VARIABLE, 0x0017}, SymbolCase{"DIR15", SYM_VARIABLE, 0x002F},
        SymbolCase{"INC", SYM_VARIABLE, 0x0102}, SymbolCase{"DIRD", SYM_VARIABLE, 0x010B},
        SymbolCase{"OUTH", SYM_VARIABLE, 0x0203}, SymbolCase{"B0", SYM_VARIABLE, 0x0206},
        SymbolCase{"B25", SYM_VARIABLE, 0x021F}, SymbolCase{"DIRS", SYM_VARIABLE, 0x0302},
        SymbolCase{"W0", SYM_VARIABLE, 0x0303}, SymbolCase{"W12", SYM_VARIABLE, 0x030F},
        SymbolCase{"CON", SYM_CON, 0}, SymbolCase{"DATA", SYM_DATA, 0},
        SymbolCase{"VAR", SYM_VAR, 0}, SymbolCase{"FOR", SYM_INSTRUCTION, 0},
        SymbolCase{"GOSUB", SYM_INSTRUCTION, 3}, SymbolCase{"SEROUT", SYM_INSTRUCTION, 0x13},
        SymbolCase{"DEBUG", SYM_INSTRUCTION, 0x20}, SymbolCase{"END", SYM_INSTRUCTION, 0x24},
        SymbolCase{"TO", SYM_TO, 0}, SymbolCase{"STEP", SYM_STEP, 0},
        SymbolCase{"THEN", SYM_THEN, 0}, SymbolCase{"~", SYM_UNARY_OP, 2},
        SymbolCase{"DCD", SYM_UNARY_OP, 4}, SymbolCase{"SIN", SYM_UNARY_OP, 7},
        SymbolCase{"&", SYM_BINARY_OP, 0x0A}, SymbolCase{"*/", SYM_BINARY_OP, 0x11},
        SymbolCase{"//", SYM_BINARY_OP, 0x14}, SymbolCase{"REV", SYM_BINARY_OP, 0x19},
        SymbolCase{"=>", SYM_COMPARE_OP, 0x1A}, SymbolCase{">=", SYM_COMPARE_OP, 0x1A},
        SymbolCase{"=<", SYM_COMPARE_OP, 0x1B}, SymbolCase{"><", SYM_COMPARE_OP, 0x1D},
        SymbolCase{"<", SYM_COMPARE_OP, 0x1F}, SymbolCase{"AND", SYM_LOGIC_OP, 0x0A},
        SymbolCase{"XOR", SYM_LOGIC_OP, 0x0C}, SymbolCase{"NOT", SYM_NOT, 2},
        SymbolCase{"BIT", SYM_SIZE, SIZE_BIT}, SymbolCase{"WORD", SYM_SIZE, SIZE_WORD},
        SymbolCase{"BIT15", SYM_MODIFIER, 0x000F}, SymbolCase{"HIGHBIT", SYM_MODIFIER, 0x0080},
        SymbolCase{"NIB3", SYM_MODIFIER, 0x0103}, SymbolCase{"HIGHNIB", SYM_MODIFIER, 0x0180},
        SymbolCase{"BYTE0", SYM_MODIFIER, 0x0200}, SymbolCase{"LOWBYTE", SYM_MODIFIER, 0x0200},
        SymbolCase{"HIGHBYTE", SYM_MODIFIER, 0x0280}, SymbolCase{"ASC", SYM_ASC, 0},
        SymbolCase{"WAITSTR", SYM_WAITSTR, 0}, SymbolCase{"NUM", SYM_NUM, 0x1106},
        SymbolCase{"SNUM", SYM_NUM, 0x1506}, SymbolCase{"DEC", SYM_FORMATTER, 0x01B6},
        SymbolCase{"DEC3", SYM_FORMATTER, 0x03D6}, SymbolCase{"SDEC", SYM_FORMATTER, 0x05B6},
        SymbolCase{"SDEC5", SYM_FORMATTER, 0x07B6}, SymbolCase{"HEX2", SYM_FORMATTER, 0x03E0},
        SymbolCase{"IHEX", SYM_FORMATTER, 0x09C0}, SymbolCase{"ISHEX4", SYM_FORMATTER, 0x0FC0},
        SymbolCase{"BIN", SYM_FORMATTER, 0x010E}, SymbolCase{"BIN16", SYM_FORMATTER, 0x030E},
        SymbolCase{"SBIN9", SYM_FORMATTER, 0x077E}, SymbolCase{"ISBIN1", SYM_FORMATTER, 0x0FFE},
        SymbolCase{".", SYM_PERIOD, 0}, SymbolCase{"\\", SYM_BACKSLASH, 0},
        SymbolCase{"]", SYM_CLOSE_BRACKET, 0}, SymbolCase{"CLS", SYM_CONSTANT, 0},
        SymbolCase{"CR", SYM_CONSTANT, 0x0D}, SymbolCase{"UNITSOFF", SYM_CONSTANT, 0x1C},
        SymbolCase{"BRIGHT", SYM_CONSTANT, 0x16}, SymbolCase{"LSBPOST", SYM_CONSTANT, 3},
        // Not in the table: other names, lower case, the comma.
        SymbolCase{"PRINT", SYM_UNDEFINED, 0}, SymbolCase{"goto", SYM_UNDEFINED, 0},
        SymbolCase{",", SYM_UNDEFINED, 0}, SymbolCase{"IN16", SYM_UNDEFINED, 0},
        SymbolCase{"DEC6", SYM_UNDEFINED, 0}, SymbolCase{"HEX5", SYM_UNDEFINED, 0},
        SymbolCase{"W13", SYM_UNDEFINED, 0}));

// 41h + 42h = 83h. The order of the characters has no effect on a sum, so names made of the same
// letters share a bucket; the next test uses this.
TEST_F(FrontTest, HashIsTheSumOfTheCharacterCodesModulo256) {
    EXPECT_EQ(symbol_hash("AB"), 0x83);
    EXPECT_EQ(symbol_hash(""), 0);
    EXPECT_EQ(symbol_hash(std::string(3, '\x80')), 0x80);  // 180h wraps
}

// A duplicate name is not refused: the second X takes its space in the store, but the first one
// hides it from lookups. Each of the two takes 7 bytes.
TEST_F(FrontTest, InsertAppendsBehindTheChainAndLookupFindsTheFirst) {
    init_symbols();
    insert_symbol("X", SYM_CONSTANT, 1);
    insert_symbol("X", SYM_CONSTANT, 2);
    EXPECT_EQ(lookup_symbol("X").value, 1);
    EXPECT_EQ(symbol_table.fill_level, 3592 + 2 * 7);
    // A name whose hash meets predefined ones still finds itself and leaves them alone.
    insert_symbol("NI0", SYM_LABEL, 9);  // the bucket of IN0
    // Makes sure that the two names really collide, since the lookups below would prove nothing
    // otherwise.
    ASSERT_EQ(symbol_hash("NI0"), symbol_hash("IN0"));
    EXPECT_EQ(lookup_symbol("NI0").type, SYM_LABEL);
    EXPECT_EQ(lookup_symbol("IN0").type, SYM_VARIABLE);
}

// The lookup failing shows that LOOP is out of its chain, and the fill level shows that its space
// is given back.
TEST_F(FrontTest, InitSymbolsForgetsTheUserSymbols) {
    init_symbols();
    insert_symbol("LOOP", SYM_LABEL, 14);
    init_symbols();
    EXPECT_FALSE(lookup_symbol("LOOP").found);
    EXPECT_EQ(symbol_table.fill_level, 3592);
    EXPECT_EQ(stored_entries().size(), PREDEFINED_SYMBOL_COUNT);
}

// The predefined symbols take 3592 bytes, and 3592 + 4050 = 7642, which has to be exactly the
// limit.
TEST_F(FrontTest, RoomCheckAcceptsUpToTheLimitFillLevel) {
    init_symbols();
    // 106 entries of 38 bytes and one of 22 bytes: 4050 bytes, fill level 7642.
    for (int i = 0; i < 106; ++i) {
        // 1 + 4 + 27 = 32 characters, so 38 bytes an entry. Counting from 1000 keeps the number at
        // four digits, up to 1105, and each name different.
        std::string name = "N" + std::to_string(1000 + i) + std::string(27, 'X');
        insert_symbol(name, SYM_CONSTANT, 0);
    }
    // A name of 16 characters, so 22 bytes.
    insert_symbol("LAST_OF_SIXTEEN_", SYM_CONSTANT, 0);
    ASSERT_EQ(symbol_table.fill_level, SYMBOL_ROOM_LIMIT);
    EXPECT_NO_THROW(check_symbol_room());
    // insert_symbol takes an entry beyond the limit without complaint; the refusal comes from
    // check_symbol_room alone, so code that adds symbols has to call it. This entry brings the
    // level to 7642 + 9 = 7651.
    insert_symbol("ONE", SYM_CONSTANT, 0);
    try {
        check_symbol_room();
        FAIL() << "no error above the limit";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, "Symbol table full");
    }
}

}  // namespace
