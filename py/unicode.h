// Character helpers: the ASCII character classes (every code from 128 up belongs to no class,
// so non-ASCII text is never a letter, digit or space) and the UTF-8 walking and checking
// that strings, the lexer and the line editor share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

typedef uint32_t unichar;

// ---- character classes ------------------------------------------------------------------------

namespace ox_unichar_detail {

enum : uint8_t {
    FL_SPACE = 0x01,
    FL_DIGIT = 0x02,
    FL_ALPHA = 0x04,
    FL_UPPER = 0x08,
    FL_LOWER = 0x10,
    FL_XDIGIT = 0x20,
};

struct class_table_t {
    uint8_t attr[128];
};

consteval uint8_t classify(unsigned c) {
    uint8_t a = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) { // tab, LF, VT, FF, CR
        a |= FL_SPACE;
    }
    if (c >= '0' && c <= '9') {
        a |= FL_DIGIT | FL_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        a |= FL_ALPHA | FL_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        a |= FL_ALPHA | FL_LOWER;
    }
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        a |= FL_XDIGIT;
    }
    return a;
}

consteval class_table_t make_class_table() {
    class_table_t t{};
    for (unsigned c = 0; c < 128; c++) {
        t.attr[c] = classify(c);
    }
    return t;
}

inline constexpr class_table_t class_table = make_class_table();

constexpr bool has(unichar c, uint8_t flags) { return c < 128 && (class_table.attr[c] & flags) != 0; }

} // namespace ox_unichar_detail

constexpr bool unichar_isspace(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_SPACE); }
constexpr bool unichar_isalpha(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_ALPHA); }
constexpr bool unichar_isdigit(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_DIGIT); }
constexpr bool unichar_isxdigit(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_XDIGIT); }
constexpr bool unichar_isupper(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_UPPER); }
constexpr bool unichar_islower(unichar c) { return ox_unichar_detail::has(c, ox_unichar_detail::FL_LOWER); }
constexpr bool unichar_isident(unichar c) {
    return c == '_' || ox_unichar_detail::has(c, ox_unichar_detail::FL_ALPHA | ox_unichar_detail::FL_DIGIT);
}
constexpr unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
constexpr unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }
// Only meaningful for a hexadecimal digit: "0"-"9" give 0-9, "a"/"A" 10 and so on.
constexpr unsigned unichar_xdigit_value(unichar c) { return c <= '9' ? c - '0' : (c & ~0x20u) - 55; }

// ---- UTF-8 ------------------------------------------------------------------------------------

constexpr bool utf8_is_cont(byte b) { return (b & 0xc0) == 0x80; }

// The code point whose sequence starts at s.
unichar utf8_get_char(const byte *s);
// The lead byte of the character after the one at s.
const byte *utf8_next_char(const byte *s);
// Characters in [s, ptr).
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
// Characters in the len bytes at s.
size_t utf8_charlen(const byte *s, size_t len);
// The bytes form whole sequences (overlong forms and surrogates are not rejected).
bool utf8_check(const byte *s, size_t len);
