#include "compiler/codegen.h"

#include "compiler/compile_driver.h"
#include "compiler/lexer.h"

FixupList fixup_list;
CodeGenState codegen;

void reset_codegen() {
    fixup_list.count = 0;
    codegen = {};
}

void count_gosubs() {
    reset_codegen();
}

// Until the statement compilers exist a program with statements is refused as a whole.
void generate_code() {
    rewind_elements();
    ElementRead first = next_element();
    if (!first.at_end) raise_compile_error("Statements cannot be compiled yet");
}

void resolve_fixups() {}

void compile_label_reference() {
    raise_compile_error("Expected a label");
}
