// ft2run as a user runs it: what the program sends, the exit codes, standard input into SERIN,
// --pin schedules, the value change dump, the trace, and runs through a serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;

// One download record: block byte, the 16 bytes of the block, the check byte that makes the
// 18 bytes add up to 0.
std::string record(uint8_t block, const std::vector<uint8_t>& bytes) {
    std::string r(1, char(0x80 + block));
    for (int i = 0; i < 16; ++i)
        r += char(i < int(bytes.size()) ? bytes[size_t(i)] : 0);
    uint8_t sum = 0;
    for (char c : r)
        sum = uint8_t(sum + uint8_t(c));
    return r + char(uint8_t(-sum));
}

const std::string END_BYTE(1, '\0');

// ---------------------------------------------------------------- running in the virtual module

TEST_F(Ft2run, TheExamplesSendWhatTheyShould) {
    std::string counter;
    for (int i = 1; i <= 10; ++i)
        counter += "Counter = " + std::to_string(i) + "\n";
    counter += "Sum: 55\n";
    struct Case {
        const char* example;
        const char* options;
        const char* input;
        int exit_code;
        std::string out;
    };
    const Case cases[] = {
        {"COUNTER.FT2", "", "", 0, counter},
        // Loops for ever: once the input has ended it waits until the time runs out.
        {"ECHO.FT2", "--time 1", "ab\ncd\n", 124, "[a][b]\n3 received\n[c][d]\n6 received\n"},
        // Two short presses, each far shorter than the 200 passes of 5.75 ms before a repeat.
        {"PRESSES.FT2", "--time 1 --pin 7=1@100 --pin 7=0@150 --pin 7=1@300 --pin 7=0@350", "", 124,
         "Presses: 1\nPresses: 2\n"},
        {"MELODY.FT2", "", "", 0, ""},
        {"BLINK.FT2", "--time 1", "", 124, ""},
    };
    for (const Case& c : cases) {
        copy_example(c.example);
        ProgramRun run = ft2run(std::string(c.options) + " " + c.example, c.input);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.example << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.example;
        EXPECT_EQ(run.err, "") << c.example;
    }
}

TEST_F(Ft2run, RawWritesTheBytesAndOtherwiseCrAndCrLfAreOneNewline) {
    write_file("LINES.FT2", "DEBUG \"a\", CR, \"b\", CR, 10, \"c\", 10, \"d\"\r\nEND\r\n");
    ProgramRun cooked = ft2run("LINES.FT2");
    EXPECT_EQ(cooked.exit_code, 0) << cooked.err;
    EXPECT_EQ(cooked.out, "a\nb\nc\nd");
    ProgramRun raw = ft2run("--raw LINES.FT2");
    EXPECT_EQ(raw.out, "a\rb\r\nc\nd");
}

TEST_F(Ft2run, ExitCodesSayHowTheRunEnded) {
    write_file("STOPS.FT2", "DEBUG \"x\"\r\nSTOP\r\n");
    write_file("LOOPS.FT2", "Again:\r\nPAUSE 100\r\nGOTO Again\r\n");
    struct Case {
        const char* arguments;
        int exit_code;
    };
    const Case cases[] = {
        {"STOPS.FT2", 0},
        {"LOOPS.FT2", 124},
        {"--time 0.05 LOOPS.FT2", 124},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << ": " << run.err;
    }
}

// Every write to standard output and its close are checked, whether the run stops, runs out of
// time or ends because the output failed: a reader that has gone is SIGPIPE's 141, quietly; any
// other failure is one line and 2.
TEST_F(Ft2run, StandardOutputThatFailsIsNeverLostInSilence) {
    write_file("HI.FT2", "DEBUG \"hi\"\r\n");
    write_file("FOREVER.FT2", "Again:\r\nDEBUG \"x\", CR\r\nPAUSE 100\r\nGOTO Again\r\n");
    struct Case {
        const char* command;  // ft2run is $R
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"$R HI.FT2 >/dev/full", 2,
         "ft2run: cannot write standard output: No space left on device\n"},
        {"$R --time 1 FOREVER.FT2 >/dev/full", 2,
         "ft2run: cannot write standard output: No space left on device\n"},
        {"$R HI.FT2 >&-", 2, "ft2run: cannot write standard output: Bad file descriptor\n"},
        // Nothing to write, nothing lost.
        {"$R --time 1 BLINK.FT2 >&-", 124, ""},
        // The reader goes while the run goes on.
        {"$R --realtime --time 60 FOREVER.FT2 | head -c 1 >/dev/null", 141, ""},
        {"$R --time 3600 --vcd - BLINK.FT2 | head -c 100 >/dev/null", 141, ""},
        {"$R --time 3600 --vcd - BLINK.FT2 >/dev/full", 2,
         "ft2run: cannot write standard output: No space left on device\n"},
    };
    copy_example("BLINK.FT2");
    for (const Case& c : cases) {
        EXPECT_EQ(shell(c.command), c.exit_code) << c.command;
        EXPECT_EQ(read_file("err.txt"), c.message) << c.command;
    }
}

