/*
 * Converts line ends one byte at a time, with after_cr carrying over whether the last byte was a
 * CR.
 */
#include "tools/run_streams.h"

void debug_output_byte(DebugOutput& output, uint8_t byte) {
    if (output.raw) {
        output.text += char(byte);
        return;
    }
    bool line_feed_of_cr = byte == '\n' && output.after_cr;
    // Updated before the early return, so CR LF LF gives two newlines: the second LF no longer
    // follows a CR.
    output.after_cr = byte == '\r';
    if (line_feed_of_cr) return;
    output.text += byte == '\r' ? '\n' : char(byte);
}

bool pc_input_byte(PcInput& input, uint8_t& byte) {
    if (input.raw) return true;
    bool line_feed_of_cr = byte == '\n' && input.after_cr;
    input.after_cr = byte == '\r';
    if (line_feed_of_cr) return false;
    if (byte == '\n') byte = '\r';
    return true;
}
