// Number text: integer text in every accepted form (whitespace, sign, base prefixes, the
// leading-zero rule, underscores, the switch to the big-integer reader) and its errors; float
// text against the host's correctly rounded reader where one rounding is all there is, the
// relations that the mantissa and exponent bookkeeping must keep, the special words; and the
// SyntaxError that a literal raises, with its traceback entry.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "gc_fixture.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

std::string text_of(ox_obj_t o) {
    vstr_t text;
    ox_print_t into;
    vstr_init_print(&text, 16, &into);
    ox_obj_print_helper(&into, o, PRINT_STR);
    std::string s(text.buf, text.len);
    vstr_clear(&text);
    return s;
}


ox_obj_t parse_int(const std::string &s, int base) { return ox_parse_num_integer(s.data(), s.size(), base, nullptr); }
ox_obj_t parse_float(const std::string &s) { return ox_parse_num_float(s.data(), s.size(), false, nullptr); }

uint32_t bits_of(float f) { return __builtin_bit_cast(uint32_t, f); }

// A float as the object word keeps it (its two lowest fraction bits refilled).
uint32_t stored_bits(float f) { return bits_of(ox_obj_float_get(ox_obj_new_float(f))); }

uint32_t parsed_bits(const std::string &s) {
    ox_obj_t o = parse_float(s);
    EXPECT_TRUE(ox_obj_is_float(o)) << s;
    return bits_of(ox_obj_float_get(o));
}

class ParseNumTest : public GcRuntimeTest {
protected:
    // "ValueError: message" for a failed parse, or the value's text.
    static std::string outcome(const std::string &s, int base) {
        ox_obj_t result = OX_OBJ_NULL;
        ox_obj_t exc = raised_by([&] { result = parse_int(s, base); });
        if (exc != OX_OBJ_NULL) {
            return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + text_of(ox_obj_exception_get_value(exc));
        }
        return text_of(result);
    }
};

// ---- integers -------------------------------------------------------------------------------

struct IntCase {
    const char *text;
    int base;
    const char *outcome;
};

constexpr const char *kBadInt = "ValueError: invalid syntax for integer";

TEST_F(ParseNumTest, IntegerTextInEveryForm) {
    static const IntCase cases[] = {
        {"0", 0, "0"},
        {"42", 10, "42"},
        {"  \t42\n", 10, "42"},
        {"+7", 10, "7"},
        {"-7", 0, "-7"},
        {" -1_000 ", 10, "-1000"},
        {"1__0", 10, "10"},
        {"_", 10, "0"},
        {"1_", 10, "1"},
        // Prefixes: consumed for base 0 or their own base, otherwise read as digits.
        {"0x1F", 16, "31"},
        {"0x1F", 0, "31"},
        {"0X1f", 0, "31"},
        {"0o17", 0, "15"},
        {"0O17", 8, "15"},
        {"0b101", 0, "5"},
        {"0B101", 2, "5"},
        {"-0x_ff", 0, "-255"},
        {"0b1", 16, "177"},
        {"0x1F", 10, kBadInt},
        {"0x", 0, kBadInt},
        {"0x", 16, kBadInt},
        // A leading zero with base 0 admits only more zeros.
        {"000", 0, "0"},
        {"0_0", 0, "0"},
        {"00 ", 0, "0"},
        {"012", 0, kBadInt},
        {"0_1", 0, kBadInt},
        {"012", 10, "12"},
        // Digits of larger bases, in either case.
        {"zz", 36, "1295"},
        {"Zz", 36, "1295"},
        {"7", 7, kBadInt},
        {"6", 7, "6"},
        // Malformed text.
        {"", 10, kBadInt},
        {"   ", 10, kBadInt},
        {"-", 10, kBadInt},
        {"- 7", 10, kBadInt},
        {"7 8", 10, kBadInt},
        {"+-7", 10, kBadInt},
        {"12a", 10, kBadInt},
        {"1.5", 10, kBadInt},
        // Bases outside 2..36.
        {"1", 1, "ValueError: base must be 2-36"},
        {"1", 37, "ValueError: base must be 2-36"},
        {"1", -2, "ValueError: base must be 2-36"},
    };
    for (const IntCase &c : cases) {
        EXPECT_EQ(outcome(c.text, c.base), c.outcome) << "'" << c.text << "' base " << c.base;
    }
}

