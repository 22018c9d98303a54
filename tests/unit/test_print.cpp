// The printing engine: printf conversions and their flags, the padding engine (alignment,
// fills, grouped zero padding lined up with the digits' separators), the float printer's
// sign, suffix and padding rules, and the script-level integer printer.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>
#include <string>

#include "gc_fixture.h"
#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/qstr.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Stand-ins for the int type's digit text and sign, used only while the build has no
// definitions of its own (weak: a real definition replaces them). Small ints only, written
// the documented way: digits from the end, a separator after every 3 (decimal) or 4 digits,
// then the prefix, then '-'.
__attribute__((weak)) char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t self_in,
                                                 int base, const char *prefix, char base_char, char comma) {
    // The value is unpacked without a type check, so the object must already be a small int; an
    // object of another kind would yield meaningless digits.
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    // The negation is done in unsigned arithmetic, where it wraps instead of overflowing: -5
    // becomes 0u - 0xFFFFFFFB = 5, and the lowest 32-bit value gets its magnitude 2147483648.
    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    size_t prefix_len = strlen(prefix);
    // Room for the longest text: 32 binary digits need 7 separators in groups of four (8 are
    // allowed for), then come the prefix, the minus sign and the terminator.
    size_t needed = 32 + 8 + prefix_len + 2;
    // A buffer of the caller's that is big enough is reused. Otherwise the caller's pointer and
    // size are both replaced, so the caller must read them again after the call.
    if (*buf_size < needed) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
    // The text is built backwards from the end of the buffer, so the returned pointer usually lies
    // somewhere inside the buffer and not at its start.
    char *p = *buf + *buf_size;
    *--p = '\0';
    unsigned group = base == 10 ? 3 : 4;
    unsigned n = 0;
    // The body runs once even for 0, which therefore prints as "0" and not as an empty text.
    do {
        // The separator is written just before the digit that needs it, so a full last group gets
        // none in front: 1234 gives 4, 3, 2, then ',' and 1, while 123 stays "123".
        if (comma != '\0' && n != 0 && n % group == 0) {
            *--p = comma;
        }
        // Digits from ten up count on from base_char, so its case decides the case of the digits:
        // 15 with 'a' is 'a' + 15 - 10 = 'f'.
        unsigned d = mag % (unsigned)base;
        *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
        mag /= (unsigned)base;
        n++;
    } while (mag != 0);
    // The digits were written in reverse, but the prefix has to read forwards, so it is copied as
    // one block. The minus goes in after it and ends up in front: "-0x1f".
    p -= prefix_len;
    memcpy(p, prefix, prefix_len);
    if (v < 0) {
        *--p = '-';
    }
    *fmt_size = (size_t)(*buf + *buf_size - 1 - p);
    // The length stored above leaves out the terminator, and the text is terminated as well, so a
    // caller can use either.
    return p;
}

// Returns -1, 0 or 1; the comparison v > 0 itself supplies the 0 or the 1.
__attribute__((weak)) int ox_obj_int_sign(ox_obj_t self_in) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    return v < 0 ? -1 : v > 0;
}

namespace {

class PrintTest : public GcRuntimeTest {
protected:
    vstr_t out;
    // Bound to the address of out, not to its buffer, so it stays valid when SetUp swaps the
    // buffer underneath.
    ox_print_t print;
    // The fixture lives outside the collector's roots: a heap buffer would be reclaimed by the
    // first collection that a test's own allocation (an interned name) sets off.
    char out_buf[4096];

    void SetUp() override {
        GcRuntimeTest::SetUp();
        // This call is needed for tying print to out. The buffer it creates is released again at
        // once and replaced by out_buf, and print goes on writing to the same out.
        vstr_init_print(&out, 16, &print);
        vstr_clear(&out);
        vstr_init_fixed_buf(&out, sizeof out_buf, out_buf);
    }
    void TearDown() override {
        // Done before the base class tears the runtime down, the reverse of the order in SetUp.
        vstr_clear(&out);
        GcRuntimeTest::TearDown();
    }