// The dump goes to a FIFO only while something reads it: without a reader it is refused at
// once, never waited for; a reader that goes away ends the run as for standard output.
TEST_F(Ft2run, AFifoIsWrittenOnlyWhileSomethingReadsIt) {
    copy_example("BLINK.FT2");
    const std::string fifo = (dir / "dump.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProgramRun refused = ft2run("--time 1 --vcd dump.fifo BLINK.FT2");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "ft2run: dump.fifo: a FIFO that nothing reads\n");

    for (const size_t wanted : {size_t(0), size_t(100)}) {  // all of it, or the first 100 bytes
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETFL, 0);
        std::string dump;
        std::atomic<bool> ended{false};
        std::thread reading([&] {
            // Until ft2run opens its end, and after it has closed it, a read gives nothing.
            char buffer[4096];
            for (;;) {
                ssize_t n = read(reader, buffer, sizeof buffer);
                if (n > 0) dump.append(buffer, size_t(n));
                if (wanted > 0 && dump.size() >= wanted) break;
                if (n <= 0 && ended) break;
                if (n <= 0) usleep(1000);
            }
            close(reader);
        });
        ProgramRun run = ft2run(std::string("--time ") + (wanted ? "3600" : "1.2") +
                                " --vcd dump.fifo BLINK.FT2");
        ended = true;
        reading.join();
        EXPECT_EQ(run.exit_code, wanted ? 141 : 124) << run.err;
        EXPECT_EQ(run.err, "");
        if (!wanted) {
            EXPECT_EQ(dump.rfind("$date ", 0), 0u);
            EXPECT_EQ(dump.substr(dump.size() - 9), "#1200000\n");
        }
    }
}

TEST_F(Ft2run, AnHourOfPausesPassesInModuleTime) {
    // 3600 pauses of a second; the whole run takes far less than the test's own time-out.
    write_file("HOUR.FT2",
               "i VAR WORD\r\nFOR i = 1 TO 3600\r\nPAUSE 1000\r\nNEXT\r\nDEBUG \"done\"\r\n");
    ProgramRun run = ft2run("--time 3700 HOUR.FT2");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "done");
    // --time 0 sets no limit; the default of 10 s stops the hour early.
    EXPECT_EQ(ft2run("--time 0 HOUR.FT2").exit_code, 0);
    EXPECT_EQ(ft2run("HOUR.FT2").exit_code, 124);
}

TEST_F(Ft2run, ARunErrorNamesTheMessageTheBitAddressAndTheLine) {
    write_file("RET.FT2", "HIGH 1\r\nRETURN\r\n");
    ProgramRun run = ft2run("RET.FT2");
    EXPECT_EQ(run.exit_code, 4);
    // HIGH 1 takes bits 0Eh to 1Ch after the start address: RETURN starts at 1Dh.
    EXPECT_EQ(run.err, "RET.FT2:2: run error: RETURN without GOSUB (bit address 001Dh)\n");
}

// Names in ft2run's messages show their control characters escaped; what the program sends on
// pin 16 is its own output and stays as it is.
TEST_F(Ft2run, ControlCharactersOfNamesAreEscapedButTheOutputIsRaw) {
    write_file("r\x1b[31m\n.FT2", "DEBUG 27, \"[0m\"\r\nRETURN\r\n");
    ProgramRun run = ft2run("'r\x1b[31m\n.FT2'");
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, "\x1b[0m");
    EXPECT_EQ(run.err.rfind("r\\033[31m\\n.FT2:2: run error: RETURN without GOSUB", 0), 0u)
        << run.err;
    ProgramRun missing = ft2run("--port '/dev/\x1b]0;x\a' 'r\x1b[31m\n.FT2'");
    EXPECT_EQ(missing.err, "ft2run: /dev/\\033]0;x\\a: No such file or directory\n");
}

