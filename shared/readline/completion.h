// Name completion at the friendly prompt: Tab after a word offers the interned names that
// could finish it, looked up through the word's dotted parts from __main__ (and the built-in
// names), or the built-in modules after "import ".
#pragma once

#include <stddef.h>

#include "py/oxprint.h"

// `str` holds the `len` bytes of the line up to the cursor. Returns 0 when there is nothing to
// add, n > 0 with *compl_str pointing at the n characters to insert (text that never lies in
// the line buffer), or -1 when several candidates were printed through `print` in columns.
int ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str);
