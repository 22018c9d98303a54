// The line editor behind the friendly prompt and input(): reads one line from the console
// into the caller's text buffer, with VT100 cursor keys, an eight-line history kept in the
// interpreter state, automatic indentation of block bodies and Tab completion.
#pragma once

#include "py/vstr.h"

// Empties the history; called at every interpreter start, so history lasts one run.
void readline_init0(void);

// Reads and edits one line appended to `line` (which may hold earlier lines of a statement,
// never edited). Returns 0 for Enter (the text is left without the end-of-line character),
// 1, 2, 4 or 5 for Ctrl-A, Ctrl-B, Ctrl-D or Ctrl-E on an empty line, 3 for Ctrl-C. A line
// the heap cannot hold raises MemoryError once the rest of it has been read and dropped.
int readline(vstr_t *line, const char *prompt);

// The same one key at a time: readline_init prints the prompt (and any automatic indent),
// then readline_process_char answers -1 while the line goes on, else readline's result.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Remembers a line (a copy on the collected heap) unless it is empty or equals the newest.
void readline_push_history(const char *line);
