// The CON, DATA and VAR passes: values, DATA placement, RAM allocation and aliases.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "front_fixture.h"

namespace {

using front::compile_ok;
using front::FrontTest;
using front::image_bytes;
using front::text_between;

// Compiles short sources and then reads the results from the compiler's shared state: symbol
// table, EEPROM image, element list and RAM map. Each compile replaces those results, so a test
// checks one source before compiling the next. Symbols are looked up in upper case, however the
// source spells them, and a missing one fails the test without stopping it. A variable's value is
// a reference: the high byte gives the size (0 bit, 1 nib, 2 byte, 3 word), the low byte the index
// counted in units of that size.
uint16_t value_of(const char* name) {
    SymbolLookup found = lookup_symbol(name);
    EXPECT_TRUE(found.found) << name;
    return found.value;
}

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- CON

TEST_F(FrontTest, ConMayUseAConstantBelowThatTheFirstRunCompleted) {
    // The first run cannot resolve Q at P but does define Q as 5; the second run then gives P = 5
    // + 1.
    compile_ok("P CON Q + 1\nQ CON 5");
    EXPECT_EQ(value_of("P"), 6);
    // Names are case-insensitive: the declaration and the use spell them differently.
    compile_ok("speed CON 3\nSlow CON SPEED - 1");
    EXPECT_EQ(value_of("SLOW"), 2);
}

// The first run completes only R. The second goes from the top again and meets P while Q is still
// undefined, so the error selects the Q at offset 6, just after "P CON ".
TEST_F(FrontTest, ConChainOfTwoForwardReferencesFailsAtTheFirst) {
    const char* source = "P CON Q\nQ CON R\nR CON 1";
    front::expect_error(front::compile_text(source), {source, "Undefined symbol", "Q", 6});
}

// ---------------------------------------------------------------- DATA

TEST_F(FrontTest, DataPlacesValuesFromAddressZeroAndNamesTheirAddress) {
    compile_ok("DATA 1, 2, 3\nMsg DATA \"AB\"");
    EXPECT_EQ(image_bytes(0, 6), (Bytes{1, 2, 3, 'A', 'B', 0}));
    // Class 2 marks a byte written by DATA and 0 a free one; the image alone cannot tell a free
    // byte from a stored zero.
    EXPECT_EQ(front::occupancy_classes(0, 6), (Bytes{2, 2, 2, 2, 2, 0}));
    EXPECT_EQ(value_of("MSG"), 3);
}

TEST_F(FrontTest, DataNameTakesTheAddressOfItsFirstItemAfterAnAt) {
    // An address set by "@" carries over to later DATA lines: 5 goes to 100, so U starts at 101; 8
    // goes to 200, so the empty V gets 201. W names 300 but stores nothing, which leaves that byte
    // free.
    compile_ok("T DATA @100, 5\nU DATA 7, @200, 8\nV DATA\nW DATA @300");
    EXPECT_EQ(value_of("T"), 100);
    EXPECT_EQ(value_of("U"), 101);
    EXPECT_EQ(value_of("V"), 201);
    EXPECT_EQ(value_of("W"), 300);
    EXPECT_EQ(image_bytes(100, 2), (Bytes{5, 7}));
    EXPECT_EQ(eeprom_image.image[200], 8);
    EXPECT_EQ(eeprom_image.occupancy[300], OCC_FREE);
}

struct PlacementCase {
    const char* source;
    Bytes image;      // bytes from address 0
    Bytes occupancy;  // classes from address 0, as many as image
};

class DataPlacement : public FrontTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(DataPlacement, PlacesBytesAndOccupancy) {
    const PlacementCase& c = GetParam();
    compile_ok(c.source);
    // The image length sets how many bytes are compared, so both lists of a case need the same
    // length. The trailing zero in many cases checks that nothing was placed past the end.
    uint16_t n = uint16_t(c.image.size());
    EXPECT_EQ(image_bytes(0, n), c.image) << c.source;
    EXPECT_EQ(front::occupancy_classes(0, n), c.occupancy) << c.source;
}

// A count without a value reserves bytes as class 1, so WORD (3) reserves six, while "0 (4)"
// writes four zeros as class 2. A count of 0 takes no space. Byte items keep the low eight bits,
// 300 = 0x12C giving 0x2C, and words are stored low byte first.
INSTANTIATE_TEST_SUITE_P(
    Table, DataPlacement,
    ::testing::Values(PlacementCase{"DATA WORD 1000", {0xE8, 0x03, 0}, {2, 2, 0}},
                      PlacementCase{"DATA WORD (3)", {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0}},
                      PlacementCase{"DATA 0 (4)", {0, 0, 0, 0, 0}, {2, 2, 2, 2, 0}},
                      PlacementCase{"DATA (0)\nDATA 9", {9, 0}, {2, 0}},
                      PlacementCase{"DATA 300", {0x2C}, {2}},
                      PlacementCase{"DATA 5 (0), 6", {6, 0}, {2, 0}},
                      PlacementCase{"DATA WORD $1234 (2), -1",
                                    {0x34, 0x12, 0x34, 0x12, 0xFF, 0},
                                    {2, 2, 2, 2, 2, 0}},
                      PlacementCase{"DATA (2), 7 : DATA 8", {0, 0, 7, 8}, {1, 1, 2, 2}},
                      PlacementCase{"DATA @3, 1, @1, 2", {0, 2, 0, 1}, {0, 2, 0, 2}},
                      // A DATA value may use a CON that the second CON run completes.
                      PlacementCase{"DATA X\nX CON Y + 1\nY CON 2", {3}, {2}},
                      PlacementCase{"DATA \"Hi\", CR, 0", {'H', 'i', 13, 0}, {2, 2, 2, 2}}));

TEST_F(FrontTest, DataRemembersTheSpanOfTheLastExpressionOfEachItem) {
    // The item "2 (1 + 2)" fills addresses 1 to 3, and its last expression is the count, so all
    // three bytes point to "1 + 2" and not to the value 2.
    compile_ok("DATA 1, 2 (1 + 2)");
    const SourceSpan* sources = eeprom_image.data_sources;
    EXPECT_EQ(text_between(sources[0].start, sources[0].end), "1");
    for (int a = 1; a <= 3; ++a)
        EXPECT_EQ(text_between(sources[a].start, sources[a].end), "1 + 2") << a;
}

TEST_F(FrontTest, EveryDeclarationIsErasedFromTheElementList) {
    compile_ok("A CON B\nB CON 1\nT DATA 1, @9, 2\nDATA\nX VAR BYTE\nY VAR X.BIT0\n' end");
    for (uint16_t i = 0; i < element_list.end; ++i)
        EXPECT_EQ(element_list.entries[i].kind, SYM_ERASED) << i;
    // Reading skips erased entries, so after a rewind the first read must already report the end.
    rewind_elements();
    EXPECT_TRUE(next_element().at_end);
}

// ---------------------------------------------------------------- VAR

TEST_F(FrontTest, VariablesAreAllocatedWordsFirstThenBytesNibsAndBits) {
    // Each size starts where the larger one stops. Words begin at index 3 and two of them end
    // before 5, so bytes start at 2 × 5 = 10, nibs at 2 × 11 = 22 and bits at 4 × 23 = 92. Within
    // a size the source order holds, which puts Sum before Total.
    compile_ok("Flag VAR BIT\nSum VAR WORD\nChar VAR BYTE\nDigit VAR NIB\nTotal VAR WORD");
    EXPECT_EQ(value_of("SUM"), 0x0303);    // W0
    EXPECT_EQ(value_of("TOTAL"), 0x0304);  // W1
    EXPECT_EQ(value_of("CHAR"), 0x020A);   // byte 10
    EXPECT_EQ(value_of("DIGIT"), 0x0116);  // nib 22
    EXPECT_EQ(value_of("FLAG"), 0x005C);   // bit 92
    EXPECT_EQ(lookup_symbol("FLAG").type, SYM_VARIABLE);
    const RamMap& m = ram_map;
    EXPECT_EQ(m.used_bits, 1 + 16 + 8 + 4 + 16);
    // Both arrays are indexed by size, from bit at 0 to word at 3.
    EXPECT_EQ((Bytes{m.count[0], m.count[1], m.count[2], m.count[3]}), (Bytes{1, 1, 1, 2}));
    EXPECT_EQ((Bytes{m.next_index[0], m.next_index[1], m.next_index[2], m.next_index[3]}),
              (Bytes{93, 23, 11, 5}));
}

TEST_F(FrontTest, ArraysTakeConsecutiveIndexes) {
    // With no words declared, bytes start at 2 × 3 = 6. A takes 6 to 8, B takes 9, and the nibs of
    // C take 20 to 22, leaving 23 (0x17) for D.
    compile_ok("N CON 2\nA VAR BYTE (N + 1)\nB VAR BYTE\nC VAR NIB (3)\nD VAR NIB");
    EXPECT_EQ(value_of("A"), 0x0206);
    EXPECT_EQ(value_of("B"), 0x0209);
    EXPECT_EQ(value_of("C"), 0x0114);  // nib 2 × (6 + 4)
    EXPECT_EQ(value_of("D"), 0x0117);
}

TEST_F(FrontTest, ThirteenWordsFillTheVariableSpace) {
    std::string source;
    for (int i = 0; i < 13; ++i)
        source += "V" + std::to_string(i) + " VAR WORD\n";
    compile_ok(source);
    EXPECT_EQ(value_of("V12"), 0x030F);
    EXPECT_EQ(ram_map.used_bits, 208);
    // 13 × 16 = 208 bits are taken, so even a single bit no longer fits. The error selects the
    // size word, not the name.
    front::Outcome r = front::compile_text(source + "One VAR BIT");
    EXPECT_EQ(r.message, "Out of variable space");
    EXPECT_EQ(r.span_text, "BIT");
    // A new compile starts the count again.
    compile_ok("X VAR BIT");
    EXPECT_EQ(ram_map.used_bits, 1);
}

// What the debugger lists: every declaration once, with the name as the source spells it, its
// reference and its length; aliases defined in either run, and nothing of an earlier compile.
TEST_F(FrontTest, DeclaredVariablesKeepTheirNamesReferencesAndLengths) {
    // Leaves an entry behind that must be gone from the list after the next compile.
    compile_ok("Old VAR BIT");
    compile_ok("Total VAR WORD\nHi VAR Total.HIGHBYTE\nbuf VAR BYTE (3)\nLo VAR W0.LOWNIB");
    struct Seen {
        std::string name;
        uint16_t reference;
        int count;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (uint16_t i = 0; i < declared_variables.count; ++i) {
        const DeclaredVariable& v = declared_variables.entries[i];
        // The entry holds a span of the source, so the name is read from the text with its
        // original case.
        seen.push_back({text_between(v.name.start, v.name.end), v.reference, v.count});
    }
    // Sorting makes the check independent of the list's order; capitals sort before small letters,
    // so buf comes last.
    std::sort(seen.begin(), seen.end(),
              [](const Seen& a, const Seen& b) { return a.name < b.name; });
    EXPECT_EQ(seen,
              (std::vector<Seen>{
                  {"Hi", 0x0207, 1}, {"Lo", 0x010C, 1}, {"Total", 0x0303, 1}, {"buf", 0x0208, 3}}));
}

struct AliasCase {
    const char* source;
    const char* name;
    uint16_t reference;
};

class Aliases : public FrontTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(Aliases, SelectThePartOfTheirTarget) {
    const AliasCase& c = GetParam();
    compile_ok(c.source);
    EXPECT_EQ(value_of(c.name), c.reference) << c.source;
}

// Each modifier scales the index and adds the part's number. For W12.BYTE1.NIB1.BIT3, word 15
// gives byte 2 × 15 + 1 = 31, nib 2 × 31 + 1 = 63 and bit 4 × 63 + 3 = 255, or 0x00FF.
INSTANTIATE_TEST_SUITE_P(
    Table, Aliases,
    ::testing::Values(
        AliasCase{"Hi VAR W0.HIGHBYTE", "HI", 0x0207}, AliasCase{"Lo VAR INS.LOWNIB", "LO", 0x0100},
        AliasCase{"X VAR W1.HIGHBYTE.BIT7", "X", 0x004F},
        AliasCase{"X VAR W3.HIGHNIB", "X", 0x011B}, AliasCase{"X VAR B1.HIGHBIT", "X", 0x003F},
        AliasCase{"X VAR OUTS.BIT15", "X", 0x001F}, AliasCase{"X VAR DIRD.HIGHBIT", "X", 0x002F},
        AliasCase{"X VAR W12.BYTE1.NIB1.BIT3", "X", 0x00FF}, AliasCase{"X VAR IN5", "X", 0x0005},
        // Aliases of declared variables, defined in the second run.
        AliasCase{"V VAR WORD\nA VAR V.LOWBYTE", "A", 0x0206},
        AliasCase{"Y VAR BYTE\nX VAR Y", "X", 0x0206},
        // An alias of an alias defined earlier in the first run.
        AliasCase{"A VAR W0\nB VAR A.HIGHBYTE", "B", 0x0207},
        // Aliases take no RAM.
        AliasCase{"A VAR W5\nB VAR WORD", "B", 0x0303}));

TEST_F(FrontTest, ApplyModifiersLeavesAVariableWithoutPeriodAlone) {
    // Runs the lexer without the declaration passes, so the elements are still unread when the
    // test takes them one by one.
    front::load_text("W2 + 1");
    init_symbols();
    lex_source();
    rewind_elements();
    ElementRead w = next_element();
    EXPECT_EQ(apply_modifiers(w.value), 0x0305);
    // The "+" must still be the next element: without a period, apply_modifiers consumes nothing.
    EXPECT_EQ(peek_element().kind, SYM_BINARY_OP);
}

}  // namespace
