// Channel 2 of the interval timer on the test clock: mode 3 counts down by two per input clock
// and wraps, the latch holds a reading, the gate in port 61h stops and restarts the count; a
// program that only polls it lets the machine wait.
#include <gtest/gtest.h>

#include <functional>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/machine_core.h"
#include "machine/pit_8253.h"
#include "machine/vpc.h"

namespace headless = vpc::headless;

namespace {

struct Pit : testing::Test {
    void SetUp() override {
        headless::reset();
        vpc::out8(0x61, 0x01);  // gate on, speaker off
        vpc::out8(0x43, 0xB6);  // channel 2, low then high byte, mode 3
        vpc::out8(0x42, 0x00);
        vpc::out8(0x42, 0x00);  // count 65536
    }
    static uint16_t latch_and_read() {
        vpc::out8(0x43, 0x80);
        uint8_t low = vpc::in8(0x42);
        uint8_t high = vpc::in8(0x42);
        return uint16_t(low | high << 8);
    }
};

TEST_F(Pit, ModeThreeCountsTwoUnitsPerClock) {
    struct Case {
        uint64_t ns;
        double units;
    };
    // 1 ms is 1193.182 clocks; each reading of the test clock adds a microsecond of its own.
    for (Case c : {Case{1'000'000, 2386.4}, Case{10'000'000, 23863.6}, Case{20'000'000, 47727.3}}) {
        uint16_t before = latch_and_read();
        headless::advance_ns(c.ns);
        uint16_t after = latch_and_read();
        EXPECT_NEAR(double(uint16_t(before - after)), c.units, 8.0) << c.ns;
    }
}

TEST_F(Pit, CountWrapsAfter65536Units) {
    uint16_t before = latch_and_read();
    headless::advance_ns(30'000'000);  // 71591 units: more than one turn
    uint16_t after = latch_and_read();
    EXPECT_NEAR(double(uint16_t(before - after)), 71591.0 - 65536.0, 8.0);
}

TEST_F(Pit, LatchHoldsTheReadingUntilBothBytesAreRead) {
    vpc::out8(0x43, 0x80);
    uint8_t low = vpc::in8(0x42);
    headless::advance_ns(5'000'000);
    uint8_t high = vpc::in8(0x42);
    uint16_t latched = uint16_t(low | high << 8);
    uint16_t now = latch_and_read();
    EXPECT_NEAR(double(uint16_t(latched - now)), 11932.0, 8.0);
}

TEST_F(Pit, GateLowStopsTheCountAndGateHighRestartsItFull) {
    vpc::out8(0x61, 0x00);
    uint16_t stopped = latch_and_read();
    headless::advance_ns(3'000'000);
    EXPECT_EQ(latch_and_read(), stopped);
    vpc::out8(0x61, 0x01);
    uint16_t restarted = latch_and_read();
    EXPECT_NEAR(double(uint16_t(0 - restarted)), 0.0, 8.0);
}

TEST_F(Pit, PortBReadsBackGateAndSpeakerBitsAndTheOutput) {
    vpc::out8(0x61, 0x03);
    uint8_t first = vpc::in8(0x61);
    EXPECT_EQ(first & 0x0F, 0x03);
    headless::advance_ns(27'500'000);  // half a period of count 65536: the output has flipped
    uint8_t second = vpc::in8(0x61);
    EXPECT_NE(first & 0x20, second & 0x20);
}

// ---------------------------------------------------------------- polling only

namespace core = vpc::core;

struct PollCase {
    const char* name;
    bool interrupts_open;           // enabled for a moment between the two polls
    std::function<void()> between;  // what else the program does between them
    int64_t event_in_ns;            // a device event this far ahead of the second poll, or -1
    bool waits;
    uint64_t wait_ns;
};

class TimerPoll : public testing::TestWithParam<PollCase> {};

// Two polls as a time-out loop makes them: latch and read with interrupts off, interrupts on
// for a moment in between.
TEST_P(TimerPoll, WaitsOnlyWhenNothingElseCanHappen) {
    const PollCase& c = GetParam();
    headless::reset();
    vpc::out8(0x21, 0x00);  // every line unmasked, as the serial driver leaves them
    vpc::out8(0x61, 0x01);
    vpc::out8(0x43, 0xB6);
    vpc::out8(0x42, 0x00);
    vpc::out8(0x42, 0x00);
    vpc::disable_interrupts();
    Pit::latch_and_read();
    if (c.interrupts_open) {
        vpc::enable_interrupts();
        vpc::disable_interrupts();
    }
    if (c.between) c.between();
    if (c.event_in_ns >= 0) vpc::schedule_event(headless::now_ns() + uint64_t(c.event_in_ns));
    uint64_t waits_before = core::machine.timer_waits;
    Pit::latch_and_read();
    vpc::enable_interrupts();
    EXPECT_EQ(core::machine.timer_waits - waits_before, c.waits ? 1u : 0u);
    if (c.waits) {
        EXPECT_EQ(core::machine.last_timer_wait_ns, c.wait_ns);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pit, TimerPoll,
    testing::Values(PollCase{"NothingScheduledWaitsTheLongest", true, nullptr, -1, true,
                             core::TIMER_WAIT_MAX_NS},
                    PollCase{"WakesShortOfTheNextDeviceEvent", true, nullptr, 1'000'000, true,
                             1'000'000 - core::TIMER_WAIT_MARGIN_NS},
                    PollCase{"FarEventStillWaitsTheLongest", true, nullptr, 5'000'000, true,
                             core::TIMER_WAIT_MAX_NS},
                    PollCase{"AnEventSoonAfterIsWaitedFor", true, nullptr, 2'000'000, true,
                             2'000'000 - core::TIMER_WAIT_MARGIN_NS},
                    PollCase{"EventTooCloseToSleep", true, nullptr,
                             core::TIMER_WAIT_MARGIN_NS + core::TIMER_WAIT_MIN_NS - 1, false, 0},
                    // The calibration of a delay loop measures with interrupts off throughout.
                    PollCase{"InterruptsClosedThroughout", false, nullptr, -1, false, 0},
                    PollCase{"AnotherPortBetween", true, [] { vpc::in8(0x80); }, -1, false, 0},
                    PollCase{"TimerReprogrammedBetween", true,
                             [] {
                                 vpc::out8(0x43, 0xB6);
                                 vpc::out8(0x42, 0x00);
                                 vpc::out8(0x42, 0x00);
                             },
                             -1, false, 0},
                    PollCase{"InterruptRequestPending", true, [] { vpc::set_irq_line(3, true); },
                             -1, false, 0},
                    PollCase{"InterruptDelivered", true,
                             [] {
                                 vpc::set_irq_line(5, true);
                                 vpc::enable_interrupts();
                                 vpc::set_irq_line(5, false);
                                 vpc::disable_interrupts();
                             },
                             -1, false, 0}),
    [](const testing::TestParamInfo<PollCase>& info) { return info.param.name; });

}  // namespace
