// Integers: the small range and promotion to big ints (and back) through the runtime's
// operators, big-int arithmetic checked against 128-bit host arithmetic, floor division
// including the long-division correction step, bitwise operators on negative values, text
// in bases 2 to 36 with prefix and grouping, hashing, conversions and int().
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <string>

#include "gc_fixture.h"
#include "py/mpz.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/background_callback.h"

namespace {

// A 128-bit two's complement integer on 32-bit limbs: the reference that big ints are
// checked against (the 32-bit host has no wider integer type). Multiplication keeps the
// low 128 bits; division is plain shift-and-subtract.
struct Wide {
    // Together the limbs hold the value modulo 2^128, and bit 31 of w[3] is the sign. The zero
    // initialisers matter: operator* and udivmod add or OR into a default-constructed Wide.
    uint32_t w[4] = {0, 0, 0, 0}; // least significant first

    constexpr Wide() = default;
    // Left implicit on purpose of use: the case tables below write plain literals such as -7 where
    // a Wide is expected. The two upper limbs copy the sign, so -1 becomes four limbs of
    // 0xffffffff and 5 becomes 5, 0, 0, 0.
    constexpr Wide(long long v) {
        uint64_t u = (uint64_t)v;
        uint32_t ext = v < 0 ? 0xffffffffu : 0;
        w[0] = (uint32_t)u;
        w[1] = (uint32_t)(u >> 32);
        w[2] = ext;
        w[3] = ext;
    }
    // Takes the raw bit pattern without sign extension, so the caller's fourth limb alone decides
    // whether the result counts as negative.
    static constexpr Wide from_limbs(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Wide r;
        r.w[0] = a;
        r.w[1] = b;
        r.w[2] = c;
        r.w[3] = d;
        return r;
    }
    constexpr bool neg() const { return (w[3] >> 31) != 0; }
    constexpr bool is_zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
};

constexpr Wide operator~(Wide a) { return Wide::from_limbs(~a.w[0], ~a.w[1], ~a.w[2], ~a.w[3]); }
// Two limbs plus a carry of at most 1 fit easily in 64 bits. The carry out of the last limb is
// dropped, which is what makes the sum wrap modulo 2^128 and lets the same code add signed values:
// -1 + 1 carries through all four limbs and leaves 0.
constexpr Wide operator+(Wide a, Wide b) {
    Wide r;
    uint64_t carry = 0;
    for (int i = 0; i < 4; i++) {
        carry += (uint64_t)a.w[i] + b.w[i];
        r.w[i] = (uint32_t)carry;
        carry >>= 32;
    }
    return r;
}
// Two's complement negation. The one value without a counterpart is -2^127, which maps to itself;
// the tests stay below 127 bits of magnitude, so it does not come up.
constexpr Wide operator-(Wide a) { return ~a + Wide(1); }
constexpr Wide operator-(Wide a, Wide b) { return a + -b; }
// Schoolbook multiplication that skips partial products landing at limb 4 or above. The low 128
// bits are the same for signed and unsigned factors, so signs need no separate handling.
constexpr Wide operator*(Wide a, Wide b) {
    Wide r;
    for (int i = 0; i < 4; i++) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 4; j++) {
            // The largest possible sum is (2^32-1)^2 + 2*(2^32-1) = 2^64-1, so the product, the
            // limb already stored and the carry fit exactly in 64 bits.
            carry += (uint64_t)a.w[i] * b.w[j] + r.w[i + j];
            r.w[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
    }
    return r;
}
constexpr Wide operator&(Wide a, Wide b) {
    return Wide::from_limbs(a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2], a.w[3] & b.w[3]);
}
constexpr Wide operator|(Wide a, Wide b) {
    return Wide::from_limbs(a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2], a.w[3] | b.w[3]);
}
constexpr Wide operator^(Wide a, Wide b) {
    return Wide::from_limbs(a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]);
}
// Shifts by one bit at a time: slow and obviously right.
constexpr Wide shl1(Wide a) {
    // Each limb takes the top bit of the limb below it, and bit 127 falls off the end.
    return Wide::from_limbs(a.w[0] << 1, (a.w[1] << 1) | (a.w[0] >> 31), (a.w[2] << 1) | (a.w[1] >> 31),
                            (a.w[3] << 1) | (a.w[2] >> 31));
}
// The flag chooses what enters at bit 127. operator>> passes true to keep the sign, while
// Rng::value passes false because it trims a raw random pattern that has no sign yet.
constexpr Wide shr1(Wide a, bool arithmetic) {
    uint32_t top = arithmetic && a.neg() ? 0x80000000u : 0;
    return Wide::from_limbs((a.w[0] >> 1) | (a.w[1] << 31), (a.w[1] >> 1) | (a.w[2] << 31),
                            (a.w[2] >> 1) | (a.w[3] << 31), (a.w[3] >> 1) | top);
}
constexpr Wide operator<<(Wide a, int n) {
    for (int i = 0; i < n; i++) {
        a = shl1(a);
    }
    return a;
}
// Rounds toward minus infinity, as the runtime's shift is expected to. Repeated shifts settle at 0
// or -1, so -5 >> 100 gives -1 without any special case for large counts.
constexpr Wide operator>>(Wide a, int n) { // arithmetic
    for (int i = 0; i < n; i++) {
        a = shr1(a, true);
    }
    return a;
}
// Starts at the most significant limb, because the first limb that differs decides the order.
constexpr int cmp_unsigned(Wide a, Wide b) {
    for (int i = 3; i >= 0; i--) {
        if (a.w[i] != b.w[i]) {
            return a.w[i] < b.w[i] ? -1 : 1;
        }
    }
    return 0;
}
// With equal signs the two's complement patterns already sort like unsigned numbers (-2 ends in
// ...fe, -1 in ...ff), so only differing signs need their own answer.
constexpr int cmp(Wide a, Wide b) {
    if (a.neg() != b.neg()) {
        return a.neg() ? -1 : 1;
    }
    return cmp_unsigned(a, b);
}
constexpr bool operator==(Wide a, Wide b) { return cmp_unsigned(a, b) == 0; }
constexpr bool operator<(Wide a, Wide b) { return cmp(a, b) < 0; }
constexpr bool operator>=(Wide a, Wide b) { return cmp(a, b) >= 0; }
constexpr Wide magnitude(Wide a) { return a.neg() ? -a : a; }

// Truncating division of magnitudes, bit by bit.
constexpr void udivmod(Wide a, Wide b, Wide *q, Wide *r) {
    *q = Wide();
    *r = Wide();
    // Binary long division from the top bit down. After each step *r < b holds, and the bits of a
    // consumed so far equal *q * b + *r. For 7 by 2 the last three steps give q = 0, 1, 3 and r =
    // 1, 1, 1. The divisor b must not be zero, since every comparison would then succeed.
    for (int bit = 127; bit >= 0; bit--) {
        *r = shl1(*r);
        // Brings down the next bit of the dividend into the place that shl1 has just cleared.
        r->w[0] |= (a.w[bit / 32] >> (bit % 32)) & 1;
        *q = shl1(*q);
        // Compares without sign, because a and b are magnitudes. One subtraction is enough: *r was
        // below b before it was doubled, so it is now below 2b.
        if (cmp_unsigned(*r, b) >= 0) {
            *r = *r - b;
            q->w[0] |= 1;
        }
    }
}

// Divides the magnitudes, then restores the sign and rounds down. For -7 by 2 the magnitudes give
// 3 remainder 1; the signs differ, so q becomes -3 and then -4. For -8 by 2 the remainder is 0 and
// -4 stands.
constexpr Wide floor_div(Wide a, Wide b) {
    Wide q, r;
    udivmod(magnitude(a), magnitude(b), &q, &r);
    if (a.neg() != b.neg()) {
        q = -q;
        if (!r.is_zero()) {
            q = q - Wide(1);
        }
    }
    return q;
}

// Defined from floor_div so that a == q * b + r holds, which gives the remainder the divisor's
// sign: -7 mod 2 is -7 - (-4 * 2) = 1, and 7 mod -2 is 7 - (-4 * -2) = -1.
constexpr Wide floor_mod(Wide a, Wide b) { return a - floor_div(a, b) * b; }