TEST_F(Ft2run, AHandMadeStreamWithAnUnknownTokenIsARunError) {
    // Start address 14 (110 00000000001), then a statement without values and token 3Fh,
    // which does not exist: bits 0 0111111 from bit address 14.
    write_file("BROKEN.OBJ",
               record(0x7F, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x05, 0xC0}) + END_BYTE);
    ProgramRun run = ft2run("BROKEN.OBJ");
    EXPECT_EQ(run.exit_code, 4) << run.out;
    EXPECT_EQ(run.err.rfind("BROKEN.OBJ: run error: ", 0), 0u) << run.err;
    const std::string where = " (bit address 000Eh)\n";  // the statement with the token
    ASSERT_GE(run.err.size(), where.size());
    EXPECT_EQ(run.err.substr(run.err.size() - where.size()), where) << run.err;
}

TEST_F(Ft2run, SerinReadsStandardInput) {
    // Echoes one line back, up to its CR.
    write_file("ECHO.FT2",
               "c VAR BYTE\r\nAgain:\r\nSERIN 16, 84, [c]\r\nDEBUG c\r\nIF c <> CR THEN Again\r\n"
               "END\r\n");
    // A newline (LF or CR LF) reaches the program as CR; --raw gives it the bytes as they are.
    for (const char* input : {"hello\nignored", "hello\r\nignored", "hello\rignored"}) {
        ProgramRun run = ft2run("ECHO.FT2", input);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "hello\n");
    }
    ProgramRun raw = ft2run("--raw --time 1 ECHO.FT2", "hi\nthere\r");
    EXPECT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_EQ(raw.out, "hi\nthere\r");
    // Input that ends before the line does: the SERIN waits until the time runs out.
    ProgramRun short_input = ft2run("--time 1 ECHO.FT2", "hel");
    EXPECT_EQ(short_input.exit_code, 124);
    EXPECT_EQ(short_input.out, "hel");
}

TEST_F(Ft2run, PinSchedulesAreSeenThroughInButtonCountAndPulsin) {
    // IN5 sampled on every pass: the FOR takes 250 us, then each pass the DEBUG (one byte of
    // 1040 us, + 250), the PAUSE (10 ms + 250) and the NEXT (250): 11790 us.
    write_file("SAMPLE.FT2",
               "i VAR BYTE\r\nFOR i = 1 TO 6\r\nDEBUG DEC IN5\r\nPAUSE 10\r\nNEXT\r\n");
    ProgramRun samples = ft2run("--pin 5=1@15 --pin 5=0@40 SAMPLE.FT2");
    EXPECT_EQ(samples.exit_code, 0) << samples.err;
    // Samples at 0.25, 12.04, 23.83, 35.62, 47.41 and 59.2 ms.
    EXPECT_EQ(samples.out, "001100");

    // BUTTON on pin 3, pressed at 1 (downstate 1), no auto-repeat: one event when pressed.
    write_file("PRESS.FT2",
               "ws VAR BYTE\r\nWaiting:\r\nBUTTON 3, 1, 255, 0, ws, 1, Pressed\r\nGOTO Waiting\r\n"
               "Pressed:\r\nDEBUG \"pressed\"\r\nEND\r\n");
    ProgramRun pressed = ft2run("--pin 3=1@200 PRESS.FT2");
    EXPECT_EQ(pressed.exit_code, 0) << pressed.err;
    EXPECT_EQ(pressed.out, "pressed");
    ProgramRun never = ft2run("--time 1 PRESS.FT2");
    EXPECT_EQ(never.exit_code, 124);
    EXPECT_EQ(never.out, "");
    ProgramRun released = ft2run("--time 1 --pin 3=1@100 --pin 3=0@100 PRESS.FT2");
    EXPECT_EQ(released.exit_code, 124) << "the later option for the same moment wins";

    // COUNT sees two rising edges within its 100 ms; PULSIN measures a high pulse of 500 us in
    // units of 2 us.
    write_file("MEASURE.FT2",
               "n VAR WORD\r\nCOUNT 3, 100, n\r\nDEBUG DEC n, CR\r\nPULSIN 4, 1, n\r\n"
               "DEBUG DEC n, CR\r\n");
    ProgramRun measured =
        ft2run("--pin 3=1@10 --pin 3=0@20 --pin 3=1@30 --pin 4=1@200 --pin 4=0@200.5 MEASURE.FT2");
    EXPECT_EQ(measured.exit_code, 0) << measured.err;
    EXPECT_EQ(measured.out, "2\n250\n");
}

