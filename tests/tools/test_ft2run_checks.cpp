// ft2run checking programs as a CI job runs it: scenario steps passing and failing with their
// messages, the command line's expectations, malformed scenarios and stimuli, a VCD driving the
// pins, a directory of programs with its summary and JUnit report, the same results on one core
// and on many, and value change dumps that strict readers take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

class Ft2runChecks : public Ft2run {
  protected:
    void SetUp() override {
        Ft2run::SetUp();
        for (const char* example :
             {"BLINK.FT2", "BUTTON.FT2", "COUNTER.FT2", "ECHO.FT2", "MELODY.FT2", "PRESSES.FT2"})
            copy_example(example);
        // Copies IN3 to OUT4 for ever.
        write_file("COPY.FT2", "OUTPUT 4\r\nLoop:\r\nOUT4 = IN3\r\nGOTO Loop\r\n");
    }

    // The first line ft2run prints for the program against the scenario's steps.
    ProgramRun check(const std::string& program, const std::string& steps) {
        write_file("s.yaml", "steps:\n" + steps);
        return ft2run("--scenario s.yaml " + program);
    }

    bool have(const char* tool) {
        return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0;
    }
};

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Each step passing, and failing with its line in the file, what it expected, what it saw and
// the module time.
TEST_F(Ft2runChecks, EachStepPassesOrSaysWhatItExpectedAndSaw) {
    struct Case {
        const char* program;
        const char* steps;
        const char* line;
    };
    const Case cases[] = {
        // ECHO answers "ab" CR with "[a][b]" and the count.
        {"ECHO.FT2",
         "  - write-serial: \"ab\\r\"\n"
         "  - wait-serial: \"[a][b]\"\n"
         "  - wait-serial: {text: \"3 received\\r\", timeout: 100ms}\n",
         "PASS ECHO.FT2: s (0.021970 s)"},
        // Without the CR no count comes, and the program waits in SERIN: nothing else can come.
        {"ECHO.FT2",
         "  - write-serial: \"ab\"\n"
         "  - wait-serial: {text: \"3 received\", timeout: 100ms}\n",
         "FAIL ECHO.FT2: s: s.yaml:3: wait-serial: expected \"3 received\" within 100ms, seen "
         "\"[a][b]\"; the program waits in SERIN 16 since 0.008740 s (at 0.008740 s)"},
        // COUNTER's third line is out at 0.6 s; expect-serial takes the output in order.
        {"COUNTER.FT2",
         "  - delay: 600ms\n"
         "  - expect-serial: \"Counter = 3\"\n",
         "PASS COUNTER.FT2: s (0.600000 s)"},
        {"COUNTER.FT2",
         "  - delay: 600ms\n"
         "  - expect-serial: \"Counter = 3\"\n"
         "  - expect-serial: \"Counter = 2\"\n",
         "FAIL COUNTER.FT2: s: s.yaml:4: expect-serial: expected \"Counter = 2\", seen \"\\n\" (at "
         "0.600000 s)"},
        {"COUNTER.FT2",
         "  - wait-serial: \"Sum: 55\"\n"
         "  - wait-serial: \"more\"\n",
         "FAIL COUNTER.FT2: s: s.yaml:3: wait-serial: expected \"more\" before the time ran out "
         "(10s), seen \"\\n\"; the program stopped at 2.647410 s (at 2.647410 s)"},
        // set-pin and expect-pin: COPY follows pin 3 on pin 4; pin 5 is never driven.
        {"COPY.FT2",
         "  - set-pin: {pin: 3, level: 1}\n"
         "  - delay: 1ms\n"
         "  - expect-pin: {pin: 4, level: 1}\n"
         "  - expect-pin: {pin: 5, level: z}\n",
         "PASS COPY.FT2: s (0.001000 s)"},
        {"COPY.FT2",
         "  - set-pin: {pin: 3, level: 1}\n"
         "  - delay: 1ms\n"
         "  - expect-pin: {pin: 4, level: 0}\n",
         "FAIL COPY.FT2: s: s.yaml:4: expect-pin: expected pin 4 at 0, seen 1 (at 0.001000 s)"},
        // BUTTON's switch is low while pressed: its IF sees the press at 10.25 ms, HIGH 2 comes
        // at 10.5 ms; after the press the last PAUSE 50 ends and LOW 2 comes at 113.25 ms.
        {"BUTTON.FT2",
         "  - set-pin: {pin: 7, level: 1}\n"
         "  - delay: 10ms\n"
         "  - press: {pin: 7, level: 0, for: 60ms}\n"
         "  - expect-pin: {pin: 2, level: 1}\n"
         "  - wait-pin: {pin: 2, level: 0, timeout: 50ms}\n"
         "  - expect-hold: {pin: 2, level: 0, for: 100ms}\n",
         "PASS BUTTON.FT2: s (0.213250 s)"},
        {"BUTTON.FT2",
         "  - set-pin: {pin: 7, level: 1}\n"
         "  - wait-pin: {pin: 2, level: 1, timeout: 100ms}\n",
         "FAIL BUTTON.FT2: s: s.yaml:3: wait-pin: expected pin 2 at 1 within 100ms, seen 0 (at "
         "0.100000 s)"},
        {"BUTTON.FT2",
         "  - set-pin: {pin: 7, level: 1}\n"
         "  - delay: 10ms\n"
         "  - press: {pin: 7, level: 0, for: 60ms}\n"
         "  - wait-pin: {pin: 2, level: 0, timeout: 5ms}\n",
         "FAIL BUTTON.FT2: s: s.yaml:5: wait-pin: expected pin 2 at 0 within 5ms, seen 1 (at "
         "0.075000 s)"},
        // BLINK: HIGH at 0, LOW at 500.5 ms, HIGH again at 1001.25 ms.
        {"BLINK.FT2",
         "  - expect-hold: {pin: 0, level: 1, for: 500ms}\n"
         "  - wait-pin: {pin: 0, level: 0, timeout: 1ms}\n"
         "  - expect-hold: {pin: 0, level: 0, for: 501ms}\n",
         "FAIL BLINK.FT2: s: s.yaml:4: expect-hold: expected pin 0 at 0 for 501ms, seen 1 after "
         "500.75ms (at 1.001250 s)"},
        {"BLINK.FT2", "  - expect-blink: {pin: 0, period: 1001ms, tolerance: 250us}\n",
         "PASS BLINK.FT2: s (3.003750 s)"},
        {"BLINK.FT2", "  - expect-blink: {pin: 0, period: 1001ms, tolerance: 249us}\n",
         "FAIL BLINK.FT2: s: s.yaml:2: expect-blink: expected a period of 1001ms ± 249us, cycle 1 "
         "of 3 from 0.000000 s: no rising edge after 1001.249ms (at 1.001249 s)"},
        {"BLINK.FT2", "  - expect-blink: {pin: 1, period: 1s}\n",
         "FAIL BLINK.FT2: s: s.yaml:2: expect-blink: expected pin 1 to blink with a period of 1s "
         "± 1%, seen no rising edge within 1010ms (pin 1 at z (not driven)) (at 1.010000 s)"},
        // MELODY's first tone, 1200 Hz from 750 us: ten periods of 833 or 834 us.
        {"MELODY.FT2", "  - expect-frequency: {pin: 3, hz: 1200, tolerance: 0.1%}\n",
         "PASS MELODY.FT2: s (0.009083 s)"},
        {"MELODY.FT2", "  - expect-frequency: {pin: 3, hz: 1150, tolerance: 1%}\n",
         "FAIL MELODY.FT2: s: s.yaml:2: expect-frequency: expected pin 3 at 1150 Hz ± 1%, seen "
         "1200.048 Hz over 10 periods (at 0.009083 s)"},
        // A step that lasts beyond the scenario's time.
        {"COUNTER.FT2", "  - delay: 20s\n",
         "FAIL COUNTER.FT2: s: s.yaml:2: delay: the time ran out (10s) (at 10.000000 s)"},
    };
    for (const Case& c : cases) {
        ProgramRun run = check(c.program, c.steps);
        bool passes = std::string(c.line).rfind("PASS", 0) == 0;
        EXPECT_EQ(run.exit_code, passes ? 0 : 1) << c.steps << run.err;
        EXPECT_EQ(first_line(run.out), c.line) << c.steps;
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
                  passes ? "1 check: 1 passed, 0 failed\n" : "1 check: 0 passed, 1 failed\n");
    }
}

