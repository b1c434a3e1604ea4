// The language reference as documents: the sections of docs/LANGUAGE.md that come from the
// table of compiler/language_reference.h, and the manual page ft2lang(7) made from the whole of
// LANGUAGE.md, so that both say the same. tools/gen_reference_main.cpp writes them; a test
// checks that the committed files are what these functions give.
#pragma once

#include <string>
#include <string_view>

// The text between each "<!-- generated: NAME -->" line and the next "<!-- end of generated -->"
// line replaced by the rendering of section NAME. An unknown NAME, or a marker without its end,
// gives "" and the reason in problem.
std::string with_generated_sections(std::string_view markdown, std::string& problem);

// The Markdown of the reference turned into a manual page of section 7 for ft2lang.
std::string manual_page(std::string_view markdown);
