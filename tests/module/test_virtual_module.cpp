// The virtual module, driven from the PC's end of its line as a UART would: attention, echoes,
// the handshake, records and their replies, the end bytes, and the timing of a paced line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "compiler/eeprom_image.h"
#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "tests/compiler/front_fixture.h"

namespace headless = vpc::headless;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a new unpaced module from SetUp. Tests that need pacing, or a module unaffected
// by earlier steps, call attach again. The module and line pointers are set together, so they
// describe the two ends of one connection.
struct Module : testing::Test {
    vpc::VirtualModule* module = nullptr;
    vpc::InProcessLine* line = nullptr;

    void SetUp() override { attach(false); }
    // Resets the headless machine before it attaches, then takes both pointers anew. Faults and
    // other settings therefore have to be made after this call, as the tests with several cases
    // do.
    void attach(bool paced) {
        headless::reset();
        module = &vpc::attach_virtual_module(1, paced);
        line = &vpc::virtual_module_line(1);
    }
    // The two line settings differ in bit 6, the break bit of a UART's line control. DTR is raised
    // before the break and dropped while the break is still on; ending the break completes the
    // signal. Without the pulse the break alone remains, which the module must ignore.
    void attention(bool with_dtr = true) {
        if (with_dtr) line->set_modem_control(vpc::SERIAL_DTR);
        line->set_line({12, 0x43});
        line->set_modem_control(0);
        line->set_line({12, 0x03});
        line->advance();
    }
    // Sends bytes and collects everything the module sends back once they have arrived.
    Bytes exchange(const Bytes& bytes) {
        // The bytes are all queued before the line advances, so a whole record goes over in one
        // go. On the unpaced line a single advance is enough to bring back the echoes and the
        // reply.
        for (uint8_t b : bytes)
            line->send(b);
        line->advance();
        Bytes back;
        vpc::SerialByte received{};
        while (line->receive(received))
            back.push_back(received.byte);
        return back;
    }
    // Builds 18 bytes: 0x80 plus the block, 16 rising data bytes and a checksum that makes the sum
    // of all 18 zero modulo 256. For record(2, 0x10) the first 17 add up to 0x1FA, so the checksum
    // is 0x06.
    static Bytes record(uint8_t block, uint8_t fill) {
        Bytes r{uint8_t(0x80 + block)};
        for (int i = 0; i < 16; ++i)
            r.push_back(uint8_t(fill + i));
        uint8_t sum = 0;
        for (uint8_t b : r)
            sum = uint8_t(sum + b);
        r.push_back(uint8_t(-sum));
        return r;
    }
    // The module sends back each byte it receives, so the status of a record comes after the 18
    // echoes.
    static Bytes echoed(Bytes bytes, uint8_t reply) {
        bytes.push_back(reply);
        return bytes;
    }
    // Runs the paced line for `ms` of test time and collects what reaches the UART's side.
    Bytes collect(int ms) {
        Bytes back;
        vpc::SerialByte received{};
        // The end is fixed before the loop, and time moves in 5 us steps, far shorter than a
        // character, so bytes are taken soon after they arrive.
        for (uint64_t end = headless::now_ns() + uint64_t(ms) * 1'000'000;
             headless::now_ns() < end;) {
            headless::advance_ns(5'000);
            while (line->receive(received))
                back.push_back(received.byte);
        }
        return back;
    }
    // Needs an attention first. It sends the identification bytes one at a time, then the zero
    // that asks for the version, and discards the answers; the module is then ready for records.
    void handshake() {
        for (uint8_t id : vpc::MODULE_ID_BYTES)
            exchange({id});
        exchange({0x00});
    }
};

TEST_F(Module, AnswersTheHandshakeAfterAttention) {
    attention();
    EXPECT_EQ(module->attentions, 1);
    for (uint8_t id : vpc::MODULE_ID_BYTES)
        EXPECT_EQ(exchange({id}), (Bytes{id, uint8_t(~id)}));
    // The zero is answered with the version, and this is what moves the module on to receiving
    // records.
    EXPECT_EQ(exchange({0x00}), (Bytes{0x00, vpc::MODULE_VERSION}));
    EXPECT_EQ(module->state, vpc::ModuleState::Records);
}

TEST_F(Module, BreakWithoutDtrPulseIsNoAttention) {
    attention(false);
    EXPECT_EQ(module->attentions, 0);
    EXPECT_EQ(exchange({vpc::MODULE_ID_BYTES[0]}), (Bytes{vpc::MODULE_ID_BYTES[0]}));  // echo only
}

TEST_F(Module, WrongIdentificationByteEndsTheHandshakeSilently) {
    attention();
    EXPECT_EQ(exchange({0x47}), (Bytes{0x47}));
    EXPECT_EQ(module->state, vpc::ModuleState::Idle);
}

TEST_F(Module, RecordsAreCheckedAndWritten) {
    attention();
    handshake();
    EXPECT_EQ(exchange(record(2, 0x10)), echoed(record(2, 0x10), vpc::MODULE_REPLY_OK));
    // Block 2 covers the addresses from 2 * 16 = 32 to 47.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(module->cpu.eeprom[32 + i], 0x10 + i);
    Bytes bad = record(3, 0x20);
    // Byte 17 is the checksum. Here it changes from 0x05 to 0x04, so the sum becomes 0xFF instead
    // of zero while the data stays intact.
    bad[17] ^= 1;
    EXPECT_EQ(exchange(bad), echoed(bad, vpc::MODULE_REPLY_RESEND));
    // Block 3 starts at 48, where the refused record would have stored 0x20.
    EXPECT_EQ(module->cpu.eeprom[48], 0);
}

TEST_F(Module, FaultsChangeTheReplies) {
    struct Case {
        const char* name;
        void (*fault)(vpc::ModuleFaults&);
        Bytes replies;  // the status of records 0, 1 and 2
    };
    const Case cases[] = {
        {"resend twice", [](vpc::ModuleFaults& f) { f.resend_requests = 2; }, {1, 1, 0}},
        {"eeprom", [](vpc::ModuleFaults& f) { f.eeprom_failure_at = 1; }, {0, 2, 0}},
        {"unknown", [](vpc::ModuleFaults& f) { f.unknown_status_at = 2; }, {0, 0, 3}},
    };
    for (const Case& c : cases) {
        // A new module for each case keeps the faults of one case out of the next.
        attach(false);
        c.fault(module->faults);
        attention();
        handshake();
        Bytes replies;
        // The last byte of the exchange is the status; the echoes before it are ignored. A refused
        // record is not repeated, so two resend requests use up records 0 and 1 and record 2
        // succeeds.
        for (uint8_t b = 0; b < 3; ++b)
            replies.push_back(exchange(record(b, 0)).back());
        EXPECT_EQ(replies, c.replies) << c.name;
    }
}

TEST_F(Module, WrongAnswerVersionAndSilence) {
    // Answers are counted from zero: the first identification byte still gets its complement, the
    // second does not.
    module->faults.wrong_answer_at = 1;
    module->faults.version = 0x21;
    attention();
    uint8_t id0 = vpc::MODULE_ID_BYTES[0], id1 = vpc::MODULE_ID_BYTES[1];
    EXPECT_EQ(exchange({id0}).back(), uint8_t(~id0));
    EXPECT_NE(exchange({id1}).back(), uint8_t(~id1));
    attach(false);
    module->faults.silent = true;
    attention();
    // A silent module does not even echo.
    EXPECT_EQ(exchange({id0}), Bytes{});
}

TEST_F(Module, StallAndLineError) {
    module->faults.stall_at_record = 0;
    module->faults.stall_after_bytes = 3;
    attention();
    handshake();
    Bytes r = record(0, 0);
    // Three echoes and then nothing, neither the rest of the echoes nor a status.
    EXPECT_EQ(exchange(r), (Bytes{r[0], r[1], r[2]}));
    attach(false);
    module->faults.line_error_at = 0;
    attention();
    handshake();
    for (uint8_t b : r)
        line->send(b);
    line->advance();
    vpc::SerialByte received{};
    // The 18 echoes come first; the framing error is expected on the 19th byte, the status.
    for (int i = 0; i < 18; ++i)
        ASSERT_TRUE(line->receive(received));
    ASSERT_TRUE(line->receive(received));
    EXPECT_EQ(received.errors, vpc::SERIAL_FRAMING);
}

TEST_F(Module, EndBytesRunTheProgramOrEndTheLink) {
    module->debug_output = {'h', 'i'};
    attention();
    handshake();
    // After the handshake a zero no longer asks for the version: it ends the download and starts
    // the program, whose output follows the echo.
    EXPECT_EQ(exchange({0x00}), (Bytes{0x00, 'h', 'i'}));
    EXPECT_EQ(module->programs_started, 1);
    EXPECT_EQ(module->state, vpc::ModuleState::Running);
    attention();
    handshake();
    EXPECT_EQ(exchange({0x40}), (Bytes{0x40}));
    EXPECT_EQ(module->links_ended, 1);
    EXPECT_EQ(module->state, vpc::ModuleState::Idle);
}

TEST_F(Module, PacedLineEchoesAfterArrivalAndRepliesAfterTheEcho) {
    attach(true);
    attention();
    // The same setting that attention leaves on the line: ten bits at divisor 12 take about 1.04
    // ms.
    const uint64_t frame = vpc::frame_ns({12, 0x03});
    uint64_t start = vpc::clock_ns();
    line->send(vpc::MODULE_ID_BYTES[0]);
    std::vector<uint64_t> arrivals;
    vpc::SerialByte received{};
    while (arrivals.size() < 2) {
        headless::advance_ns(5'000);
        line->advance();
        if (line->receive(received)) arrivals.push_back(vpc::clock_ns());
    }
    // Echo: one frame to the module and one back; the answer follows the echo on the wire.
    EXPECT_NEAR(double(arrivals[0] - start), double(2 * frame), 20'000.0);
    // The answer needs one more frame after the echo, about 3.12 ms in all. The 20 us of tolerance
    // leaves room for the 5 us polling steps.
    EXPECT_NEAR(double(arrivals[1] - start), double(3 * frame), 20'000.0);
}

TEST_F(Module, AttentionDropsTheOutputStillOnItsWay) {
    attach(true);
    module->state = vpc::ModuleState::Running;
    module->send_output(*line, Bytes(500, 'x'));  // half a second of output
    Bytes before = collect(20);
    // 20 ms hold about 19 characters of 1.04 ms each.
    EXPECT_GE(before.size(), 15u);
    EXPECT_LE(before.size(), 20u);
    attention();
    collect(2);  // what the break left, as the PC discards it
    line->send(vpc::MODULE_ID_BYTES[0]);
    EXPECT_EQ(collect(10), (Bytes{vpc::MODULE_ID_BYTES[0], uint8_t(~vpc::MODULE_ID_BYTES[0])}));
    // The 500 characters would need about 520 ms, so any left in the queue would turn up within
    // these 600 ms.
    EXPECT_EQ(collect(600), Bytes{});
}

TEST_F(Module, RunningModuleEchoesAndHandsWhatThePcSendsToItsProgram) {
    // SERIN 16 into B0, then DEBUG it, in a loop.
    front::use_code_page(437);
    front::compile_ok("Loop: SERIN 16, 84, [B0]\nDEBUG B0 + 1\nGOTO Loop\n");
    attention();
    handshake();
    // The compiled image is already laid out as 18-byte records, which are sent one at a time as a
    // PC would.
    for (int r = 0; r < eeprom_image.record_count; ++r) {
        const uint8_t* bytes = &eeprom_image.download_list[18 * r];
        exchange(Bytes(bytes, bytes + 18));
    }
    exchange({0x00});
    EXPECT_EQ(module->cpu.state, vpc::RunState::Running);
    // The echo first, then the program's answer once it has run.
    EXPECT_EQ(exchange({'a'}), (Bytes{'a'}));
    // The program needs module time to take the byte and answer: 'a' + 1 is 'b'. The empty
    // exchange below sends nothing and just collects.
    headless::advance_ns(10'000'000);
    EXPECT_EQ(exchange({}), (Bytes{'b'}));
    // After an attention the program is stopped and the bytes are only echoed.
    attention();
    EXPECT_EQ(module->cpu.state, vpc::RunState::Stopped);
    EXPECT_EQ(exchange({'c'}), (Bytes{'c'}));
    headless::advance_ns(10'000'000);
    EXPECT_EQ(exchange({}), Bytes{});
}

TEST_F(Module, EepromFileIsWrittenWhenTheDownloadEnds) {
    const std::string path = headless::directory() + "/module.eep";
    module->eeprom_path = path;
    attention();
    handshake();
    exchange(record(5, 0x30));
    EXPECT_FALSE(std::ifstream(path).good()) << "written before the end byte";
    // A download that stops before its end byte leaves the file as it was, also at exit.
    attention();
    handshake();
    exchange(record(6, 0x60));
    // Shutting the line down stands for the exit of the machine; it must not save the records
    // received so far.
    line->shutdown();
    EXPECT_FALSE(std::ifstream(path).good()) << "an unfinished download was kept";
    attention();
    handshake();
    exchange(record(5, 0x30));
    exchange({0x00});
    std::ifstream in(path, std::ios::binary);
    Bytes stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(stored.size(), 2048u);
    for (int i = 0; i < 2048; ++i) {
        // Record 5 fills 80 to 95. Record 6, from the unfinished download, fills 96 to 111: it
        // stayed in the module's memory, so the next completed download stores it along with the
        // rest.
        uint8_t expected = (i >= 80 && i < 96)    ? uint8_t(0x30 + i - 80)
                           : (i >= 96 && i < 112) ? uint8_t(0x60 + i - 96)
                                                  : 0;
        ASSERT_EQ(stored[size_t(i)], expected) << i;
    }
}

TEST_F(Module, LineNobodyReadsKeepsOnlyTheNewestCharacters) {
    // Ten more bytes than the line keeps. Their values count up from 0, so the first survivor must
    // be 10.
    Bytes output(vpc::LINE_ARRIVED_MAX + 10);
    for (size_t i = 0; i < output.size(); ++i)
        output[i] = uint8_t(i);
    module->send_output(*line, output);
    line->advance();
    EXPECT_EQ(line->to_uart.size(), vpc::LINE_ARRIVED_MAX);
    // The oldest ten were lost, and the first one taken says so.
    vpc::SerialByte received{};
    ASSERT_TRUE(line->receive(received));
    EXPECT_EQ(received.byte, uint8_t(10));
    EXPECT_EQ(received.errors, vpc::SERIAL_OVERRUN);
    ASSERT_TRUE(line->receive(received));
    EXPECT_EQ(received.byte, uint8_t(11));
    // The overrun is reported once, on the first byte after the gap.
    EXPECT_EQ(received.errors, 0);
}

}  // namespace