// Repeated multiplication, correct only while the result stays within 127 bits. The largest power
// used below, 7^45, needs just under that. An exponent of 0 returns 1.
constexpr Wide ipow(Wide base, int exp) {
    Wide r(1);
    for (int i = 0; i < exp; i++) {
        r = r * base;
    }
    return r;
}

// The reference for nearly all text comparisons. Each pass divides the whole magnitude by base,
// from the top limb down, and its remainder is the next digit from the right. Letters for digits
// from ten upward start at base_char, so 'A' gives upper case.
std::string ref_text(Wide v, unsigned base = 10, char base_char = 'a') {
    Wide mag = magnitude(v);
    std::string digits;
    // A do loop, so that zero still yields one digit, "0".
    do {
        uint64_t rem = 0;
        for (int i = 3; i >= 0; i--) {
            // rem is below base, so cur is below base * 2^32 and the quotient fits in one 32-bit
            // limb.
            uint64_t cur = (rem << 32) | mag.w[i];
            mag.w[i] = (uint32_t)(cur / base);
            rem = cur % base;
        }
        // Digits appear least significant first, hence the insertion at the front.
        digits.insert(digits.begin(), (char)(rem < 10 ? '0' + rem : base_char + rem - 10));
    } while (!mag.is_zero());
    return v.neg() ? "-" + digits : digits;
}

// Inserts sep between groups of `group` digits counted from the right.
std::string grouped(const std::string &digits, unsigned group, char sep) {
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A separator goes wherever the number of digits still to come is a multiple of group:
        // "1234567" in threes has six left at i = 1 and three at i = 4, giving "1,234,567". The i
        // != 0 test stops "123456" from starting with a separator.
        if (i != 0 && (digits.size() - i) % group == 0) {
            out += sep;
        }
        out += digits[i];
    }
    return out;
}

// Deterministic 64-bit generator (splitmix).
struct Rng {
    // The whole state of the generator. A test that starts from a fixed seed sees the same values
    // on every run, so adding or removing a draw changes all the cases after it.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A value of exactly `bits` significant bits (1..126), with a random sign.
    Wide value(unsigned bits) {
        // Two draws fill 128 bits, and a third at the end picks the sign.
        uint64_t lo = next();
        uint64_t hi = next();
        Wide r = Wide::from_limbs((uint32_t)lo, (uint32_t)(lo >> 32), (uint32_t)hi, (uint32_t)(hi >> 32));
        // A logical shift leaves just the lowest `bits` bits. The OR after it sets the highest of
        // them, which makes the size exact and the result nonzero, so a value from here can serve
        // as a divisor. The limit of 126 keeps bit 127 clear for the negation.
        for (unsigned i = 0; i < 128 - bits; i++) {
            r = shr1(r, false);
        }
        r = r | (Wide(1) << (int)(bits - 1));
        return (next() & 1) ? -r : r;
    }
};

// ---- objects --------------------------------------------------------------------------------

// An int object for v, built from its bytes (so that no text parsing is involved).
ox_obj_t make_int(Wide v) {
    Wide mag = magnitude(v);
    byte buf[16];
    for (int k = 0; k < 16; k++) {
        // k counts bytes from the least significant one, while the buffer is big-endian and fills
        // from its end: 0x1234 puts 0x34 in buf[15] and 0x12 in buf[14]. The leading zero bytes do
        // not force a big int; BytesConversions checks that small values come back small.
        buf[15 - k] = (byte)(mag.w[k / 4] >> (8 * (k % 4)));
    }
    ox_obj_t o = ox_obj_int_from_bytes_impl(true, sizeof(buf), buf);
    // The bytes carry only the magnitude, so a negative value also passes through the runtime's
    // own negation. A fault there would show up in many tests at once.
    return v.neg() ? ox_unary_op(OX_UNARY_OP_NEGATIVE, o) : o;
}

// Renders an object through the runtime's printer. The text is copied into a std::string before
// vstr_clear releases the buffer it came from.
std::string text_of(ox_obj_t o, ox_print_kind_t kind = PRINT_REPR) {
    vstr_t text;
    ox_print_t into;
    vstr_init_print(&text, 16, &into);
    ox_obj_print_helper(&into, o, kind);
    std::string s(text.buf, text.len);
    vstr_clear(&text);
    return s;
}

// Tells the representation, not the value: false for a small int held in the object word, true for
// a record, even one holding 0 as the 64-bit constructors make it.
bool is_big(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_int); }

// Puts the operator between its operands, so that the calls and tables below read in infix order.
ox_obj_t op(ox_obj_t a, ox_binary_op_t o, ox_obj_t b) { return ox_binary_op(o, a, b); }
ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// What raised_by saw. The message is an owned copy, so it stays readable after the exception
// object is gone.
struct Raised {
    const ox_obj_type_t *type = nullptr; // null: nothing was raised
    std::string message;
};

// Runs f and reports what it raised. nlr_push returns 0 on the first pass and nonzero when a raise
// jumps back here. With noinline that second return happens in a frame of its own, not among the
// test's locals. The jump runs no destructors, so f should not have C++ objects needing them alive
// when it raises.
template <typename F>
__attribute__((noinline)) Raised raised_by(F f) {
    Raised r;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        f();
        // Needed only on the normal path, because a raise has already taken the buffer off the
        // chain before it arrives here.
        nlr_pop();
        return r;
    }
    // Reached only after a raise. r has not been touched since before nlr_push, so its contents
    // are still well defined after the jump.
    r.type = ox_obj_get_type(buf.ret_val);
    r.message = text_of(ox_obj_exception_get_value(buf.ret_val), PRINT_STR);
    return r;
}

