// The compile-error programs of the compiler's tests, each with its message and the text its
// span selects. The compiler's tests compile them; the language server's tests check that
// ft2lsp reports the same message over the same span as ft2c for every one of them.
#pragma once

#include <cstdint>
#include <ostream>

#include "front_fixture.h"

namespace back {

// One faulty program for the statement, instruction, expression and item tables further down. The
// declaration and lexer tables use front::ErrorCase, which has a fourth value, the offset of the
// span counted from 0: in "X CON Y" the Y is at 6. Here there is no offset, so a case fixes what
// the span selects but not where it starts. All three members have the same type, so initializers
// in the wrong order still compile; keep to source, message, span text.
struct ErrorCase {
    // The whole program, with \n between its lines. Some errors need an earlier line: in "FOR B2 =
    // 1 TO 2\nNEXT\nNEXT" the first NEXT closes the only FOR, and the second one fails. Other
    // cases fix which of two errors wins: "GOTO nowhere\nB2 = 1 <" expects the operator error of
    // its second line, so the undefined label on the first must not be reported ahead of it. The
    // pointer owns nothing; the tables fill it with string literals, which last as long as the
    // program.
    const char* source;
    // The wording depends on what could follow at that point, so similar slips get different
    // texts. A stray word after "FOR B2 = 1 TO 10" asks for 'STEP', end-of-line or ':', but one
    // after NEXT asks only for ':' or end-of-line. Likewise "IF (B2 > 1 THEN top" still has a
    // bracket open and asks for an operator or ')', while in "IF B2 > 1) THEN top" the condition
    // is complete before the extra bracket, so 'THEN' is expected. A message reworded in the
    // compiler has to be reworded here too.
    const char* message;
    // Not simply the last word read: "B2 = IN3.BIT0" selects IN3, the variable that is a bit
    // already, while "B2 = B3.BYTE1" selects the modifier that is too big. With the limit of 6
    // WAIT values, "ABCDEFG" selects the seventh character, G, but the list 1 to 7 selects a comma
    // and not the 7. Text that occurs twice leaves the place open, as in "a:\nHIGH 1\na:"; the
    // case "a: HIGH 1\nA: LOW 1" settles it, since its capital A can only be the second label.
    const char* span_text;  // the text the error selects
};

// Lets a case be written to a stream, with the program standing for the whole case. It has to be
// inline, because a header included by several source files would otherwise define it more than
// once at link time. Being in the namespace of ErrorCase, it is found by argument-dependent lookup
// from code in other namespaces. It does not serve the declaration and lexer tables, whose cases
// are of the other type.
inline std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    // The text goes out as it is, so "HIGH 1\nGOSUB nowhere\nLOW 1" takes three lines of output.
    // The source must not be null, since streaming a null character pointer is undefined. Message
    // and span are left out, so two cases with the same program would print alike.
    return out << c.source;
}

}  // namespace back