// A write longer than the module's 256-byte queue arrives whole: what has no room yet follows
// as SERIN takes bytes out, as on a line.
TEST_F(Ft2runChecks, AWriteLongerThanTheModulesQueueArrivesWhole) {
    write_file("COUNT.FT2",
               "Char VAR BYTE\r\nTotal VAR WORD\r\nLoop:\r\nSERIN 16, 84, [Char]\r\n"
               "IF Char = \".\" THEN Done\r\nTotal = Total + 1\r\nGOTO Loop\r\n"
               "Done:\r\nDEBUG DEC Total, \" counted\", CR\r\nEND\r\n");
    ProgramRun run = check("COUNT.FT2", "  - write-serial: \"" + std::string(1000, 'a') +
                                            ".\"\n  - wait-serial: \"1000 counted\"\n");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(first_line(run.out).rfind("PASS COUNT.FT2: s (", 0), 0u) << run.out;
}

// Exact module time: BLINK's HIGH, PAUSE 500, LOW, PAUSE 500 and GOTO give a period of
// 1001.25 ms, high for 500.5 ms (each statement 250 us after its own time); 0% passes that and
// nothing else.
TEST_F(Ft2runChecks, BlinkPeriodIsExactInModuleTime) {
    ProgramRun exact = check(
        "BLINK.FT2",
        "  - expect-blink: {pin: 0, period: 1001.25ms, high: 500.5ms, tolerance: 0%, cycles: 3}\n");
    EXPECT_EQ(exact.exit_code, 0) << exact.out;
    EXPECT_EQ(first_line(exact.out), "PASS BLINK.FT2: s (3.003750 s)");
    ProgramRun wrong =
        check("BLINK.FT2",
              "  - expect-blink: {pin: 0, period: 1s, high: 500ms, tolerance: 0%, cycles: 3}\n");
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(first_line(wrong.out),
              "FAIL BLINK.FT2: s: s.yaml:2: expect-blink: expected a period of 1s high for 500ms "
              "± 0%, cycle 1 of 3 from 0.000000 s: high for 500.5ms (at 0.500500 s)");
    ProgramRun microsecond_off =
        check("BLINK.FT2", "  - expect-blink: {pin: 0, period: 1001.251ms, tolerance: 0%}\n");
    EXPECT_EQ(microsecond_off.exit_code, 1) << microsecond_off.out;
}

