// ft2edit: the integrated editor, compiler, downloader and DEBUG terminal.
#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "host/terminal_host.h"
#include "machine/com_ports.h"
#include "machine/machine.h"
#include "module/virtual_module.h"
#include "startup/command_tables.h"
#include "startup/startup.h"

namespace {

// Without a port option open_link tries COM4 down to COM1 and wants the RTS to DSR loop as well as
// a good handshake; with one it goes straight to that port and skips the loop test.
const char HELP[] =
    "usage: ft2edit [FILE[.EXT]] [/M] [/1 | /2 | /3 | /4]\n"
    "The Ferrotinker II editor with its compiler, downloader, DEBUG terminal and memory map,\n"
    "full screen in the terminal.\n"
    "  FILE       the source file to edit (\".FT2\" added when the name has no dot); with a\n"
    "             directory, ft2edit works in that directory\n"
    "  /M         monochrome colours\n"
    "  /1 ... /4  the module is on that COM port (otherwise it is searched for)\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n"
    "FT2_COM1 ... FT2_COM4 map the COM ports: a serial device, or \"module\" for the virtual\n"
    "module. In the editor, F1 shows the keys, and F5 runs the program in the debugger on the\n"
    "virtual module. See ft2edit(1).\n";

}  // namespace

int main(int argc, char** argv) {
    vpc::answer_help_or_version(argc, argv, "ft2edit", HELP);
    vpc::offer_virtual_module(vpc::attach_module_setting);
    vpc::start_terminal_machine(argc, argv, {vpc::display_refusal, vpc::make_terminal_host});
    // Returns only for a command line that parses; after a usage error the hooks are removed and
    // the process ends inside the call, so the editor set-up below is not reached.
    start_ft2edit();
    // Editor set-up: the text area from the screen size, the cursor at 0 in the empty text.
    set_text_area_size();
    editor_state.cursor = 0;
    install_unsaved_text_rescue();
    // The order matters: the global table is searched before the editing one.
    editor_loop(GLOBAL_KEYS, EDIT_KEYS);
}
