// Float to text: layout of one candidate in each mode, the digits chosen for single-precision
// values (expected texts worked out from the formatter's rules: 6-digit first candidate,
// read-back check ignoring the two fraction bits the object word drops, refinement), the
// buffer bound, and read-back of many values.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "py/formatfloat.h"

namespace {

constexpr unsigned E_LOWER = FMT_MODE_E | FMT_E_CASE;
constexpr unsigned G_LOWER = FMT_MODE_G | FMT_E_CASE;
constexpr unsigned F_LOWER = FMT_MODE_F | FMT_E_CASE;

struct layout_case {
    uint32_t mantissa;
    int exp10;
    unsigned mode;
    int digits;
    int fixed_limit;
    const char *expected;
};

TEST(FormatMantissa, LaysOutOneCandidatePerMode) {
    static const layout_case cases[] = {
        {12, -5, G_LOWER, 0, 6, "0.00012"},
        {1, -4, G_LOWER, 0, 6, "0.0001"},
        {1, -5, G_LOWER, 0, 6, "1e-05"},
        {123450, -5, G_LOWER, 0, 6, "1.2345"}, // trailing zeros dropped
        {100000, -5, G_LOWER, 0, 6, "1"},      // and the bare point
        {15, 4, G_LOWER, 0, 6, "150000"},
        {15, 5, G_LOWER, 0, 6, "1.5e+06"},
        {1, 15, G_LOWER, 0, 16, "1000000000000000"},
        {1, 16, G_LOWER, 0, 16, "1e+16"},
        {1, 16, FMT_MODE_G, 0, 16, "1E+16"},
        {0, -3, G_LOWER, 0, 6, "0"},
        {12345, -4, E_LOWER, 6, 0, "1.23450e+00"},
        {12345, -4, FMT_MODE_E, 6, 0, "1.23450E+00"},
        {3, 2, E_LOWER, 1, 0, "3e+02"},
        {1, 100, E_LOWER, 1, 0, "1e+100"},
        {1, -7, E_LOWER, 3, 0, "1.00e-07"},
        {0, 0, E_LOWER, 4, 0, "0.000e+00"},
        {314, -2, F_LOWER, 2, 0, "3.14"},
        {1, -2, F_LOWER, 2, 0, "0.01"},
        {123, -6, F_LOWER, 6, 0, "0.000123"},
        {0, 0, F_LOWER, 3, 0, "0.000"},
        {5, 2, F_LOWER, 0, 0, "500"},
        {5, 2, F_LOWER, 2, 0, "500.00"},
        {100, -1, F_LOWER, 1, 0, "10.0"},
    };
    for (const layout_case &c : cases) {
        char buf[40];
        size_t len = ox_format_mantissa(buf, sizeof(buf), c.mantissa, c.exp10, c.mode, c.digits, c.fixed_limit);
        EXPECT_EQ(std::string(buf), c.expected) << c.mantissa << "e" << c.exp10 << " mode " << c.mode;
        EXPECT_EQ(len, strlen(c.expected));
    }
}

TEST(FormatMantissa, StopsAtTheEndOfTheBuffer) {
    char buf[8];
    memset(buf, '#', sizeof(buf));
    size_t len = ox_format_mantissa(buf, 5, 123456, 0, F_LOWER, 2, 0);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(buf), "1234");
    EXPECT_EQ(buf[5], '#');
}

struct float_case {
    float value;
    char fmt;
    int prec;
    char sign;
    const char *expected;
};

std::string formatted(float value, char fmt, int prec, char sign, size_t size = 33) {
    char buf[64];
    int len = ox_format_float(value, buf, size, fmt, prec, sign);
    EXPECT_EQ((size_t)len, strlen(buf));
    return std::string(buf);
}

