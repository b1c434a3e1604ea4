// The module protocol against the virtual module: the handshake, the version check, the records
// with their status replies and the resend budget, the progress bar, the identify command, and
// the link left closed on every path that stops.
#include <string>
#include <vector>

#include "link/download.h"
#include "screen/screen.h"
#include "tests/link/link_fixture.h"

using namespace link_test;
using test_screen::cell;
using test_screen::chars_at;

namespace {

const char NOT_FOUND[] = "Hardware not found";
const char COMMUNICATION[] = "Hardware communication failed";
const char EEPROM[] = "Hardware EEPROM failed";

// Forwards to the module and, whenever a record starts, notes how many cells of the bar are
// filled at that moment, and how many of the rest show the empty bar's small squares.
struct BarWatcher : vpc::LinePeer {
    // Must be set before the watcher becomes the line's peer, since both callbacks pass their
    // events on through it.
    vpc::VirtualModule* module = nullptr;
    std::vector<int> bars;
    std::vector<int> empties;
    void line_changed(vpc::InProcessLine& line, uint64_t at, uint8_t outputs,
                      bool breaking) override {
        module->line_changed(line, at, outputs, breaking);
    }
    void byte_arrived(vpc::InProcessLine& line, uint64_t at, uint8_t byte) override {
        // Tested before the byte is forwarded, because the module's record_length is 0 only until
        // it has taken in the first byte of the record. The end byte after the last record adds no
        // entry: three records give three bar values.
        if (module->state == vpc::ModuleState::Records && module->record_length == 0 &&
            byte >= 0x80) {
            bars.push_back(filled_cells());
            empties.push_back(empty_cells());
        }
        module->byte_arrived(line, at, byte);
    }
    // Static, so that a test can also count the bar after the download, without a watcher.
    static int filled_cells() {
        int n = 0;
        for (int c = 0; c < 32; ++c) {
            if (cell(screen.window_column + c, screen.window_row).ch == 0xDB) ++n;
        }
        return n;
    }
    static int empty_cells() {
        int n = 0;
        for (int c = 0; c < 32; ++c) {
            test_screen::Cell at = cell(screen.window_column + c, screen.window_row);
            // The colour counts as well as the character, so an empty cell drawn in the wrong
            // attribute makes the sum with the filled cells fall short of 32.
            if (at.ch == 0xFE && at.attr == attribute_of(ATTR_DIALOG_TEXT)) ++n;
        }
        return n;
    }
};

struct Download : testing::Test {
    vpc::VirtualModule* module = nullptr;
    // Tests with several cases call this again for each case: it gives a fresh machine and a new
    // module, whose faults and received bytes start over. Faults, forced ports and records
    // therefore have to be set up after it.
    void SetUp() override {
        start_link();
        module = &vpc::attach_virtual_module(1, false);
    }
    std::string run() {
        return link_error_of([] { download_image(); });
    }
    // What reached the module after the four handshake bytes.
    std::vector<uint8_t> after_handshake() const {
        // Valid only when at least four bytes have arrived; a test that stops inside the handshake
        // compares module->received directly.
        return {module->received.begin() + 4, module->received.end()};
    }
};

TEST_F(Download, RecordsAreWrittenIntoTheModuleAndTheLinkStaysOpen) {
    make_records(3);
    EXPECT_EQ(run(), "");
    for (int i = 0; i < 3 * 16; ++i) {
        EXPECT_EQ(module->cpu.eeprom[i], eeprom_image.download_list[(i / 16) * 18 + 1 + i % 16])
            << i;
    }
    std::vector<uint8_t> sent(eeprom_image.download_list,
                              eeprom_image.download_list + eeprom_image.download_length);
    EXPECT_EQ(after_handshake(), sent);
    EXPECT_EQ(module->programs_started, 1);
    EXPECT_EQ(serial_link.link_open, 1);
    // The Run window: full bar in key colour, its text and title on the key line.
    int left = screen.window_column, top = screen.window_row;
    EXPECT_EQ(left, (80 - 32) / 2);
    EXPECT_EQ(chars_at(left, top, 32), std::string(32, '\xDB'));
    EXPECT_EQ(cell(left, top).attr, attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(chars_at(left, top + 2, 14), "Downloading...");
    EXPECT_EQ(cell(left, top + 2).attr, attribute_of(ATTR_DIALOG_TEXT));
    EXPECT_EQ(chars_at(left + 29, top + 2, 3), "Run");
    EXPECT_EQ(cell(left + 29, top + 2).attr, attribute_of(ATTR_DIALOG_TITLE));
}

TEST_F(Download, NoModuleIsHardwareNotFound) {
    // Starting again discards the module that SetUp() attached.
    start_link();  // no ports at all
    make_records(1);
    EXPECT_EQ(run(), NOT_FOUND);
    EXPECT_EQ(serial_link.link_open, 0);
}

// The bytes received show where the driver stopped: a wrong answer at step 0 leaves one byte sent,
// at step 2 three. Nothing follows the byte that was answered wrongly, not even an end of link.
TEST_F(Download, HandshakeStopsAtTheFirstWrongAnswer) {
    for (int step = 0; step < 3; ++step) {
        SetUp();
        module->faults.wrong_answer_at = step;
        set_forced_port(1);
        make_records(1);
        EXPECT_EQ(run(), NOT_FOUND) << step;
        std::vector<uint8_t> expected;
        for (int i = 0; i <= step; ++i)
            expected.push_back(HANDSHAKE_STEPS[i].sent);
        EXPECT_EQ(module->received, expected) << step;
        EXPECT_EQ(serial_link.error_flags, LINK_BAD_REPLY);
        expect_link_closed(1);
    }
}

// The driver and the virtual module each have their own handshake values; this comparison keeps
// the two from drifting apart.
TEST_F(Download, HandshakeTableMatchesTheModule) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HANDSHAKE_STEPS[i].sent, vpc::MODULE_ID_BYTES[i]);
        EXPECT_EQ(HANDSHAKE_STEPS[i].answer, vpc::module_answer(vpc::MODULE_ID_BYTES[i]));
    }
}