TEST_F(ParseNumTest, IntegersBeyondTheSmallRangeAreExact) {
    struct Case {
        const char *text;
        int base;
        const char *decimal;
        bool big;
    };
    static const Case cases[] = {
        {"1073741823", 10, "1073741823", false},
        {"-1073741823", 10, "-1073741823", false},
        {"1073741824", 10, "1073741824", true},
        {"-1073741824", 10, "-1073741824", true},
        {"0x3fffffff", 0, "1073741823", false},
        {"0x40000000", 0, "1073741824", true},
        {"99999999999999999999", 10, "99999999999999999999", true},
        {"  -99999999999999999999  ", 10, "-99999999999999999999", true},
        {"0b" "1" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000"
         "0000000000" "0000000000" "0000000000" "0000000000" "0000000000",
         0, "1267650600228229401496703205376", true},
        {"zzzzzzzzzzzzzzzz", 36, "7958661109946400884391935", true},
        {"1_2_3_4_5_6_7_8_9", 10, "123456789", false},
    };
    for (const Case &c : cases) {
        ox_obj_t o = parse_int(c.text, c.base);
        EXPECT_EQ(text_of(o), c.decimal) << c.text;
        EXPECT_EQ(ox_obj_is_exact_type(o, &ox_type_int), c.big) << c.text;
    }
    // The big-integer reader starts again at the first digit; underscores are taken there
    // as in the small range, and the digit run still ends at the first non-digit.
    EXPECT_EQ(outcome("1_000_000_000_000", 10), "1000000000000");
    EXPECT_EQ(outcome("0x7fff_ffff", 0), "2147483647");
    EXPECT_EQ(outcome("-0b1_0000_0000_0000_0000_0000_0000_0000_0000", 0), "-4294967296");
    EXPECT_EQ(outcome("1_000_000_000_000_x", 10), kBadInt);
    EXPECT_EQ(outcome("1_073_741_823", 10), "1073741823");
    EXPECT_EQ(outcome("99999999999999999999x", 10), kBadInt);
}

