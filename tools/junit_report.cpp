/*
 * Turns the results of a run into one JUnit XML string, built from the inside out. junit_report
 * first lists the suites, then goes through all cases once per suite, writing its test cases and
 * adding up its counts. Totals stand in the opening tags, so the text inside a tag is finished
 * before the tag itself is written. Names, messages and output pass through xml_text, which keeps
 * them from breaking the markup.
 */
#include "tools/junit_report.h"

#include <cstdio>

#include "host/cp437.h"

namespace {

// The length of the UTF-8 character at text[at], or 0 when it is not one.
std::size_t utf8_length(const std::string& text, std::size_t at) {
    uint8_t lead = uint8_t(text[at]);
    // The lead byte gives the length: F0h to F4h 4, E0h to EFh 3, C2h to DFh 2. Bytes from 80h to
    // C1h cannot start a character and give 0; F5h and above are turned away on the next line, as
    // is a character cut off by the end of the text.
    std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((uint8_t(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Text for XML 1.0: markup characters as entities, a character XML cannot hold (a control
// character, a broken UTF-8 sequence) as a visible \xNN. The program's own bytes above 7Fh are
// the module's characters, shown as their glyphs.
std::string xml_text(const std::string& text, bool module_characters) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        uint8_t byte = uint8_t(text[at]);
        switch (byte) {
            // Each `continue` goes on with the next byte of the loop. Quotes are replaced as well
            // because the same text is used inside double-quoted attributes.
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\t':
            case '\n':
                out += char(byte);
                continue;
            default:
                break;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else if (byte >= 0x80 && module_characters) {
            char glyph[4];
            out.append(glyph, vpc::cp437_to_utf8(byte, glyph));
        } else if (std::size_t length = byte >= 0x80 ? utf8_length(text, at) : 0; length > 0) {
            out.append(text, at, length);
            // The loop adds the last 1 itself.
            at += length - 1;
        } else {
            // Gets here with control characters such as a carriage return, shown as \x0D, with
            // 7Fh, and with a high byte that starts no character. Only that one byte is used up,
            // so reading resumes at the next.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string seconds(uint64_t us) {
    char text[40];
    // Whole numbers keep the time exact, and the fraction is padded to six digits: 42 gives
    // 0.000042 and 1500000 gives 1.500000.
    std::snprintf(text, sizeof text, "%llu.%06llu", (unsigned long long)(us / 1'000'000),
                  (unsigned long long)(us % 1'000'000));
    return text;
}

struct Counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    uint64_t us = 0;
};

std::string counted(const Counts& counts) {
    return "tests=\"" + std::to_string(counts.tests) + "\" failures=\"" +
           std::to_string(counts.failures) + "\" errors=\"0\" time=\"" + seconds(counts.us) + "\"";
}

std::string suite_name(const ReportCase& c) {
    // Cases without a scenario share one suite under this name, since a suite is known only by its
    // name.
    return c.scenario.empty() ? "ft2run" : c.scenario;
}

}  // namespace

std::string junit_report(const std::vector<ReportCase>& cases) {
    // The suites in the order their first case comes.
    std::vector<std::string> suites;
    for (const ReportCase& c : cases) {
        bool known = false;
        for (const std::string& s : suites)
            known = known || s == suite_name(c);
        if (!known) suites.push_back(suite_name(c));
    }
    Counts all;
    std::string body;
    for (const std::string& suite : suites) {
        Counts counts;
        std::string inside;
        for (const ReportCase& c : cases) {
            if (suite_name(c) != suite) continue;
            ++counts.tests;
            // Adds 1 for a case that did not pass. Compile and run errors count here too, so the
            // errors attribute stays 0.
            counts.failures += !c.passed;
            counts.us += c.module_us;
            inside += "    <testcase name=\"" + xml_text(c.program, false) + "\" classname=\"" +
                      xml_text(suite, false) + "\" time=\"" + seconds(c.module_us) + "\">\n";
            if (!c.passed) {
                inside +=
                    "      <failure type=\"" + xml_text(c.kind, false) + "\" message=\"" +
                    xml_text(c.message, false) + "\">" +
                    xml_text(c.details.empty() ? c.message : c.message + "\n" + c.details, false) +
                    "</failure>\n";
            }
            // The output alone is read as module characters; the other texts are taken as UTF-8.
            if (!c.output.empty())
                inside += "      <system-out>" + xml_text(c.output, true) + "</system-out>\n";
            inside += "    </testcase>\n";
        }
        all.tests += counts.tests;
        all.failures += counts.failures;
        all.us += counts.us;
        body += "  <testsuite name=\"" + xml_text(suite, false) + "\" " + counted(counts) + ">\n" +
                inside + "  </testsuite>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"ft2run\" " +
           counted(all) + ">\n" + body + "</testsuites>\n";
}