// The high four bits are the major version and the low four the minor: 21h is 2.1 and 05h is 0.5.
// 1Ah and 1Fh pass because the minor part does not matter.
TEST_F(Download, OnlyMajorVersionOneIsAccepted) {
    struct Case {
        uint8_t version;
        const char* error;
    };
    for (Case c : {Case{0x10, ""}, Case{0x1A, ""}, Case{0x1F, ""},
                   Case{0x21, "Found Hardware Version 2.1 - only Version 1.x is supported"},
                   Case{0x05, "Found Hardware Version 0.5 - only Version 1.x is supported"}}) {
        SetUp();
        module->faults.version = c.version;
        make_records(1);
        EXPECT_EQ(run(), c.error) << int(c.version);
        if (*c.error != '\0') {
            // A refused module gets the end of link straight after the handshake and no record at
            // all.
            EXPECT_EQ(after_handshake(), std::vector<uint8_t>{END_OF_LINK});
            EXPECT_EQ(module->links_ended, 1);
            EXPECT_EQ(serial_link.error_flags, LINK_ENDED);
            expect_link_closed(1);
        }
    }
}

// The first sending is not counted as a resend, so the budget allows ten sendings of a record
// whose resends use it up. The tenth request makes the driver end the link, and the program is not
// started.
TEST_F(Download, NineResendsAreServedTheTenthEndsTheDownload) {
    struct Case {
        int resends;
        const char* error;
        int links_ended;
    };
    for (Case c : {Case{9, "", 0}, Case{10, COMMUNICATION, 1}}) {
        SetUp();
        make_records(4);
        module->faults.resend_requests = c.resends;
        EXPECT_EQ(run(), c.error) << c.resends;
        EXPECT_EQ(module->links_ended, c.links_ended);
        EXPECT_EQ(module->programs_started, c.links_ended == 0 ? 1 : 0);
        if (c.links_ended) expect_link_closed(1);
    }
}

TEST_F(Download, BadCheckByteIsResentByTheModule) {
    make_records(2);
    // Changing one bit moves the sum of the record off 0, so the module asks for it again and
    // again until the resend budget is used up.
    eeprom_image.download_list[18 + 5] ^= 0x01;  // the second record no longer adds up to 0
    EXPECT_EQ(run(), COMMUNICATION);
    // The first record once, the second ten times, then the end of the link.
    EXPECT_EQ(after_handshake().size(), 18u * 11 + 1);
    EXPECT_EQ(after_handshake().back(), END_OF_LINK);
}