// The README's worked scenario passes on its example.
TEST_F(Ft2runChecks, TheExampleScenarioPassesOnPresses) {
    ProgramRun run = ft2run("--scenario '" FT2_SOURCE_DIR "/examples/PRESSES.yaml' PRESSES.FT2");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "PASS PRESSES.FT2: presses are counted (1.757010 s)\n1 check: 1 passed, 0 failed\n");
    // BLINK never reports a press.
    EXPECT_EQ(ft2run("--scenario '" FT2_SOURCE_DIR "/examples/PRESSES.yaml' BLINK.FT2").exit_code,
              1);
}

// A press lands inside a COUNT that started before it: steps that only set levels run nothing
// ahead of their time.
TEST_F(Ft2runChecks, APressIsSeenByACountAlreadyUnderWay) {
    write_file("COUNTS.FT2", "n VAR WORD\r\nCOUNT 7, 1000, n\r\nDEBUG DEC n, CR\r\n");
    ProgramRun run = check("COUNTS.FT2",
                           "  - delay: 100ms\n"
                           "  - press: {pin: 7, for: 50ms}\n"
                           "  - delay: 100ms\n"
                           "  - press: {pin: 7, for: 50ms}\n"
                           "  - wait-serial: {text: \"2\\r\", timeout: 2s}\n");
    EXPECT_EQ(run.exit_code, 0) << run.out;
}