    // What one call printed; also checks that its count matches.
    template <typename F>
    std::string printed(F call) {
        // Drops the text of the previous call, so one test can print many times and compare each
        // text by itself.
        vstr_reset(&out);
        int count = call(&print);
        // Built from the length, so a zero byte in the output would show up in the comparison and
        // not cut the text short.
        std::string text(out.buf, out.len);
        // An EXPECT is used because the ASSERT macros return without a value and do not compile in
        // a function that returns a string.
        EXPECT_EQ(count, (int)text.size()) << "count returned for \"" << text << "\"";
        return text;
    }

    // The arguments end up in a C variadic call, where nothing converts them to what the format
    // asks for. Their types must match the conversion, hence casts such as (long)-7 and (qstr) in
    // the tests.
    template <typename... A>
    std::string fmt(const char *format, A... args) {
        return printed([&](const ox_print_t *p) { return ox_printf(p, format, args...); });
    }

    std::string padded(const char *text, unsigned flags, char fill, int width) {
        return printed([&](const ox_print_t *p) { return ox_print_strn(p, text, strlen(text), flags, fill, width); });
    }

    std::string flt(float f, char format, unsigned flags, char fill, int width, int prec) {
        return printed([&](const ox_print_t *p) { return ox_print_float(p, f, format, flags, fill, width, prec); });
    }

    // The value is wrapped as a small int, so it must fit that range.
    std::string integer(ox_int_t v, unsigned base, int base_char, unsigned flags, char fill, int width, int prec) {
        return printed([&](const ox_print_t *p) {
            return ox_print_ox_int(p, OX_OBJ_NEW_SMALL_INT(v), base, base_char, flags, fill, width, prec);
        });
    }
};

// Puts the separator character itself into the upper part of the flags word, so it can be combined
// with the PF_FLAG_ bits by '|'.
constexpr unsigned sep(char c) { return (unsigned)c << PF_FLAG_SEP_POS; }
// The number of digits between separators, packed into the same flags word in a field of its own.
constexpr unsigned group_of(unsigned digits) { return digits << PF_FLAG_GROUP_POS; }

// ---- printf ---------------------------------------------------------------------------------

TEST_F(PrintTest, SignedDecimalWithWidthSignsAndZeroFlag) {
    EXPECT_EQ(fmt("%d", 0), "0");
    EXPECT_EQ(fmt("%d", 1234567), "1234567");
    // INT_MIN has no positive counterpart in an int, so plainly negating it before printing would
    // overflow.
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%5d", -42), "  -42");
    EXPECT_EQ(fmt("%05d", -42), "-0042") << "zeros go between the sign and the digits";
    EXPECT_EQ(fmt("%-5d|", -42), "-42  |");
    EXPECT_EQ(fmt("%+d %+d", 5, -5), "+5 -5");
    EXPECT_EQ(fmt("% d", 5), " 5");
    // The sign counts towards the width: '+' and four digits make 5.
    EXPECT_EQ(fmt("%+05d", 42), "+0042");
    EXPECT_EQ(fmt("%+5d", 42), "  +42") << "without the zero flag the sign is glued to the digits";
    EXPECT_EQ(fmt("%.3d", 5), "5") << "integers ignore the precision";
    EXPECT_EQ(fmt("%ld", (long)-7), "-7");
}

TEST_F(PrintTest, UnsignedHexAndPointer) {
    // Read as a signed value, the same bits would print as -1.
    EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt("%lu", 0ul), "0");
    EXPECT_EQ(fmt("%x %X", 255, 255), "ff FF");
    EXPECT_EQ(fmt("%08x", 0xbeefu), "0000beef");
    EXPECT_EQ(fmt("%x", 0xdeadbeefu), "deadbeef");
    EXPECT_EQ(fmt("%p", (void *)0x1234), "0x1234");
    EXPECT_EQ(fmt("%P", (void *)0xab), "0xab");
    // The width is spent on the prefix alone: six blanks and "0x" make 8, and the digits follow,
    // 12 characters in all.
    EXPECT_EQ(fmt("%8p", (void *)0x1234), "      0x1234") << "only the 0x is padded to the width";
}