// After a bad status reply the driver still tells the module that the link ends. After a line
// error or a stall it closes its side without that byte. Records count from 0, so a stall at
// record 3 of three hits the end byte.
TEST_F(Download, StatusRepliesAndLostBytesEndTheDownload) {
    struct Case {
        const char* name;
        void (*fault)(vpc::ModuleFaults&);
        const char* error;
        bool end_of_link;  // the module was told the link ended
    };
    const Case cases[] = {
        {"eeprom", [](vpc::ModuleFaults& f) { f.eeprom_failure_at = 1; }, EEPROM, true},
        {"unknown 03h", [](vpc::ModuleFaults& f) { f.unknown_status_at = 0; }, COMMUNICATION, true},
        {"unknown FFh",
         [](vpc::ModuleFaults& f) {
             f.unknown_status_at = 2;
             f.unknown_status = 0xFF;
         },
         COMMUNICATION, true},
        {"line error", [](vpc::ModuleFaults& f) { f.line_error_at = 1; }, COMMUNICATION, false},
        {"stall in a record",
         [](vpc::ModuleFaults& f) {
             f.stall_at_record = 1;
             f.stall_after_bytes = 5;
         },
         COMMUNICATION, false},
        {"stall at the end byte", [](vpc::ModuleFaults& f) { f.stall_at_record = 3; },
         COMMUNICATION, false},
    };
    for (const Case& c : cases) {
        SetUp();
        make_records(3);
        // Each case's lambda captures nothing and so converts to a plain function pointer; it
        // edits the faults of the module that SetUp() has just attached.
        c.fault(module->faults);
        EXPECT_EQ(run(), c.error) << c.name;
        EXPECT_EQ(module->links_ended, c.end_of_link ? 1 : 0) << c.name;
        EXPECT_EQ(module->programs_started, 0) << c.name;
        expect_link_closed(1);
    }
}

// The driver waits for the echo of a byte before it sends the next, so a silent module leaves
// exactly one unanswered byte on the line: 18 + 6 = 24 in all.
TEST_F(Download, StallLeavesTheLinkTimedOutWithoutAnEndByte) {
    make_records(3);
    module->faults.stall_at_record = 1;
    module->faults.stall_after_bytes = 5;
    EXPECT_EQ(run(), COMMUNICATION);
    EXPECT_EQ(serial_link.error_flags, LINK_TIMEOUT);
    // Record 0, five bytes of record 1 echoed, the sixth sent without an echo: nothing after it.
    EXPECT_EQ(after_handshake().size(), 18u + 6);
}

// Rounding up keeps the bar from being empty once a record is under way: 1 of 128 gives a quarter
// cell, shown as 1, while 127 of 128 gives 31.75 and already shows 32. For 0 of 0 there is nothing
// to divide by, and the bar counts as full.
TEST(DownloadProgress, CellsAreTheCeilingOf32kOverN) {
    struct Case {
        uint16_t k, n;
        uint8_t cells;
    };
    for (Case c :
         {Case{1, 1, 32}, Case{1, 3, 11}, Case{2, 3, 22}, Case{3, 3, 32}, Case{1, 128, 1},
          Case{64, 128, 16}, Case{127, 128, 32}, Case{1, 33, 1}, Case{2, 33, 2}, Case{0, 0, 32}}) {
        EXPECT_EQ(progress_cells(c.k, c.n), c.cells) << c.k << "/" << c.n;
    }
}

// The bar is drawn before a record is sent and includes that record, so the first of three shows
// 32 / 3 rounded up, 11, and not 0. A resend does not advance k, which is why 11 appears twice in
// the second case.
TEST_F(Download, BarShowsEachRecordAndAResentRecordAgainWithTheSameK) {
    struct Case {
        int records;
        int resends;
        std::vector<int> bars;  // filled cells when each record starts on the wire
    };
    for (const Case& c : {Case{3, 0, {11, 22, 32}}, Case{3, 1, {11, 11, 22, 32}},
                          Case{1, 2, {32, 32, 32}}, Case{7, 0, {5, 10, 14, 19, 23, 28, 32}}}) {
        SetUp();
        BarWatcher watcher;
        watcher.module = module;
        // Put in the module's place on the line after SetUp(), which attaches a new module; the
        // watcher passes everything on, so the download runs as usual.
        vpc::virtual_module_line(1).peer = &watcher;
        module->faults.resend_requests = c.resends;
        make_records(c.records);
        EXPECT_EQ(run(), "");
        EXPECT_EQ(watcher.bars, c.bars) << c.records << " records, " << c.resends << " resends";
        for (size_t i = 0; i < watcher.bars.size(); ++i) {
            EXPECT_EQ(watcher.empties[i], 32 - watcher.bars[i]) << c.records << " records, " << i;
        }
        EXPECT_EQ(BarWatcher::filled_cells(), 32);
    }
}

