// Find and replace: a find string searched from the cursor on, and a replacement string that
// goes into the clipboard, so that Alt-V replaces the match found.
#pragma once

#include "screen/edit_field.h"

// Both edited as free text; in the find string 0Ah stands for a line end of the text.
extern Field find_string;
extern Field replacement_string;

// Alt-F: asks for both strings, fills the clipboard with the replacement, then find_next.
void find_text();
// Alt-N: selects the next match from the cursor on; silent when there is none.
void find_next();

// Program start: both strings empty (also the test reset).
void reset_find();
