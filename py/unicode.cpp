// UTF-8 walking and checking over text that is already in memory. Strings keep UTF-8, and
// their length in characters is the count of bytes that are not continuation bytes.
#include "py/unicode.h"

unichar utf8_get_char(const byte *s) {
    unichar c = *s++;
    if (c < 0x80) {
        return c;
    }
    // Drop the lead byte's length marker: the run of 1 bits and the 0 after it.
    unichar payload_mask = 0x3f;
    for (unichar bit = 0x40; (c & bit) != 0; bit >>= 1) {
        payload_mask >>= 1;
    }
    c &= payload_mask;
    while (utf8_is_cont(*s)) {
        c = (c << 6) | (*s++ & 0x3f);
    }
    return c;
}

const byte *utf8_next_char(const byte *s) {
    s++;
    while (utf8_is_cont(*s)) {
        s++;
    }
    return s;
}

size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    return utf8_charlen(s, (size_t)(ptr - s));
}

size_t utf8_charlen(const byte *s, size_t len) {
    size_t n = 0;
    for (const byte *end = s + len; s < end; s++) {
        n += !utf8_is_cont(*s);
    }
    return n;
}

// Continuation bytes a lead byte asks for; -1 for a byte that cannot start a character.
static int utf8_cont_needed(byte b) {
    if (b < 0x80) {
        return 0;
    }
    if (b < 0xc0 || b >= 0xf8) {
        return -1;
    }
    return b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
}

bool utf8_check(const byte *s, size_t len) {
    const byte *end = s + len;
    while (s < end) {
        int need = utf8_cont_needed(*s++);
        if (need < 0 || end - s < need) {
            return false;
        }
        for (; need > 0; need--) {
            if (!utf8_is_cont(*s++)) {
                return false;
            }
        }
    }
    return true;
}
