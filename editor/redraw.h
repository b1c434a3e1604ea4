// The editor screen: frame, title bar and the text area, repainted from the TextBuffer and the
// EditorState.
#pragma once

#include <cstdint>

// The text area: rows 3 to rows - 2, text columns 2 to columns - 3 (set by the editor set-up).
extern uint8_t TEXT_WIDTH;
extern uint8_t TEXT_HEIGHT;

// Sizes the text area from the screen: columns - 4 by rows - 4.
void set_text_area_size();

// The view's part of the redraw: centres the cursor's line after a find, then scrolls by as
// little as puts the cursor on screen. Doing it twice changes nothing.
void scroll_to_cursor();

// Scrolls so that the cursor is on screen (centring its line after a find) and rewrites every
// cell of the screen.
void redraw_editor();