// The lambda delays evaluating expr until raised_by has its nlr buffer in place. If nothing is
// raised, the type stays null and the first check fails, so a missing error cannot pass unnoticed.
// exc_type is the bare suffix, as in ValueError for ox_type_ValueError.
#define EXPECT_RAISES(expr, exc_type, text) \
    do { \
        Raised r_ = raised_by([&] { (void)(expr); }); \
        EXPECT_EQ(r_.type, (const ox_obj_type_t *)&ox_type_##exc_type) << #expr; \
        EXPECT_EQ(r_.message, text) << #expr; \
    } while (0)

// Adds nothing to GcRuntimeTest; it only gives these tests their own suite name.
class IntTest : public GcRuntimeTest {};

// ---- the small range and promotion ------------------------------------------------------------

TEST_F(IntTest, ConstructorsChooseTheRepresentationByValue) {
    // The small range is -2^30 to 2^30-1. These four calls sit on the last small value and the
    // first big one at either end.
    EXPECT_FALSE(is_big(ox_obj_new_int(1073741823)));
    EXPECT_FALSE(is_big(ox_obj_new_int(-1073741824)));
    EXPECT_TRUE(is_big(ox_obj_new_int(1073741824)));
    EXPECT_TRUE(is_big(ox_obj_new_int(-1073741825)));
    EXPECT_TRUE(is_big(ox_obj_new_int(INT32_MIN)));
    EXPECT_EQ(text_of(ox_obj_new_int(INT32_MIN)), "-2147483648");
    // The unsigned constructor has only an upper limit, and 0xffffffff must come out as
    // 4294967295, not as -1.
    EXPECT_FALSE(is_big(ox_obj_new_int_from_uint(0x3fffffff)));
    EXPECT_TRUE(is_big(ox_obj_new_int_from_uint(0x40000000)));
    EXPECT_EQ(text_of(ox_obj_new_int_from_uint(0xffffffffu)), "4294967295");
    // The 64-bit constructors always make a record, even for values that would fit.
    EXPECT_TRUE(is_big(ox_obj_new_int_from_ll(0)));
    EXPECT_EQ(text_of(ox_obj_new_int_from_ll(0)), "0");
    // The magnitude of INT64_MIN is 2^63, one more than a signed 64-bit integer can hold, so a
    // plain negation inside the constructor would overflow.
    EXPECT_EQ(text_of(ox_obj_new_int_from_ll(INT64_MIN)), ref_text(INT64_MIN));
    EXPECT_EQ(text_of(ox_obj_new_int_from_ll(INT64_MAX)), ref_text(INT64_MAX));
    EXPECT_EQ(text_of(ox_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(text_of(ox_obj_new_int_from_ll(-5)), "-5");
}

// One operation with the value it must give and the representation that value must have.
struct PromotionCase {
    Wide a;
    ox_binary_op_t op;
    Wide b;
    Wide expected;
    bool expected_big;
};

TEST_F(IntTest, ResultsLeaveAndReenterTheSmallRange) {
    // 2^30 is the first value too large for a small int, while -2^30 is the lowest one that still
    // fits. That is why 1 << 30 is expected big and -1 << 30 small.
    constexpr Wide two30 = Wide(1) << 30;
    // The products sit near the limits: 46341 squared is 2147488281, just past 2^31, so a signed
    // 32-bit product would overflow. 32767 * -32768 is -1073709056, which still fits the small
    // range.
    static const PromotionCase cases[] = {
        {1073741823, OX_BINARY_OP_ADD, 1, two30, true},
        {two30, OX_BINARY_OP_SUBTRACT, 1, two30 - 1, false},
        {-1073741824, OX_BINARY_OP_SUBTRACT, 1, -two30 - 1, true},
        {-1073741824, OX_BINARY_OP_INPLACE_ADD, -1073741824, -2 * two30, true},
        {1, OX_BINARY_OP_LSHIFT, 30, two30, true},
        {1, OX_BINARY_OP_LSHIFT, 29, two30 >> 1, false},
        {-1, OX_BINARY_OP_LSHIFT, 30, -two30, false},
        {-1, OX_BINARY_OP_LSHIFT, 31, -2 * two30, true},
        {3, OX_BINARY_OP_LSHIFT, 100, Wide(3) << 100, true},
        {5, OX_BINARY_OP_RSHIFT, 100, 0, false},
        {-5, OX_BINARY_OP_RSHIFT, 100, -1, false},
        {65536, OX_BINARY_OP_MULTIPLY, 16384, two30, true},
        {46341, OX_BINARY_OP_MULTIPLY, 46341, Wide(46341) * 46341, true},
        {-1073741824, OX_BINARY_OP_MULTIPLY, -1073741824, two30 * two30, true},
        {32767, OX_BINARY_OP_INPLACE_MULTIPLY, -32768, Wide(32767) * -32768, false},
        {-1073741824, OX_BINARY_OP_FLOOR_DIVIDE, -1, two30, true},
        {-7, OX_BINARY_OP_FLOOR_DIVIDE, 2, -4, false},
        {-7, OX_BINARY_OP_MODULO, 2, 1, false},
        {7, OX_BINARY_OP_MODULO, -2, -1, false},
        {7, OX_BINARY_OP_FLOOR_DIVIDE, -2, -4, false},
        {0, OX_BINARY_OP_POWER, 0, 1, false},
        {2, OX_BINARY_OP_POWER, 30, two30, true},
        {3, OX_BINARY_OP_POWER, 40, ipow(3, 40), true},
        {-2, OX_BINARY_OP_POWER, 63, -(Wide(1) << 63), true},
        {7, OX_BINARY_OP_POWER, 45, ipow(7, 45), true},
        // Big operands whose result fits comes back small.
        {Wide(1) << 40, OX_BINARY_OP_SUBTRACT, (Wide(1) << 40) - 5, 5, false},
        {Wide(1) << 31, OX_BINARY_OP_FLOOR_DIVIDE, 2, two30, true},
        {Wide(1) << 31, OX_BINARY_OP_FLOOR_DIVIDE, 4, two30 >> 1, false},
        {Wide(1) << 40, OX_BINARY_OP_RSHIFT, 11, Wide(1) << 29, false},
        {(Wide(1) << 40) + 3, OX_BINARY_OP_AND, 0xff, 3, false},
        {-(Wide(1) << 40), OX_BINARY_OP_MODULO, 1000, floor_mod(-(Wide(1) << 40), 1000), false},
    };
    for (const PromotionCase &c : cases) {
        Wide expected = c.expected;
        ox_obj_t r = op(make_int(c.a), c.op, make_int(c.b));
        // The text proves the value only. A result left in the wrong representation would print
        // the same, so is_big is checked separately.
        EXPECT_EQ(text_of(r), ref_text(expected)) << ref_text(c.a) << " op " << (int)c.op << " " << ref_text(c.b);
        EXPECT_EQ(is_big(r), c.expected_big) << ref_text(c.a) << " op " << (int)c.op << " " << ref_text(c.b);
    }
}

TEST_F(IntTest, UnaryOperatorsOfTheSmallRangeEdge) {
    // The lowest small value has no positive counterpart in the range, so both negating it and
    // taking its absolute value must move to a big int.
    ox_obj_t min = small(-1073741824);
    ox_obj_t neg = ox_unary_op(OX_UNARY_OP_NEGATIVE, min);
    EXPECT_TRUE(is_big(neg));
    EXPECT_EQ(text_of(neg), "1073741824");
    ox_obj_t abs = ox_unary_op(OX_UNARY_OP_ABS, min);
    EXPECT_TRUE(is_big(abs));
    EXPECT_EQ(text_of(abs), "1073741824");
    // ~x is -x - 1, which turns -2^30 into 2^30-1, the top of the range, so this one stays small.
    // Small ints can be compared as object words, without going through text.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, min), small(1073741823));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, small(5)), small(-6));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, small(-5)), small(5));
    // Big ints: fresh records for -x, ~x and abs of a negative value; +x and abs(x >= 0) are x.
    ox_obj_t b = make_int(Wide(1) << 40);
    EXPECT_EQ(text_of(ox_unary_op(OX_UNARY_OP_NEGATIVE, b)), "-1099511627776");
    EXPECT_EQ(text_of(ox_unary_op(OX_UNARY_OP_INVERT, b)), "-1099511627777");
    EXPECT_EQ(text_of(ox_unary_op(OX_UNARY_OP_INVERT, make_int(-(Wide(1) << 40)))), "1099511627775");
    // These compare object identity: the operand itself has to come back, not an equal copy.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, b), b);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, b), b);
    ox_obj_t nb = make_int(-(Wide(1) << 40));
    ox_obj_t ab = ox_unary_op(OX_UNARY_OP_ABS, nb);
    EXPECT_NE(ab, nb);
    EXPECT_EQ(text_of(ab), "1099511627776");
    EXPECT_EQ(text_of(nb), "-1099511627776"); // never changed after being handed out
    EXPECT_TRUE(ox_obj_is_true(b));
    // A record holding zero must still be false, although it is an object like any other big int.
    EXPECT_FALSE(ox_obj_is_true(ox_obj_new_int_from_ll(0)));
}

// ---- big-int arithmetic against host arithmetic -------------------------------------------------

TEST_F(IntTest, ArithmeticMatchesWideHostArithmetic) {
    Rng rng{42};
    for (int i = 0; i < 400; i++) {
        // At most 62 bits each keeps products within 124 bits and the left shifts below within
        // 125, so the Wide reference does not wrap. Size and value are drawn in separate
        // statements, which fixes the order of the draws.
        Wide a = rng.value(1 + (unsigned)(rng.next() % 62));
        Wide b = rng.value(1 + (unsigned)(rng.next() % 62));
        ox_obj_t oa = make_int(a);
        ox_obj_t ob = make_int(b);
        const std::string where = ref_text(a) + ", " + ref_text(b);
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_ADD, ob)), ref_text(a + b)) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_SUBTRACT, ob)), ref_text(a - b)) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_MULTIPLY, ob)), ref_text(a * b)) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_AND, ob)), ref_text(a & b)) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_OR, ob)), ref_text(a | b)) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_XOR, ob)), ref_text(a ^ b)) << where;
        EXPECT_EQ(op(oa, OX_BINARY_OP_LESS, ob), ox_obj_new_bool(a < b)) << where;
        EXPECT_EQ(op(oa, OX_BINARY_OP_MORE_EQUAL, ob), ox_obj_new_bool(a >= b)) << where;
        // The right side is a second object built from the same value, so equality has to compare
        // contents and not addresses.
        EXPECT_EQ(ox_obj_equal(oa, make_int(a)), true) << where;
        unsigned sh = (unsigned)(rng.next() % 64);
        // The reference multiplies by 2^sh, which has the same meaning for negative values as the
        // shift under test.
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_LSHIFT, small(sh))), ref_text(a * (Wide(1) << sh))) << where << " << " << sh;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_RSHIFT, small(sh))), ref_text(a >> sh)) << where << " >> " << sh;
    }
}

