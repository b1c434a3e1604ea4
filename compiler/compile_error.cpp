/*
 * Throws failures as CompileError: source errors carry source_span, link errors an empty span.
 */
#include "compiler/compile_error.h"

SourceSpan source_span;

void raise_compile_error(const char* message) {
    throw CompileError{message, true, source_span};
}

void raise_link_error(const char* message, const char* advice) {
    throw CompileError{message, false, {0, 0}, advice};
}