TEST(FormatFloat, ShortestTextThatReadsBack) {
    static const float_case cases[] = {
        {0.1f, 'g', OX_FLOAT_REPR_PREC, 0, "0.1"},
        {1.0f, 'g', OX_FLOAT_REPR_PREC, 0, "1"},
        {1.5f, 'g', OX_FLOAT_REPR_PREC, 0, "1.5"},
        {100.0f, 'g', OX_FLOAT_REPR_PREC, 0, "100"},
        {0.0001f, 'g', OX_FLOAT_REPR_PREC, 0, "0.0001"},
        {1e-5f, 'g', OX_FLOAT_REPR_PREC, 0, "1e-05"},
        {123456.0f, 'g', OX_FLOAT_REPR_PREC, 0, "123456"},
        {2.5e10f, 'g', OX_FLOAT_REPR_PREC, 0, "25000000000"},
        {1e15f, 'g', OX_FLOAT_REPR_PREC, 0, "1000000000000000"},
        {1e16f, 'g', OX_FLOAT_REPR_PREC, 0, "1e+16"},
        {-0.0f, 'g', OX_FLOAT_REPR_PREC, 0, "-0"},
        // Six digits do not read back; the refinement settles on the seventh.
        {1.0f / 3.0f, 'g', OX_FLOAT_REPR_PREC, 0, "0.3333333"},
        // 2^24 and 2^24 + 4 are one object word: the first seven-digit text that reads
        // back to it is taken.
        {16777216.0f, 'g', OX_FLOAT_REPR_PREC, 0, "16777220"},
    };
    for (const float_case &c : cases) {
        EXPECT_EQ(formatted(c.value, c.fmt, c.prec, c.sign), c.expected) << "repr of " << c.value;
    }
}

TEST(FormatFloat, ModesPrecisionsAndRounding) {
    static const float_case cases[] = {
        {1234.5f, 'e', -1, 0, "1.234500e+03"},
        {1234.5f, 'x', 2, 0, "1.23e+03"}, // an unknown letter acts as 'e'
        {0.0f, 'E', -1, 0, "0.000000E+00"},
        {12345.0f, 'e', 0, 0, "1e+04"},
        {1234567.0f, 'g', -1, 0, "1.23457e+06"},
        {9999999.0f, 'g', -1, 0, "1e+07"}, // the carry moves the exponent
        {5.0f, 'g', 0, 0, "5"},
        {50.0f, 'g', 0, 0, "5e+01"},
        {1e-5f, 'G', -1, 0, "1E-05"},
        {3.14159f, 'f', 2, 0, "3.14"},
        {2.0005f, 'f', 3, 0, "2.000"}, // the tie between 2.001 and 2.000 goes to the trailing 0
        {1.5f, 'f', 12, 0, "1.500000000000"},
        {0.0f, 'f', -1, 0, "0.000000"},
        {0.5f, 'f', 0, 0, "0"},
        {2.5f, 'f', 0, 0, "3"},
        {0.25f, 'f', 1, 0, "0.2"}, // 0.2f lies nearer to 0.25f than 0.3f does
        {0.006f, 'f', 2, 0, "0.01"},
        {0.004f, 'f', 2, 0, "0.00"},
        {9.96f, 'f', 1, 0, "10.0"}, // the carry is one more integer digit
        {0.000123456f, 'f', 6, 0, "0.000123"},
        {1.5f, 'g', -1, ' ', " 1.5"},
        {1.5f, 'e', 1, '+', "+1.5e+00"},
        {-1.5f, 'f', 1, '+', "-1.5"},
    };
    for (const float_case &c : cases) {
        EXPECT_EQ(formatted(c.value, c.fmt, c.prec, c.sign), c.expected)
            << c.value << " as '" << c.fmt << "' precision " << c.prec;
    }
}

TEST(FormatFloat, InfinityAndNan) {
    float negative_nan = __builtin_bit_cast(float, 0xffc00000u);
    EXPECT_EQ(formatted(INFINITY, 'g', -1, 0), "inf");
    EXPECT_EQ(formatted(-INFINITY, 'G', -1, 0), "-INF");
    EXPECT_EQ(formatted(INFINITY, 'e', -1, '+'), "+inf");
    EXPECT_EQ(formatted(NAN, 'F', -1, 0), "NAN");
    EXPECT_EQ(formatted(negative_nan, 'f', -1, 0), "nan") << "NaN never gets a minus sign";
    EXPECT_EQ(formatted(NAN, 'g', -1, ' '), " nan");
}

