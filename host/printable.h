// Names and values as diagnostics print them: a file name or a TERM value may hold any byte,
// and none of them may drive the terminal or break a message's one line.
#pragma once

#include <string>

namespace vpc {

// The text with every control character escaped as C writes it: \a \b \t \n \v \f \r, any other
// as a backslash and three octal digits (ESC is \033, DEL \177). The C1 controls (U+0080 to
// U+009F) and every byte that is not part of a UTF-8 character are escaped the same way, byte by
// byte, and a backslash is doubled, so that an escape is never mistaken for the name's own
// characters. Everything else stays as it is.
std::string printable(const std::string& text);

}  // namespace vpc