// The head of a dump up to the end of $dumpvars, with the initial values given.
std::string dump_head(const std::string& initial) {
    std::string head =
        "$date 1970-01-01 00:00:00 UTC $end\n"
        "$version ft2run $end\n"
        "$timescale 1 us $end\n"
        "$scope module ft2 $end\n";
    for (int pin = 0; pin < 16; ++pin)
        head += "$var wire 1 " + std::string(1, char('A' + pin)) + " P" + std::to_string(pin) +
                " $end\n";
    head += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int pin = 0; pin < 16; ++pin)
        head += std::string(1, initial[size_t(pin)]) + char('A' + pin) + "\n";
    return head + "$end\n";
}

TEST_F(Ft2run, TheDumpOfBlinkHoldsItsExactValueChanges) {
    copy_example("BLINK.FT2");
    ProgramRun run = ft2run("--time 1.2 --vcd blink.vcd --pin 9=1@700 BLINK");
    EXPECT_EQ(run.exit_code, 124) << run.err;
    std::string expected = dump_head("zzzzzzzzz0zzzzzz");
    // HIGH at 0; PAUSE 500 from 250 us; LOW at 250 + 500000 + 250; PAUSE; GOTO at 1001000;
    // HIGH at 1001250. Pin 9 is an undriven input at its --pin level.
    expected +=
        "1A\n"
        "#500500\n0A\n"
        "#700000\n1J\n"
        "#1001250\n1A\n"
        "#1200000\n";
    EXPECT_EQ(read_file("blink.vcd"), expected);
}

TEST_F(Ft2run, TheButtonExampleLightsItsLedWhenTheSwitchGoesLow) {
    copy_example("BUTTON.FT2");
    ProgramRun run = ft2run("--time 0.2 --pin 7=1 --pin 7=0@100.1 --vcd - BUTTON");
    EXPECT_EQ(run.exit_code, 124) << run.err;
    // INPUT at 0, IF at 250 (not pressed), LOW 2 at 500, GOTO; the IF comes every 750 us, and
    // the first after 100.1 ms (at 100.75 ms) jumps: GOSUB at 101, HIGH 2 at 101.25 ms.
    EXPECT_EQ(run.out, dump_head("zzzzzzz1zzzzzzzz") +
                           "#500\n0C\n"
                           "#100100\n0H\n"
                           "#101250\n1C\n"
                           "#200000\n");
}

TEST_F(Ft2run, PulsoutAndSeroutShowTheirEdges) {
    write_file("EDGES.FT2", "PULSOUT 4, 500\r\nSEROUT 5, 84, [\"A\"]\r\nEND\r\n");
    ProgramRun run = ft2run("--vcd - EDGES.FT2");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // PULSOUT makes pin 4 an output at 0 and inverts it for 1000 us: only the 1 shows at 0.
    // SEROUT from 1250 us, 104 us a bit: the start bit, 41h from its lowest bit, the stop bit;
    // its ten bits end at 2290, and the END that stops the run starts 250 us later.
    EXPECT_EQ(run.out, dump_head("zzzzzzzzzzzzzzzz") +
                           "1E\n"
                           "#1000\n0E\n"
                           "#1250\n0F\n"
                           "#1354\n1F\n"
                           "#1458\n0F\n"
                           "#1978\n1F\n"
                           "#2082\n0F\n"
                           "#2186\n1F\n"
                           "#2540\n");
}

TEST_F(Ft2run, TheTraceGivesTimeAddressLineAndTheListedStatement) {
    copy_example("BLINK.FT2");
    ProgramRun run = ft2run("--trace --time 0.001 BLINK");
    EXPECT_EQ(run.exit_code, 124);
    EXPECT_EQ(run.err,
              "0.000000 000E   6 1 #0 tok HIGH\n"
              "0.000250 001D   7 1 #500 tok PAUSE\n");
    // From a download list there are no source lines.
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' BLINK").c_str()),
              0);
    ProgramRun object = ft2run("--trace --time 0.0003 CODE.OBJ");
    EXPECT_EQ(object.err,
              "0.000000 000E   - 1 #0 tok HIGH\n"
              "0.000250 001D   - 1 #500 tok PAUSE\n");
}

// ft2run started with pipes for standard input and output, for runs that must be watched
// while they go on.
struct Child {
    pid_t pid = -1;
    int input = -1;   // the write end of its standard input
    int output = -1;  // the read end of its standard output

