// Character helpers: ASCII character classes (codes above 127 are in no class) and the
// UTF-8 walking and checking that strings, the lexer and the line editor share.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t unichar;

unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr);
size_t utf8_charlen(const uint8_t *s, size_t len);
bool utf8_check(const uint8_t *s, size_t len);
inline bool utf8_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
bool unichar_isprint(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);
