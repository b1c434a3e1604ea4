/*
 * Keeps a history of text changes and plays it backwards or forwards. A caller journals a change
 * while the old text still stands, because the deleted bytes are copied from the text buffer into
 * the ring at that moment; the caller makes the change itself. Undo and redo swap a step's two
 * byte runs in the text and move applied by one. Serials name states of the text, and comparing
 * the current one with the saved one sets modified after an undo or redo.
 */
#include "editor/undo.h"

#include <cstring>

#include "editor/text_buffer.h"

UndoJournal undo_journal;

namespace {

static_assert((JOURNAL_STEPS & (JOURNAL_STEPS - 1)) == 0, "counts wrap over the record area");
static_assert((JOURNAL_RING_SIZE & (JOURNAL_RING_SIZE - 1)) == 0, "counts wrap over the ring");
static_assert(JOURNAL_RING_SIZE >= 2 * TEXT_CAPACITY, "the largest step fits in the ring");

// Counts 1 and 1025 share a slot; make_room keeps at most JOURNAL_STEPS steps, so two kept steps
// don't collide.
JournalStep& step(uint32_t n) {
    return undo_journal.steps[n & (JOURNAL_STEPS - 1)];
}

uint8_t& ring_byte(uint32_t n) {
    return undo_journal.ring[n & (JOURNAL_RING_SIZE - 1)];
}

// With no step applied, the text is in the state before the oldest step, which has no record of
// its own.
uint32_t current_serial() {
    UndoJournal& j = undo_journal;
    return j.applied == j.first ? j.base_serial : step(j.applied - 1).serial;
}

void drop_oldest_step() {
    UndoJournal& j = undo_journal;
    // Read before first moves on: the state after the dropped step is now the oldest that undo can
    // reach.
    j.base_serial = step(j.first).serial;
    ++j.first;
    j.ring_tail = j.first == j.recorded ? j.ring_head : step(j.first).ring_start;
}

// A new change ends what could be redone.
void drop_undone_steps() {
    UndoJournal& j = undo_journal;
    if (j.applied == j.recorded) return;
    // The undone steps' bytes lie at the end of the ring, so moving the head back frees them.
    j.ring_head = step(j.applied).ring_start;
    j.recorded = j.applied;
}

// Callers have applied equal to recorded, so dropping from the front can't carry first past
// applied. One step too many costs one old step, but a long paste may cost several.
void make_room(uint32_t steps, uint32_t bytes) {
    UndoJournal& j = undo_journal;
    while (j.first != j.recorded && (j.recorded - j.first + steps > JOURNAL_STEPS ||
                                     j.ring_head - j.ring_tail + bytes > JOURNAL_RING_SIZE))
        drop_oldest_step();
}

void append_byte(uint8_t b) {
    ring_byte(undo_journal.ring_head++) = b;
}

// Block copies, in at most two pieces where the ring wraps: a paste or cut of the whole text
// costs its bytes once.
void append_bytes(const uint8_t* bytes, uint32_t n) {
    UndoJournal& j = undo_journal;
    // With the head at index 262140 and n = 10, four bytes go to the end of the ring and six to
    // its start.
    uint32_t at = j.ring_head & (JOURNAL_RING_SIZE - 1);
    uint32_t first_piece = n < JOURNAL_RING_SIZE - at ? n : JOURNAL_RING_SIZE - at;
    std::memcpy(j.ring + at, bytes, first_piece);
    std::memcpy(j.ring, bytes + first_piece, n - first_piece);
    j.ring_head += n;
}

// The text from offset on, in its two parts: before the gap and behind it.
void append_text(uint16_t offset, uint16_t count) {
    // With the gap at 5, offset 3 and count 4, the front part gives positions 3 and 4 and the back
    // part 5 and 6.
    uint32_t end = uint32_t(offset) + count;
    uint32_t front_end = end < text_buffer.gap ? end : text_buffer.gap;
    if (offset < front_end) append_bytes(text_buffer.area + offset, front_end - offset);
    uint32_t back_start = offset > text_buffer.gap ? offset : text_buffer.gap;
    if (back_start < end)
        append_bytes(text_buffer.area + back_start - text_buffer.length + TEXT_AREA_SIZE,
                     end - back_start);
}

// Replaces count bytes at offset by n bytes of the ring from `from`.
void replace_text(uint16_t offset, uint16_t count, uint32_t from, uint16_t n) {
    // The text closes up after each deletion, so the next byte to go is at offset again.
    for (uint16_t i = 0; i < count; ++i)
        delete_char(offset);
    uint16_t p = offset;
    for (uint16_t i = 0; i < n; ++i)
        p = insert_char(p, ring_byte(from + i));
}

// Only a text changed behind the journal's back could fail this; the journal then no longer
// describes it and is given up rather than applied to the wrong bytes.
bool step_applies(uint16_t offset, uint16_t present, uint16_t restored) {
    // Computed in 32 bits, since offset plus present can pass 65535. The first test also keeps
    // length - present from going below zero.
    uint32_t length = text_buffer.length;
    return uint32_t(offset) + present <= length && length - present + restored <= TEXT_CAPACITY;
}

void after_step() {
    // insert_char and delete_char have set modified, so it is worked out again here, once applied
    // has moved.
    editor_state.modified = current_serial() != undo_journal.saved_serial;
    undo_journal.typing_age = 0;
}

}  // namespace