TEST_F(IntTest, FloorDivisionMatchesHostArithmetic) {
    Rng rng{7};
    for (int i = 0; i < 600; i++) {
        // Dividends reach 126 bits and divisors 100, so the cases cover long quotients as well as
        // dividends smaller than the divisor. Rng::value does not return zero, so no divisor is
        // zero.
        Wide a = rng.value(1 + (unsigned)(rng.next() % 126));
        Wide b = rng.value(1 + (unsigned)(rng.next() % 100));
        ox_obj_t oa = make_int(a);
        ox_obj_t ob = make_int(b);
        const std::string where = ref_text(a) + " by " + ref_text(b);
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_FLOOR_DIVIDE, ob)), ref_text(floor_div(a, b))) << where;
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_MODULO, ob)), ref_text(floor_mod(a, b))) << where;
        // DIVMOD returns a tuple, so its printed form is compared with both references in one
        // string.
        EXPECT_EQ(text_of(op(oa, OX_BINARY_OP_DIVMOD, ob)),
                  "(" + ref_text(floor_div(a, b)) + ", " + ref_text(floor_mod(a, b)) + ")")
            << where;
    }
}

TEST_F(IntTest, LongDivisionSurvivesAnOverestimatedQuotientDigit) {
    // Dividends and divisors for which a quotient-digit estimate from the top digits is one
    // too large, so the divisor has to be added back to the partial remainder.
    static const Wide dividends[] = {
        Wide::from_limbs(0x7d4826d3u, 0xf79ef66eu, 0xfbccfadau, 0x0f87d4adu),
        Wide::from_limbs(0x0dcbee7du, 0xd6f54e9au, 0xb61e91dau, 0x34b1318eu),
        Wide::from_limbs(0xc4ecd2cau, 0x19edcf2au, 0x62ff11f1u, 0x155b74d2u),
    };
    // Big-int digits are 16 bits wide, so the first divisor has four digits and the other two have
    // three.
    static const Wide divisors[] = {
        Wide::from_limbs(0x6c41c864u, 0x09439de3u, 0, 0),
        Wide::from_limbs(0x3890ff85u, 0x00001cbfu, 0, 0),
        Wide::from_limbs(0xfed23b5bu, 0x00001aadu, 0, 0),
    };
    for (size_t i = 0; i < 3; i++) {
        Wide a = dividends[i];
        Wide b = divisors[i];
        // Bit 0 of signs negates the dividend and bit 1 the divisor. The magnitudes stay the same
        // in all four runs; what changes is whether the quotient must be rounded down.
        for (int signs = 0; signs < 4; signs++) {
            Wide sa = (signs & 1) ? -a : a;
            Wide sb = (signs & 2) ? -b : b;
            ox_obj_t q = op(make_int(sa), OX_BINARY_OP_FLOOR_DIVIDE, make_int(sb));
            ox_obj_t r = op(make_int(sa), OX_BINARY_OP_MODULO, make_int(sb));
            EXPECT_EQ(text_of(q), ref_text(floor_div(sa, sb))) << i << "/" << signs;
            EXPECT_EQ(text_of(r), ref_text(floor_mod(sa, sb))) << i << "/" << signs;
        }
    }
}

TEST_F(IntTest, SignedBigOperandsFollowFloorAndTwosComplementRules) {
    const Wide p40 = Wide(1) << 40;
    // The expected result is text because some cases yield a tuple. Being literals, these also do
    // not depend on the Wide reference.
    struct Case {
        Wide a;
        ox_binary_op_t op;
        Wide b;
        const char *expected;
    };
    // In the AND case with 0xffffffff, the left operand ends in 32 bits of value 1 and the right
    // in 0x80000000, with ones above in both. The low halves share no bit, so the result is -2^32,
    // whose magnitude needs a third 16-bit digit while both operands have two. For the XOR with
    // p40, only bit 40 changes, which turns -2^40 into -2^41.
    const Case cases[] = {
        {-p40, OX_BINARY_OP_AND, 0xffff, "0"},
        {-1, OX_BINARY_OP_OR, p40, "-1"},
        {-p40, OX_BINARY_OP_XOR, p40, "-2199023255552"},
        {-p40, OX_BINARY_OP_XOR, 5, "-1099511627771"},
        {-p40, OX_BINARY_OP_DIVMOD, 3, "(-366503875926, 2)"},
        {p40, OX_BINARY_OP_DIVMOD, -3, "(-366503875926, -2)"},
        {-p40, OX_BINARY_OP_DIVMOD, -3, "(366503875925, -1)"},
        {-1073741824, OX_BINARY_OP_DIVMOD, -1, "(1073741824, 0)"},
        // The sign extension of a negative operand can carry into a digit neither has.
        {-0xffffffffll, OX_BINARY_OP_AND, -0x80000000ll, "-4294967296"},
        {-1, OX_BINARY_OP_XOR, 0xffffffffll, "-4294967296"},
        {-(Wide(1) << 48) + 1, OX_BINARY_OP_AND, -(Wide(1) << 47), "-281474976710656"},
        {p40 * p40 * p40, OX_BINARY_OP_FLOOR_DIVIDE, p40 * p40 * p40, "1"},
        {-p40, OX_BINARY_OP_FLOOR_DIVIDE, p40 * p40, "-1"},
        {-p40, OX_BINARY_OP_MODULO, p40 * p40, "1208925819613529663078400"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text_of(op(make_int(c.a), c.op, make_int(c.b))), c.expected) << ref_text(c.a) << " " << (int)c.op;
    }
    // Right shifts of negative big values round toward minus infinity.
    struct Shift {
        long long v;
        int n;
        const char *expected;
    };
    // When one bits are shifted out of a negative value the result goes one lower: -5 >> 1 is -3
    // while -4 >> 1 is exactly -2. Likewise -2^40 >> 40 is -1, and one less than that gives -2.
    const Shift shifts[] = {{-5, 1, "-3"}, {-1, 100, "-1"}, {-4, 1, "-2"}, {5, 100, "0"},
                            {-0xffffffffll, 16, "-65536"}, {-(1ll << 40), 40, "-1"}, {-(1ll << 40) - 1, 40, "-2"}};
    for (const Shift &s : shifts) {
        // from_ll makes a record even for small values, so the big-int path does the shift.
        EXPECT_EQ(text_of(op(ox_obj_new_int_from_ll(s.v), OX_BINARY_OP_RSHIFT, small(s.n))), s.expected) << s.v;
    }
}

TEST_F(IntTest, PowersAreExactAndNegativeExponentsAreLeftToFloats) {
    // The expected digits are literals, so this check stands apart from ipow and ref_text. The odd
    // exponent on the next line must keep the base's minus sign.
    EXPECT_EQ(text_of(op(small(2), OX_BINARY_OP_POWER, small(100))), "1267650600228229401496703205376");
    EXPECT_EQ(text_of(op(make_int(-3), OX_BINARY_OP_POWER, small(41))), "-36472996377170786403");
    // Zero to the power zero is 1, also when the zero is a big-int record.
    EXPECT_EQ(text_of(op(ox_obj_new_int_from_ll(0), OX_BINARY_OP_POWER, small(0))), "1");
    EXPECT_EQ(text_of(op(make_int(Wide(1) << 40), OX_BINARY_OP_POWER, small(0))), "1");
    EXPECT_EQ(text_of(op(make_int(Wide(1) << 40), OX_BINARY_OP_POWER, small(2))), ref_text(Wide(1) << 80));
}

TEST_F(IntTest, TrueDivisionGoesThroughFloats) {
    ox_obj_t third = op(small(1), OX_BINARY_OP_TRUE_DIVIDE, small(3));
    ASSERT_TRUE(ox_obj_is_float(third));
    // This compares object words, so it relies on two floats of equal value producing the same
    // word.
    EXPECT_EQ(third, ox_obj_new_float(1.0f / 3.0f));
    // Powers of two have exact floats, so the quotient can be compared for equality.
    ox_obj_t exact = op(make_int(Wide(1) << 80), OX_BINARY_OP_TRUE_DIVIDE, make_int(Wide(1) << 20));
    ASSERT_TRUE(ox_obj_is_float(exact));
    EXPECT_EQ(ox_obj_float_get(exact), ldexpf(1.0f, 60));
    // 10^20 has no exact float, as its factor 5^20 needs 47 significant bits and a float has 24.
    // The quotient may therefore be slightly off, and the check is relative.
    ox_obj_t ratio = op(make_int(ipow(10, 20)), OX_BINARY_OP_TRUE_DIVIDE, make_int(ipow(10, 10)));
    ASSERT_TRUE(ox_obj_is_float(ratio));
    EXPECT_NEAR(ox_obj_float_get(ratio) / 1e10f, 1.0f, 1e-6f);
}