    // Standard output to output_fd when one is given, else to a pipe read by read_output.
    void start(const std::vector<std::string>& arguments, int output_fd = -1,
               const char* program = FT2_BINARY_DIR "/ft2run") {
        int in[2];
        int out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        if (output_fd >= 0) {
            close(out[1]);
            out[1] = dup(output_fd);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<const char*> argv{program};
        for (const std::string& a : arguments)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        ASSERT_EQ(
            posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ),
            0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    // Standard output until it holds n bytes or ends.
    std::string read_output(size_t n) {
        std::string got;
        char buffer[64];
        while (got.size() < n) {
            ssize_t r = read(output, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.append(buffer, size_t(r));
        }
        return got;
    }
    void send(const std::string& bytes) {
        EXPECT_EQ(write(input, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int exit_code() {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (input >= 0) close(input);
        if (output >= 0) close(output);
    }
};

// A pipe whose reader has gone before ft2run starts: its first write fails, whatever it is.
TEST_F(Ft2run, AReaderThatHasGoneIs141) {
    write_file("HI.FT2", "DEBUG \"hi\"\r\n");
    copy_example("BLINK.FT2");
    for (const char* arguments : {"HI.FT2", "--time 1 --vcd - BLINK.FT2", "--help"}) {
        int gone[2];
        ASSERT_EQ(pipe(gone), 0);
        close(gone[0]);
        Child child;
        child.start(
            std::vector<std::string>{
                "-c", "cd '" + dir.string() + "' && exec '" FT2_BINARY_DIR "/ft2run' " + arguments},
            gone[1], "/bin/sh");
        close(gone[1]);
        EXPECT_EQ(child.exit_code(), 141) << arguments;
    }
}

// A signal while the output waits for a reader that takes nothing ends the run with the
// signal's code at once.
TEST_F(Ft2run, ASignalEndsARunWhoseOutputWaits) {
    copy_example("BLINK.FT2");
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        Child child;
        child.start({"--time", "36000", "--vcd", "-", (dir / "BLINK.FT2").string()});
        usleep(300'000);  // the pipe is full long before
        kill(child.pid, signal_number);
        EXPECT_EQ(child.exit_code(), 128 + signal_number);
    }
}

// Ctrl-C while the program pauses: the run ends at once with 130.
TEST_F(Ft2run, CtrlCEndsTheRunWith130) {
    write_file("WAIT.FT2", "DEBUG \"ready\"\r\nPAUSE 60000\r\n");
    Child child;
    child.start({"--realtime", "--time", "20", (dir / "WAIT.FT2").string()});
    EXPECT_EQ(child.read_output(5), "ready");
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exit_code(), 130);
}

// While a SERIN 16 waits and standard input is open, module time stands still: a run of
// 10 ms waits for the byte however long it takes. A wait on another pin is not helped by
// standard input and runs into the time limit at once.
TEST_F(Ft2run, OnlyASerinOnPin16WaitsForStandardInput) {
    write_file("ASK.FT2", "c VAR BYTE\r\nDEBUG \"?\"\r\nSERIN 16, 84, [c]\r\nDEBUG c\r\n");
    Child asking;
    asking.start({"--time", "0.01", (dir / "ASK.FT2").string()});
    EXPECT_EQ(asking.read_output(1), "?");
    asking.send("k");
    EXPECT_EQ(asking.read_output(1), "k");
    EXPECT_EQ(asking.exit_code(), 0);

    write_file("PIN3.FT2", "c VAR BYTE\r\nSERIN 3, 84, [c]\r\n");
    Child waiting;
    waiting.start({"--time", "1", (dir / "PIN3.FT2").string()});
    EXPECT_EQ(waiting.exit_code(), 124);  // standard input still open
}

// ---------------------------------------------------------------- through a serial port

// A module at the far end of a pseudo-terminal: the cable's echo of every byte, the handshake
// (each identification byte answered with its complement, then the version), a status 00h for
// every record, and after the end byte the program's output; then it answers each byte the PC
// sends with the byte in upper case, as a program reading SERIN 16 would.
struct PtyModule {
    int master = -1;
    int slave = -1;  // held open, so that the master does not see a hang-up between users
    uint8_t version = 0x10;
    std::string output = "hello from the module\r";
    std::string records;  // the download as it arrived
    std::string after_start;
    std::atomic<bool> stop{false};
    std::atomic<bool> fresh{false};    // the next bytes start a new download
    bool unplug_after_output = false;  // the cable is pulled once the program's output is sent
    std::thread thread;

    std::string path() const { return ptsname(master); }

    void start() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        thread = std::thread([this] { serve(); });
    }
    ~PtyModule() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }

    void send(const std::string& bytes) const {
        ssize_t ignored = write(master, bytes.data(), bytes.size());
        (void)ignored;
    }

    void serve() {
        enum { IDLE, HANDSHAKE, RECORDS, RUNNING } state = IDLE;
        const uint8_t id_bytes[3] = {0x46, 0x54, 0x32};
        int step = 0;
        int record_length = 0;
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
            if (fresh.exchange(false)) {
                state = IDLE;
                step = record_length = 0;
                records.clear();
                after_start.clear();
            }
            uint8_t buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                uint8_t b = buffer[i];
                send(std::string(1, char(b)));  // the cable's echo
                switch (state) {
                    case IDLE:
                    case HANDSHAKE:
                        if (step < 3 && b == id_bytes[step]) {
                            send(std::string(1, char(~b)));
                            ++step;
                            state = HANDSHAKE;
                        } else if (step == 3 && b == 0) {
                            send(std::string(1, char(version)));
                            state = RECORDS;
                        } else {
                            step = 0;
                            state = IDLE;
                        }
                        break;
                    case RECORDS:
                        records += char(b);
                        if (record_length == 0 && b == 0) {
                            state = RUNNING;
                            send(output);
                            if (unplug_after_output) {
                                usleep(100'000);  // for the output to be taken
                                close(slave);
                                close(master);
                                slave = master = -1;
                                return;
                            }
                        } else if (++record_length == 18) {
                            record_length = 0;
                            send(std::string(1, '\0'));
                        }
                        break;
                    case RUNNING:
                        after_start += char(b);
                        send(std::string(1, char(std::toupper(b))));
                        break;
                }
            }
        }
    }
};

TEST_F(Ft2run, APortGetsTheDownloadAndItsOutputIsRelayed) {
    copy_example("COUNTER.FT2");
    ASSERT_EQ(
        std::system(("cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' COUNTER").c_str()), 0);
    PtyModule module;
    module.start();
    ProgramRun run = ft2run("--port " + module.path() + " --time 0.5 COUNTER", "ab");
    EXPECT_EQ(run.exit_code, 124) << run.err;
    // The cable's echoes of "ab" are not the program's output.
    EXPECT_EQ(run.out, "hello from the module\nAB");
    EXPECT_EQ(module.records, read_file("CODE.OBJ"));
    EXPECT_EQ(module.after_start, "ab");
}

// The device is released however the run ends: after Ctrl-C the next run can take it.
TEST_F(Ft2run, CtrlCOnAPortReleasesTheDevice) {
    write_file("P.FT2", "END\r\n");
    PtyModule module;
    module.start();
    Child child;
    child.start({"--port", module.path(), "--time", "20", (dir / "P.FT2").string()});
    EXPECT_EQ(child.read_output(22), "hello from the module\n");
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.exit_code(), 130);
    module.fresh = true;
    ProgramRun again = ft2run("--port " + module.path() + " --time 0.2 P.FT2");
    EXPECT_EQ(again.exit_code, 124) << again.err;
    EXPECT_EQ(again.out, "hello from the module\n");
}

TEST_F(Ft2run, ADownloadErrorIsTheLinksMessageWithExitCode3) {
    write_file("P.FT2", "END\r\n");
    PtyModule module;
    module.version = 0x20;
    module.start();
    ProgramRun refused = ft2run("--port " + module.path() + " P.FT2");
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.err, "ft2run: " + module.path() +
                               ": Found Hardware Version 2.0 - only Version 1.x is supported\n");
    // A device that cannot be used is one line naming it as it was given, before any download.
    ProgramRun missing = ft2run("--port /dev/no-such-device P.FT2");
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.err, "ft2run: /dev/no-such-device: No such file or directory\n");
    if (fs::exists("/dev/tty")) {
        ProgramRun terminal = ft2run("--port /dev/tty P.FT2");
        EXPECT_EQ(terminal.exit_code, 3);
        EXPECT_EQ(terminal.err,
                  "ft2run: /dev/tty: the terminal this program runs in, not a serial device\n");
    }
}

