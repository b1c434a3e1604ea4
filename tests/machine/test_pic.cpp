// The 8259 as the serial driver uses it: priority, mask, in-service register, end of interrupt,
// and delivery only at instruction boundaries while interrupts are enabled.
#include <gtest/gtest.h>

#include <string>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/pic_8259.h"
#include "machine/vpc.h"

namespace {

// Interrupt handlers take no arguments, so the tests steer them and read their results through
// these globals.
std::string delivered;  // the lines whose handlers ran, in order
bool end_interrupt = true;
bool lower_line = true;  // the device's condition is cleared by the handler
vpc::InterruptVector previous_vector = nullptr;

// The line goes down before the end of interrupt, since a line still raised would ask for service
// again at once.
void note(int line) {
    delivered += char('0' + line);
    if (lower_line) vpc::set_irq_line(line, false);
    if (end_interrupt) vpc::out8(vpc::PIC_COMMAND, vpc::PIC_NON_SPECIFIC_EOI);
}
void on_irq3() {
    note(3);
}
void on_irq4() {
    note(4);
}
void on_irq5() {
    note(5);
}

// The first write selects which register the command port returns. Both accesses are also
// instruction boundaries, so a request that is allowed through may be delivered here.
uint8_t read_isr() {
    vpc::out8(vpc::PIC_COMMAND, vpc::PIC_READ_ISR);
    return vpc::in8(vpc::PIC_COMMAND);
}

class PicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vpc::headless::reset();
        delivered.clear();
        end_interrupt = true;
        lower_line = true;
        vpc::dos_set_vector(0x0B, on_irq3);
        vpc::dos_set_vector(0x0C, on_irq4);
        vpc::dos_set_vector(0x0D, on_irq5);
        vpc::out8(vpc::PIC_DATA, 0x00);
    }
    // Keeps a line left raised, as in the stuck line test, out of the next test.
    void TearDown() override {
        for (int line = 0; line < 8; ++line)
            vpc::set_irq_line(line, false);
    }
};

TEST_F(PicTest, HigherPriorityLineGoesFirst) {
    vpc::disable_interrupts();
    vpc::set_irq_line(5, true);
    vpc::set_irq_line(3, true);
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "");
    // Enabling interrupts is itself a boundary, and all three requests are served in this one
    // call.
    vpc::enable_interrupts();
    EXPECT_EQ(delivered, "345");
}

TEST_F(PicTest, LineLoweredBeforeDeliveryIsNoLongerARequest) {
    vpc::disable_interrupts();
    vpc::set_irq_line(4, true);
    vpc::set_irq_line(4, false);
    vpc::enable_interrupts();
    EXPECT_EQ(delivered, "");
}

TEST_F(PicTest, MaskedLineWaitsUntilUnmasked) {
    vpc::out8(vpc::PIC_DATA, 0x10);
    EXPECT_EQ(vpc::in8(vpc::PIC_DATA), 0x10);
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "");
    vpc::out8(vpc::PIC_COMMAND, vpc::PIC_READ_IRR);
    EXPECT_EQ(vpc::in8(vpc::PIC_COMMAND), 0x10);
    vpc::out8(vpc::PIC_DATA, 0x00);
    EXPECT_EQ(delivered, "4");
}

TEST_F(PicTest, InServiceLevelBlocksEqualAndLowerUntilEndOfInterrupt) {
    end_interrupt = false;
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "4");
    EXPECT_EQ(read_isr(), 0x10);

    vpc::set_irq_line(5, true);  // lower priority: waits
    vpc::set_irq_line(4, true);  // same level: waits
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "4");

    end_interrupt = true;
    vpc::set_irq_line(3, true);  // higher priority: goes through and ends only its own level
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "43");
    EXPECT_EQ(read_isr(), 0x10);

    vpc::out8(vpc::PIC_COMMAND, vpc::PIC_NON_SPECIFIC_EOI);
    EXPECT_EQ(delivered, "4345");
    EXPECT_EQ(read_isr(), 0x00);
}

void nested_probe() {
    delivered += '4';
    vpc::set_irq_line(3, true);
    vpc::enable_interrupts();  // an STI inside a handler does not let another one in
    vpc::in8(0x300);
    delivered += '.';
    vpc::set_irq_line(4, false);
    vpc::out8(vpc::PIC_COMMAND, vpc::PIC_NON_SPECIFIC_EOI);
}

TEST_F(PicTest, HandlerRunsWithInterruptsDisabledAndIsNotNested) {
    vpc::dos_set_vector(0x0C, nested_probe);
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    vpc::set_irq_line(3, false);
    EXPECT_EQ(delivered, "4.3");
    EXPECT_TRUE(vpc::interrupts_enabled());
}

// Lowers the line but sends no end of interrupt, leaving that to the vector it calls.
void pass_on() {
    delivered += 'p';
    vpc::set_irq_line(4, false);
    previous_vector();
}

TEST_F(PicTest, DefaultVectorEndsAnInterruptPassedOn) {
    // A second reset removes the handlers of SetUp, so that the vector saved below is the default
    // one and not on_irq4. It also masks the lines again, hence the write after it.
    vpc::headless::reset();
    vpc::out8(vpc::PIC_DATA, 0x00);
    previous_vector = vpc::read_vector(0x0C);
    ASSERT_NE(previous_vector, nullptr);
    vpc::dos_set_vector(0x0C, pass_on);
    end_interrupt = false;
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "p");
    EXPECT_EQ(read_isr(), 0x00);
}

// A line that never drops must not hold the program inside one port access. Each access has to
// return and later ones still deliver; how many interrupts each brings is left open.
TEST_F(PicTest, StuckLineDoesNotStarveTheMainLine) {
    lower_line = false;
    vpc::set_irq_line(4, true);  // raised for good; the handler ends each interrupt
    vpc::in8(0x300);
    size_t after_one = delivered.size();
    EXPECT_GT(after_one, 0u);
    vpc::in8(0x300);
    EXPECT_GT(delivered.size(), after_one);
}

TEST_F(PicTest, InitialisationWordsAreAccepted) {
    vpc::out8(vpc::PIC_COMMAND, 0x11);  // ICW1: edge, cascade, ICW4 follows
    vpc::out8(vpc::PIC_DATA, 0x08);     // ICW2: vectors 08h..0Fh
    vpc::out8(vpc::PIC_DATA, 0x04);     // ICW3
    vpc::out8(vpc::PIC_DATA, 0x01);     // ICW4: 8086 mode
    // The three data writes after ICW1 were taken as initialisation words. Had the last been taken
    // as a mask, this would read 0x01.
    EXPECT_EQ(vpc::in8(vpc::PIC_DATA), 0x00);
    vpc::out8(vpc::PIC_DATA, 0xEF);
    EXPECT_EQ(vpc::in8(vpc::PIC_DATA), 0xEF);
    vpc::set_irq_line(4, true);
    vpc::in8(0x300);
    EXPECT_EQ(delivered, "4");
}

// Not built on the fixture, whose SetUp replaces vectors and clears the mask this test reads.
TEST(PicPowerOn, SerialLinesStartMaskedAndVectorsAreTheBiosOnes) {
    vpc::headless::reset();
    EXPECT_EQ(vpc::in8(vpc::PIC_DATA), vpc::PIC_POWER_ON_MASK);
    for (uint8_t vector = 0x08; vector <= 0x0F; ++vector) {
        EXPECT_NE(vpc::read_vector(vector), nullptr) << int(vector);
    }
    EXPECT_EQ(vpc::read_vector(0x21), nullptr);
}

}  // namespace