// The driver's I/O delay is its own loop, whose time the machine accounts instead of spending.
// A download on a line paced at 9600 baud keeps the 8250's timing: every byte starts on the wire
// when the driver writes it, takes ten bit times, and goes only after the echo of the one
// before has come back; the whole download takes the line's time and the driver's own little;
// and the module gets the records as they were.
TEST(DownloadTiming, APacedLineKeepsTheCharacterTimesAndTheRecords) {
    struct Wire : vpc::PortDevice, vpc::LinePeer {
        vpc::PortDevice* uart = &vpc::com_uarts[0];
        vpc::VirtualModule* module = nullptr;
        std::vector<uint64_t> written;  // when the driver wrote each byte to send
        std::vector<uint64_t> arrived;  // when it had reached the module
        uint8_t read(uint16_t offset) override { return uart->read(offset); }
        void write(uint16_t offset, uint8_t value) override {
            if (offset == 0 && (vpc::com_uarts[0].lcr & 0x80) == 0) {
                written.push_back(vpc::headless::now_ns());
            }
            uart->write(offset, value);
        }
        void line_changed(vpc::InProcessLine& line, uint64_t at, uint8_t outputs,
                          bool breaking) override {
            module->line_changed(line, at, outputs, breaking);
        }
        void byte_arrived(vpc::InProcessLine& line, uint64_t at, uint8_t byte) override {
            arrived.push_back(at);
            module->byte_arrived(line, at, byte);
        }
    } wire;
    start_link();
    vpc::attach_port_device(vpc::COM_PORT_BASES[0], 8, &wire);
    wire.module = &vpc::attach_virtual_module(1, true);
    vpc::virtual_module_line(1).peer = &wire;
    set_forced_port(1);
    const int records = 6;
    make_records(records);
    const uint64_t start = vpc::headless::now_ns();
    ASSERT_EQ(link_error_of([] { download_image(); }), "");
    const uint64_t end = vpc::headless::now_ns();

    // One I/O delay lasts about 5 us, as the calibration against the timer means it to.
    EXPECT_NEAR(double(serial_link.delay_count * vpc::LOOP_PASS_NS) / 1000.0, 5.0, 0.5);
    const uint64_t frame = vpc::frame_ns({12, 0x03});
    ASSERT_EQ(wire.written.size(), wire.arrived.size());
    ASSERT_EQ(wire.written.size(), 4u + records * DOWNLOAD_RECORD_SIZE + 1);
    for (size_t i = 0; i < wire.written.size(); ++i) {
        EXPECT_GE(wire.arrived[i] - wire.written[i], frame) << i;
        EXPECT_LE(wire.arrived[i] - wire.written[i], frame + 5'000) << i;
        // The echo of the byte before took another character time to come back.
        if (i > 0) {
            EXPECT_GE(wire.written[i], wire.arrived[i - 1] + frame) << i;
        }
    }
    // Attention 52 ms; each handshake byte, its echo and its answer; each record byte and its
    // echo, and the status; the end byte and its echo.
    const double line_ns =
        52e6 + double(frame) * (4 * 3 + records * (DOWNLOAD_RECORD_SIZE * 2 + 1) + 2);
    EXPECT_GE(double(end - start), line_ns);
    EXPECT_LE(double(end - start), 1.03 * line_ns);
    std::vector<uint8_t> sent(eeprom_image.download_list,
                              eeprom_image.download_list + eeprom_image.download_length);
    const std::vector<uint8_t>& got = wire.module->received;
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.end()), sent);
    for (int i = 0; i < records * EEPROM_BLOCK_SIZE; ++i) {
        EXPECT_EQ(wire.module->cpu.eeprom[i], eeprom_image.image[i]) << i;
    }
}