TEST_F(IntTest, OperatorErrorsHaveTheirMessages) {
    // The same big int serves as left operand in most cases, so that the error comes from the
    // big-int operators; the cases with small(1) cover the small-int path.
    ox_obj_t b = make_int(Wide(1) << 40);
    ox_obj_t zero = small(0);
    EXPECT_RAISES(op(b, OX_BINARY_OP_FLOOR_DIVIDE, zero), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(op(b, OX_BINARY_OP_MODULO, zero), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(op(b, OX_BINARY_OP_DIVMOD, zero), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(op(b, OX_BINARY_OP_TRUE_DIVIDE, zero), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(op(small(1), OX_BINARY_OP_TRUE_DIVIDE, zero), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(op(b, OX_BINARY_OP_LSHIFT, small(-1)), ValueError, "negative shift count");
    EXPECT_RAISES(op(b, OX_BINARY_OP_RSHIFT, small(-1)), ValueError, "negative shift count");
    EXPECT_RAISES(op(small(1), OX_BINARY_OP_LSHIFT, small(-1)), ValueError, "negative shift count");
    // A shift count that does not fit a machine word has to be refused before any result of that
    // size is attempted.
    EXPECT_RAISES(op(small(1), OX_BINARY_OP_LSHIFT, b), OverflowError, "overflow converting long int to machine word");
    EXPECT_RAISES(op(b, OX_BINARY_OP_MAT_MULTIPLY, b), TypeError, "unsupported type for operator");
    EXPECT_RAISES(op(b, OX_BINARY_OP_ADD, OX_OBJ_NEW_QSTR(OX_QSTR_int)), TypeError, "unsupported type for operator");
}

TEST_F(IntTest, BoolRightOperandsActAsZeroAndOne) {
    // True must add as 1 and False multiply as 0, and False as divisor must raise just as an
    // integer zero does.
    ox_obj_t b = make_int(Wide(1) << 40);
    EXPECT_EQ(text_of(op(b, OX_BINARY_OP_ADD, ox_const_true)), "1099511627777");
    EXPECT_EQ(text_of(op(b, OX_BINARY_OP_MULTIPLY, ox_const_false)), "0");
    EXPECT_EQ(op(b, OX_BINARY_OP_MORE, ox_const_true), ox_const_true);
    EXPECT_RAISES(op(b, OX_BINARY_OP_FLOOR_DIVIDE, ox_const_false), ZeroDivisionError, "division by zero");
}

TEST_F(IntTest, BigIntsCompareWithSmallIntsBoolsAndFloats) {
    // A record holding 5 is not how a computed 5 would be stored, yet it must equal the small 5.
    // Both operand orders are tried because the left operand selects the code that compares.
    ox_obj_t five = ox_obj_new_int_from_ll(5);
    EXPECT_TRUE(ox_obj_equal(five, small(5)));
    EXPECT_TRUE(ox_obj_equal(small(5), five));
    EXPECT_FALSE(ox_obj_equal(five, small(6)));
    EXPECT_TRUE(ox_obj_equal(ox_obj_new_int_from_ll(1), ox_const_true));
    EXPECT_TRUE(ox_obj_equal(ox_const_true, ox_obj_new_int_from_ll(1)));
    ox_obj_t p100 = op(small(2), OX_BINARY_OP_POWER, small(100));
    EXPECT_TRUE(ox_obj_equal(p100, ox_obj_new_float(ldexpf(1.0f, 100))));
    // 2^100 is about 1.27e30, so it lies below 1.5e30 but close enough that the exponent alone
    // does not make the difference obvious.
    EXPECT_EQ(op(p100, OX_BINARY_OP_LESS, ox_obj_new_float(1.5e30f)), ox_const_true);
    EXPECT_EQ(op(p100, OX_BINARY_OP_MORE, ox_obj_new_float(1.5e30f)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, p100, p100), ox_const_false);
}

// ---- hashing and machine values -------------------------------------------------------------

// The hash of a big int keeps the low 32 bits of the magnitude, signed, boxed as a small int.
ox_obj_t expected_hash(Wide v) {
    uint32_t low = magnitude(v).w[0];
    if (v.neg()) {
        // Negating as unsigned wraps modulo 2^32, so no value of low can overflow.
        low = 0u - low;
    }
    // low can lie outside the small range, as with 0x80000001 below. The expectation therefore
    // depends on the runtime boxing its hash in the same way as this macro.
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)low);
}

TEST_F(IntTest, HashFoldsTheLowWordAndAgreesWithEqualSmallValues) {
    const Wide values[] = {Wide(1) << 40, (Wide(1) << 40) + 12345, -((Wide(1) << 33) + 7), (Wide(1) << 32) + 0x80000001,
                           (Wide(1) << 100) + 0x7fffffff, -(Wide(1) << 90) - 3};
    for (Wide v : values) {
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, make_int(v)), expected_hash(v)) << ref_text(v);
    }
    // Equal values must hash equally or a dict lookup would miss, so the record for -77 and the
    // small -77 have to agree.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_int_from_ll(-77)), small(-77));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, small(-77)), small(-77));
}

TEST_F(IntTest, MachineWordConversions) {
    // The checked range is symmetric: -2^31 raises just as 2^31 does, although it would fit in a
    // 32-bit word.
    EXPECT_EQ(ox_obj_int_get_checked(make_int(0x7fffffff)), 0x7fffffff);
    EXPECT_EQ(ox_obj_int_get_checked(make_int(-0x7fffffff)), -0x7fffffff);
    EXPECT_RAISES(ox_obj_int_get_checked(make_int(0x80000000ll)), OverflowError,
                  "overflow converting long int to machine word");
    EXPECT_RAISES(ox_obj_int_get_checked(make_int(-0x80000000ll)), OverflowError,
                  "overflow converting long int to machine word");
    // Truncation keeps the low 32 bits of the signed value: 2^32 + 5 becomes 5, and -(2^64 + 5)
    // becomes -5.
    EXPECT_EQ(ox_obj_int_get_truncated(make_int((Wide(1) << 32) + 5)), 5);
    EXPECT_EQ(ox_obj_int_get_truncated(make_int(-((Wide(1) << 64) + 5))), -5);
    EXPECT_EQ(ox_obj_int_sign(make_int(-(Wide(1) << 70))), -1);
    EXPECT_EQ(ox_obj_int_sign(ox_obj_new_int_from_ll(0)), 0);
    EXPECT_EQ(ox_obj_int_sign(small(-3)), -1);
    EXPECT_EQ(ox_obj_int_as_float(make_int(Wide(1) << 100)), ldexpf(1.0f, 100));
    EXPECT_EQ(ox_obj_int_as_float(make_int(-(Wide(1) << 100))), -ldexpf(1.0f, 100));
    // Ties round to the even significand: 2^24 + 1 down to 2^24.
    EXPECT_EQ(ox_obj_get_float(ox_obj_new_int_from_ll(16777217)), 16777216.0f);
}

TEST_F(IntTest, BigIntsConvertToTheNearestFloatTiesToEven) {
    // A float has 24 significant bits, so neighbours just above 2^60 are 2^37 apart and 2^36 is
    // exactly half a step. Adding or taking away 1 around that half shows whether the lowest bits
    // still influence the rounding.
    const Wide p60 = Wide(1) << 60;
    struct Case {
        Wide v;
        float f;
    };
    // The first case is 2^24 + 3, midway between 16777218 and 16777220; halved, these are 8388609
    // and 8388610, so the tie goes to the second. The last case has 25 one bits, a tie that
    // carries all the way up to 2^25, hence 2^115 after the shift by 90.
    const Case cases[] = {
        {Wide(16777219), 16777220.0f},                              // tie, up to even
        {Wide(33554438), 33554440.0f},                              // 2^25 + 6: tie, up to even
        {p60 + (Wide(1) << 36), ldexpf(1.0f, 60)},                  // tie, even stays
        {p60 + (Wide(1) << 36) + 1, ldexpf(1.0f, 60) + ldexpf(1.0f, 37)}, // a bit below the half
        {p60 + (Wide(3) << 36), ldexpf(1.0f, 60) + ldexpf(1.0f, 38)},     // tie, odd goes up
        {p60 + (Wide(1) << 36) - 1, ldexpf(1.0f, 60)},              // just below the half
        {(Wide(1) << 126) - 1, ldexpf(1.0f, 126)},                  // carry out of the significand
        {(Wide(0xffffff) << 100), ldexpf((float)0xffffff, 100)},    // exact
        {-((Wide(0x1ffffff) << 90)), -ldexpf(1.0f, 115)},           // rounds up to a power of two
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_obj_int_as_float(make_int(c.v)), c.f) << ref_text(c.v);
    }
    // Beyond the float range: infinity. 2^128 - 2^104 is the largest float; halfway to the
    // next power of two rounds up to it, which is out of range.
    mpz_t z;
    // These values reach 2^128, which is more than a signed Wide can hold, so they are built
    // directly as mpz numbers.
    mpz_init_from_int(&z, 1);
    mpz_shl_inpl(&z, &z, 128);
    EXPECT_EQ(mpz_as_float(&z), INFINITY);
    mpz_t top;
    mpz_init_from_int(&top, 0xffffff);
    mpz_shl_inpl(&top, &top, 104);
    EXPECT_EQ(mpz_as_float(&top), FLT_MAX);
    mpz_t half;
    mpz_init_from_int(&half, 0x1ffffff);
    mpz_shl_inpl(&half, &half, 103);
    EXPECT_EQ(mpz_as_float(&half), INFINITY);
    mpz_deinit(&z);
    mpz_deinit(&top);
    mpz_deinit(&half);
    // Random values below 2^63: the host converts a 64-bit integer with one rounding.
    Rng rng{7};
    for (int i = 0; i < 2000; i++) {
        // The shift by at least one clears the top bit, so the conversion to int64_t cannot turn
        // negative. Varying it gives values of many different lengths.
        int64_t a = (int64_t)(rng.next() >> (1 + rng.next() % 62));
        int shift = (int)(rng.next() % 60);
        Wide v = Wide((long long)a) << shift;
        // (float)a rounds once and ldexpf only changes the exponent, so the expected value has a
        // single rounding. With a below 2^63 and a shift of at most 59, v stays below 2^122,
        // inside both the Wide and the float range.
        EXPECT_EQ(ox_obj_int_as_float(make_int(v)), ldexpf((float)a, shift)) << ref_text(v);
    }
}