namespace error_programs {

// Errors of the declarations, symbols and constants, through a whole compile.
inline const front::ErrorCase FRONT_ERRORS[] = {
    {"X CON \"\"", "Expected character(s)", "\"\"", 6},
    {"X CON \"A\nY CON 1", "Expected terminating '\"'", "\n", 8},
    {"X CON 1 # 2", "Unrecognized character", "#", 8},
    {"X CON $G", "Expected hex digit", "G", 7},
    {"X CON %2", "Expected binary digit", "2", 7},
    {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA CON 1", "Symbol exceeds 32 characters",
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0},
    {"X CON 00000000000000001", "Constant exceeds 16 digits", "00000000000000001", 6},
    {"X CON 65536", "Constant exceeds 16 bits", "65536", 6},
    {"X CON Y", "Undefined symbol", "Y", 6},
    {"X VAR Y\nY VAR BYTE", "Undefined symbol", "Y", 6},
    {"DATA 1 (N)\nN CON M\nM CON 2", "Undefined symbol", "N", 8},
    {"DATA @Later\nLater CON Far\nFar CON 1", "Undefined symbol", "Later", 6},
    {"X CON\nY CON 1", "Expected a constant", "\n", 5},
    {"X CON", "Expected a constant", "", 5},
    {"X CON (1)", "Expected a constant", "(", 6},
    {"DATA BYTE 1", "Expected a constant", "BYTE", 5},
    {"X VAR BYTE (W0)", "Expected a constant", "W0", 12},
    {"X CON 8 / 0", "Cannot divide by 0", "0", 10},
    {"DATA @2048", "Location is out of range", "2048", 6},
    {"DATA @2047, 1, 2", "Location is out of range", "2", 15},
    {"DATA 1 (2049)", "Location is out of range", "2049", 8},
    {"DATA @2047, WORD 1", "Location is out of range", "1", 17},
    {"DATA @5, 1\nDATA @5, 2", "Location already contains data", "2", 20},
    {"DATA (3), @1, 9", "Location already contains data", "9", 14},
    {"DATA (3\nX CON 1", "Expected ')'", "\n", 7},
    {"X VAR BYTE (2 3)", "Expected ')'", "3", 14},
    {"X VAR BYTE\nX VAR BYTE", "Symbol is already defined", "X", 11},
    {"X CON 1\nX DATA 2", "Symbol is already defined", "X", 8},
    // CON runs first, so a DATA above a CON of the same name is the second declaration.
    {"Msg DATA 1\nMsg CON 2", "Symbol is already defined", "Msg", 0},
    {"W0 CON 1", "Symbol is already defined", "W0", 0},
    {"high VAR BIT", "Symbol is already defined", "high", 0},
    {"Buf VAR BYTE (0)", "Array size cannot be 0", "0", 14},
    {"Big VAR BYTE (27)", "Out of variable space", "27", 14},
    {"Big VAR BIT (256)", "Out of variable space", "256", 13},
    {"A VAR WORD (12)\nB VAR BYTE (3)", "Out of variable space", "3", 28},
    {"X VAR BYTE 5", "Expected ':' or end-of-line", "5", 11},
    {"X CON 3 MIN 2", "Expected ':' or end-of-line", "MIN", 8},
    {"X VAR W0.HIGHBYTE 1", "Expected ':' or end-of-line", "1", 18},
    {"X CON Y 1\nY CON 2", "Expected ':' or end-of-line", "1", 8},
    {"DATA 1 2", "Expected ',', end-of-line, or ':'", "2", 7},
    {"DATA 1 (2) 3", "Expected ',', end-of-line, or ':'", "3", 11},
    {"X VAR 5", "Expected a variable", "5", 6},
    {"X VAR HIGH", "Expected a variable", "HIGH", 6},
    {"X VAR W0.FOO", "Expected a variable modifier", "FOO", 9},
    {"X VAR W0.", "Expected a variable modifier", "", 9},
    {"X VAR IN3.BIT0", "Variable is already bit-size", "IN3", 6},
    {"X VAR W0.BIT3.BIT0", "Variable is already bit-size", "BIT3", 9},
    {"X VAR B0.BYTE1", "Expected a smaller-size variable modifier", "BYTE1", 9},
    {"X VAR INA.NIB0", "Expected a smaller-size variable modifier", "NIB0", 10},
    {"X VAR B0.NIB2", "Variable modifier is out-of-range", "NIB2", 9},
    {"X VAR B0.BIT8", "Variable modifier is out-of-range", "BIT8", 9},
    // The first run tests an unknown target's modifiers as if it were a word.
    {"X VAR Y.BYTE1.NIB2\nY VAR BYTE", "Variable modifier is out-of-range", "NIB2", 14}};

// Errors of the lexer.
inline const front::ErrorCase LEXER_ERRORS[] = {
    {"X = \"\"", "Expected character(s)", "\"\"", 4},
    {"X = \"AB\nY", "Expected terminating '\"'", "\n", 7},
    {"X = \"\nY", "Expected terminating '\"'", "\"\n", 4},
    // At the end of the text the line end is the end mark: nothing past the text.
    {"X = \"A", "Expected terminating '\"'", "", 6},
    {"X # 1", "Unrecognized character", "#", 2},
    {"X ; 1", "Unrecognized character", ";", 2},
    {"X = $G", "Expected hex digit", "G", 5},
    {"X = %2", "Expected binary digit", "2", 5},
    {"X = $", "Expected hex digit", "", 5},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "Symbol exceeds 32 characters",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 0},
    {"X = 00000000000000001", "Constant exceeds 16 digits", "00000000000000001", 4},
    {"X = %00000000000000001", "Constant exceeds 16 digits", "%00000000000000001", 4},
    {"X = 65536", "Constant exceeds 16 bits", "65536", 4},
    {"X = 655360", "Constant exceeds 16 bits", "65536", 4},
    {"X = $10000", "Constant exceeds 16 bits", "$10000", 4},
    {"X = 70000", "Constant exceeds 16 bits", "70000", 4}};

// Errors of statements and labels.
inline const back::ErrorCase STATEMENT_ERRORS[] = {
    {"a:\nHIGH 1\na:", "Label is already defined", "a"},
    {"a: HIGH 1\nA: LOW 1", "Label is already defined", "A"},
    {"HIGH 1\nGOSUB nowhere\nLOW 1", "Undefined label", "nowhere"},
    {"GOTO first\nGOTO second\nfirst:", "Undefined label", "second"},
    {"GOTO nowhere\nB2 = 1 <", "Expected a binary operator or ')'", "<"},
    {"5 HIGH", "Expected a label, variable, or instruction", "5"},
    {"THEN", "Expected a label, variable, or instruction", "THEN"},
    {"new HIGH 1", "Expected ':' or end-of-line", "HIGH"},
    {"x CON 5\nx = 1", "Expected a label, variable, or instruction", "x"}};