// A module unplugged while its output is relayed: the messages name the device as it was given,
// and the way out does not open it again (which would report it missing once more, or pulse
// DTR on an adapter that is back).
TEST_F(Ft2run, ALostDeviceIsNamedAsGivenAndNotOpenedAgain) {
    write_file("P.FT2", "END\r\n");
    PtyModule module;
    module.unplug_after_output = true;
    module.start();
    const std::string device = module.path();
    ProgramRun run = ft2run("--port " + device + " --time 5 P.FT2");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "hello from the module\n");
    EXPECT_EQ(run.err.rfind(device + ": device lost: ", 0), 0u) << run.err;
    const std::string last = "ft2run: " + device + ": Hardware communication failed\n";
    ASSERT_GE(run.err.size(), last.size());
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

// The names of the command line are exact: a file whose name differs only in case is left alone.
TEST_F(Ft2run, TheDumpAndTheEepromFileTakeTheirNamesExactly) {
    write_file("P.FT2", "HIGH 0\r\n");
    write_file("DUMP.VCD", "keep the dump");
    write_file("M.EEP", std::string(2048, 'k'));
    EXPECT_EQ(ft2run("--vcd dump.vcd P.FT2").exit_code, 0);
    EXPECT_EQ(ft2run("--time 0.2 --port module,eeprom=m.eep P.FT2").exit_code, 124);
    EXPECT_EQ(read_file("DUMP.VCD"), "keep the dump");
    EXPECT_EQ(read_file("M.EEP"), std::string(2048, 'k'));
    EXPECT_EQ(read_file("dump.vcd").rfind("$date ", 0), 0u);
    EXPECT_EQ(read_file("m.eep").size(), 2048u);
}