TEST_F(IntTest, DivisionByOneDigitMatchesTheReference) {
    // The one-digit divider estimates each quotient digit from a reciprocal and corrects it.
    Rng rng{11};
    // Small divisors, and those around 2^15 and 2^16, where an estimate of the quotient digit is
    // most likely to be off.
    const uint32_t edge_divisors[] = {1, 2, 3, 7, 10, 255, 10000, 0x7fff, 0x8000, 0xfffe, 0xffff};
    for (int i = 0; i < 600; i++) {
        Wide a = rng.value(1 + (unsigned)(rng.next() % 126));
        // The first 220 rounds use each of the 11 edge divisors 20 times. After that d is random
        // in 1 to 0xffff, so it is nonzero and fits in one 16-bit digit.
        uint32_t d = i < 11 * 20 ? edge_divisors[i % 11] : 1 + (uint32_t)(rng.next() % 0xffff);
        Wide b = (rng.next() & 1) ? -Wide(d) : Wide(d);
        ox_obj_t q = op(make_int(a), OX_BINARY_OP_FLOOR_DIVIDE, make_int(b));
        ox_obj_t r = op(make_int(a), OX_BINARY_OP_MODULO, make_int(b));
        // ASSERT ends the test at the first mismatch instead of repeating a similar failure for
        // hundreds of values.
        ASSERT_EQ(text_of(q), ref_text(floor_div(a, b))) << ref_text(a) << " // " << d;
        ASSERT_EQ(text_of(r), ref_text(floor_mod(a, b))) << ref_text(a) << " % " << d;
    }
}

TEST_F(IntTest, FloatsTruncateTowardZero) {
    struct Case {
        float f;
        const char *expected;
        bool big;
    };
    // The two cases at 2^30 show the uneven range: the positive one needs a big int and the
    // negative one does not. -0.5 must print as "0" without a sign. The largest float lies beyond
    // the Wide range, so its digits are written out.
    const Case cases[] = {
        {2.7f, "2", false},
        {-2.7f, "-2", false},
        {-0.5f, "0", false},
        {1073741824.0f, "1073741824", true},
        {-1073741824.0f, "-1073741824", false},
        {1e10f, "10000000000", true},
        {-1e10f, "-10000000000", true},
        {3.4028235e38f, "340282346638528859811704183484516925440", true},
        {1099511627776.0f * 3.0f, "3298534883328", true},
    };
    for (const Case &c : cases) {
        ox_obj_t o = ox_obj_new_int_from_float(c.f);
        EXPECT_EQ(text_of(o), c.expected) << c.f;
        EXPECT_EQ(is_big(o), c.big) << c.f;
    }
    // Both infinities share one message and are overflows, while NaN is a ValueError.
    EXPECT_RAISES(ox_obj_new_int_from_float(INFINITY), OverflowError, "can't convert inf to int");
    EXPECT_RAISES(ox_obj_new_int_from_float(-INFINITY), OverflowError, "can't convert inf to int");
    EXPECT_RAISES(ox_obj_new_int_from_float(NAN), ValueError, "can't convert NaN to int");
}

TEST_F(IntTest, BytesConversions) {
    const byte one_le[] = {0x01, 0x00};
    // The same two bytes are read in both orders: 01 00 is 1 with the low byte first and 256 with
    // the high byte first.
    EXPECT_EQ(ox_obj_int_from_bytes_impl(false, 2, one_le), small(1));
    EXPECT_EQ(ox_obj_int_from_bytes_impl(true, 2, one_le), small(256));
    // No bytes means zero, and the null pointer must then not be read.
    EXPECT_EQ(ox_obj_int_from_bytes_impl(true, 0, nullptr), small(0));
    const byte ff8[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // The top bit is set here, yet the result is positive: this conversion treats its bytes as
    // unsigned.
    EXPECT_EQ(text_of(ox_obj_int_from_bytes_impl(true, 8, ff8)), "18446744073709551615");
    const byte max_small[] = {0x3f, 0xff, 0xff, 0xff};
    const byte past_small[] = {0x40, 0x00, 0x00, 0x00};
    EXPECT_EQ(ox_obj_int_from_bytes_impl(true, 4, max_small), small(0x3fffffff));
    EXPECT_EQ(text_of(ox_obj_int_from_bytes_impl(true, 4, past_small)), "1073741824");

    struct Case {
        Wide v;
        bool big_endian;
        size_t len;
        const char *hex;
    };
    // Negative values are written in two's complement and padded with ff, positive ones padded
    // with 00, at whichever end is most significant. So -2^40 - 1 with the low byte first is five
    // ff bytes, then fe, then the ff of padding.
    const Case cases[] = {
        {-1, false, 4, "ffffffff"},
        {1, true, 2, "0001"},
        {0x1234, false, 6, "341200000000"},
        {-2, true, 6, "fffffffffffe"},
        {Wide(1) << 40, true, 6, "010000000000"},
        {-(Wide(1) << 40), true, 6, "ff0000000000"},
        {-(Wide(1) << 40) - 1, false, 7, "fffffffffffeff"},
        {0, true, 0, ""},
    };
    for (const Case &c : cases) {
        byte out[16];
        // The filler makes a write beyond the requested length visible. Lengths go up to 7, so
        // out[c.len] stays inside the array.
        memset(out, 0xaa, sizeof(out));
        ox_obj_int_to_bytes_impl(make_int(c.v), c.big_endian, c.len, out);
        std::string hex;
        for (size_t k = 0; k < c.len; k++) {
            char two[3];
            snprintf(two, sizeof(two), "%02x", out[k]);
            hex += two;
        }
        EXPECT_EQ(hex, c.hex) << ref_text(c.v);
        EXPECT_EQ(out[c.len], 0xaa) << "wrote past the length for " << ref_text(c.v);
    }
}

TEST_F(IntTest, ByteImageReportsWhetherTheValueFit) {
    struct Case {
        long long v;
        size_t len;
        bool as_signed;
        bool fits;
    };
    // One byte holds 0 to 255 unsigned but -128 to 127 signed, hence the pairs on either side of
    // each limit. A negative value never fits an unsigned image, and with no bytes at all only
    // zero fits.
    const Case cases[] = {
        {255, 1, false, true},   {256, 1, false, false}, {128, 1, true, false},  {127, 1, true, true},
        {-128, 1, true, true},   {-129, 1, true, false}, {-1, 2, false, false},  {-32768, 2, true, true},
        {65535, 2, false, true}, {0, 0, false, true},    {1, 0, false, false},   {-1, 0, true, false},
    };
    for (const Case &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_ll(&z, c.v, true);
        byte out[8];
        EXPECT_EQ(mpz_as_bytes(&z, true, c.as_signed, c.len, out), c.fits) << c.v << " in " << c.len;
        mpz_deinit(&z);
    }
}

// ---- text -------------------------------------------------------------------------------------

std::string formatted(ox_obj_t o, int base, const char *prefix, char base_char, char comma) {
    char stack_buf[8]; // small enough that most cases need the heap
    // ox_obj_int_formatted may replace buf and buf_size with a larger heap block, so both are
    // passed by address and the original array is remembered for the comparison below.
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char *s = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, o, base, prefix, base_char, comma);
    EXPECT_EQ(strlen(s), fmt_size);
    // The text may start anywhere in the buffer, so s is not assumed to equal buf. The strict
    // comparison leaves room for the terminating NUL.
    EXPECT_TRUE(s >= buf && s + fmt_size < buf + buf_size);
    // The copy has to come before the buffer is freed, since s points into it. Only a replaced
    // buffer is freed; stack_buf does not belong to the heap.
    std::string out(s, fmt_size);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return out;
}

