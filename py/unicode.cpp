// ASCII character classes from one 128-entry table, and UTF-8 helpers.
#include "py/unicode.h"

// Class bits of the table.
enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

// Runs at compile time to fill the table. Classes overlap, so the bits are ORed together: 'b' gets
// FL_ALPHA, FL_LOWER, FL_XDIGIT and FL_PRINT, 0x69 in all.
static constexpr uint8_t classify(unsigned c) {
    uint8_t f = 0;
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') {
        f |= FL_SPACE;
    }
    if (c >= '0' && c <= '9') {
        f |= FL_DIGIT | FL_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        f |= FL_ALPHA | FL_UPPER | (c <= 'F' ? FL_XDIGIT : 0);
    }
    if (c >= 'a' && c <= 'z') {
        f |= FL_ALPHA | FL_LOWER | (c <= 'f' ? FL_XDIGIT : 0);
    }
    // The FL_SPACE test lets in tab, newline and the other whitespace controls below 0x20; DEL
    // (0x7F) stays out.
    if ((c >= 0x20 && c < 0x7F) || (f & FL_SPACE)) {
        f |= FL_PRINT; // every class above plus all punctuation
    }
    return f;
}

struct char_table_t {
    uint8_t flags[128];
};

static constexpr char_table_t make_table() {
    char_table_t t{};
    for (unsigned c = 0; c < 128; c++) {
        t.flags[c] = classify(c);
    }
    return t;
}

// constinit forces compile-time initialisation, so lookups work even from static constructors.
static constinit const char_table_t char_table = make_table();

// The range test must come first, since it keeps the index inside the table. One matching bit is
// enough, which lets callers pass several classes at once.
static bool has_class(unichar c, uint8_t flags) { return c < 128 && (char_table.flags[c] & flags) != 0; }

bool unichar_isspace(unichar c) { return has_class(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has_class(c, FL_ALPHA); }
bool unichar_isdigit(unichar c) { return has_class(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has_class(c, FL_XDIGIT); }
bool unichar_isident(unichar c) { return c == '_' || has_class(c, FL_ALPHA | FL_DIGIT); }
bool unichar_isupper(unichar c) { return has_class(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has_class(c, FL_LOWER); }
bool unichar_isprint(unichar c) { return has_class(c, FL_PRINT); }
unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }

// The caller must pass a hex digit, as nothing is checked here. Clearing bit 0x20 folds letters to
// upper case: 'f' (102) becomes 70, and 70 - 55 gives 15.
int unichar_xdigit_value(unichar c) {
    return c <= '9' ? (int)(c - '0') : (int)((c & ~0x20u) - 55);
}

// ---------------------------------------------------------------------------------------------
// UTF-8

unichar utf8_get_char(const uint8_t *s) {
    unichar c = *s;
    if (c < 0x80) {
        return c;
    }
    // The lead byte's value bits: 5 after 110, 4 after 1110, 3 after 11110.
    unsigned follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    c &= 0x3Fu >> follow;
    // Stops early at a byte that is not a continuation, so a cut-off sequence does not read past a
    // terminating zero. For E2 82 AC, c goes 0x2, 0x82, 0x20AC.
    while (follow-- > 0 && utf8_is_continuation(*++s)) {
        c = (c << 6) | (*s & 0x3F);
    }
    return c;
}

// The caller needs a readable non-continuation byte after the last character, such as a
// terminating zero, to end the loop.
const uint8_t *utf8_next_char(const uint8_t *s) {
    s++;
    while (utf8_is_continuation(*s)) {
        s++;
    }
    return s;
}

// Counts the characters that start before ptr, so a ptr at a character's first byte yields that
// character's index.
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr) {
    size_t i = 0;
    for (; s < ptr; s++) {
        i += !utf8_is_continuation(*s);
    }
    return i;
}

size_t utf8_charlen(const uint8_t *s, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += !utf8_is_continuation(s[i]);
    }
    return n;
}

// Overlong forms and surrogates pass, but no sequence may encode more than 0x10FFFF (a lead
// above 0xF4, or 0xF4 followed by 0x90 or more), so that no character reads beyond Unicode.
bool utf8_check(const uint8_t *s, size_t len) {
    size_t need = 0; // continuation bytes still owed to the current sequence
    for (size_t i = 0; i < len; i++) {
        uint8_t b = s[i];
        if (need > 0) {
            if (!utf8_is_continuation(b)) {
                return false;
            }
            need--;
        } else if (b < 0x80) {
            continue;
        } else if (b >= 0xC0 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (b == 0xF4 && i + 1 < len && s[i + 1] >= 0x90) {
                return false;
            }
            need = 3;
        } else {
            return false; // a stray continuation byte, or 0xF5-0xFF
        }
    }
    return need == 0;
}
