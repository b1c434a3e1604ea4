// The 8259 programmable interrupt controller at ports 20h and 21h: eight level-triggered request
// lines, fixed priority (IRQ0 highest), mask, in-service register and end of interrupt.
#pragma once

#include <cstdint>

namespace vpc {

constexpr uint16_t PIC_COMMAND = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr uint16_t PIC_DATA = 0x21;     // ICW2..ICW4, OCW1 (the mask); reads IMR

enum PicCommand : uint8_t {
    ICW1_ICW4_NEEDED = 0x01,
    ICW1_SINGLE = 0x02,
    ICW1_INIT = 0x10,
    OCW3_SELECT = 0x08,  // with ICW1_INIT clear: OCW3, else OCW2
    OCW3_READ_REGISTER = 0x02,
    OCW3_READ_ISR = 0x01,
    OCW2_EOI = 0x20,
    OCW2_SPECIFIC = 0x40,
    OCW2_LEVEL_MASK = 0x07,
};

constexpr uint8_t PIC_NON_SPECIFIC_EOI = OCW2_EOI;
constexpr uint8_t PIC_READ_IRR = OCW3_SELECT | OCW3_READ_REGISTER;                  // 0Ah
constexpr uint8_t PIC_READ_ISR = OCW3_SELECT | OCW3_READ_REGISTER | OCW3_READ_ISR;  // 0Bh

// The mask the PC's BIOS leaves behind: timer, keyboard, cascade and floppy enabled, the serial
// and printer lines masked.
constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;

struct Pic8259 {
    uint8_t lines;            // request lines as the devices hold them
    uint8_t irr;              // interrupt request register: the raised lines (level triggered)
    uint8_t isr;              // in-service register
    uint8_t imr;              // interrupt mask register
    bool read_isr;            // OCW3: the next read of 20h gives ISR instead of IRR
    uint8_t init_words_left;  // ICW2..ICW4 still expected on 21h after an ICW1
    bool icw4_needed;
};

extern Pic8259 pic_8259;

void pic_reset(uint8_t mask);
uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
void pic_set_line(int line, bool raised);
// The highest-priority line that is requested, unmasked and not blocked by an equal-or-higher
// in-service level, or -1.
int pic_deliverable_line();
// The CPU's interrupt acknowledge: the request moves into service.
void pic_acknowledge(int line);

}  // namespace vpc
