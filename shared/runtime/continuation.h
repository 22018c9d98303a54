// Whether the text typed at the prompt so far is a complete statement or needs more lines:
// open brackets, an unterminated triple-quoted string, a trailing backslash, or a compound
// statement that has not yet been ended by an empty line.
#pragma once

// True if the prompt must read another line; input is NUL-terminated.
bool ox_repl_continue_with_input(const char *input);

// True if str begins with word as a whole word (the next character is no letter, digit or _).
bool str_startswith_word(const char *str, const char *word);
