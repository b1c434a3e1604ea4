// How the DOS file services of the virtual PC read the names they are given.
#pragma once

namespace vpc::core {

// On: every name is a DOS name of a file in the current directory, as the names typed into a
// program's file dialog are. A name with a directory separator is a path the machine does not
// have ("Path not found"), and the code-page bytes 80h-FFh stand on the disk as their glyphs in
// UTF-8, so that the Linux side sees the same characters. Off (after a reset): names are Linux
// paths, for programs that are given them on purpose.
void set_dos_names_only(bool on);

}  // namespace vpc::core
