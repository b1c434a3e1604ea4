/*
 * Checks the case mapping of DOS code pages. build_case_tables_for fills shared tables from a
 * page's pairs, and to_upper, to_lower and is_identifier_char answer from them, so a build has to
 * come before the queries. The last test uses build_case_tables instead, which picks the page from
 * the DOS version and code page given to the headless reset.
 */
#include <gtest/gtest.h>

#include "machine/headless.h"
#include "screen/case_tables.h"

namespace {

TEST(CaseTables, EachCodePageHasItsPairsAndIdentityElsewhere) {
    struct Case {
        uint16_t code_page;
        int pairs;
        uint8_t lower, upper;  // one pair of the page
    };
    const Case cases[] = {
        {437, 8, 0x84, 0x8E},  {850, 29, 0x82, 0x90}, {852, 40, 0x8B, 0x8A},
        {860, 18, 0xA0, 0x86}, {863, 13, 0x83, 0x84}, {865, 9, 0x9B, 0x9D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        build_case_tables_for(case_pairs_for_code_page(c.code_page));
        EXPECT_EQ(to_upper(c.lower), c.upper);
        EXPECT_EQ(to_lower(c.upper), c.lower);
        EXPECT_EQ(to_upper('q'), 'Q');
        EXPECT_EQ(to_lower('Q'), 'q');
        // Every code that is neither a-z nor in a pair maps to itself.
        int upper_changed = 0, lower_changed = 0;
        for (int i = 0; i < 256; ++i) {
            // The comparison adds 0 or 1. For page 437 the total is 26 letters + 8 pairs = 34.
            // Pairs left over from the page before would raise it, as when 860 with 18 pairs
            // follows 852 with 40.
            upper_changed += to_upper(uint8_t(i)) != i;
            lower_changed += to_lower(uint8_t(i)) != i;
        }
        EXPECT_EQ(upper_changed, 26 + c.pairs);
        EXPECT_EQ(lower_changed, 26 + c.pairs);
    }
}

TEST(CaseTables, IdentifierCharactersFollowTheCodePage) {
    struct Case {
        uint16_t code_page;
        uint8_t ch;
        bool yes;
        uint8_t returned;
    };
    const Case cases[] = {
        {850, 0x82, true, 0x90}, {850, 0x90, true, 0x90}, {437, 0xA0, false, 0xA0},
        {437, '_', true, '_'},   {437, '7', true, '7'},   {437, 'a', true, 'A'},
        {437, ' ', false, ' '},  {852, 0x8B, true, 0x8A},
    };
    for (const Case& c : cases) {
        build_case_tables_for(case_pairs_for_code_page(c.code_page));
        IdentifierChar r = is_identifier_char(c.ch);
        EXPECT_EQ(r.yes, c.yes) << c.code_page << " " << int(c.ch);
        // The returned character is compared for identifier characters alone; for the rest the
        // result's ch is left open.
        if (r.yes) {
            EXPECT_EQ(r.ch, c.returned) << c.code_page << " " << int(c.ch);
        }
    }
}

TEST(CaseTables, ActiveCodePageFromDosWithFallbackTo437) {
    struct Case {
        uint16_t dos_version;  // AL major, AH minor
        uint16_t code_page;
        bool page_850_used;
    };
    // The major version is in the low byte: 0x1E03 is 3 and 1Eh = 30, 0x1403 is 3 and 14h = 20.
    // Compared as plain words, 0x0005 would look older than both.
    const Case cases[] = {
        {0x1E03, 850, true},   // 3.30
        {0x0005, 850, true},   // 5.0
        {0x1403, 850, false},  // 3.20: too old to ask
        {0x1E03, 999, false},  // not in the directory
        {0x1E03, 437, false},
    };
    for (const Case& c : cases) {
        vpc::headless::Options options;
        options.code_page = c.code_page;
        options.dos_version = c.dos_version;
        vpc::headless::reset(options);
        build_case_tables();
        // Code 83h tells the pages apart: 850 pairs it with B6h, 437 maps it to itself.
        EXPECT_EQ(to_upper(0x83), c.page_850_used ? 0xB6 : 0x83)
            << std::hex << c.dos_version << " " << std::dec << c.code_page;
        EXPECT_EQ(to_upper(0x84), 0x8E);  // shared by both pages
    }
}

}  // namespace