TEST_F(Ft2runChecks, CommandLineExpectations) {
    struct Case {
        const char* arguments;
        int exit_code;
        const char* out;
    };
    const Case cases[] = {
        // Each text in its order; the run stops where the last is seen, long before --time.
        {"--expect 'Counter = 2' --expect 'Sum: 55' COUNTER.FT2", 0,
         "PASS COUNTER.FT2 (2.646120 s)\n"},
        {"--expect 'Sum: 55' --expect 'Counter = 2' COUNTER.FT2", 1,
         "FAIL COUNTER.FT2: --expect \"Counter = 2\": not seen after \"Sum: 55\"; seen \"\\n\"; "
         "the program stopped at 2.647410 s (at 2.647410 s)\n"},
        {"--expect=Presses --time=1 PRESSES.FT2", 1,
         "FAIL PRESSES.FT2: --expect \"Presses\": not seen; seen \"\" (at 1.000000 s)\n"},
        // --fail-text ends the run as soon as it comes: the fifth line is out at 1.07 s.
        {"--fail-text '= 5' --expect Sum COUNTER.FT2", 1,
         "FAIL COUNTER.FT2: --fail-text \"= 5\": seen (at 1.067110 s)\n"},
        // Alone it checks the whole run: to END, or to the time limit.
        {"--fail-text 'error' COUNTER.FT2", 0, "PASS COUNTER.FT2 (2.647410 s)\n"},
        {"--fail-text 'error' --time 3 BLINK.FT2", 0, "PASS BLINK.FT2 (3.000000 s)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << ": " << run.err;
        EXPECT_EQ(first_line(run.out) + "\n", c.out) << c.arguments;
    }

    // --expect-file: the whole output, a unified diff when it differs.
    std::string counter;
    for (int i = 1; i <= 10; ++i)
        counter += "Counter = " + std::to_string(i) + "\n";
    write_file("all.txt", counter + "Sum: 55\n");
    ProgramRun same = ft2run("--expect-file all.txt COUNTER.FT2");
    EXPECT_EQ(same.exit_code, 0) << same.out;
    EXPECT_EQ(same.out, "PASS COUNTER.FT2 (2.647410 s)\n1 check: 1 passed, 0 failed\n");
    write_file("wrong.txt", "Counter = 1\nCounter = 2\nCounter = 4\n");
    ProgramRun departs = ft2run("--expect-file wrong.txt COUNTER.FT2");
    EXPECT_EQ(departs.exit_code, 1);
    EXPECT_EQ(departs.out,
              "FAIL COUNTER.FT2: --expect-file wrong.txt: the output departs from it at byte 35 "
              "(at 0.539650 s)\n"
              "--- wrong.txt\n"
              "+++ output\n"
              "@@ -1,3 +1,3 @@\n"
              " Counter = 1\n"
              " Counter = 2\n"
              "-Counter = 4\n"
              "+Counter = 3\n"
              "\\ No newline at end of file\n"
              "1 check: 0 passed, 1 failed\n");
    write_file("more.txt", counter + "Sum: 55\nand more\n");
    ProgramRun shorter = ft2run("--expect-file more.txt COUNTER.FT2");
    EXPECT_EQ(shorter.exit_code, 1);
    EXPECT_EQ(first_line(shorter.out),
              "FAIL COUNTER.FT2: --expect-file more.txt: the output ends after 129 of its 138 "
              "bytes; the program stopped at 2.647410 s (at 2.647410 s)");
}

TEST_F(Ft2runChecks, AMalformedScenarioIsOneLineWithItsLineAndColumn) {
    struct Case {
        const char* yaml;
        const char* message;
    };
    const Case cases[] = {
        {"steps:\n  - press: {pin: 7 for: 50ms}\n", "s.yaml:2:23: end of map flow not found"},
        {"steps:\n  - delay: 100\n",
         "s.yaml:2:12: delay is a time in us, ms or s (as 250ms), not \"100\""},
        {"steps:\n  - delay: 1.5us\n",
         "s.yaml:2:12: delay is a time in us, ms or s (as 250ms), not \"1.5us\""},
        {"steps:\n  - dela: 1ms\n",
         "s.yaml:2:5: no step \"dela\" (the steps: delay, write-serial, wait-serial, set-pin, "
         "press, expect-pin, wait-pin, expect-hold, expect-blink, expect-frequency, "
         "expect-serial)"},
        {"steps:\n  - press: {pin: 7}\n",
         "s.yaml:2:12: press needs for (press: {pin: 5, for: 50ms})"},
        {"steps:\n  - wait-pin: {pin: 16, level: 1}\n",
         "s.yaml:2:21: pin is a whole number from 0 to 15, not \"16\""},
        {"steps:\n  - set-pin: {pin: 1, level: z}\n", "s.yaml:2:30: level is 0 or 1 here"},
        {"steps:\n  - expect-pin: {pin: 1, level: 1, for: 1s}\n",
         "s.yaml:2:36: expect-pin has no field \"for\" (it has pin, level)"},
        {"steps:\n  - expect-blink: {pin: 0, period: 1s, tolerance: 2}\n",
         "s.yaml:2:51: tolerance is a percentage (2%) or a time (1ms)"},
        {"name: x\n", "s.yaml:1:1: a scenario needs steps:"},
        {"steps: []\n", "s.yaml:1:8: steps is a list of at least one step"},
        {"stepz:\n  - delay: 1ms\n",
         "s.yaml:1:1: no key \"stepz\" in a scenario (it has name, timeout, steps)"},
    };
    for (const Case& c : cases) {
        write_file("s.yaml", c.yaml);
        ProgramRun run = ft2run("--scenario s.yaml COUNTER.FT2");
        EXPECT_EQ(run.exit_code, 2) << c.yaml;
        EXPECT_EQ(run.err, std::string(c.message) + "\n") << c.yaml;
        EXPECT_EQ(run.out, "") << c.yaml;
    }
}

// A dump drawn elsewhere drives BUTTON's switch: low (pressed) from 100 ms to 200 ms.
TEST_F(Ft2runChecks, AStimulusDumpDrivesTheInputs) {
    write_file("switch.vcd",
               "$timescale 10 us $end\n$scope module bench $end\n"
               "$var wire 1 ! switch $end\n$var wire 8 \" bus $end\n$upscope $end\n"
               "$enddefinitions $end\n#0\n$dumpvars\n1!\nb0 \"\n$end\n#10000\n0!\n#20000\n1!\n");
    ProgramRun run = ft2run(
        "--stimulus switch.vcd --stimulus-map switch=7 --vcd - --time 0.3 "
        "BUTTON.FT2");
    EXPECT_EQ(run.exit_code, 124) << run.err;
    // The IF of every 750 us comes at 100 ms itself; GOSUB, HIGH 2. After the release the last
    // PAUSE 50 runs out, RETURN, GOTO, and the IF at 203 ms lets LOW 2 come.
    std::string changes = run.out.substr(run.out.rfind("$end\n") + 5);
    EXPECT_EQ(changes, "#500\n0C\n#100000\n0H\n#100500\n1C\n#200000\n1H\n#203250\n0C\n#300000\n");
    write_file("s.yaml", "steps:\n  - wait-pin: {pin: 2, level: 1, timeout: 101ms}\n");
    ProgramRun checked = ft2run(
        "--stimulus=switch.vcd --stimulus-map=bench.switch=7 "
        "--scenario=s.yaml BUTTON.FT2");
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(first_line(checked.out), "PASS BUTTON.FT2: s (0.100500 s)");

    // ft2run's own dump drives another run through its wires P0 to P15.
    write_file("PULSE.FT2", "HIGH 7\r\nPAUSE 100\r\nLOW 7\r\n");
    ASSERT_EQ(ft2run("--vcd pulse.vcd PULSE.FT2").exit_code, 0);
    ProgramRun replay = ft2run("--stimulus pulse.vcd --expect 'Presses: 1' PRESSES.FT2");
    EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;

    struct Case {
        const char* vcd;
        const char* map;
        const char* message;
    };
    const Case cases[] = {
        {"$var wire 1 ! a $end\n$enddefinitions $end\n", "",
         "in.vcd: no wire named P0 to P15 (--stimulus-map NAME=PIN names others)"},
        {"$var wire 1 ! a $end\n$enddefinitions $end\n", "--stimulus-map b=1",
         "in.vcd: no wire named b"},
        {"$var wire 4 ! P1 $end\n$enddefinitions $end\n", "",
         "in.vcd:1:1: wire P1 is 4 bits wide; a pin takes a wire of 1 bit"},
        {"$timescale 3 ns $end\n", "",
         "in.vcd:1:12: $timescale is 1, 10 or 100 and a unit (s, "
         "ms, us, ns, ps, fs), not \"3ns\""},
        {"$var wire 1 ! P1 $end\n$enddefinitions $end\n#5\n1!\n#4\n", "",
         "in.vcd:5:1: time goes back from 5"},
        {"$var wire 1 ! P1 $end\n$enddefinitions $end\n#5\n1!\n? x\n", "",
         "in.vcd:5:1: not a value change: \"?\""},
        {"$var wire 1 ! P1 $end\n", "", "in.vcd: no $enddefinitions"},
    };
    for (const Case& c : cases) {
        write_file("in.vcd", c.vcd);
        ProgramRun bad = ft2run("--stimulus in.vcd " + std::string(c.map) + " BUTTON.FT2");
        EXPECT_EQ(bad.exit_code, 2) << c.vcd;
        EXPECT_EQ(bad.err, std::string(c.message) + "\n") << c.vcd;
    }
}

// A class's programs in a directory: one passes, one fails its step, one does not compile.
// The JUnit report, read back by a real XML parser, says the same.
TEST_F(Ft2runChecks, ADirectoryOfProgramsGivesALineEachASummaryAndAJUnitReport) {
    std::filesystem::create_directory(dir / "lab");
    std::filesystem::copy_file(dir / "PRESSES.FT2", dir / "lab" / "ANNA.FT2");
    write_file("lab/BEN.FT2",
               "Loop:\r\n  BUTTON 7, 1, 200, 40, b2, 1, Hit\r\n  GOTO Loop\r\n"
               "Hit:\r\n  DEBUG \"Presses: 0\", CR\r\n  GOTO Loop\r\n");
    write_file("lab/CARL.ft2", "HIGH Led\r\n");
    write_file("lab/notes.txt", "not a program");
    write_file("lab.yaml",
               "name: presses are counted\ntimeout: 5s\nsteps:\n  - delay: 100ms\n"
               "  - press: {pin: 7, for: 50ms}\n"
               "  - wait-serial: {text: \"Presses: 1\", timeout: 500ms}\n");
    ProgramRun run = ft2run("--scenario lab.yaml --junit report.xml lab");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out,
              "PASS lab/ANNA.FT2: presses are counted (0.150000 s)\n"
              "FAIL lab/BEN.FT2: presses are counted: lab.yaml:6: wait-serial: expected "
              "\"Presses: 1\" within 500ms, seen \"Presses: 0\\n\" (at 0.650000 s)\n"
              "FAIL lab/CARL.ft2: presses are counted: lab/CARL.ft2:1:6: error: Undefined symbol\n"
              "3 checks: 1 passed, 2 failed\n");
    write_file(
        "read.py",
        "import xml.etree.ElementTree as E\n"
        "root = E.parse('report.xml').getroot()\n"
        "print(root.tag, root.get('tests'), root.get('failures'))\n"
        "for suite in root:\n"
        "    print(suite.tag, suite.get('name'), suite.get('tests'), suite.get('failures'))\n"
        "    for case in suite:\n"
        "        f = case.find('failure')\n"
        "        out = case.find('system-out')\n"
        "        print(case.get('name'), case.get('time'),\n"
        "              f.get('type') if f is not None else 'passed',\n"
        "              f.get('message') if f is not None else '',\n"
        "              repr(out.text) if out is not None else '-')\n");
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && python3 read.py >read.txt").c_str()), 0);
    EXPECT_EQ(read_file("read.txt"),
              "testsuites 3 2\n"
              "testsuite presses are counted 3 2\n"
              "lab/ANNA.FT2 0.150000 passed  'Presses: 1\\n'\n"
              "lab/BEN.FT2 0.650000 wait-serial lab.yaml:6: wait-serial: expected \"Presses: 1\" "
              "within 500ms, seen \"Presses: 0\\n\" (at 0.650000 s) 'Presses: 0\\n'\n"
              "lab/CARL.ft2 0.000000 compile error lab/CARL.ft2:1:6: error: Undefined symbol -\n");

    // The same lines and the same report on one core and on many, run after run.
    std::string report = read_file("report.xml");
    for (const char* jobs : {"1", "8", "1", "8"}) {
        ProgramRun again =
            ft2run(std::string("--jobs ") + jobs + " --scenario lab.yaml --junit report.xml lab");
        EXPECT_EQ(again.out, run.out) << jobs;
        EXPECT_EQ(read_file("report.xml"), report) << jobs;
    }
}

