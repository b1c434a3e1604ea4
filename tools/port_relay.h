// Running a program on a module behind a serial port: after the download, what the module sends
// and what standard input gives are relayed in real time.
#pragma once

#include "tools/run_setup.h"

// After a download through the serial link: relays what the module sends and what standard
// input gives, in real time, until the time limit or a signal; the link is closed at the end.
RunResult relay_serial_link(const RunSetup& setup);
