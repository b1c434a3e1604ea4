#include "startup/compile_commands.h"

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/files.h"
#include "link/debug_terminal.h"
#include "link/download.h"
#include "link/memory_map.h"
#include "platform/vpc.h"

namespace {

// A write that failed half-way in place leaves the start of our list in the file; such a
// remnant is no download list, so it goes. A complete older file stays as it was.
void remove_partial_object() {
    const EepromImage& e = eeprom_image;
    vpc::DosResult opened = vpc::dos_open(OBJECT_FILE_NAME, vpc::DOS_ACCESS_READ);
    if (!opened.ok()) return;
    static uint8_t found[DOWNLOAD_LIST_CAPACITY + 1];
    uint16_t count = 0;
    for (;;) {
        vpc::DosResult read =
            vpc::dos_read(opened.ax, found + count, uint16_t(sizeof found - count));
        if (!read.ok() || read.ax == 0) break;
        count = uint16_t(count + read.ax);
        if (count == sizeof found) break;
    }
    vpc::dos_close(opened.ax);
    bool prefix = count < e.download_length;
    for (uint16_t i = 0; prefix && i < count; ++i)
        prefix = found[i] == e.download_list[i];
    if (prefix) vpc::dos_delete(OBJECT_FILE_NAME);
}

}  // namespace

void compile_and_run() {
    compile_command = CompileCommand::Run;
    compile_source();
    download_image();
    debug_terminal();
}

void compile_and_map() {
    compile_command = CompileCommand::Map;
    compile_source();
    show_memory_map();
}

void compile_to_object() {
    compile_command = CompileCommand::Object;
    compile_source();
    const EepromImage& e = eeprom_image;
    uint8_t result = write_file_safely(OBJECT_FILE_NAME, e.download_list, e.download_length);
    if (result != FILE_OK) {
        remove_partial_object();
        raise_link_error(file_error_message(result));
    }
}