// Many programs against two scenarios: each pair is a check of its own, in the programs' order.
TEST_F(Ft2runChecks, ManyProgramsAndScenariosGiveTheSameResultsOnAnyNumberOfCores) {
    write_file("blink.yaml",
               "name: blinks\nsteps:\n  - expect-blink: {pin: 0, period: 1001.25ms}\n");
    write_file("sum.yaml", "name: sums\nsteps:\n  - wait-serial: \"Sum: 55\"\n");
    std::string programs;
    for (int k = 0; k < 12; ++k) {
        std::string name = "P" + std::to_string(k) + ".FT2";
        write_file(name, k % 2 ? read_file("BLINK.FT2") : read_file("COUNTER.FT2"));
        programs += " " + name;
    }
    ProgramRun one = ft2run("--jobs 1 --scenario blink.yaml --scenario sum.yaml" + programs);
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.out.substr(one.out.rfind("24 checks")), "24 checks: 12 passed, 12 failed\n");
    EXPECT_EQ(one.out.substr(0, one.out.find('\n', one.out.find('\n') + 1) + 1),
              "FAIL P0.FT2: blinks: blink.yaml:3: expect-blink: expected pin 0 to blink with a "
              "period of 1001.25ms ± 1%, seen no rising edge within 1011.262ms (pin 0 at z (not "
              "driven)) (at 1.011262 s)\n"
              "PASS P0.FT2: sums (2.646120 s)\n");
    for (int round = 0; round < 3; ++round) {
        ProgramRun many = ft2run("--scenario blink.yaml --scenario sum.yaml" + programs);
        EXPECT_EQ(many.out, one.out) << round;
    }
}