TEST_F(IntTest, TextInEveryBaseWithPrefixAndGrouping) {
    const Wide values[] = {0, 7, -1, 1073741823, -1073741824, 0x7fffffff, Wide(1) << 40, -(Wide(1) << 63) + 1,
                           (Wide(1) << 100) + 987654321, -((Wide(1) << 125) - 1)};
    const int bases[] = {2, 8, 10, 16, 36};
    for (Wide v : values) {
        ox_obj_t o = make_int(v);
        for (int base : bases) {
            // Decimal digits are grouped in threes, those of the other bases in fours.
            unsigned group = base == 10 ? 3 : 4;
            std::string mag = ref_text(magnitude(v), (unsigned)base, 'a');
            std::string sign = v.neg() ? "-" : "";
            EXPECT_EQ(formatted(o, base, "", 'a', '\0'), sign + mag) << ref_text(v) << " base " << base;
            // The order is sign, prefix, then the grouped digits; the prefix does not count toward
            // a group. "0x" is used in every base because the formatter only copies it.
            EXPECT_EQ(formatted(o, base, "0x", 'a', '_'), sign + "0x" + grouped(mag, group, '_'))
                << ref_text(v) << " base " << base;
            std::string upper = ref_text(magnitude(v), (unsigned)base, 'A');
            EXPECT_EQ(formatted(o, base, "", 'A', ','), sign + grouped(upper, group, ',')) << ref_text(v);
        }
    }
    ox_obj_t p100 = op(small(2), OX_BINARY_OP_POWER, small(100));
    // 100 is 4 * 25, so 2^100 in hexadecimal is a 1 followed by exactly 25 zeros.
    EXPECT_EQ(formatted(p100, 16, "", 'a', '\0'), "1" + std::string(25, '0'));
    EXPECT_EQ(formatted(p100, 10, "", 'a', '\0'), "1267650600228229401496703205376");
    EXPECT_EQ(formatted(small(-31), 16, "0x", 'a', '\0'), "-0x1f");
    EXPECT_EQ(formatted(make_int(-(Wide(1) << 40) - 31), 16, "0X", 'A', '\0'), "-0X1000000001F");
}

TEST_F(IntTest, PrintingIsDecimalWhateverTheSize) {
    EXPECT_EQ(text_of(small(-1073741824)), "-1073741824");
    EXPECT_EQ(text_of(small(0)), "0");
    const Wide v = -((Wide(1) << 125) + 12345);
    EXPECT_EQ(text_of(make_int(v)), ref_text(v));
    vstr_t text;
    ox_print_t into;
    vstr_init_print(&text, 16, &into);
    // Two different routes write to the same printer, a machine int through %d and a big int as an
    // object. The second text must follow the first with nothing lost.
    ox_printf(&into, "[%d]", 5);
    ox_obj_print_helper(&into, make_int(Wide(1) << 64), PRINT_STR);
    EXPECT_EQ(std::string(text.buf, text.len), "[5]18446744073709551616");
    vstr_clear(&text);
}

TEST_F(IntTest, FormatSizeCoversTheWorstCase) {
    // 32 bits in base 2 with separators: 33 digits, 8 separators, prefix, sign and NUL.
    EXPECT_EQ(ox_int_format_size(32, 2, "0b", '_'), 33u + 8 + 2 + 2);
    // Ten digits, sign and NUL would need 12, so the size is an upper bound and not an exact
    // count.
    EXPECT_EQ(ox_int_format_size(32, 10, "", '\0'), 13u);
    // The widest small value in every base fits the size given for 32 bits.
    for (int base = 2; base <= 36; base++) {
        // -2^30 has the largest magnitude in the small range, and prefix, sign and separators are
        // all present, so no small value gives a longer text.
        std::string worst = formatted(small(-1073741824), base, "0x", 'a', ',');
        // Strictly less, because the string's size does not count the NUL that the buffer must
        // also hold.
        EXPECT_LT(worst.size(), ox_int_format_size(32, base, "0x", ',')) << base;
    }
}

// ---- int() ------------------------------------------------------------------------------------

ox_obj_t int_of(size_t n, const ox_obj_t *args) { return ox_obj_int_make_new(&ox_type_int, n, 0, args); }

// The length is passed explicitly, so the text must not contain a NUL of its own.
ox_obj_t str_obj(const char *s) { return ox_obj_new_str(s, strlen(s)); }

TEST_F(IntTest, IntConstructorConversions) {
    EXPECT_EQ(int_of(0, nullptr), small(0));
    ox_obj_t args[2];
    args[0] = small(-9);
    EXPECT_EQ(int_of(1, args), small(-9));
    args[0] = make_int(Wide(1) << 80);
    // An argument that is already a big int comes back as the same object, which this identity
    // check requires.
    EXPECT_EQ(int_of(1, args), args[0]);
    args[0] = ox_const_true;
    EXPECT_EQ(int_of(1, args), small(1));
    args[0] = ox_obj_new_float(-2.7f);
    EXPECT_EQ(int_of(1, args), small(-2));
    // Surrounding spaces and underscores between digits are accepted in text given to int().
    args[0] = str_obj(" -1_000 ");
    EXPECT_EQ(int_of(1, args), small(-1000));
    args[0] = str_obj("99999999999999999999");
    EXPECT_EQ(text_of(int_of(1, args)), "99999999999999999999");
    args[0] = str_obj("0x1F");
    args[1] = small(16);
    EXPECT_EQ(int_of(2, args), small(31));
    // With base 0 the prefix in the text chooses the base, so "0x1F" still reads as 31. args[0]
    // stays in place while only the base changes.
    args[1] = small(0);
    EXPECT_EQ(int_of(2, args), small(31));
    args[1] = ox_const_false; // a base of 0 through the integer conversion
    EXPECT_EQ(int_of(2, args), small(31));
}

