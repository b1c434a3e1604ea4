/*
 * Chooses the kind of compile through the shared compile_command, which has to be set before
 * compile_source runs, then passes the result to the module, the map screen or a file.
 */
#include "startup/compile_commands.h"

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/files.h"
#include "link/debug_terminal.h"
#include "link/download.h"
#include "link/memory_map.h"
#include "machine/vpc.h"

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
    // Without this a failed write would end like a successful one.
    if (result != FILE_OK) raise_link_error(file_error_message(result));
}