TEST_F(ParseNumTest, BaseSelection) {
    struct Case {
        const char *text;
        int base_in;
        size_t skipped;
        int base_out;
    };
    static const Case cases[] = {
        {"0x1", 0, 2, 16}, {"0x1", 16, 2, 16}, {"0x1", 10, 0, 10}, {"0o1", 0, 2, 8}, {"0b1", 2, 2, 2},
        {"0b1", 16, 0, 16}, {"01", 0, 0, 1},  {"0", 0, 0, 10},   {"12", 0, 0, 10}, {"", 0, 0, 10},
    };
    for (const Case &c : cases) {
        int base = c.base_in;
        EXPECT_EQ(ox_parse_num_base(c.text, strlen(c.text), &base), c.skipped) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}

// ---- floats ---------------------------------------------------------------------------------

TEST_F(ParseNumTest, ShortDecimalsReadAsTheNearestFloat) {
    // At most 7 digits and a decimal exponent within 10: the scaling rounds once, so the
    // result is the correctly rounded float the host reader gives.
    static const char *const texts[] = {
        "0", "1", "0.1", "0.5", "2.5", "10.5", "1_0.5", "123.456", "0.001", "1e10", "1E-10", "9999999",
        "1234567e-10", "1234567e10", "3.14159", ".5", "5.", "00012.5", "1e+5", "7e-1", "0.0000001",
    };
    for (const char *t : texts) {
        std::string host(t);
        host.erase(std::remove(host.begin(), host.end(), '_'), host.end());
        EXPECT_EQ(parsed_bits(t), stored_bits(strtof(host.c_str(), nullptr))) << t;
    }
}

TEST_F(ParseNumTest, DigitBookkeepingKeepsTheValue) {
    // Texts that must read alike: trailing and leading zeros, digits on either side of the
    // point, mantissa digits beyond 32 bits turned into exponent.
    static const char *const same[][2] = {
        {"1000000000000000000000", "1e21"},
        {"0.000000000000000000001", "1e-21"},
        {"123.456", "123456e-3"},
        {"123456000000000000", "123456e12"},
        {"1.000000000000000000000", "1"},
        {"4294967295", "429496729e1"},
        {"42949672950000", "429496729e5"},
        {"4294967.295", "4294967295e-3"},
        {"12345678901234567890.5", "1234567890e10"},
        {"1_000e1_0", "1e13"},
    };
    for (const auto &pair : same) {
        EXPECT_EQ(parsed_bits(pair[0]), parsed_bits(pair[1])) << pair[0] << " vs " << pair[1];
    }
}

TEST_F(ParseNumTest, FloatRangeEdgesAndSpecialWords) {
    struct Case {
        const char *text;
        uint32_t bits;
    };
    static const Case cases[] = {
        {"1e-128", 0x00000000u},
        {"-1e-128", 0x80000000u},
        {"1e-50", 0x00000000u},
        {"1e39", 0x7f800000u},
        {"-1e39", 0xff800000u},
        {"1e9999999999", 0x7f800000u},
        {"1e-9999999999", 0x00000000u},
        {"0e9999999999", 0x00000000u},
        {"-0", 0x80000000u},
        {"inf", 0x7f800000u},
        {"-inf", 0xff800000u},
        {"+Infinity", 0x7f800000u},
        {"  INF  ", 0x7f800000u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsed_bits(c.text), stored_bits(__builtin_bit_cast(float, c.bits))) << c.text;
    }
    EXPECT_TRUE(isnan(ox_obj_float_get(parse_float("nan"))));
    EXPECT_TRUE(isnan(ox_obj_float_get(parse_float(" -NaN "))));
}

TEST_F(ParseNumTest, MalformedFloatText) {
    static const char *const texts[] = {
        "", " ", ".", "e5", "1e", "1e+", "1E-", "1.2.3", "1e5.5", "inf5", "infin", "nan1", "1.5j", "1j", "--1", "0x10",
        "1,5",
    };
    for (const char *t : texts) {
        ox_obj_t exc = raised_by([&] { parse_float(t); });
        ASSERT_NE(exc, OX_OBJ_NULL) << "'" << t << "' was accepted";
        EXPECT_EQ(ox_obj_get_type(exc), (const ox_obj_type_t *)&ox_type_ValueError) << t;
        EXPECT_EQ(text_of(ox_obj_exception_get_value(exc)), "invalid syntax for number") << t;
    }
    ox_obj_t exc = raised_by([] { ox_parse_num_float("1.5j", 4, true, nullptr); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), (const ox_obj_type_t *)&ox_type_ValueError);
    EXPECT_EQ(text_of(ox_obj_exception_get_value(exc)), "complex values not supported");
}

TEST_F(ParseNumTest, DecimalScaling) {
    // Powers of ten up to 10^10 are exact; negative ones round once.
    float p = 1.0f;
    for (int e = 0; e <= 10; e++) {
        EXPECT_EQ(ox_decimal_exp(1.0f, e), p) << e;
        p *= 10.0f;
    }
    for (int e = 1; e <= 10; e++) {
        EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, -e)), bits_of((float)pow(10.0, -e))) << e;
    }
    EXPECT_EQ(ox_decimal_exp(7.0f, 0), 7.0f);
    EXPECT_EQ(ox_decimal_exp(0.0f, 30), 0.0f);
    EXPECT_EQ(ox_decimal_exp(3.0f, 2), 300.0f);
    // The binary step saturates instead of wrapping the exponent field.
    EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, -128)), 0x00000000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(-1.0f, -128)), 0x80000000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, 128)), 0x7f800000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(-2.0f, 1000000)), 0xff800000u);
    EXPECT_TRUE(isfinite(ox_decimal_exp(1.5f, 38)));
    EXPECT_EQ(bits_of(ox_decimal_exp(-INFINITY, -3)), 0xff800000u);
    // A subnormal input is normalised first, then scaled like any other (rounding once).
    float tiny = 1e-40f;
    EXPECT_EQ(ox_decimal_exp(tiny, 10), (float)((double)tiny * 1e10));
}