// The module's EEPROM file on a port: a store that fails is the module's line and exit code 2,
// not the success of the run.
TEST_F(Ft2run, AFailedEepromStoreIsNoSuccess) {
    write_file("P.FT2", "DEBUG \"p\"\r\n");
    ProgramRun stored = ft2run("--time 0.3 --port module,eeprom=module.eep P.FT2");
    EXPECT_EQ(stored.exit_code, 124) << stored.err;
    EXPECT_EQ(read_file("module.eep").size(), 2048u);
    ProgramRun failed = ft2run("--time 0.3 --port module,eeprom=/proc/ft2-module.eep P.FT2");
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.out, "p");
    EXPECT_EQ(failed.err.rfind("virtual module: EEPROM not saved: ", 0), 0u) << failed.err;
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
}

TEST_F(Ft2run, ThePortModuleRunsTheProgramOnASerialLine) {
    // The input ends with "." rather than CR: a byte the program sends while the echo of an
    // equal byte is still on its way is taken for that echo, and a late echo (a busy machine)
    // would then show in its place.
    write_file("ECHO.FT2",
               "c VAR BYTE\r\nDEBUG \"ready\", CR\r\nAgain:\r\nSERIN 16, 84, [c]\r\n"
               "DEBUG c\r\nIF c <> \".\" THEN Again\r\nDEBUG \"bye\"\r\n");
    ProgramRun run = ft2run("--port module --time 1 ECHO.FT2", "hi.");
    EXPECT_EQ(run.exit_code, 124) << run.err;
    EXPECT_EQ(run.out, "ready\nhi.bye");
}

// ---------------------------------------------------------------- the program file

TEST_F(Ft2run, ACompileErrorIsReportedAsFt2cReportsIt) {
    write_file("BAD.FT2", "HIGH 1\r\nPAUSE\r\n");
    ProgramRun run = ft2run("BAD");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "BAD.FT2:2:6: error: Expected a constant, variable, unary operator, or '('\n"
              "PAUSE\n"
              "     ^\n");
}

TEST_F(Ft2run, ItsDiagnosticIsFt2csWithTheNameOnTheDiskAndTheGlyphs) {
    // Asked for as LOW, found as low.ft2; the source line holds a CP437 byte (84h, a-umlaut).
    write_file("low.ft2", "' x\r\n  HIGH Led ' \x84\r\n");
    ProgramRun run = ft2run("LOW");
    EXPECT_EQ(run.exit_code, 1);
    std::string command =
        "cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' LOW 2>ft2c.txt; echo $? >rc.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file("rc.txt"), "1\n");
    EXPECT_EQ(run.err, read_file("ft2c.txt"));
    EXPECT_EQ(run.err,
              "low.ft2:2:8: error: Undefined symbol\n"
              "  HIGH Led ' \xC3\xA4\n"
              "       ^~~\n");
}