TEST(FormatFloat, AnIntegerPartTooLongForTheBufferSwitchesToExponent) {
    // 36 integer digits do not fit the 32 places of a 33-byte buffer.
    std::string text = formatted(3e35f, 'f', 2, 0);
    EXPECT_NE(text.find("e+35"), std::string::npos) << text;
    EXPECT_EQ(formatted(3e30f, 'f', 2, 0).size(), 31u) << "31 integer digits fit, without the fraction";
    EXPECT_EQ(formatted(1e20f, 'f', 0, 0), "100000000000000000000") << "fits: written in full";
}

// A few thousand floats spread over the whole range, from a fixed sequence.
struct float_sampler {
    uint32_t state = 12345;
    float next() {
        for (;;) {
            state = state * 1664525u + 1013904223u;
            float f = __builtin_bit_cast(float, state);
            if (isfinite(f)) {
                return f;
            }
        }
    }
};

// Distance in representable floats between two finite floats of the same sign.
uint32_t ulps_apart(float a, float b) {
    uint32_t x = __builtin_bit_cast(uint32_t, a), y = __builtin_bit_cast(uint32_t, b);
    if ((x ^ y) >> 31) {
        return (x << 1) == 0 && (y << 1) == 0 ? 0 : UINT32_MAX;
    }
    return x > y ? x - y : y - x;
}

TEST(FormatFloat, ReprTextReadsBackToTheSameFloat) {
    // The formatter checks against its own reading of the text and ignores the two lowest
    // fraction bits; a correctly rounded reading stays within a few units of the last place.
    float_sampler sample;
    for (int i = 0; i < 4000; i++) {
        float f = sample.next();
        std::string text = formatted(f, 'g', OX_FLOAT_REPR_PREC, 0);
        char *end;
        float back = strtof(text.c_str(), &end);
        ASSERT_EQ(*end, '\0') << text << " is not a whole number";
        ASSERT_LE(ulps_apart(f, back), 6u) << "bits " << std::hex << __builtin_bit_cast(uint32_t, f) << " printed "
                                           << text;
        ASSERT_LE(text.size(), 17u) << text; // a sign and 16 integer digits at most
    }
}

TEST(FormatFloat, EightDigitExponentTextReadsBack) {
    float_sampler sample;
    for (int i = 0; i < 2000; i++) {
        float f = sample.next();
        std::string text = formatted(f, 'e', 8, 0);
        ASSERT_NE(text.find('e'), std::string::npos) << text;
        ASSERT_LE(ulps_apart(f, strtof(text.c_str(), nullptr)), 6u) << text;
    }
}

TEST(FormatFloat, NeverWritesPastItsBuffer) {
    static const float values[] = {
        0.0f,         -0.0f,         1.0f,          0.1f,        1.0f / 3.0f, 1.4e-45f,         1.17549435e-38f,
        3.4028235e38f, -3.4028235e38f, 123456789.0f, 9.9999999e-5f, 0.5f,        999999.9375f,     1e30f,
        -7.25e-12f,   9.96f,         0.006f,        INFINITY,    -INFINITY,    NAN,              16777216.0f,
    };
    static const int precisions[] = {-1, 0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 16, 20, 25, 30, 40, 98, OX_FLOAT_REPR_PREC};
    static const size_t sizes[] = {OX_FLOAT_FORMAT_MIN_BUF_SIZE, 20, 21, 24, 28, 33};
    for (float value : values) {
        for (char fmt : {'e', 'E', 'f', 'F', 'g', 'G'}) {
            for (int prec : precisions) {
                for (size_t size : sizes) {
                    for (char sign : {'\0', '+', ' '}) {
                        char buf[64];
                        memset(buf, 0x5a, sizeof(buf));
                        int len = ox_format_float(value, buf, size, fmt, prec, sign);
                        ASSERT_LT((size_t)len, size);
                        ASSERT_EQ(buf[len], '\0');
                        ASSERT_EQ(strlen(buf), (size_t)len);
                        for (size_t i = size; i < sizeof(buf); i++) {
                            ASSERT_EQ(buf[i], 0x5a) << value << " '" << fmt << "' prec " << prec << " in " << size
                                                    << " bytes wrote past the end: " << buf;
                        }
                        char *end;
                        strtof(buf, &end);
                        ASSERT_EQ(*end, '\0') << "not a whole number: " << buf;
                    }
                }
            }
        }
    }
}

} // namespace