TEST_F(PrintTest, TextBytesAndTruthValues) {
    EXPECT_EQ(fmt("%s", "abcdef"), "abcdef");
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    // The '*' takes its precision from an int argument that stands before the text.
    EXPECT_EQ(fmt("%.*s", 2, "abcdef"), "ab");
    EXPECT_EQ(fmt("%.*s|", -4, "abcdef"), "|") << "a negative precision becomes 0";
    EXPECT_EQ(fmt("%s", (const char *)nullptr), "(null)");
    EXPECT_EQ(fmt("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
    EXPECT_EQ(fmt("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(fmt("%3c", 'A'), "  A");
    EXPECT_EQ(fmt("%b %b", 1, 0), "true false");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%5%"), "%") << "a percent sign is never padded";
    EXPECT_EQ(fmt("ab%"), "ab") << "the end of the text ends the conversion";
    EXPECT_EQ(fmt("plain text"), "plain text");
}

TEST_F(PrintTest, InternedNames) {
    EXPECT_EQ(fmt("<%q>", (qstr)OX_QSTR_ValueError), "<ValueError>");
    // The precision cuts an interned name just as it cuts a plain string.
    EXPECT_EQ(fmt("%.5q", (qstr)OX_QSTR_ValueError), "Value");
    EXPECT_EQ(fmt("[%-6q]", (qstr)OX_QSTR_int), "[int   ]");
    // A name that is interned during the test, in contrast to the OX_QSTR_ constants above.
    qstr made = qstr_from_str("made_at_run_time");
    EXPECT_EQ(fmt("%q", made), "made_at_run_time");
}

TEST_F(PrintTest, CompressedMessages) {
    ox_rom_error_text_t msg = OX_ERROR_TEXT("division by zero");
    EXPECT_EQ(fmt("%S", msg), "division by zero");
    // The precision counts characters of the readable message, not bytes of its stored form.
    EXPECT_EQ(fmt("%.8S", msg), "division");
    EXPECT_EQ(fmt("[%18S]", msg), "[  division by zero]");
    // Here the format string itself is a compressed message, and its conversions must still pick
    // up their arguments.
    EXPECT_EQ(printed([](const ox_print_t *p) {
                  return ox_cprintf(p, OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"), 12u);
              }),
              "memory allocation failed, allocating 12 bytes");
}

TEST_F(PrintTest, FloatConversionsGoThroughTheFloatPrinter) {
    // The integers after the double check that the float conversion consumes exactly its own
    // argument; otherwise 7 and 255 would come out wrong.
    EXPECT_EQ(fmt("%5.2f|%-4d|%x", 3.14159, 7, 255), " 3.14|7   |ff");
    EXPECT_EQ(fmt("%e", 1234.5), "1.234500e+03");
    EXPECT_EQ(fmt("%E", 1234.5), "1.234500E+03");
    EXPECT_EQ(fmt("%g|%G", 1e-5, 1e-5), "1e-05|1E-05");
    EXPECT_EQ(fmt("%+.1f", 2.5), "+2.5");
    // The width of 8 is made up of the sign, three zeros and "3.14".
    EXPECT_EQ(fmt("%08.2f", -3.14159), "-0003.14");
    EXPECT_EQ(fmt("%f %F", (double)INFINITY, (double)INFINITY), "inf INF");
}

// ---- padding --------------------------------------------------------------------------------

struct pad_case {
    const char *text;
    unsigned flags;
    char fill;
    // The least number of characters wanted; zero, negative or too small a value leaves the text
    // as it is.
    int width;
    const char *expected;
};

TEST_F(PrintTest, PaddingAlignsAndFills) {
    static const pad_case cases[] = {
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, '*', 7, "**ab***"}, // 5 extra: 2 left, 3 right
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 6, "  ab  "},
        {"ab", 0, '\0', 4, "  ab"}, // no fill given means blanks
        {"ab", 0, '0', 4, "00ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, '-', 4, "ab--"},
        {"abc", 0, ' ', 2, "abc"}, // never cut
        {"abc", 0, ' ', -3, "abc"},
        {"", 0, '.', 3, "..."},
    };
    for (const pad_case &c : cases) {
        EXPECT_EQ(padded(c.text, c.flags, c.fill, c.width), c.expected)
            << "\"" << c.text << "\" fill '" << c.fill << "' width " << c.width;
    }
}

TEST_F(PrintTest, ZeroPaddingOfGroupedDigitsLinesUpTheSeparators) {
    // With groups of three a separator falls on every fourth place from the right, so a width
    // divisible by 4 would begin with one and gets an extra zero. Width 6 leaves 2 over and gives
    // "00,012". With groups of four the same holds for multiples of 5: 10 becomes 11. A separator
    // without a group size has no effect on the padding.
    static const pad_case cases[] = {
        {"1,234", sep(',') | group_of(3), '0', 7, "001,234"},
        // A width of whole groups would start with a separator: 8 is taken as 9.
        {"1,234", sep(',') | group_of(3), '0', 8, "0,001,234"},
        {"12", sep(',') | group_of(3), '0', 6, "00,012"},
        {"123", sep(',') | group_of(3), '0', 4, "0,123"},
        // '_' groups decimal digits by three as well.
        {"123_456", sep('_') | group_of(3), '0', 10, "00_123_456"},
        // Other bases group by four.
        {"12_3456", sep('_') | group_of(4), '0', 10, "0_0012_3456"},
        {"ff", sep('_') | group_of(4), '0', 7, "00_00ff"},
        {"1,234", sep(',') | group_of(3), '0', 30, "00,000,000,000,000,000,001,234"},
        // Separators never go into padding that is not beside the digits.
        {"1,234", PF_FLAG_LEFT_ADJUST | sep(',') | group_of(3), '0', 8, "1,234000"},
        {"1,234", sep(',') | group_of(3), '*', 8, "***1,234"},
        // Text, and numbers the integer printer did not group, get plain zeros.
        {"ab", sep(','), '0', 6, "0000ab"},
        {"-1,234", sep(','), '0', 10, "0000-1,234"},
    };
    for (const pad_case &c : cases) {
        EXPECT_EQ(padded(c.text, c.flags, c.fill, c.width), c.expected)
            << "\"" << c.text << "\" fill '" << c.fill << "' width " << c.width;
    }
}

// Records the pieces a printer receives.
struct piece_log {
    std::string text;
    size_t calls = 0;
    size_t longest = 0;

    // Has the signature of a print callback: data is the pointer stored beside it in the
    // ox_print_t, and the piece is described by its length.
    static void strn(void *data, const char *str, size_t len) {
        piece_log *log = (piece_log *)data;
        log->text.append(str, len);
        log->calls++;
        log->longest = len > log->longest ? len : log->longest;
    }
};

TEST_F(PrintTest, PaddingIsWrittenInPiecesOfUpToSixteen) {
    // Both common fills are checked, and they must be split in the same way.
    for (char fill : {' ', '0'}) {
        piece_log log;
        ox_print_t p = {&log, piece_log::strn};
        // The count returned covers padding and text: 40 fill characters and the "x".
        EXPECT_EQ(ox_print_strn(&p, "x", 1, 0, fill, 41), 41);
        EXPECT_EQ(log.text, std::string(40, fill) + "x");
        EXPECT_EQ(log.calls, 4u) << "16 + 16 + 8 fill characters, then the text";
        EXPECT_EQ(log.longest, 16u);
    }
}

// ---- the float printer ----------------------------------------------------------------------

TEST_F(PrintTest, FloatReprAddsPointZeroToIntegralValuesOnly) {
    const unsigned repr = PF_FLAG_ALWAYS_DECIMAL;
    EXPECT_EQ(flt(2.0f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "2.0");
    // Negative zero compares equal to zero, so its sign can't be found by a test such as f < 0.
    EXPECT_EQ(flt(-0.0f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "-0.0");
    EXPECT_EQ(flt(1.5f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "1.5");
    // The exponent already marks the text as a float, so no ".0" is added.
    EXPECT_EQ(flt(1e16f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "1e+16");
    // The nearest float to 1e15 is 999999986991104; the round text shows that the digits are
    // rounded to the repr precision and then filled up with zeros.
    EXPECT_EQ(flt(1e15f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "1000000000000000.0");
    EXPECT_EQ(flt(-1e15f, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "-1000000000000000.0");
    EXPECT_EQ(flt(INFINITY, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "inf");
    EXPECT_EQ(flt(-INFINITY, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "-inf");
    EXPECT_EQ(flt(NAN, 'g', repr, ' ', 0, OX_FLOAT_REPR_PREC), "nan");
}

TEST_F(PrintTest, FloatSignPercentAndPadding) {
    // The flag just appends the '%'; multiplying by 100 is left to the caller.
    EXPECT_EQ(flt(0.5f * 100, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 1), "50.0%");
    EXPECT_EQ(flt(1.5f, 'f', PF_FLAG_SHOW_SIGN, ' ', 0, 2), "+1.50");
    EXPECT_EQ(flt(1.5f, 'f', PF_FLAG_SPACE_SIGN, ' ', 0, 2), " 1.50");
    EXPECT_EQ(flt(-3.14159f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0003.14");
    EXPECT_EQ(flt(2.5f, 'f', PF_FLAG_PAD_AFTER_SIGN | PF_FLAG_SHOW_SIGN, '0', 6, 1), "+002.5");
    // Padding after the sign isn't tied to zeros; another fill goes between the sign and the
    // digits too.
    EXPECT_EQ(flt(-2.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '*', 6, 1), "-**2.5");
    EXPECT_EQ(flt(-2.5f, 'f', 0, '0', 6, 1), "00-2.5") << "without PAD_AFTER_SIGN the sign is part of the text";
    EXPECT_EQ(flt(1.5f, 'g', PF_FLAG_CENTER_ADJUST, '*', 7, -1), "**1.5**");
    EXPECT_EQ(flt(1.5f, 'g', PF_FLAG_LEFT_ADJUST, ' ', 5, -1), "1.5  ");
}

TEST_F(PrintTest, FloatsNeverCarrySeparators) {
    // These flags would group an integer's padding. The float printer has to drop them, or the
    // commas would be placed by counting the point and the fraction as digits.
    unsigned flags = PF_FLAG_PAD_AFTER_SIGN | sep(',') | group_of(3);
    EXPECT_EQ(flt(1234.5f, 'f', flags, '0', 12, 1), "0000001234.5");
    EXPECT_EQ(flt(-1234.5f, 'f', flags, '0', 12, 1), "-000001234.5");
}

TEST_F(PrintTest, FloatSuffixesFitBesideTheLongestText) {
    // 'f' with a huge precision fills the formatter's whole 33-byte buffer; the '%' and the
    // ".0" must still be added after it.
    std::string longest = flt(1.5f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 60);
    // The buffer holds 32 characters and a terminator: "1.5" and 29 zeros fill it, so the '%'
    // needs room beyond it.
    EXPECT_EQ(longest, "1.5" + std::string(29, '0') + "%");
    // The minus takes one of the 32 places, which leaves 28 zeros. The text already has a point,
    // so asking for a decimal adds nothing.
    std::string signed_longest = flt(-1.5f, 'f', PF_FLAG_ADD_PERCENT | PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 60);
    EXPECT_EQ(signed_longest, "-1.5" + std::string(28, '0') + "%");
    // 32 integer digits fill the buffer without a point; ".0" and "%" go after them.
    std::string digits = flt(3e31f, 'f', PF_FLAG_ALWAYS_DECIMAL | PF_FLAG_ADD_PERCENT, ' ', 0, 0);
    // 32 digits, ".0" and "%" make 35. This one is an ASSERT because substr(32) below throws on a
    // shorter text.
    ASSERT_EQ(digits.size(), 35u) << digits;
    // Only the kind of the first 32 characters is checked, since a float can't hold 3e31 exactly
    // and its later digits are not round.
    EXPECT_EQ(digits.find_first_not_of("0123456789"), 32u) << digits;
    EXPECT_EQ(digits.substr(32), ".0%");
    std::string big = flt(3e38f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 60);
    EXPECT_EQ(big.back(), '%');
    // 3e38 would need 39 integer digits, more than the buffer takes, so the text falls back to an
    // exponent.
    EXPECT_NE(big.find("e+38"), std::string::npos) << big;
}

// ---- the script-level integer printer --------------------------------------------------------

TEST_F(PrintTest, IntegerSignsPrefixesAndZeroPadding) {
    const unsigned zero_pad = PF_FLAG_PAD_AFTER_SIGN;
    EXPECT_EQ(integer(-3, 10, 'a', zero_pad, '0', 5, 0), "-0003");            // '{:05}'.format(-3)
    EXPECT_EQ(integer(1234567, 10, 'a', sep(','), ' ', 0, 0), "1,234,567");   // '{:,}'
    EXPECT_EQ(integer(255, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "0xff"); // '{:#x}'
    // base_char 'A' changes the letter of the prefix as well as the digits.
    EXPECT_EQ(integer(255, 16, 'A', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "0XFF"); // '{:#X}'
    EXPECT_EQ(integer(-31, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "-0x1f");
    EXPECT_EQ(integer(8, 8, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0), "0o10");
    EXPECT_EQ(integer(8, 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "010");
    EXPECT_EQ(integer(5, 2, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "0b101");
    EXPECT_EQ(integer(5, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0), "+5");
    EXPECT_EQ(integer(5, 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 0), " 5");
    // Zero counts as non-negative and gets the plus sign.
    EXPECT_EQ(integer(0, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0), "+0");
    EXPECT_EQ(integer(5, 10, 'a', PF_FLAG_SHOW_SIGN | zero_pad, ' ', 6, 0), "+    5"); // '{:=+6}'
    EXPECT_EQ(integer(255, 16, 'a', PF_FLAG_SHOW_PREFIX | zero_pad, '0', 10, 0), "0x000000ff");
    // Sign and prefix both count towards the width: "-0x" and seven digits make 10.
    EXPECT_EQ(integer(-255, 16, 'a', PF_FLAG_SHOW_PREFIX | zero_pad, '0', 10, 0), "-0x00000ff");
    EXPECT_EQ(integer(42, 10, 'a', PF_FLAG_CENTER_ADJUST, '*', 6, 0), "**42**");
}

TEST_F(PrintTest, IntegerZeroPaddingGroupsByTheBase) {
    const unsigned zero_pad = PF_FLAG_PAD_AFTER_SIGN;
    // No group size is passed here, unlike in the padding tests: the integer printer works it out
    // from the base, 3 for decimal and 4 for the others.
    EXPECT_EQ(integer(123456, 10, 'a', zero_pad | sep('_'), '0', 10, 0), "00_123_456");
    EXPECT_EQ(integer(1234, 10, 'a', zero_pad | sep(','), '0', 8, 0), "0,001,234");
    EXPECT_EQ(integer(1234, 10, 'a', zero_pad | sep(','), '0', 7, 0), "001,234");
    // The sign takes one of the 9 places. The remaining 8 would start with a comma and grow to 9,
    // so the result is 10 characters long.
    EXPECT_EQ(integer(-1234, 10, 'a', zero_pad | sep(','), '0', 9, 0), "-0,001,234");
    EXPECT_EQ(integer(0x123456, 16, 'a', zero_pad | sep('_'), '0', 10, 0), "0_0012_3456");
    // The prefix leaves 10 of the 12 places, which grow to 11 so as not to start with '_'; the
    // whole text has 13 characters.
    EXPECT_EQ(integer(0x123456, 16, 'a', PF_FLAG_SHOW_PREFIX | zero_pad | sep('_'), '0', 12, 0), "0x0_0012_3456");
    EXPECT_EQ(integer(5, 2, 'a', zero_pad | sep('_'), '0', 8, 0), "000_0101");
    // An explicit fill without '=' alignment pads the whole text with plain zeros.
    EXPECT_EQ(integer(-1234, 10, 'a', sep(','), '0', 10, 0), "0000-1,234");
}

TEST_F(PrintTest, IntegerPrecisionIsAMinimumDigitCount) {
    EXPECT_EQ(integer(7, 10, 'a', 0, ' ', 5, 3), "  007");            // '%5.3d' % 7
    EXPECT_EQ(integer(-7, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 6, 3), "-007  ");
    // The added zero goes after the prefix, which isn't counted as digits.
    EXPECT_EQ(integer(255, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 3), "0x0ff");
    EXPECT_EQ(integer(12345, 10, 'a', 0, ' ', 0, 3), "12345");
    // The precision fills the digits up with zeros first; the width then pads "+007" with blanks
    // on the left.
    EXPECT_EQ(integer(7, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 6, 3), "  +007");
}

TEST_F(PrintTest, IntegerPrinterConvertsOtherIntegerLikeValues) {
    std::string text = printed([](const ox_print_t *p) {
        return ox_print_ox_int(p, ox_const_true, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0);
    });
    // True isn't a small int, so the printer has to turn it into 1 before it can work out the sign
    // and the digits.
    EXPECT_EQ(text, "+1");
}

} // namespace