TEST_F(Ft2run, ABadDownloadListIsRefusedNamingTheRecord) {
    std::string good = record(0x7F, {1, 2, 3});
    std::string bad_check = record(0x00, {1}) + good;
    bad_check[bad_check.size() - 1] ^= 1;
    std::string bad_first = record(0x00, {1});
    bad_first[17] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"bad check byte", bad_first + good + END_BYTE,
         "record 1 (block byte 80h): bad check byte "},
        {"second record's check byte", bad_check + END_BYTE,
         "record 2 (block byte FFh): bad check byte "},
        {"truncated record", good + good.substr(0, 7),
         "record 2 (block byte FFh): truncated, 7 of 18 bytes"},
        {"block byte out of range", good + "\x7F" + good.substr(1) + END_BYTE,
         "record 2 (offset 18): block byte 7Fh out of range (80h to FFh)"},
        {"no end byte", good, "no end byte 00h after record 1"},
        {"bytes after the end byte", good + END_BYTE + "xy", "2 byte(s) after the end byte"},
        {"empty", "", "empty: no end byte 00h"},
        {"more records than blocks",
         [&] {
             std::string list;
             for (int i = 0; i < 129; ++i)
                 list += good;
             return list + END_BYTE;
         }(),
         "record 129 (offset 2304): more than 128 records"},
    };
    for (const Case& c : cases) {
        write_file("P.OBJ", c.bytes);
        ProgramRun run = ft2run("P.OBJ");
        EXPECT_EQ(run.exit_code, 2) << c.what;
        EXPECT_EQ(run.err.rfind("ft2run: P.OBJ: not a download list: " + c.message, 0), 0u)
            << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": one line";
    }
}

TEST_F(Ft2run, ADownloadListIsKnownByItsBytesWhateverItsName) {
    write_file("OBJ.FT2", "DEBUG \"obj\"\r\n");
    ASSERT_EQ(
        std::system(
            ("cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' -o prog.bin OBJ").c_str()),
        0);
    ProgramRun object = ft2run("prog.bin");
    EXPECT_EQ(object.exit_code, 0) << object.err;
    EXPECT_EQ(object.out, "obj");
    write_file("prog.bin", std::string("\x80", 1));
    EXPECT_EQ(ft2run("prog.bin").exit_code, 2);
    write_file("src.txt", "DEBUG \"src\"\r\n");
    ProgramRun source = ft2run("src.txt");
    EXPECT_EQ(source.exit_code, 0) << source.err;
    EXPECT_EQ(source.out, "src");
}

TEST_F(Ft2run, CommandLineProblemsAreOneLineAndExitCode2) {
    write_file("P.FT2", "END\r\n");
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"", "ft2run: no program file"},
        {"--bogus P.FT2", "ft2run: unknown option --bogus"},
        {"P.FT2 P.FT2", "ft2run: more than one program file"},
        {"--time=1x P.FT2", "ft2run: --time 1x: not a number of seconds"},
        {"--time", "ft2run: option --time needs an argument"},
        {"--time 1x P.FT2", "ft2run: --time 1x: not a number of seconds"},
        {"--pin 16=1 P.FT2", "ft2run: --pin 16=1: the pin is 0 to 15"},
        {"--pin 3=2 P.FT2", "ft2run: --pin 3=2: the level is 0 or 1"},
        {"--pin 3=1@x P.FT2", "ft2run: --pin 3=1@x: the time is in milliseconds"},
        {"--port module --vcd x.vcd P.FT2", "ft2run: --vcd needs the virtual module"},
        {"--port module --pin 1=1 P.FT2", "ft2run: --pin needs the virtual module"},
        {"MISSING.FT2", "ft2run: MISSING.FT2: "},
        {"-- -P.FT2", "ft2run: -P.FT2: "},
        {"--vcd no/such/dir.vcd P.FT2", "ft2run: no/such/dir.vcd: "},
        // An unset variable in a script must not send the run elsewhere.
        {"--port '' P.FT2", "ft2run: option --port needs a device, not an empty name"},
        {"--vcd '' P.FT2", "ft2run: option --vcd needs a file name, not an empty one"},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.arguments << ": " << run.err;
    }
}

TEST_F(Ft2run, HelpListsEveryOption) {
    ProgramRun run = ft2run("--help");
    EXPECT_EQ(run.exit_code, 0);
    for (const char* option :
         {"--realtime", "--port DEV", "--raw", "--time SECONDS", "--pin N=LEVEL[@MS]",
          "--stimulus FILE", "--stimulus-map NAME=PIN", "--vcd FILE", "--trace", "--expect TEXT",
          "--expect-file FILE", "--fail-text TEXT", "--scenario FILE", "--junit FILE", "--jobs N",
          "--version"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
