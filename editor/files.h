// Files: moving the source text between the TextBuffer and a DOS file, the file list, the
// Load/Save dialog and quitting.
#pragma once

#include <cstdint>

#include "editor/text_buffer.h"

// Result of a file operation: FILE_OK, a DOS error code (DOS_ERROR_DISK_FULL for no space) or
// FILE_TOO_LONG. DOS error codes stay far below FEh, so FILE_OK cannot be mistaken for one.
constexpr uint8_t FILE_OK = 0xFE;
constexpr uint8_t FILE_TOO_LONG = 0xFF;  // the text does not fit: "Internal buffer overflow"

// Loads the named file into the TextBuffer (buffer form: lines end with 00h). A failure after
// the file was opened leaves the text, the cursor and `modified` as they were.
uint8_t load_source_from(const char* name);
// load_source_from(file_name).
uint8_t load_source();
// Writes the TextBuffer in file form (line ends as the file had them, CR LF for a new text) to
// file_name through write_file_safely; a saved form of 65535 bytes or more (which no load would
// take) is FILE_TOO_LONG, nothing written.
uint8_t save_source();
// Makes data the whole content of the file `name` in one safe step (vpc::save_whole_file): a
// failed write never destroys or cuts short the old file, and a termination leaves no
// unfinished file behind.
uint8_t write_file_safely(const char* name, const uint8_t* data, uint16_t size);
// Whether the file that a save under `name` would replace is the one the text was last loaded
// from or saved to, and another program has written it since (its size, modification time or
// inode differ).
bool changed_on_disk(const char* name);
// The message of a result code ("Disk full" for codes without their own).
const char* file_error_message(uint8_t code);

// Converts file bytes in place to buffer form; returns the new count.
uint32_t convert_to_buffer_form(uint8_t* bytes, uint32_t count);
// The line ends of file bytes: LF when more lines end in LF alone than in CR LF (or a lone CR,
// or LF CR), else CR LF; up to a Ctrl-Z, as the text is read.
LineEnds detect_line_ends(const uint8_t* bytes, uint32_t count);
// Writes the TextBuffer in file form (line ends in editor_state.line_ends) into out (capacity
// bytes); returns the size needed, which exceeds capacity when it does not fit (then out holds
// the first capacity bytes).
uint32_t convert_to_file_form(uint8_t* out, uint32_t capacity);

// The message line of a result code, centred in the 32-column file dialog (print_error).
void show_file_error(uint8_t code);

// Alt-L: the file list, then the Load dialog.
void load_file_command();
// Alt-S: the Save dialog with the current file_name ready to edit.
void save_file_command();
// The list of *.FT2 files; may fill file_name and set load_without_prompt.
void choose_file();
// The Load or Save dialog, by save mode.
void file_dialog();
// Alt-Q, and Esc without a selection.
void quit_editor();

// After a hang-up or termination, a modified text is written to NAME.SAV (or .SA1 ... when
// taken) and the user is told on stderr once the terminal is back.
void install_unsaved_text_rescue();
// The rescue itself (what the hang-up handler runs); returns the name written or nullptr.
const char* rescue_unsaved_text();

// Save mode and quit-after-save cleared, file list emptied (the reset entry for tests).
void reset_files();
