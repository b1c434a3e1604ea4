// The item lists of SEROUT, DEBUG and SERIN: output items sent byte by byte at the line's
// pace, input items fed byte by byte from the PC link's queue, each able to wait between two
// calls of run_module.
#include "module/module_runner.h"

namespace vpc::runner {

namespace {

// f, x: x as a number in the formatter's base.
void format_number(ModuleTransfer& t, uint16_t f, uint16_t x, unsigned base) {
    bool negative = (f & FORMATTER_SIGNED) && (x & 0x8000);
    // Negating in 16 bits also holds for the extreme value: 8000h gives magnitude 8000h, printed
    // in base 10 as 32768 after the minus sign.
    uint16_t magnitude = negative ? uint16_t(-x) : x;
    uint8_t n = formatter_digits(f);
    uint8_t digits[16];
    for (int i = 15; i >= 0; --i) {
        digits[i] = uint8_t(magnitude % base);
        magnitude = uint16_t(magnitude / base);
    }
    // A digit count keeps the low n digits, zeros included, and drops higher ones: 123 in base 10
    // with n = 2 gives "23". Without one, leading zeros go, but the scan stops at index 15 so that
    // 0 still prints one "0".
    int first = 16 - n;
    if (!(f & FORMATTER_DIGIT_COUNT)) {
        while (first < 15 && digits[first] == 0)
            ++first;
    }
    t.text_length = 0;
    if (negative) t.text[t.text_length++] = '-';
    if ((f & FORMATTER_INDICATED) && indicator_of(base))
        t.text[t.text_length++] = indicator_of(base);
    for (int i = first; i < 16; ++i)
        t.text[t.text_length++] = uint8_t("0123456789ABCDEF"[digits[i]]);
}

}  // namespace

// --- Output items ---------------------------------------------------------------------------

void Runner::start_output_item() {
    // The evaluated item leaves its values on the stack, and their number together with the marker
    // words decides its shape. Afterwards pos stands at the list flag that continue_output reads
    // next.
    ModuleTransfer& t = cpu.transfer;
    uint16_t at = pos;
    sp = 0;
    sequence(true);
    t.done = 0;
    t.kind = OUT_TEXT;
    t.text_length = 0;
    if (sp == 1) {
        t.text[t.text_length++] = uint8_t(stack[0]);
    } else if (sp == 2 && (stack[0] & FORMATTER_NUMBER)) {
        unsigned base = formatter_base(stack[0]);
        // format_number divides by the base, so a base of 0 has to become a run error first.
        if (base == 0) fail(ERROR_ITEM, at);
        format_number(t, stack[0], stack[1], base);
    } else if (sp == 2 && (stack[0] & 0xFF00) == ITEM_STRING) {
        // The string is copied into text now, up to a zero byte or STRING_LIMIT, so later RAM
        // changes don't affect what is sent. STRING_LIMIT must not exceed the size of text.
        uint16_t i = stack[0] & (RAM_BYTES - 1);
        for (uint16_t k = 0; k < STRING_LIMIT; ++k) {
            uint8_t b = read_ram_byte(uint16_t(i + k));
            if (b == 0) break;
            t.text[t.text_length++] = b;
        }
    } else if (sp == 2 && stack[0] < 0x100) {
        // Just the start and the count are kept here; continue_output reads each RAM byte at the
        // moment it is sent.
        t.kind = OUT_RAM;
        t.values[0] = stack[0];
        t.number = stack[1];
    } else if (sp == 3 && stack[1] == ITEM_REPEAT) {
        t.kind = OUT_REPEAT;
        t.values[0] = stack[0];
        t.number = stack[2];
    } else {
        fail(ERROR_ITEM, at);
    }
    // number is the byte count for all three kinds, so continue_output can compare done with it
    // whatever the shape. A count of 0 sends nothing and goes straight on to the next list flag.
    if (t.kind == OUT_TEXT) t.number = t.text_length;
    sp = 0;
}

// The world gets the whole byte at its start time; pins 0..15 also get the edges of its frame,
// while the PC link has no pin to drive.
void Runner::send_byte(uint8_t b, uint64_t t) {
    ModuleTransfer& tr = cpu.transfer;
    cpu.clock_us = t;
    world.byte_sent(tr.pin, b, t);
    if (tr.pin < MODULE_PINS) {
        int inverted = tr.inverted ? 1 : 0;
        // Bit k of the frame is the level during bit time k, so data goes out lowest bit first.
        // For 41h the frame is 282h: levels 0, 1,0,0,0,0,0,1,0, 1. Inverted polarity flips all
        // ten.
        uint16_t frame = uint16_t(0x200 | b << 1);  // start 0, 8 data bits, stop 1
        for (int k = 0; k < 10; ++k)
            drive(tr.pin, (frame >> k & 1) ^ inverted, t + k * tr.bit_us);
    }
    // The pace is kept out of last_end_us so that the statement doesn't end with an idle gap. With
    // 100 us bits and a pace of 5000 us, a byte at t ends at t + 1000 and the next starts at t +
    // 6000.
    tr.last_end_us = t + 10 * tr.bit_us;
    tr.next_byte_us = tr.last_end_us + tr.pace_us;
}

// Sends the bytes that start before until_us; false when it has to wait for the next one.
bool Runner::continue_output(uint64_t until_us) {
    ModuleTransfer& t = cpu.transfer;
    pos = t.item_address;
    for (;;) {
        while (t.done < t.number) {
            // A byte due exactly at until_us is left for the next call. Everything needed to go on
            // is in the transfer: item_address already points past the item, and done counts its
            // bytes sent.
            if (t.next_byte_us >= until_us) {
                cpu.resume_us = t.next_byte_us;
                return false;
            }
            now = t.next_byte_us;  // a counted string reads the RAM (and INS) as it goes
            uint8_t b = t.kind == OUT_TEXT  ? t.text[t.done]
                        : t.kind == OUT_RAM ? read_ram_byte(uint16_t(t.values[0] + t.done))
                                            : uint8_t(t.values[0]);
            ++t.done;
            send_byte(b, t.next_byte_us);
        }
        if (!read_flag()) break;
        now = t.last_end_us;  // the next item is read once the bytes before it are out
        start_output_item();
        t.item_address = pos;
    }
    // If no item produced a byte, last_end_us is still the time set by do_serout, so the statement
    // ends where it began.
    next = pos;
    finish_statement(t.last_end_us);
    return true;
}

void do_serout(Runner& r, bool flow) {
    uint16_t at = r.cpu.statement_address;
    uint8_t fixed = flow ? 3 : 2;
    if (r.sp < fixed) r.fail(ERROR_UNDERFLOW, at);
    // The fixed values are on top of the stack and an optional pace lies just below them. All must
    // be taken out before start_output_item, which evaluates into the same stack.
    const uint16_t* top = &r.stack[r.sp - fixed];  // baud mode, pin {, flow pin}
    ModuleTransfer& t = r.cpu.transfer;
    t.pin = uint8_t(pin_of(top[1]));
    t.bit_us = (top[0] & BAUD_BIT_MASK) + BAUD_BIT_EXTRA_US;
    t.pace_us = !flow && r.sp > fixed ? top[-1] * MS : 0;
    t.inverted = top[0] & BAUD_INVERTED;
    r.sp = 0;
    // The line goes to its idle level before the first byte, 1 or inverted 0, so that the start
    // bit is a real edge.
    if (t.pin < MODULE_PINS) r.set_output_level(t.pin, t.inverted ? 0 : 1, r.now);
    t.next_byte_us = r.now;
    t.last_end_us = r.now;
    r.start_output_item();
    t.item_address = r.pos;
    r.cpu.phase = ModulePhase::Output;
    r.cpu.resume_us = r.now;
}
void do_serout_plain(Runner& r) {
    do_serout(r, false);
}
void do_serout_flow(Runner& r) {
    do_serout(r, true);
}

// --- Input items ----------------------------------------------------------------------------

void Runner::start_input_item() {
    ModuleTransfer& t = cpu.transfer;
    uint16_t at = pos;
    t.done = 0;
    t.number = 0;
    t.pattern_length = 0;
    // A clear flag means a plain target follows. It is not evaluated yet: feed_input does that
    // when the byte arrives, so an index in it sees the RAM of that moment.
    if (!read_flag()) {
        t.kind = IN_BYTE;
        t.target_address = pos;
        return;
    }
    sp = 0;
    sequence(true);
    const uint16_t* s = stack;
    uint8_t n = sp;
    sp = 0;
    // The top word must equal the number of values below the marker. With n = 5, s[4] is 3, s[3]
    // the marker, and the pattern is s[2], s[1], s[0].
    if (n >= 3 && s[n - 2] == ITEM_WAIT && s[n - 1] == n - 2) {
        t.kind = IN_MATCH;  // the values lie last first
        t.pattern_length = uint8_t(n - 2);
        for (uint8_t j = 0; j < t.pattern_length; ++j)
            t.text[j] = uint8_t(s[n - 3 - j]);
    } else if (n == 3 && (s[1] & 0xFFE0) == ITEM_STRING) {
        t.kind = IN_STRING;
        t.has_terminator = true;
        t.values[0] = s[0] & 0xFF;
        t.values[1] = s[1] & (RAM_BYTES - 1);
        t.number = s[2];
    } else if (n == 2 && (s[0] & FORMATTER_NUMBER)) {
        if (s[1] != 0 || formatter_base(s[0]) == 0) fail(ERROR_ITEM, at);
        t.kind = IN_NUMBER;
        t.values[0] = s[0];
        t.values[1] = 0;  // digits so far
        t.number = 0;
        t.number_phase = NUMBER_SEEK;
        t.negative = false;
        // As with a plain byte, the target is evaluated when the number is complete, so its
        // address is kept.
        t.target_address = pos;
    } else if (n == 2 && s[0] == ITEM_REPEAT) {
        t.kind = IN_SKIP;
        t.number = s[1];
    } else if (n == 2 &&
               ((s[0] & 0xFFE0) == ITEM_WAITSTR || (s[0] & 0xFFE0) == ITEM_WAITSTR_LENGTH)) {
        t.kind = IN_MATCH;
        uint16_t i = s[0] & (RAM_BYTES - 1);
        uint16_t limit = s[1] < STRING_LIMIT ? s[1] : STRING_LIMIT;
        // An empty pattern, from a limit of 0 or a zero first byte, leaves pattern_length at 0,
        // which item_needs_byte takes as already matched.
        while (t.pattern_length < limit) {
            uint8_t b = read_ram_byte(uint16_t(i + t.pattern_length));
            if (b == 0) break;
            t.text[t.pattern_length++] = b;
        }
    } else if (n == 2 && s[0] < 0x100) {
        t.kind = IN_STRING;
        t.has_terminator = false;
        t.values[1] = s[0] & (RAM_BYTES - 1);
        t.number = s[1];
    } else {
        fail(ERROR_ITEM, at);
    }
}

// Tells continue_input whether the item is unfinished. Kinds with a count compare done with
// number; a plain byte or a number sets done to 1 once stored.
bool Runner::item_needs_byte() const {
    const ModuleTransfer& t = cpu.transfer;
    switch (t.kind) {
        case IN_STRING:
        case IN_SKIP:
            return t.done < t.number;
        case IN_MATCH:
            return t.pattern_length > 0;  // 0 once matched
        default:
            return t.done == 0;
    }
}

// Storing moves pos past the target, where continue_input looks for the next list flag. A negative
// 5 is stored as FFFBh.
void Runner::finish_number() {
    ModuleTransfer& t = cpu.transfer;
    pos = t.target_address;
    store_target(t.negative ? uint16_t(-t.number) : t.number);
    t.done = 1;
}

void Runner::feed_input(uint8_t b) {
    ModuleTransfer& t = cpu.transfer;
    switch (t.kind) {
        case IN_BYTE:
            pos = t.target_address;
            store_target(b);
            t.done = 1;
            return;
        case IN_STRING:
            if (t.has_terminator && b == t.values[0]) {
                // Lowering number to done is what makes item_needs_byte report the item finished.
                t.number = t.done;  // ends early; the terminator is not stored
                return;
            }
            write_ram_byte(uint16_t(t.values[1] + t.done), b);
            ++t.done;
            return;
        case IN_SKIP:
            ++t.done;
            return;
        case IN_MATCH: {
            uint8_t m = t.pattern_length;
            // A sliding window finds overlapping matches: "AAB" is found in "AAAB". history is not
            // cleared between items, so done must reach m before a comparison counts, or bytes
            // from an earlier item could match. m is at least 1 here because an empty pattern asks
            // for no byte.
            std::memmove(t.history, t.history + 1, m - 1);
            t.history[m - 1] = b;
            if (t.done < m) ++t.done;
            if (t.done == m && std::memcmp(t.history, t.text, m) == 0) t.pattern_length = 0;
            return;
        }
        default:
            break;
    }
    // A number: skip to the first digit (or "-", or the indicator), read digits up to a byte
    // that is not one. A "-" or an indicator that no digit follows is not a number.
    uint16_t f = t.values[0];
    unsigned base = formatter_base(f);
    bool indicated = (f & FORMATTER_INDICATED) && indicator_of(base);
    int d = digit_value(b, base);
    // One byte may pass through several phases. For a signed base 10 number, "--5" gives -5: the
    // second "-" fails as a digit, returns to seeking and is then taken as a new sign.
    for (;;) {
        switch (t.number_phase) {
            case NUMBER_SEEK:
                if ((f & FORMATTER_SIGNED) && b == '-') {
                    t.negative = true;
                    t.number_phase = NUMBER_AFTER_SIGN;
                } else if (indicated && b == indicator_of(base)) {
                    t.number_phase = NUMBER_AFTER_INDICATOR;
                } else if (!indicated && d >= 0) {
                    t.number_phase = NUMBER_DIGITS;
                    continue;  // the digit counts
                }
                return;
            case NUMBER_AFTER_SIGN:
                if (indicated ? b == indicator_of(base) : d >= 0) {
                    t.number_phase = indicated ? NUMBER_AFTER_INDICATOR : NUMBER_DIGITS;
                    if (indicated) return;
                    continue;  // the digit counts
                }
                t.negative = false;  // not a number after all: seek again with this byte
                t.number_phase = NUMBER_SEEK;
                continue;
            case NUMBER_AFTER_INDICATOR:
                if (d >= 0) {
                    t.number_phase = NUMBER_DIGITS;
                    continue;  // the digit counts
                }
                t.negative = false;
                t.number_phase = NUMBER_SEEK;
                continue;
            default:
                // The byte that ends a number has already left the queue, so the next item doesn't
                // see it.
                if (d < 0) {
                    finish_number();
                    return;
                }
                // The value wraps at 16 bits: 70000 in base 10 becomes 4464.
                t.number = uint16_t(t.number * base + unsigned(d));
                ++t.values[1];
                // A counted number ends on its last digit without waiting for another byte: with a
                // count of 3, "1234" stores 123 and leaves "4" for the next item.
                if ((f & FORMATTER_DIGIT_COUNT) && t.values[1] >= formatter_digits(f))
                    finish_number();
                return;
        }
    }
}

// Takes the bytes waiting on the PC link; false when it has to wait.
bool Runner::continue_input(uint64_t until_us) {
    ModuleTransfer& t = cpu.transfer;
    pos = t.item_address;
    for (;;) {
        while (item_needs_byte()) {
            uint64_t deadline =
                t.timeout_us == MODULE_NEVER ? MODULE_NEVER : t.wait_start_us + t.timeout_us;
            // Received bytes exist just for the PC link. On pins 0..15 arrival stays MODULE_NEVER,
            // so a timeout is all that can end the wait.
            bool waiting = t.pin == MODULE_PC_PIN && cpu.input_count > 0;
            uint64_t arrival = waiting ? cpu.input_arrival[cpu.input_head] : MODULE_NEVER;
            // A byte queued before the wait began counts as arriving at its start, which keeps the
            // clock from running backwards.
            if (arrival < t.wait_start_us) arrival = t.wait_start_us;
            // A byte arriving exactly at the deadline still counts. With a wait from 1000 and a
            // timeout of 2000, 3000 is in time and 3001 is late.
            if (arrival > deadline) {
                if (deadline >= until_us) {
                    t.item_address = pos;
                    cpu.resume_us = deadline;
                    return false;
                }
                // The remaining items are skipped; bytes already stored stay stored, and a late
                // byte stays in the queue.
                next = t.timeout_label;  // the timeout ran out before a byte came
                finish_statement(deadline);
                return true;
            }
            if (arrival >= until_us) {
                t.item_address = pos;
                cpu.resume_us = arrival == MODULE_NEVER ? MODULE_NEVER : arrival;
                return false;
            }
            uint8_t b = cpu.input_queue[cpu.input_head];
            cpu.input_head = uint16_t((cpu.input_head + 1) % MODULE_INPUT_QUEUE);
            --cpu.input_count;
            // The timeout starts afresh with each byte, as the deadline is computed from here.
            t.wait_start_us = arrival;
            cpu.clock_us = arrival;
            now = arrival;  // the item and its target are read when the byte comes
            feed_input(b);
            sync_pins(now);  // a byte stored into OUTS or DIRS drives the pins now
        }
        if (!read_flag()) break;
        start_input_item();
    }
    next = pos;
    finish_statement(t.wait_start_us);
    return true;
}

void do_serin(Runner& r, bool flow) {
    uint16_t at = r.cpu.statement_address;
    uint8_t fixed = flow ? 3 : 2;
    if (r.sp < fixed + 1) r.fail(ERROR_UNDERFLOW, at);
    ModuleTransfer& t = r.cpu.transfer;
    const uint16_t* top = &r.stack[r.sp - fixed];  // baud mode, pin {, flow pin}
    t.pin = uint8_t(pin_of(top[1]));
    uint8_t extras = uint8_t(r.sp - fixed);
    t.timeout_us = MODULE_NEVER;
    // Label and timeout lie just below the baud mode: in the plain form with sp = 4, they are
    // stack[0] and stack[1]. Without the flag in the label word there is no timeout.
    if (extras >= 2) {
        uint16_t label = r.stack[extras - 2], timeout = r.stack[extras - 1];
        if (label & LABEL_VALUE_FLAG) {
            t.timeout_us = timeout * MS;
            t.timeout_label = address_from_field(label & (LABEL_VALUE_FLAG - 1));
        }
    }
    r.sp = 0;
    if (t.pin < MODULE_PINS) r.make_input(t.pin);
    // A timeout of 0 puts the deadline at this very time, so a byte already queued is still
    // accepted.
    t.wait_start_us = r.now;
    r.start_input_item();
    t.item_address = r.pos;
    r.cpu.phase = ModulePhase::Input;
    r.cpu.resume_us = r.now;
}
void do_serin_plain(Runner& r) {
    do_serin(r, false);
}
void do_serin_flow(Runner& r) {
    do_serin(r, true);
}

}  // namespace vpc::runner
