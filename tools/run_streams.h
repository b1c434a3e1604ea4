// A run's bytes as standard output and standard input see them: what the module sends on pin 16,
// and what the PC sends it.
#pragma once

#include <cstdint>
#include <string>

// What the program sends on pin 16 as it goes to standard output: CR (and CR LF) as a newline,
// or every byte as it is.
struct DebugOutput {
    bool raw;
    bool after_cr;
    std::string text;
};
void debug_output_byte(DebugOutput& output, uint8_t byte);

// What standard input gives as the PC would send it: a newline (LF, or CR LF) as the CR that the
// module's programs take for the end of a line, or every byte as it is. False: the byte is
// dropped (the LF of a CR LF).
struct PcInput {
    bool raw;
    bool after_cr;
};
bool pc_input_byte(PcInput& input, uint8_t& byte);