TEST_F(IntTest, IntConstructorErrors) {
    ox_obj_t args[3] = {str_obj("12"), small(10), small(1)};
    EXPECT_RAISES(int_of(3, args), TypeError, "argument num/types mismatch");
    // Zero positional arguments and one keyword: int() takes no keywords, whatever the array
    // holds.
    EXPECT_RAISES(ox_obj_int_make_new(&ox_type_int, 0, 1, args), TypeError, "argument num/types mismatch");
    // A base only makes sense for text, so a number together with a base is a type error even
    // though int(12) alone is accepted.
    ox_obj_t not_text[2] = {small(12), small(10)};
    EXPECT_RAISES(int_of(2, not_text), TypeError, "can't convert to str implicitly");
    ox_obj_t none[1] = {ox_const_none};
    EXPECT_RAISES(int_of(1, none), TypeError, "can't convert to int");
    // 37 and, further down, 1 are the nearest values outside 2 to 36. Zero is not an error, as the
    // test above shows.
    ox_obj_t bad_base[2] = {str_obj("12"), small(37)};
    EXPECT_RAISES(int_of(2, bad_base), ValueError, "base must be 2-36");
    bad_base[1] = small(1);
    EXPECT_RAISES(int_of(2, bad_base), ValueError, "base must be 2-36");
    // The prefix is accepted only when the base allows it; in base 10 the 'x' is simply not a
    // digit.
    ox_obj_t bad_text[2] = {str_obj("0x1F"), small(10)};
    EXPECT_RAISES(int_of(2, bad_text), ValueError, "invalid syntax for integer");
    ox_obj_t inf[1] = {ox_obj_new_float(INFINITY)};
    EXPECT_RAISES(int_of(1, inf), OverflowError, "can't convert inf to int");
}

// ---- the engine underneath ------------------------------------------------------------------

int callback_runs;
// Shared between the callback and the test through globals, as the callback is registered with a
// null argument.
bool callback_requeues;
// The queue keeps a pointer to this object, so it needs static storage and must not be a local of
// the test.
background_callback_t counting_callback;

// Queues itself again while asked to, so that every run of the queue counts once.
void count_and_requeue(void *) {
    callback_runs++;
    if (callback_requeues) {
        background_callback_add_core(&counting_callback);
    }
}

TEST_F(IntTest, LongMultiplicationLetsBackgroundTasksRunOncePerOuterDigit) {
    mpz_t a, b, p;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&p);
    const byte ten_digits[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // With 16-bit digits, 20 bytes make ten digits and the 48-bit constant makes three. The
    // assertions pin this down, because the expected count of runs depends on it.
    mpz_set_from_bytes(&a, true, sizeof(ten_digits), ten_digits);
    mpz_set_from_ll(&b, 0x123456789abcll, false);
    ASSERT_EQ(a.len, 10u);
    ASSERT_EQ(b.len, 3u);
    callback_runs = 0;
    // Must be set before the callback is queued, or the first run would not put it back and the
    // count would stop at 1.
    callback_requeues = true;
    background_callback_add(&counting_callback, count_and_requeue, nullptr);
    mpz_mul_inpl(&p, &a, &b);
    // Read at once, because background_callback_run_all below runs the callback one more time.
    int runs = callback_runs;
    // Cleared before the final run, so that the callback does not queue itself again.
    callback_requeues = false;
    background_callback_run_all(); // leaves the queue empty for other tests
    EXPECT_EQ(runs, 10);
    // The product itself, from the same digits the other way round.
    mpz_t q;
    mpz_init_zero(&q);
    // Swapping the operands makes the three-digit number the outer one, so the same product is
    // reached along a different sequence of digit steps.
    mpz_mul_inpl(&q, &b, &a);
    EXPECT_EQ(mpz_cmp(&p, &q), 0);
    mpz_deinit(&a);
    mpz_deinit(&b);
    mpz_deinit(&p);
    mpz_deinit(&q);
}

TEST_F(IntTest, EngineOperationsMayWriteIntoTheirOwnOperands) {
    Rng rng{99};
    for (int i = 0; i < 100; i++) {
        // Up to 60 bits lets load pass the value as a signed 64-bit integer, and keeps the square
        // within 120 bits for Wide.
        Wide a = rng.value(1 + (unsigned)(rng.next() % 60));
        Wide b = rng.value(1 + (unsigned)(rng.next() % 60));
        mpz_t x, y, r;
        mpz_init_zero(&x);
        mpz_init_zero(&y);
        mpz_init_zero(&r);
        auto load = [](mpz_t *z, Wide v) {
            // The two low limbs of a negative Wide already are its 64-bit two's complement form,
            // so the cast restores the sign.
            mpz_set_from_ll(z, (long long)(((uint64_t)v.w[1] << 32) | v.w[0]), true); // 60 bits at most
        };
        auto value_of = [](const mpz_t *z) {
            // The longest text is a square of 120 bits, at most 37 decimal digits, so 64
            // characters leave ample room.
            char buf[64];
            mpz_as_str_inpl(z, 10, "", 'a', '\0', buf);
            return std::string(buf);
        };
        // Each operation below overwrites one of its inputs, so that input is loaded again before
        // its next use. Here the destination is also both factors.
        load(&x, a);
        mpz_mul_inpl(&x, &x, &x);
        EXPECT_EQ(value_of(&x), ref_text(a * a));
        load(&x, a);
        load(&y, b);
        mpz_add_inpl(&y, &x, &y);
        EXPECT_EQ(value_of(&y), ref_text(a + b));
        load(&y, b);
        // Only x is overwritten, so y still holds b for the XOR and for the first division.
        mpz_sub_inpl(&x, &x, &y);
        EXPECT_EQ(value_of(&x), ref_text(a - b));
        load(&x, a);
        mpz_xor_inpl(&x, &x, &y);
        EXPECT_EQ(value_of(&x), ref_text(a ^ b));
        load(&x, a);
        // The first two arguments receive quotient and remainder, the last two are dividend and
        // divisor.
        mpz_divmod_inpl(&r, &x, &x, &y); // the remainder replaces the dividend
        EXPECT_EQ(value_of(&r), ref_text(floor_div(a, b)));
        EXPECT_EQ(value_of(&x), ref_text(floor_mod(a, b)));
        load(&x, a);
        mpz_divmod_inpl(&y, &r, &x, &y); // the quotient replaces the divisor
        EXPECT_EQ(value_of(&y), ref_text(floor_div(a, b)));
        EXPECT_EQ(value_of(&r), ref_text(floor_mod(a, b)));
        load(&x, a);
        // Up by 37 and down by 5 is a net factor of 2^32. The bits shifted out are zeros, so the
        // right shift is exact for negative values too.
        mpz_shl_inpl(&x, &x, 37);
        mpz_shr_inpl(&x, &x, 5);
        EXPECT_EQ(value_of(&x), ref_text(a * (Wide(1) << 32)));
        mpz_not_inpl(&x, &x);
        EXPECT_EQ(value_of(&x), ref_text(-(a * (Wide(1) << 32)) - 1));
        mpz_deinit(&x);
        mpz_deinit(&y);
        mpz_deinit(&r);
    }
}

TEST_F(IntTest, EngineTextReading) {
    mpz_t z;
    mpz_init_zero(&z);
    // Upper and lower case letters count as the same digits. Reading stops at '!', which is no
    // digit in base 36, and the call returns the 7 characters used.
    const char *text = "zZ19xyz!";
    EXPECT_EQ(mpz_set_from_str(&z, text, strlen(text), true, 36), 7u);
    char buf[64];
    mpz_as_str_inpl(&z, 10, "", 'a', '\0', buf);
    // z, Z, 1, 9, x, y, z in base 36, negated.
    const unsigned digits[] = {35, 35, 1, 9, 33, 34, 35};
    Wide expected = 0;
    for (unsigned d : digits) {
        // The same digits gathered left to right on the Wide side, as an independent value for the
        // seven characters.
        expected = expected * 36 + d;
    }
    EXPECT_EQ(std::string(buf), ref_text(-expected));
    // z still holds the negative number from before, so this also shows that a new read replaces
    // both digits and sign.
    EXPECT_EQ(mpz_set_from_str(&z, "12_3", 4, false, 10), 2u); // no underscores at this level
    mpz_as_str_inpl(&z, 10, "", 'a', '\0', buf);
    EXPECT_EQ(std::string(buf), "12");
    // Empty text uses no characters and gives zero. Although a negative sign is requested, the
    // sign flag must stay clear, so that there is no negative zero.
    EXPECT_EQ(mpz_set_from_str(&z, "", 0, true, 10), 0u);
    EXPECT_TRUE(mpz_is_zero(&z));
    EXPECT_EQ(z.neg, 0u);
    mpz_deinit(&z);
}

} // namespace
