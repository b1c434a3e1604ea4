#include "compiler/compile_driver.h"

#include "compiler/codegen.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/instructions.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"

void compile_source() {
    // An error abandons the command from any depth: the CompileError reaches the command's
    // caller with the state the command had reached.
    keep_selection();
    uint16_t saved_cursor = editor_state.cursor;
    uint16_t saved_mark = editor_state.mark;
    clear_image();
    init_symbols();
    program_uses_debug = false;
    lex_source();
    con_pass(false);
    data_pass(false);
    con_pass(true);
    data_pass(true);
    var_pass(false);
    var_pass(true);
    count_gosubs();
    generate_code();
    resolve_fixups();
    editor_state.cursor = saved_cursor;
    editor_state.mark = saved_mark;
    build_records();
}
