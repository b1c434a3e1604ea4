// The three commands that compile the text buffer: run it on the module, show the memory map,
// or write the download list to "CODE.OBJ". A failure leaves as a CompileError for the editor
// loop's dispatch.
#pragma once

// Alt-R.
void compile_and_run();
// Alt-M.
void compile_and_map();
// Alt-B: not on the help screen.
void compile_to_object();

// The file that compile_to_object writes, in the current directory.
constexpr const char* OBJECT_FILE_NAME = "CODE.OBJ";
