// The half-precision codec over every one of the 65536 halves: decoding and encoding again
// gives the same bits (NaNs stay NaNs), decoding agrees with the value the bits stand for,
// and encoding rounds half up between neighbours and overflows to infinity.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "py/binary.h"

namespace {

float float_of(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t bits_of(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The value of half bits by the definition: sign, 5-bit exponent with bias 15, 10-bit
// mantissa, subnormals below exponent 1.
double half_value(uint16_t h) {
    int e = (h >> 10) & 0x1f;
    int m = h & 0x3ff;
    double v = e == 0 ? ldexp(m, -24) : ldexp(1024 + m, e - 25);
    return (h & 0x8000) ? -v : v;
}

bool half_is_nan(uint16_t h) { return (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0; }

TEST(HalfFloat, EveryHalfDecodesToItsValueAndEncodesBack) {
    for (uint32_t h = 0; h < 0x10000; h++) {
        float f = float_of(ox_decode_half_float((uint16_t)h));
        if (half_is_nan((uint16_t)h)) {
            EXPECT_TRUE(isnan(f)) << std::hex << h;
            EXPECT_TRUE(half_is_nan(ox_encode_half_float(bits_of(f)))) << std::hex << h;
            continue;
        }
        if ((h & 0x7c00) != 0x7c00) {
            EXPECT_EQ((double)f, half_value((uint16_t)h)) << std::hex << h;
        } else {
            EXPECT_TRUE(isinf(f)) << std::hex << h;
        }
        EXPECT_EQ(ox_encode_half_float(bits_of(f)), h) << std::hex << h;
    }
}

TEST(HalfFloat, HalfwayValuesRoundUpAndLargeOnesOverflow) {
    // Between every pair of neighbouring finite positive halves, the midpoint goes up and a
    // value just below it goes down.
    for (uint16_t h = 0; h < 0x7bff; h++) {
        double mid = (half_value(h) + half_value(h + 1)) / 2;
        float at = (float)mid;
        ASSERT_EQ((double)at, mid) << "midpoints are exact in single precision";
        EXPECT_EQ(ox_encode_half_float(bits_of(at)), h + 1) << std::hex << h;
        EXPECT_EQ(ox_encode_half_float(bits_of(at) - 1), h) << std::hex << h;
    }
    EXPECT_EQ(ox_encode_half_float(bits_of(65519.0f)), 0x7bff);
    EXPECT_EQ(ox_encode_half_float(bits_of(65520.0f)), 0x7c00);
    EXPECT_EQ(ox_encode_half_float(bits_of(-1e10f)), 0xfc00);
    EXPECT_EQ(ox_encode_half_float(bits_of(ldexpf(1.0f, -25))), 0x0001) << "half the smallest subnormal rounds up";
    EXPECT_EQ(ox_encode_half_float(bits_of(ldexpf(1.0f, -26))), 0x0000);
    EXPECT_EQ(ox_encode_half_float(bits_of(-0.0f)), 0x8000);
}

}  // namespace
