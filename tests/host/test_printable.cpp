// Names and values as diagnostics print them: control characters and broken UTF-8 escaped, the
// rest as it is.
#include <gtest/gtest.h>

#include <string>

#include "host/printable.h"

namespace {

TEST(Printable, EscapesWhatCouldDriveTheTerminalOrBreakTheLine) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"PROG.FT2", "PROG.FT2"},
        {"my file (2).ft2", "my file (2).ft2"},
        {"\x1b]0;owned\a.ft2", "\\033]0;owned\\a.ft2"},
        {"two\nlines\r\t", "two\\nlines\\r\\t"},
        {std::string("nul\0byte", 8), "nul\\000byte"},
        {"del\x7f", "del\\177"},
        {"back\\slash", "back\\\\slash"},
        // UTF-8 characters stay, the code page's glyphs among them.
        {"caf\xc3\xa9 \xce\x98 \xe2\x95\x94 \xf0\x9f\x99\x82",
         "caf\xc3\xa9 \xce\x98 \xe2\x95\x94 \xf0\x9f\x99\x82"},
        // The C1 controls, raw or in UTF-8 (U+009B is a CSI to some terminals), and bytes
        // that are no UTF-8: an overlong form, a surrogate, a cut character, a stray byte.
        {"\x9b"
         "31m",
         "\\233"
         "31m"},
        {"\xc2\x9b"
         "31m",
         "\\302\\233"
         "31m"},
        {"\xc0\xaf", "\\300\\257"},
        {"\xed\xa0\x80", "\\355\\240\\200"},
        {"cut\xe2\x95", "cut\\342\\225"},
        {"latin1 \xe9t\xe9", "latin1 \\351t\\351"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vpc::printable(c.text), c.shown) << c.shown;
}

}  // namespace
