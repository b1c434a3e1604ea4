// ft2term: the COM1 terminal. It reads no arguments.
#include "host/terminal_host.h"
#include "machine/com_ports.h"
#include "machine/machine.h"
#include "module/virtual_module.h"
#include "term/serial_terminal.h"

namespace {

// The line settings quoted here are those of TERM_LINE_SETTINGS (E3h), so a change there has to be
// repeated in this text.
const char HELP[] =
    "usage: ft2term\n"
    "A plain terminal on COM1 at 9600 baud 8N1: what arrives is shown, what is typed is sent\n"
    "(Enter as CR LF). ESC ends it, and so does the end of its input.\n"
    "FT2_COM1 maps COM1: a serial device, or \"module\" for the virtual module.\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n"
    "See ft2term(1).\n";

}  // namespace

int main(int argc, char** argv) {
    vpc::answer_help_or_version(argc, argv, "ft2term", HELP);
    vpc::offer_virtual_module(vpc::attach_module_setting);
    vpc::start_console_machine(argc, argv, {vpc::console_refusal, vpc::make_console_host});
    // Does not return: ESC or the end of the input leaves through the DOS exit with code 0.
    run_terminal();
}