// The dump as strict readers want it: a $date, one 1-bit wire per pin, the end of the run as
// its last time even when a FREQOUT goes on far beyond it; GTKWave's converter and sigrok read
// back the same changes.
TEST_F(Ft2runChecks, TheDumpIsReadByStrictReaders) {
    write_file("TONE.FT2", "FREQOUT 0, 65535, 65534\r\n");
    ProgramRun tone = ft2run("--time 0.01 --vcd tone.vcd TONE.FT2");
    EXPECT_EQ(tone.exit_code, 124) << tone.err;
    std::string dump = read_file("tone.vcd");
    EXPECT_LT(dump.size(), 20'000u);
    EXPECT_EQ(dump.substr(dump.size() - 7), "#10000\n");
    EXPECT_EQ(dump.find("\n#1000"), dump.find("\n#10000"))
        << "no time after the end of the run: " << dump.substr(dump.size() - 80);

    ASSERT_EQ(ft2run("--time 2.1 --vcd blink.vcd BLINK.FT2").exit_code, 124);
    const std::string blink = "#0 1A\n#500500 0A\n#1001250 1A\n#1501750 0A\n#2002500 1A\n";
    // Both readers give back the changes of P0 and the end of the run.
    const char* p0 =
        "python3 -c \"import sys\n"
        "code = None\n"
        "t = None\n"
        "for line in sys.stdin:\n"
        "    w = line.split()\n"
        "    if len(w) > 4 and w[0] == '\\$var' and w[4] == 'P0': code = w[3]\n"
        "    for x in w:\n"
        "        if x.startswith('#'): t = x[1:]\n"
        "        elif code and x[1:] == code and x[0] in '01': print('#' + t, x[0] + 'A')\n"
        "print('end', t)\"";
    if (have("vcd2fst") && have("fst2vcd")) {
        std::string command = "cd '" + dir.string() +
                              "' && vcd2fst blink.vcd blink.fst >/dev/null && fst2vcd blink.fst "
                              "2>/dev/null | " +
                              p0 + " >fst.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_file("fst.txt"), blink + "end 2100000\n");
    } else {
        std::cout << "vcd2fst not installed: not checked with it\n";
    }
    if (have("sigrok-cli")) {
        std::string command = "cd '" + dir.string() +
                              "' && sigrok-cli -I vcd -i blink.vcd -O vcd 2>/dev/null | " + p0 +
                              " >sigrok.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_file("sigrok.txt"), blink + "end 2100000\n");
    } else {
        std::cout << "sigrok-cli not installed: not checked with it\n";
    }
}

TEST_F(Ft2runChecks, CommandLineProblemsOfChecks) {
    std::filesystem::create_directory(dir / "empty");
    write_file("s.yaml", "steps:\n  - delay: 1ms\n");
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"BLINK.FT2 COUNTER.FT2", "ft2run: more than one program file (several are checked"},
        {"--junit r.xml BLINK.FT2", "ft2run: --junit and --jobs need --expect"},
        {"--expect x --jobs 0 BLINK.FT2", "ft2run: --jobs 0: a number of checks from 1 to 1024"},
        {"--expect '' BLINK.FT2", "ft2run: --expect needs a text, not an empty one"},
        {"--expect x --port module BLINK.FT2", "ft2run: checks run in the virtual module"},
        {"--expect x --vcd x.vcd BLINK.FT2 COUNTER.FT2", "ft2run: --vcd and --trace take one"},
        {"--scenario s.yaml --scenario s.yaml --vcd x.vcd BLINK.FT2",
         "ft2run: --vcd and --trace take one program and at most one scenario"},
        {"--scenario s.yaml --scenario s.yaml --trace BLINK.FT2",
         "ft2run: --vcd and --trace take one program and at most one scenario"},
        {"--expect x empty", "ft2run: empty: no .FT2 files in this directory"},
        {"--scenario missing.yaml BLINK.FT2", "ft2run: missing.yaml: No such file or directory"},
        {"--expect-file missing.txt BLINK.FT2", "ft2run: missing.txt: No such file or directory"},
        {"--stimulus-map x=16 --stimulus s.vcd BLINK.FT2",
         "ft2run: --stimulus-map x=16: the form is NAME=PIN, PIN 0 to 15"},
        {"--stimulus-map x=1 BLINK.FT2", "ft2run: --stimulus-map needs --stimulus"},
        // An unset variable in a script must not drop a check or its report.
        {"--expect-file '' BLINK.FT2",
         "ft2run: option --expect-file needs a file name, not an empty one"},
        {"--expect x --junit= BLINK.FT2",
         "ft2run: option --junit needs a file name, not an empty one"},
        {"--scenario '' BLINK.FT2",
         "ft2run: option --scenario needs a file name, not an empty one"},
        {"--stimulus '' BLINK.FT2",
         "ft2run: option --stimulus needs a file name, not an empty one"},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.arguments << ": " << run.err;
    }
    // A program that cannot be read is that program's failure, not the command line's.
    ProgramRun missing = ft2run("--expect x MISSING.FT2 COUNTER.FT2");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(first_line(missing.out), "FAIL MISSING.FT2: MISSING.FT2: File not found");
    // So is a link to nothing in a directory; a directory named like a program is no program.
    std::filesystem::create_directories(dir / "lab" / "DIR.FT2");
    std::filesystem::copy_file(dir / "COUNTER.FT2", dir / "lab" / "A.FT2");
    std::filesystem::create_symlink("nowhere", dir / "lab" / "GONE.FT2");
    ProgramRun gone = ft2run("--expect 'Sum: 55' lab");
    EXPECT_EQ(gone.exit_code, 1) << gone.err;
    EXPECT_EQ(gone.out,
              "PASS lab/A.FT2 (2.646120 s)\n"
              "FAIL lab/GONE.FT2: lab/GONE.FT2: File not found\n"
              "2 checks: 1 passed, 1 failed\n");
}