TEST_F(ParseNumTest, PowersOfTenAreTheNearestFloatOverTheNormalRange) {
    // 2^e is exact and 5^e comes correctly rounded from the table, so 10^e rounds once: the
    // host's strtof (correctly rounded) is the reference, the same on every build.
    for (int e = -37; e <= 38; e++) {
        char text[8];
        snprintf(text, sizeof(text), "1e%d", e);
        EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, e)), bits_of(strtof(text, nullptr))) << e;
    }
    // Beyond the table's ends: zero and infinity.
    EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, 39)), 0x7f800000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(1.0f, -46)), 0x00000000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(3e9f, -55)), 0x00000000u); // 3e-46 is below half the smallest float
}

// ---- literals ---------------------------------------------------------------------------------

// Positions a lexer over `src` on its first number token.
ox_lexer_t *lexer_on_number(const char *src) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("lit.py"), src, strlen(src), 0);
    while (lex->tok_kind != OX_TOKEN_INTEGER && lex->tok_kind != OX_TOKEN_FLOAT_OR_IMAG &&
           lex->tok_kind != OX_TOKEN_END) {
        ox_lexer_to_next(lex);
    }
    return lex;
}

TEST_F(ParseNumTest, BadLiteralsRaiseSyntaxErrorAtTheTokenLine) {
    struct Case {
        const char *src; // places the lexer's current token on `line`
        const char *text;
        bool is_float;
        const char *message;
        size_t line;
    };
    static const Case cases[] = {
        {"x = y\ny = x\nz = 1.5j\n", "1.5j", true, "complex values not supported", 3},
        {"\n\nq = 102\n", "0b102", false, "invalid syntax for integer", 3},
        {"a = 1.0\n", "1e", true, "invalid syntax for number", 1},
    };
    for (const Case &c : cases) {
        ox_lexer_t *lex = lexer_on_number(c.src);
        ASSERT_EQ(lex->tok_line, c.line) << c.src;
        ox_obj_t exc = raised_by([&] {
            if (c.is_float) {
                ox_parse_num_float(c.text, strlen(c.text), true, lex);
            } else {
                ox_parse_num_integer(c.text, strlen(c.text), 0, lex);
            }
        });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.text;
        EXPECT_EQ(ox_obj_get_type(exc), (const ox_obj_type_t *)&ox_type_SyntaxError) << c.text;
        EXPECT_EQ(text_of(ox_obj_exception_get_value(exc)), c.message) << c.text;
        size_t n;
        size_t *tb;
        ox_obj_exception_get_traceback(exc, &n, &tb);
        ASSERT_EQ(n, 3u) << c.text;
        EXPECT_STREQ(qstr_str((qstr)tb[0]), "lit.py");
        EXPECT_EQ(tb[1], c.line) << c.text;
        EXPECT_EQ(tb[2], (size_t)OX_QSTRnull);
        ox_lexer_free(lex);
    }
}

TEST_F(ParseNumTest, LiteralTokensReadAsValues) {
    struct Case {
        const char *src;
        const char *value;
    };
    static const Case cases[] = {
        {"n = 0x3fff_ffff\n", "1073741823"},
        {"n = 0x7fffffffffff\n", "140737488355327"},
        {"n = 1_000\n", "1000"},
        {"n = 0o777\n", "511"},
        {"n = 2.5e-3\n", "0.0025"},
    };
    for (const Case &c : cases) {
        ox_lexer_t *lex = lexer_on_number(c.src);
        ox_obj_t o = lex->tok_kind == OX_TOKEN_INTEGER
                         ? ox_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex)
                         : ox_parse_num_float(lex->vstr.buf, lex->vstr.len, true, lex);
        EXPECT_EQ(text_of(o), c.value) << c.src;
        ox_lexer_free(lex);
    }
}

} // namespace
