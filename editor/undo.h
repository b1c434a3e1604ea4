// Undo and redo: every change of the text is journalled as one step, (offset, deleted bytes,
// inserted bytes, cursor and selection before), so Ctrl-Z can take it back and Ctrl-Y make it
// again.
#pragma once

#include <cstdint>

// The bounds: the last JOURNAL_STEPS changes, their text bytes in a ring of JOURNAL_RING_SIZE
// bytes; whichever fills first drops the oldest steps. The largest single step (a paste of
// 65535 bytes over a selection of 65535) always fits in the ring.
constexpr uint32_t JOURNAL_STEPS = 1024;
constexpr uint32_t JOURNAL_RING_SIZE = 262144;

struct JournalStep {
    uint16_t offset;
    uint16_t deleted_count;
    uint16_t inserted_count;
    uint16_t cursor_before;
    uint16_t mark_before;
    bool selection_before;
    uint32_t ring_start;  // where its deleted bytes start in the ring; the inserted ones follow
    uint32_t serial;      // names the state of the text after this step
};

// Steps and ring bytes are counted from the start of the run and indexed modulo the sizes,
// which are powers of two, so the counts may wrap.
struct UndoJournal {
    JournalStep steps[JOURNAL_STEPS];
    uint32_t first;     // the oldest step kept
    uint32_t applied;   // steps first .. applied - 1 are in the text
    uint32_t recorded;  // steps applied .. recorded - 1 can be redone
    uint8_t ring[JOURNAL_RING_SIZE];
    uint32_t ring_tail;     // the first byte of the oldest step
    uint32_t ring_head;     // one past the last byte of the newest step
    uint32_t base_serial;   // the state before the oldest step
    uint32_t next_serial;   // the last serial handed out
    uint32_t saved_serial;  // the state last loaded or saved
    // Aged by the editor loop like the selection: 2 when the key just handled typed a
    // character that a following typed character may join.
    uint8_t typing_age;
};

extern UndoJournal undo_journal;

// Journals a change before it is made: deleted_count bytes from offset (read from the text now)
// replaced by inserted_count bytes. The cursor and mark are taken as they stand;
// selection_before says whether the selection between them was active.
void journal_change(bool selection_before, uint16_t offset, uint16_t deleted_count,
                    const uint8_t* inserted, uint16_t inserted_count);
// A typed character (not a line end): joins the step of the character typed just before it,
// when nothing came between them and it goes right after it.
void journal_typed_char(bool selection_before, uint16_t offset, uint16_t deleted_count, uint8_t ch);
// Takes the last change back: text, cursor and selection as they were before it.
void undo_change();
// Makes the last undone change again; the cursor ends after what it inserted.
void redo_change();
// The text as it stands is the saved one: undo and redo back to it clear `modified`.
void journal_saved();
// A loaded text: nothing to undo or redo, and it counts as saved.
void empty_journal();

// Program start (also the test reset).
void reset_journal();