// Errors of the instructions.
inline const back::ErrorCase INSTRUCTION_ERRORS[] = {
    {"FOR B2 = 1 TO 10 THEN", "Expected 'STEP', end-of-line, or ':'", "THEN"},
    {"FOR B2 = 1 STEP 10", "Expected 'TO'", "STEP"},
    {"FOR B2 1", "Expected '='", "1"},
    {"B2 5", "Expected '='", "5"},
    {"NEXT", "'NEXT' must be preceeded by 'FOR'", "NEXT"},
    {"FOR B2 = 1 TO 2\nNEXT\nNEXT", "'NEXT' must be preceeded by 'FOR'", "NEXT"},
    {"FOR B2 = 1 TO 2\nNEXT B2", "Expected ':' or end-of-line", "B2"},
    {"top: IF B2 > 1 top", "Expected 'THEN'", "top"},
    {"LOOKDOWN B2, 5 [1], W1", "Expected a comparison operator or '['", "5"},
    {"LOOKDOWN B2, AND [1], W1", "Expected a comparison operator or '['", "AND"},
    {"LOOKUP B2, [1, 2", "Expected ',' or ']'", ""},
    {"top: BRANCH B2, [top top]", "Expected ',' or ']'", "top"},
    {"LOOKUP B2, 1, W1", "Expected '['", "1"},
    {"LOOKUP B2, [1], 5", "Expected a variable", "5"},
    {"BRANCH B2 [x]", "Expected ','", "["},
    {"PULSOUT 1 TO 2", "Expected ','", "TO"},
    {"GOTO 5", "Expected a label", "5"},
    {"GOTO B2", "Expected a label", "B2"},
    {"BRANCH B2, [HIGH]", "Expected a label", "HIGH"},
    {"XOUT 1, 2, [5]", "Expected '\\'", "5"},
    {"SEROUT 1, 84, 5 [B2]", "Expected ','", "["},
    {"SEROUT 1\\2, 84, 5, 6, [B2]", "Expected a label", "6"},
    {"SERIN 3, 84, [B2", "Expected ']'", ""},
    {"SERIN 3, 84, B2]", "Expected ','", "]"},
    {"BUTTON 5, 0, 255, 10, 7, 1, top", "Expected a variable", "7"},
    {"HIGH 1, 2", "Expected ':' or end-of-line", ","}};

// Errors of run-time expressions.
inline const back::ErrorCase EXPRESSION_ERRORS[] = {
    {"B2 = 1 < 2", "Expected a binary operator or ')'", "<"},
    {"B2 = B2 +", "Expected a constant, variable, unary operator, or '('", ""},
    {"B2 = B2 + )", "Expected a constant, variable, unary operator, or '('", ")"},
    {"B2 = (B2 + 1", "Expected a binary operator or ')'", ""},
    {"B2 = B2 3", "Expected a binary operator or ')'", "3"},
    {"B2 = B2 AND 1", "Expected a binary operator or ')'", "AND"},
    {"B2 = Nowhere + 1", "Undefined symbol", "Nowhere"},
    {"B2 = 1 Nowhere", "Undefined symbol", "Nowhere"},
    {"B2 = B3(1", "Expected ')'", ""},
    {"B2 = B3(1).HIGHNIB", "Expected ':' or end-of-line", "."},
    {"B2 = IN3.BIT0", "Variable is already bit-size", "IN3"},
    {"B2 = B3.BYTE1", "Expected a smaller-size variable modifier", "BYTE1"},
    {"B2 = B3.NIB2", "Variable modifier is out-of-range", "NIB2"},
    {"B2 = W0.FOO", "Expected a variable modifier", "FOO"},
    {"RANDOM 5", "Expected a variable", "5"},
    {"top: IF (B2 > 1 THEN top", "Expected a binary operator or ')'", "THEN"},
    {"top: IF B2 > 1) THEN top", "Expected 'THEN'", ")"},
    {"top: IF B3(1) > 2) THEN top", "Expected 'THEN'", ")"},
    {"top: IF B2 > 1 B3 THEN top", "Expected a binary operator or ')'", "B3"},
    {"PAUSE 1+(1+(1+(1+(1+(1+(1+(1+(1))))))))", "Expression is too complex", "1"}};

// Errors of the item lists.
inline const back::ErrorCase ITEM_ERRORS[] = {
    {"DEBUG ASC B2", "Expected '?'", "ASC"},
    {"DEBUG REP B2", "Expected '\\'", "B2"},
    {"DEBUG STR 5", "Expected a byte variable", "5"},
    {"DEBUG STR W1", "Expected a byte variable", "W1"},
    {"DEBUG B2 B3", "Expected a binary operator or ')'", "B3"},
    {"SERIN 3, 84, [WAIT 1]", "Expected '('", "1"},
    {"SERIN 3, 84, [WAIT(1]", "Expected ')'", "]"},
    {"SERIN 3, 84, [WAIT(1, 2, 3, 4, 5, 6, 7)]", "Limit of 6 values exceeded", ","},
    {"SERIN 3, 84, [WAIT(\"ABCDEFG\")]", "Limit of 6 values exceeded", "G"},
    {"SERIN 3, 84, [5]", "Expected a variable", "5"},
    {"SERIN 3, 84, [DEC 5]", "Expected a variable", "5"},
    {"SERIN 3, 84, [STR B2]", "Expected '\\'", "B2"},
    {"SERIN 3, 84, [STR 5\\2]", "Expected a byte variable", "5"}};

}  // namespace error_programs