// The names in a check's lines show their control characters escaped, once; what the program
// sent stays quoted as before.
TEST_F(Ft2runChecks, NamesInTheLinesAreEscapedOnce) {
    write_file("r\x1b[31m.FT2", "DEBUG \"a\"\r\nRETURN\r\n");
    write_file("s\x1b]0;x\a.yaml", "steps:\n  - expect-serial: \"b\"\n");
    write_file("e\n.txt", "b");
    std::filesystem::create_directory(dir / "d\x1b");
    struct Case {
        const char* arguments;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--expect b 'r\x1b[31m.FT2'",
         "FAIL r\\033[31m.FT2: r\\033[31m.FT2:2: run error: RETURN without GOSUB (bit address "
         "003Ah) (at 0.001290 s)\n",
         ""},
        {"--scenario 's\x1b]0;x\a.yaml' COUNTER.FT2",
         "FAIL COUNTER.FT2: s\\033]0;x\\a: s\\033]0;x\\a.yaml:2: expect-serial: "
         "expected \"b\", seen \"\" (at 0.000000 s)\n",
         ""},
        {"--expect-file 'e\n.txt' COUNTER.FT2",
         "FAIL COUNTER.FT2: --expect-file e\\n.txt: the output departs from it at byte 1 (at "
         "0.001790 s)\n",
         ""},
        {"--expect b 'd\x1b'", "", "ft2run: d\\033: no .FT2 files in this directory\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(first_line(run.out) + (run.out.empty() ? "" : "\n"), c.out) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
    }
}

// The files a check reads and writes never make it wait for a FIFO's other end: a stimulus or a
// scenario that nothing writes, and a report that nothing reads, are refused at once.
TEST_F(Ft2runChecks, FifosWithNobodyAtTheOtherEndAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
    write_file("s.yaml", "steps:\n  - delay: 1ms\n");
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"--stimulus in.fifo --time 0.1 BUTTON.FT2",
         "ft2run: in.fifo: a FIFO that nothing writes\n"},
        {"--scenario in.fifo BUTTON.FT2", "ft2run: in.fifo: a FIFO that nothing writes\n"},
        {"--scenario s.yaml --junit out.fifo BUTTON.FT2",
         "ft2run: out.fifo: a FIFO that nothing reads\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = ft2run(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_EQ(run.err, c.error) << c.arguments;
    }
}

}  // namespace
