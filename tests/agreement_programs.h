// The programs that every way of running one must run alike, to the same output, module time and
// statement count: ft2run, the debugging engine, ft2dap's slices and ft2edit's debug view. Two
// examples (read by the caller's `example`, in the form its text needs) and a program of a
// GOSUB, a PULSOUT, a SEROUT and a REP item.
#pragma once

#include <string>
#include <vector>

template <typename Example>
std::vector<std::string> agreement_programs(Example example) {
    return {
        example("COUNTER.FT2"),
        example("MELODY.FT2"),
        "FOR B0 = 1 TO 3\nGOSUB Beep\nNEXT\nSEROUT 5, 84, [\"ab\"]\nEND\n"
        "Beep: PULSOUT 2, 500\nDEBUG DEC B0, \" \", REP \"*\"\\B0, CR\nPAUSE 1500\nRETURN\n",
    };
}
