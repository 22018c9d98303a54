// Character classes and UTF-8 helpers.
#include <gtest/gtest.h>

#include "py/unicode.h"

// Runs a table of characters through seven class predicates, then checks case mapping and hex
// digit values. The rows sit on the edges between classes: 'F' is a hex digit and 'G' is not,
// while '_' may stand in an identifier without being a letter. The two rows above ASCII, 0xE9 and
// 0x85, belong to no class.
TEST(Unicode, ClassesOfAsciiAndAbove) {
    struct {
        unichar c;
        bool space, alpha, digit, xdigit, ident, upper, lower;
    } cases[] = {
        {' ', 1, 0, 0, 0, 0, 0, 0}, {'\v', 1, 0, 0, 0, 0, 0, 0}, {'7', 0, 0, 1, 1, 1, 0, 0},
        {'F', 0, 1, 0, 1, 1, 1, 0}, {'G', 0, 1, 0, 0, 1, 1, 0},  {'f', 0, 1, 0, 1, 1, 0, 1},
        {'_', 0, 0, 0, 0, 1, 0, 0}, {'$', 0, 0, 0, 0, 0, 0, 0},  {0xE9, 0, 0, 0, 0, 0, 0, 0},
        {0x85, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &k : cases) {
        // The streamed value names the failing row, since the loop goes on after a mismatch.
        EXPECT_EQ(unichar_isspace(k.c), k.space) << k.c;
        EXPECT_EQ(unichar_isalpha(k.c), k.alpha) << k.c;
        EXPECT_EQ(unichar_isdigit(k.c), k.digit) << k.c;
        EXPECT_EQ(unichar_isxdigit(k.c), k.xdigit) << k.c;
        EXPECT_EQ(unichar_isident(k.c), k.ident) << k.c;
        EXPECT_EQ(unichar_isupper(k.c), k.upper) << k.c;
        EXPECT_EQ(unichar_islower(k.c), k.lower) << k.c;
    }
    EXPECT_EQ(unichar_tolower('Q'), (unichar)'q');
    // A character outside ASCII comes back unchanged.
    EXPECT_EQ(unichar_toupper(0xE9), (unichar)0xE9);
    EXPECT_EQ(unichar_xdigit_value('a'), 10);
    EXPECT_EQ(unichar_xdigit_value('F'), 15);
    EXPECT_EQ(unichar_xdigit_value('9'), 9);
}

TEST(Unicode, Utf8WalkAndCheck) {
    const uint8_t text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    // Leaves out the terminator: 1 + 2 + 3 + 4 + 1 = 11 bytes for five characters.
    size_t len = sizeof(text) - 1;
    EXPECT_EQ(utf8_charlen(text, len), 5u);
    const uint8_t *p = text;
    unichar expected[] = {'a', 0xE9, 0x20AC, 0x1F600, 'z'};
    for (unichar c : expected) {
        EXPECT_EQ(utf8_get_char(p), c);
        p = utf8_next_char(p);
    }
    // Byte offset 6 is where the four-byte sequence starts, after 1 + 2 + 3 bytes, so three
    // characters precede it.
    EXPECT_EQ(utf8_ptr_to_index(text, text + 6), 3u);
    EXPECT_TRUE(utf8_check(text, len));

    struct {
        const char *bytes;
        // Given explicitly so that a truncated sequence ends where the row says.
        size_t len;
        bool ok;
    } checks[] = {
        {"\x80", 1, false}, {"\xC3", 1, false}, {"\xF8\x80", 2, false}, {"\xE2\x82", 2, false},
        {"\xC3\xA9", 2, true}, {"", 0, true}, {"\xC0\x80", 2, true}, // overlong forms are not rejected
        {"\xED\xA0\x80", 3, true},                                    // nor surrogates
        // nothing beyond U+10FFFF: the last code point passes, the next one and leads above 0xF4 fail
        {"\xF4\x8F\xBF\xBF", 4, true}, {"\xF4\x90\x80\x80", 4, false}, {"\xF5\x80\x80\x80", 4, false},
        {"\xF7\xBF\xBF\xBF", 4, false}, {"\xF4", 1, false},
    };
    for (const auto &k : checks) {
        EXPECT_EQ(utf8_check((const uint8_t *)k.bytes, k.len), k.ok) << k.len;
    }
}
