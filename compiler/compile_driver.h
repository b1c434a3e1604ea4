// The compile driver: the passes in their fixed order over the text buffer. The core knows no
// screen: a failure is a CompileError (compile_error.h) that ft2edit's command dispatch or ft2c's
// main turns into what the user sees.
#pragma once

#include "compiler/compile_error.h"

// Runs every pass over the whole text buffer; returns only on success, when the image, the RAM
// map and the download list are complete. Cursor and mark are as before on success.
void compile_source();
