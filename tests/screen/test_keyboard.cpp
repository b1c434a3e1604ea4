/*
 * Checks the path from a BIOS key to the action it triggers: read_key turns character, scan code
 * and shift state into one KeyCode, the waiting functions hand codes out in order, and
 * dispatch_key looks a code up in chained tables. Keys pushed on the headless machine are not yet
 * waiting; deliver_keys makes them so, which matters to read_key, as it does not wait, and to the
 * flush. The dispatch tests share a global log of handler calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/headless.h"
#include "screen/case_tables.h"
#include "screen/keyboard.h"

namespace headless = vpc::headless;

namespace {

// Bits of the BIOS shift state, where the two Shift keys have a bit each; the tests expect the
// same code from either.
constexpr uint8_t RIGHT_SHIFT = 0x01;
constexpr uint8_t LEFT_SHIFT = 0x02;
constexpr uint8_t CTRL = 0x04;
constexpr uint8_t ALT = 0x08;

// The case tables are global and may hold another test's page, so they are built again for 437, on
// which the upper-casing of 84h to 8Eh depends.
void fresh_keyboard() {
    headless::reset();
    build_case_tables_for(case_pairs_for_code_page(437));
}

TEST(ReadKey, BiosPairsBecomeKeyCodes) {
    struct Case {
        const char* key;
        uint8_t ch, scan, shift;
        KeyCode code;
    };
    // Shift is taken from the shift state, but Ctrl from the scan code: 4Bh with Ctrl held is
    // still Left, and 73h is Ctrl+Left. The scan code also keeps keys with the same character
    // apart: with Shift, 08h from scan code 0Eh becomes Shift+BkSp. A printable character gets no
    // Shift mark, so Shift+A stays 0x0041.
    const Case cases[] = {
        {"Left", 0x00, 0x4B, 0, KEY_LEFT},
        {"Shift+Left (right Shift)", 0x00, 0x4B, RIGHT_SHIFT, KEY_SHIFT_LEFT},
        {"Shift+Left (left Shift)", 0x00, 0x4B, LEFT_SHIFT, KEY_SHIFT_LEFT},
        {"Left with Ctrl held but no Ctrl scan code", 0x00, 0x4B, CTRL, KEY_LEFT},
        {"Ctrl+Left", 0x00, 0x73, CTRL, KEY_CTRL_LEFT},
        {"Shift+Ctrl+Left", 0x00, 0x73, CTRL | LEFT_SHIFT, KEY_SHIFT_CTRL_LEFT},
        {"Ctrl+PgUp", 0x00, 0x84, CTRL, KEY_CTRL_PGUP},
        {"Shift+Ins", 0x00, 0x52, RIGHT_SHIFT, KEY_SHIFT_INS},
        {"F1", 0x00, 0x3B, 0, KEY_F1},
        {"Alt+X", 0x00, 0x2D, ALT, KEY_ALT_X},
        {"BkSp", 0x08, 0x0E, 0, KEY_BKSP},
        {"Shift+BkSp", 0x08, 0x0E, LEFT_SHIFT, KEY_SHIFT_BKSP},
        {"Ctrl+H", 0x08, 0x23, CTRL, KEY_BKSP},
        {"Ctrl+BkSp", 0x7F, 0x0E, CTRL, KEY_CTRL_BKSP},
        {"Tab", 0x09, 0x0F, 0, KEY_TAB},
        {"Ctrl+I", 0x09, 0x17, CTRL, KEY_TAB},
        {"Enter", 0x0D, 0x1C, 0, KEY_ENTER},
        {"Ctrl+M", 0x0D, 0x32, CTRL, KEY_ENTER},
        {"Ctrl+Enter", 0x0A, 0x1C, CTRL, KEY_CTRL_ENTER},
        {"Ctrl+J", 0x0A, 0x24, CTRL, KEY_CTRL_ENTER},
        {"Esc", 0x1B, 0x01, 0, KEY_ESC},
        {"Shift+A is a plain character", 0x41, 0x1E, LEFT_SHIFT, 0x0041},
        {"national letter", 0x84, 0x28, 0, 0x0084},
    };
    for (const Case& c : cases) {
        fresh_keyboard();
        headless::push_key(c.ch, c.scan, c.shift);
        // Without this the pushed key would not be waiting yet and read_key would return nothing.
        headless::deliver_keys();
        std::optional<KeyCode> code = read_key();
        // Has to stop the test, because reading an empty optional on the next line is undefined.
        ASSERT_TRUE(code.has_value()) << c.key;
        EXPECT_EQ(*code, c.code) << c.key;
    }
}

TEST(ReadKey, NothingWhenNoKeyIsWaiting) {
    fresh_keyboard();
    EXPECT_FALSE(read_key().has_value());
}

TEST(IsPrintable, CharactersAreTextEverythingElseACommand) {
    struct Case {
        KeyCode code;
        bool printable;
    };
    // Printable codes run from 20h to FFh without 7Fh. The whole word counts: 0x0141 and 0x0241
    // have the low byte of 'A' but are commands.
    const Case cases[] = {
        {0x0020, true},  {0x0041, true},  {0x00FF, true},  {0x0084, true},
        {0x001F, false}, {0x0009, false}, {0x007F, false}, {0x0108, false},
        {0x0141, false}, {0x0241, false}, {0x0000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_printable(c.code), c.printable) << std::hex << c.code;
}

TEST(WaitKeyUpper, UpperCasesPrintableKeysOnly) {
    struct Case {
        KeyCode typed, returned;
    };
    const Case cases[] = {
        {0x0079, KEY_Y},    {0x006E, KEY_N},  {0x0059, KEY_Y},
        {KEY_ESC, KEY_ESC}, {0x0084, 0x008E},  // a national letter of code page 437
        {KEY_F1, KEY_F1},   {0x0031, 0x0031},
    };
    for (const Case& c : cases) {
        fresh_keyboard();
        headless::push_keycode(c.typed);
        EXPECT_EQ(wait_key_upper(), c.returned) << std::hex << c.typed;
    }
}

TEST(WaitKey, TakesKeysInTheOrderTyped) {
    fresh_keyboard();
    headless::push_keycode(0x0061);
    headless::push_keycode(KEY_SHIFT_DEL);
    EXPECT_EQ(wait_key(), 0x0061);
    EXPECT_EQ(wait_key(), KEY_SHIFT_DEL);
}

TEST(FlushAndWaitKey, KeysAlreadyWaitingAreThrownAway) {
    fresh_keyboard();
    headless::push_keycode(0x0061);
    headless::push_keycode(KEY_ENTER);
    headless::deliver_keys();  // typed ahead
    // Pushed after the delivery, so it is not among the waiting keys and must survive the flush.
    headless::push_keycode(KEY_ESC);
    EXPECT_EQ(flush_and_wait_key(), KEY_ESC);
    EXPECT_EQ(headless::keys_left(), 0u);

    // Nothing typed ahead: the next key typed.
    headless::push_keycode(KEY_F1);
    EXPECT_EQ(flush_and_wait_key(), KEY_F1);
}

// ------------------------------------------------------------------ dispatch_key

std::vector<std::pair<char, uint16_t>> calls;

// The handlers log their own letter and the value they got, so a test can tell which one ran and
// with what.
void handler_a(uint16_t v) {
    calls.push_back({'a', v});
}
void handler_b(uint16_t v) {
    calls.push_back({'b', v});
}
void handler_c(uint16_t v) {
    calls.push_back({'c', v});
}
void second_default(uint16_t v) {
    calls.push_back({'d', v});
}

// KEY_TABLE_END closes the list; the table is given no length, so a search without this entry
// would run past the array.
const KeyEntry SECOND_ENTRIES[] = {
    {KEY_SHIFT_LEFT, handler_c},
    {KEY_TABLE_END, nullptr},
};
const KeyTable SECOND = {SECOND_ENTRIES, second_default};
// Has the signature of a default action, which is how one table is chained to the next; the value
// is passed on unchanged.
void search_second(uint16_t v) {
    dispatch_key(v, SECOND);
}

const KeyEntry FIRST_ENTRIES[] = {
    {KEY_LEFT, handler_a},
    {KEY_ENTER, handler_b},
    {KEY_LEFT, handler_b},  // never reached: the first entry for Left wins
    {KEY_TABLE_END, nullptr},
};
const KeyTable FIRST = {FIRST_ENTRIES, search_second};

TEST(DispatchKey, FirstMatchingEntryThenTheChainedDefaults) {
    struct Case {
        uint16_t value;
        char handler;
    };
    // F1 shows the full path: no entry in FIRST, so its default search_second runs, finds none in
    // SECOND either and ends in second_default, which logs 'd'.
    const Case cases[] = {
        {KEY_LEFT, 'a'},        // shared by two entries: the first one only
        {KEY_ENTER, 'b'},       //
        {KEY_SHIFT_LEFT, 'c'},  // a different key from Left, found in the next table
        {KEY_F1, 'd'},          // in no table: the last default action
        {0x0002, 'd'},          // a DOS error code dispatched the same way
    };
    for (const Case& c : cases) {
        // The log is shared by the cases; without clearing it, the count of 1 would fail from the
        // second case on.
        calls.clear();
        dispatch_key(c.value, FIRST);
        // Exactly one handler may run, so a second match for Left or a default called after a
        // match would fail here. It also guards the access to calls[0].
        ASSERT_EQ(calls.size(), 1u) << std::hex << c.value;
        EXPECT_EQ(calls[0].first, c.handler) << std::hex << c.value;
        EXPECT_EQ(calls[0].second, c.value);
    }
}

}  // namespace