void journal_change(bool selection_before, uint16_t offset, uint16_t deleted_count,
                    const uint8_t* inserted, uint16_t inserted_count) {
    UndoJournal& j = undo_journal;
    drop_undone_steps();
    make_room(1, uint32_t(deleted_count) + inserted_count);
    // Taken after make_room, because this slot may have held the oldest step until then.
    JournalStep& s = step(j.recorded);
    s.offset = offset;
    s.deleted_count = deleted_count;
    s.inserted_count = inserted_count;
    s.cursor_before = editor_state.cursor;
    s.mark_before = editor_state.mark;
    s.selection_before = selection_before;
    s.ring_start = j.ring_head;
    s.serial = ++j.next_serial;
    append_text(offset, deleted_count);
    if (inserted_count != 0) append_bytes(inserted, inserted_count);
    j.applied = j.recorded = j.recorded + 1;
    j.typing_age = 0;
}

void journal_typed_char(bool selection_before, uint16_t offset, uint16_t deleted_count,
                        uint8_t ch) {
    UndoJournal& j = undo_journal;
    // halve_age stands first so that the counter ages whatever the other tests give.
    bool joins = halve_age(j.typing_age) && deleted_count == 0 && j.applied == j.recorded &&
                 j.applied != j.first;
    if (joins) {
        JournalStep& last = step(j.recorded - 1);
        // A step at offset 10 with 3 inserted bytes takes a character typed at 13.
        joins = uint32_t(last.offset) + last.inserted_count == offset &&
                last.inserted_count < TEXT_CAPACITY;
    }
    if (!joins) {
        journal_change(selection_before, offset, deleted_count, &ch, 1);
    } else {
        make_room(0, 1);
        // The step being joined is the newest and the ring holds at least two of the largest,
        // so the room is never made by dropping it.
        JournalStep& last = step(j.recorded - 1);
        // The newest step's inserted bytes end at the ring head, so one more byte there lengthens
        // that run.
        append_byte(ch);
        ++last.inserted_count;
        // The longer text is a new state and must not share the shorter one's serial.
        last.serial = ++j.next_serial;
    }
    // Set last, since journal_change clears it.
    j.typing_age = 2;
}

void undo_change() {
    UndoJournal& j = undo_journal;
    if (j.applied == j.first) return;
    const JournalStep& s = step(j.applied - 1);
    if (!step_applies(s.offset, s.inserted_count, s.deleted_count)) {
        empty_journal();
        return;
    }
    replace_text(s.offset, s.inserted_count, s.ring_start, s.deleted_count);
    editor_state.cursor = s.cursor_before;
    editor_state.mark = s.mark_before;
    editor_state.selection_age = s.selection_before ? 2 : 0;
    --j.applied;
    after_step();
}

void redo_change() {
    UndoJournal& j = undo_journal;
    if (j.applied == j.recorded) return;
    const JournalStep& s = step(j.applied);
    if (!step_applies(s.offset, s.deleted_count, s.inserted_count)) {
        empty_journal();
        return;
    }
    // The inserted bytes follow the deleted ones: with ring_start 100 and 3 deleted, they begin at
    // 103.
    replace_text(s.offset, s.deleted_count, s.ring_start + s.deleted_count, s.inserted_count);
    editor_state.cursor = uint16_t(s.offset + s.inserted_count);
    editor_state.selection_age = 0;
    ++j.applied;
    after_step();
}

void journal_saved() {
    undo_journal.saved_serial = current_serial();
    // The next typed character then starts its own step, so undo can stop exactly at the saved
    // text.
    undo_journal.typing_age = 0;
}

void empty_journal() {
    UndoJournal& j = undo_journal;
    j.first = j.applied = j.recorded = 0;
    j.ring_tail = j.ring_head = 0;
    j.base_serial = j.saved_serial = ++j.next_serial;
    j.typing_age = 0;
}

void reset_journal() {
    undo_journal.next_serial = 0;
    empty_journal();
}
