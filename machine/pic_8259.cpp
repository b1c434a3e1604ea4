#include "machine/pic_8259.h"

namespace vpc {

Pic8259 pic_8259;

void pic_reset(uint8_t mask) {
    pic_8259 = Pic8259{0, 0, 0, mask, false, 0, false};
}

uint8_t pic_read(uint16_t port) {
    if (port == PIC_DATA) return pic_8259.imr;
    return pic_8259.read_isr ? pic_8259.isr : pic_8259.irr;
}

// Non-specific EOI ends the highest-priority level in service; a specific one names its level.
static void end_of_interrupt(uint8_t ocw2) {
    if (ocw2 & OCW2_SPECIFIC) {
        pic_8259.isr &= uint8_t(~(1u << (ocw2 & OCW2_LEVEL_MASK)));
        return;
    }
    pic_8259.isr &= uint8_t(pic_8259.isr - 1);  // clears the lowest set bit: IRQ0 ranks first
}

static void write_command(uint8_t value) {
    if (value & ICW1_INIT) {
        // ICW1 restarts the initialisation: mask cleared, nothing in service, IRR selected.
        pic_8259.isr = 0;
        pic_8259.imr = 0;
        pic_8259.read_isr = false;
        pic_8259.icw4_needed = value & ICW1_ICW4_NEEDED;
        pic_8259.init_words_left = (value & ICW1_SINGLE) ? 1 : 2;
        if (pic_8259.icw4_needed) ++pic_8259.init_words_left;
        return;
    }
    if (value & OCW3_SELECT) {
        if (value & OCW3_READ_REGISTER) pic_8259.read_isr = value & OCW3_READ_ISR;
        return;
    }
    if (value & OCW2_EOI) end_of_interrupt(value);
}

void pic_write(uint16_t port, uint8_t value) {
    if (port == PIC_COMMAND) {
        write_command(value);
    } else if (pic_8259.init_words_left > 0) {
        --pic_8259.init_words_left;  // vector base, cascade and mode words: fixed on this PC
    } else {
        pic_8259.imr = value;
    }
}

void pic_set_line(int line, bool raised) {
    if (line < 0 || line > 7) return;
    uint8_t bit = uint8_t(1u << line);
    if (raised) {
        pic_8259.lines |= bit;
    } else {
        pic_8259.lines &= uint8_t(~bit);
    }
    pic_8259.irr = pic_8259.lines;
}

int pic_deliverable_line() {
    uint8_t requests = pic_8259.irr & uint8_t(~pic_8259.imr);
    for (int line = 0; line < 8; ++line) {
        uint8_t bit = uint8_t(1u << line);
        if (pic_8259.isr & bit) return -1;  // this level and everything below it wait
        if (requests & bit) return line;
    }
    return -1;
}

void pic_acknowledge(int line) {
    if (line < 0 || line > 7) return;
    pic_8259.isr |= uint8_t(1u << line);
}

}  // namespace vpc