// An empty program is still a complete download: the end byte alone makes the module start it.
TEST_F(Download, NoRecordsSendOnlyTheEndByteWithTheBarFull) {
    make_records(0);
    EXPECT_EQ(run(), "");
    EXPECT_EQ(after_handshake(), std::vector<uint8_t>{END_OF_DOWNLOAD});
    EXPECT_EQ(BarWatcher::filled_cells(), 32);
    EXPECT_EQ(module->programs_started, 1);
}

// ---------------------------------------------------------------- identify

struct Identify : Download {
    // Runs Alt-I with a key typed for its "Hit any key"; returns row 0 of the window.
    std::string identify() {
        // Queued beforehand because identify_module() waits for a key before it returns; the empty
        // queue afterwards shows that it did take one.
        vpc::headless::push_keycode(KEY_ENTER);
        identify_module();
        EXPECT_EQ(vpc::headless::keys_left(), 0u);
        return chars_at(screen.window_column, screen.window_row, 26);
    }
};

// Identify reports a 2.1 that a download would refuse. The minor digit is the character '0' plus
// the low four bits, so 1Ah shows 30h + 0Ah = 3Ah, a colon.
TEST_F(Identify, ShowsAnyVersionAndEndsTheLink) {
    struct Case {
        uint8_t version;
        const char* text;
    };
    for (Case c :
         {Case{0x10, "Found Hardware Version 1.0"}, Case{0x1A, "Found Hardware Version 1.:"},
          Case{0x21, "Found Hardware Version 2.1"}}) {
        SetUp();
        module->faults.version = c.version;
        EXPECT_EQ(identify(), c.text) << int(c.version);
        EXPECT_EQ(cell(screen.window_column, screen.window_row).attr,
                  attribute_of(ATTR_DIALOG_TEXT));
        EXPECT_EQ(after_handshake(), std::vector<uint8_t>{END_OF_LINK});
        EXPECT_EQ(module->links_ended, 1);
        expect_link_closed(1);
    }
}

// The window is 26 columns wide, so the eight letters of the title start at column 18 to end at
// its right edge.
TEST_F(Identify, WindowHasItsTitleAndKeyLine) {
    identify();
    int left = screen.window_column, top = screen.window_row;
    EXPECT_EQ(left, (80 - 26) / 2);
    EXPECT_EQ(chars_at(left + 18, top + 2, 8), "Identify");
    EXPECT_EQ(cell(left + 18, top + 2).attr, attribute_of(ATTR_DIALOG_TITLE));
    EXPECT_EQ(chars_at(left, top + 2, 11), "Hit any key");
    EXPECT_EQ(cell(left, top + 2).attr, attribute_of(ATTR_DIALOG_KEY));
}

// With no port in the machine at all, the first "Hardware not found" of a run comes with the
// machine's advice for the screen's bottom row: Alt-I shows it, Alt-R hands it to the error
// window. Later ones, and those of a machine with a port, have none.
// The advice a download that finds no module comes with ("" for none).
std::string advice_of_failed_download() {
    try {
        download_image();
        ADD_FAILURE() << "found a module";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, NOT_FOUND);
        return error.advice ? error.advice : "";
    }
    return "";
}

TEST(NoPort, FirstHardwareNotFoundComesWithTheAdvice) {
    const std::string advice =
        "No port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module (virtual module)";
    start_link();
    vpc::headless::push_keycode(KEY_ENTER);
    identify_module();
    EXPECT_EQ(chars_at(1, 24, 78), advice);
    EXPECT_EQ(cell(1, 24).attr, attribute_of(ATTR_DIALOG_TEXT));
    EXPECT_EQ(advice_of_failed_download(), "");

    start_link();
    EXPECT_EQ(advice_of_failed_download(), advice);
    vpc::headless::push_keycode(KEY_ENTER);
    identify_module();
    EXPECT_NE(chars_at(1, 24, 78), advice);

    start_link();
    attach_dead_line(1, true);
    EXPECT_EQ(advice_of_failed_download(), "");
}

TEST_F(Identify, WithoutModuleShowsTheErrorLine) {
    start_link();
    // The failure appears in the window and does not reach the caller as a CompileError, so
    // identify() needs no link_error_of(). The line is 26 characters long and fills the row
    // exactly.
    EXPECT_EQ(identify(), "ERROR \x04 Hardware not found");
    EXPECT_EQ(cell(screen.window_column, screen.window_row).attr, attribute_of(ATTR_DIALOG_ERROR));
}

}  // namespace
