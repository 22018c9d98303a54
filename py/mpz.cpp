// Arbitrary-precision integer engine: digit-array routines (mpn_) under the number-level
// operations (mpz_). Each operation sizes its destination for the worst case of its result
// before writing; long multiplications let background tasks run once per outer digit.
#include "py/mpz.h"

#include <math.h>

#include "supervisor/shared/background_callback.h"

static constexpr unsigned DIG_SIZE = MPZ_DIG_SIZE;
static constexpr mpz_dbl_dig_t DIG_MASK = MPZ_DIG_MASK;
static constexpr mpz_dig_t ONE_DIG[1] = {1};

// ---------------------------------------------------------------------------------------------
// Digit arrays (magnitudes only)

// Length without the most significant zero digits.
static size_t mpn_strip(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t n = alen; n > 0; n--) {
        if (a[n - 1] != b[n - 1]) {
            return a[n - 1] < b[n - 1] ? -1 : 1;
        }
    }
    return 0;
}

// i = j + k for jlen >= klen; i has room for jlen + 1 digits and may be j or k.
static size_t mpn_add(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    mpz_dbl_dig_t carry = 0;
    size_t n = 0;
    for (; n < klen; n++) {
        carry += (mpz_dbl_dig_t)j[n] + k[n];
        i[n] = (mpz_dig_t)(carry & DIG_MASK);
        carry >>= DIG_SIZE;
    }
    for (; n < jlen; n++) {
        carry += j[n];
        i[n] = (mpz_dig_t)(carry & DIG_MASK);
        carry >>= DIG_SIZE;
    }
    if (carry != 0) {
        i[n++] = (mpz_dig_t)carry;
    }
    return n;
}

// i = j - k for |j| >= |k|; i may be j or k.
static size_t mpn_sub(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    mpz_dbl_dig_signed_t borrow = 0; // 0 or -1 between digits
    size_t n = 0;
    for (; n < klen; n++) {
        borrow += (mpz_dbl_dig_signed_t)j[n] - (mpz_dbl_dig_signed_t)k[n];
        i[n] = (mpz_dig_t)(borrow & DIG_MASK);
        borrow >>= DIG_SIZE;
    }
    for (; n < jlen; n++) {
        borrow += j[n];
        i[n] = (mpz_dig_t)(borrow & DIG_MASK);
        borrow >>= DIG_SIZE;
    }
    return mpn_strip(i, jlen);
}

// i = j << n for jlen > 0; i has room for jlen + ceil(n / 16) digits and may be j (the
// digits move up, so they are written from the top).
static size_t mpn_shl(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, size_t n) {
    size_t whole = n / DIG_SIZE;
    unsigned bits = n % DIG_SIZE;
    size_t ilen = jlen + whole;
    if (bits == 0) {
        for (size_t m = jlen; m > 0; m--) {
            i[m - 1 + whole] = j[m - 1];
        }
    } else {
        i[ilen] = (mpz_dig_t)(j[jlen - 1] >> (DIG_SIZE - bits));
        for (size_t m = jlen - 1; m > 0; m--) {
            mpz_dbl_dig_t pair = ((mpz_dbl_dig_t)j[m] << DIG_SIZE) | j[m - 1];
            i[m + whole] = (mpz_dig_t)((pair >> (DIG_SIZE - bits)) & DIG_MASK);
        }
        i[whole] = (mpz_dig_t)(((mpz_dbl_dig_t)j[0] << bits) & DIG_MASK);
        ilen++;
    }
    memset(i, 0, whole * sizeof(mpz_dig_t));
    return mpn_strip(i, ilen);
}

// i = j >> n for n < 16 * jlen; i may be j (the digits move down, written from the bottom).
static size_t mpn_shr(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, size_t n) {
    size_t whole = n / DIG_SIZE;
    unsigned bits = n % DIG_SIZE;
    size_t ilen = jlen - whole;
    for (size_t m = 0; m < ilen; m++) {
        mpz_dbl_dig_t hi = m + whole + 1 < jlen ? j[m + whole + 1] : 0;
        mpz_dbl_dig_t pair = (hi << DIG_SIZE) | j[m + whole];
        i[m] = (mpz_dig_t)((pair >> bits) & DIG_MASK);
    }
    return mpn_strip(i, ilen);
}

// i = i + 1 over len digits; i has room for len + 1.
static size_t mpn_inc(mpz_dig_t *i, size_t len) {
    for (size_t n = 0; n < len; n++) {
        if (++i[n] != 0) {
            return len;
        }
    }
    i[len] = 1;
    return len + 1;
}

// Whether any of the lowest n bits of j is set.
static bool mpn_low_bits_set(const mpz_dig_t *j, size_t jlen, size_t n) {
    size_t whole = n / DIG_SIZE;
    for (size_t m = 0; m < whole && m < jlen; m++) {
        if (j[m] != 0) {
            return true;
        }
    }
    unsigned bits = n % DIG_SIZE;
    return whole < jlen && (j[whole] & ((1u << bits) - 1)) != 0;
}

// i = j * k; i holds jlen + klen zeroed digits and is neither operand.
static size_t mpn_mul(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    for (size_t m = 0; m < jlen; m++) {
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_t jd = j[m];
        for (size_t n = 0; n < klen; n++) {
            // 0xffff + 0xffff * 0xffff + 0xffff is exactly 0xffffffff: no overflow.
            carry += i[m + n] + jd * k[n];
            i[m + n] = (mpz_dig_t)(carry & DIG_MASK);
            carry >>= DIG_SIZE;
        }
        i[m + klen] = (mpz_dig_t)carry;
        // A product of thousands of digits must not starve the serial port.
        background_callback_run_all();
    }
    return mpn_strip(i, jlen + klen);
}

// Leading zero bits of a non-zero digit.
static unsigned dig_clz(mpz_dig_t d) { return (unsigned)__builtin_clz((unsigned)d) - (32 - DIG_SIZE); }

// Long division of u (ulen digits, room for ulen + 1) by the divisor d (dlen >= 2 digits,
// top digit normalised: its high bit set); u must be shifted by the same amount, with its
// extra top digit. Leaves the quotient's ulen - dlen + 1 digits in q and the (still shifted)
// remainder in u[0 .. dlen - 1].
static void mpn_div_normalised(mpz_dig_t *u, size_t ulen, const mpz_dig_t *d, size_t dlen, mpz_dig_t *q) {
    mpz_dbl_dig_t dtop = d[dlen - 1];
    mpz_dbl_dig_t dnext = d[dlen - 2];
    for (size_t j = ulen - dlen + 1; j-- > 0;) {
        // Estimate from the top two digits of the window; too large by at most 2.
        mpz_dbl_dig_t top = ((mpz_dbl_dig_t)u[j + dlen] << DIG_SIZE) | u[j + dlen - 1];
        mpz_dbl_dig_t qhat = top / dtop;
        if (qhat > DIG_MASK) {
            qhat = DIG_MASK;
        }
        mpz_dbl_dig_t rhat = top - qhat * dtop;
        while (rhat <= DIG_MASK && qhat * dnext > ((rhat << DIG_SIZE) | u[j + dlen - 2])) {
            qhat--;
            rhat += dtop;
        }
        // Window -= qhat * d.
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t n = 0; n < dlen; n++) {
            mpz_dbl_dig_t p = qhat * d[n] + carry;
            carry = p >> DIG_SIZE;
            borrow += (mpz_dbl_dig_signed_t)u[j + n] - (mpz_dbl_dig_signed_t)(p & DIG_MASK);
            u[j + n] = (mpz_dig_t)(borrow & DIG_MASK);
            borrow >>= DIG_SIZE;
        }
        borrow += (mpz_dbl_dig_signed_t)u[j + dlen] - (mpz_dbl_dig_signed_t)carry;
        u[j + dlen] = (mpz_dig_t)(borrow & DIG_MASK);
        borrow >>= DIG_SIZE;
        // Negative window: the estimate was too large, so add the divisor back.
        while (borrow < 0) {
            qhat--;
            mpz_dbl_dig_t c = 0;
            for (size_t n = 0; n < dlen; n++) {
                c += (mpz_dbl_dig_t)u[j + n] + d[n];
                u[j + n] = (mpz_dig_t)(c & DIG_MASK);
                c >>= DIG_SIZE;
            }
            c += u[j + dlen];
            u[j + dlen] = (mpz_dig_t)(c & DIG_MASK);
            borrow += (mpz_dbl_dig_signed_t)(c >> DIG_SIZE);
        }
        q[j] = (mpz_dig_t)qhat;
    }
}

namespace {

// Division by one digit without the processor's missing divide instruction: the quotient is
// estimated from a 32-bit reciprocal with 16-bit partial products (never too large, and
// short by at most 4) and then corrected. Each dividend is below divisor x 2^16, as in
// every digit-by-digit division, so the quotient fits a digit.
struct dig_divider {
    mpz_dbl_dig_t d;
    mpz_dbl_dig_t inv; // floor((2^32 - 1) / d)

    explicit dig_divider(mpz_dbl_dig_t divisor) : d(divisor), inv(divisor > 1 ? UINT32_MAX / divisor : 0) {}

    // The quotient of r, which becomes the remainder (inline: it runs once per digit).
    __attribute__((always_inline)) mpz_dbl_dig_t divide(mpz_dbl_dig_t *r) const {
        if (d == 1) {
            mpz_dbl_dig_t q = *r;
            *r = 0;
            return q;
        }
        mpz_dbl_dig_t rh = *r >> DIG_SIZE, rl = *r & DIG_MASK;
        mpz_dbl_dig_t ih = inv >> DIG_SIZE, il = inv & DIG_MASK;
        mpz_dbl_dig_t q = rh * ih + ((rh * il) >> DIG_SIZE) + ((rl * ih) >> DIG_SIZE);
        mpz_dbl_dig_t rem = *r - q * d;
        while (rem >= d) {
            rem -= d;
            q++;
        }
        *r = rem;
        return q;
    }
};

} // namespace

// Divisors this long are normalised in a stack copy; longer ones on the heap.
static constexpr size_t DIV_STACK_DIGITS = 8;

// Magnitudes: u (ulen digits, room for ulen + 1) becomes u mod d and q gets u div d, for
// |u| > |d| > 0. Returns the remainder's length in *rlen and the quotient's in *qlen.
static void mpn_divmod(mpz_dig_t *u, size_t ulen, const mpz_dig_t *d, size_t dlen, mpz_dig_t *q, size_t *rlen,
                       size_t *qlen) {
    if (dlen == 1) {
        dig_divider by(d[0]);
        mpz_dbl_dig_t r = 0;
        for (size_t n = ulen; n > 0; n--) {
            r = (r << DIG_SIZE) | u[n - 1];
            q[n - 1] = (mpz_dig_t)by.divide(&r);
        }
        u[0] = (mpz_dig_t)r;
        *rlen = r != 0;
        *qlen = mpn_strip(q, ulen);
        return;
    }
    unsigned s = dig_clz(d[dlen - 1]);
    mpz_dig_t stack_d[DIV_STACK_DIGITS];
    mpz_dig_t *dn = const_cast<mpz_dig_t *>(d);
    if (s != 0) {
        dn = dlen <= DIV_STACK_DIGITS ? stack_d : m_new(mpz_dig_t, dlen);
        mpz_dbl_dig_t c = 0;
        for (size_t n = 0; n < dlen; n++) {
            mpz_dbl_dig_t t = ((mpz_dbl_dig_t)d[n] << s) | c;
            dn[n] = (mpz_dig_t)(t & DIG_MASK);
            c = t >> DIG_SIZE;
        }
    }
    mpz_dbl_dig_t c = 0;
    for (size_t n = 0; n < ulen; n++) {
        mpz_dbl_dig_t t = ((mpz_dbl_dig_t)u[n] << s) | c;
        u[n] = (mpz_dig_t)(t & DIG_MASK);
        c = t >> DIG_SIZE;
    }
    u[ulen] = (mpz_dig_t)c;
    mpn_div_normalised(u, ulen, dn, dlen, q);
    for (size_t n = 0; n < dlen; n++) {
        mpz_dbl_dig_t hi = n + 1 < dlen ? u[n + 1] : 0;
        u[n] = (mpz_dig_t)(((((mpz_dbl_dig_t)hi << DIG_SIZE) | u[n]) >> s) & DIG_MASK);
    }
    if (dn != d && dn != stack_d) {
        m_free(dn);
    }
    *rlen = mpn_strip(u, dlen);
    *qlen = mpn_strip(q, ulen - dlen + 1);
}

// ---------------------------------------------------------------------------------------------
// Storage

// Exactly `need` digits (at least 2), never more: there is no over-allocation.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->alloc != 0 && z->alloc >= need) {
        return;
    }
    assert(!z->fixed_dig);
    z->dig = (mpz_dig_t *)m_realloc(z->dig, need * sizeof(mpz_dig_t));
    z->alloc = need;
}

static void mpz_set_zero(mpz_t *z) {
    z->len = 0;
    z->neg = 0;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, int32_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, int32_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    assert(src->alloc != 0);
    mpz_t *z = m_new_obj(mpz_t);
    z->neg = src->neg;
    z->fixed_dig = 0;
    z->alloc = src->alloc;
    z->len = src->len;
    z->dig = m_new(mpz_dig_t, src->alloc);
    memcpy(z->dig, src->dig, src->alloc * sizeof(mpz_dig_t));
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

// ---------------------------------------------------------------------------------------------
// Setting values

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    dest->len = src->len;
    dest->neg = src->neg;
}

// Digits of a magnitude of up to 64 bits; z has room for them.
static void mpz_set_magnitude(mpz_t *z, uint64_t mag, bool neg) {
    size_t len = 0;
    for (; mag != 0; mag >>= DIG_SIZE) {
        z->dig[len++] = (mpz_dig_t)(mag & DIG_MASK);
    }
    z->len = len;
    z->neg = neg && len != 0;
}

void mpz_set_from_int(mpz_t *z, int32_t val) {
    if (val == 0) {
        mpz_set_zero(z);
        return;
    }
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    uint32_t mag = val < 0 ? 0u - (uint32_t)val : (uint32_t)val;
    mpz_set_magnitude(z, mag, val < 0);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    bool neg = is_signed && val < 0;
    uint64_t mag = neg ? 0u - (uint64_t)val : (uint64_t)val;
    mpz_set_magnitude(z, mag, neg);
}

void mpz_set_from_float(mpz_t *z, float f) {
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    int e = (int)((bits >> 23) & 0xff);
    uint32_t significand = (bits & 0x7fffffu) | 0x800000u;
    bool neg = (bits >> 31) != 0;
    if (e < 127 || e == 255) {
        mpz_set_zero(z); // below one, or not finite
        return;
    }
    if (e < 150) {
        mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
        mpz_set_magnitude(z, significand >> (150 - e), neg);
        return;
    }
    // The 24-bit significand lands above whole zero digits, shifted by the rest.
    unsigned shift = (unsigned)(e - 150);
    size_t whole = shift / DIG_SIZE;
    mpz_need_dig(z, whole + 3);
    memset(z->dig, 0, whole * sizeof(mpz_dig_t));
    uint64_t placed = (uint64_t)significand << (shift % DIG_SIZE);
    size_t len = whole;
    for (; placed != 0; placed >>= DIG_SIZE) {
        z->dig[len++] = (mpz_dig_t)(placed & DIG_MASK);
    }
    z->len = len;
    z->neg = neg;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    assert(2 <= base && base <= 36);
    // A character carries at most log2(36) < 8 bits.
    mpz_need_dig(z, len * 8 / DIG_SIZE + 1);
    z->len = 0;
    size_t used = 0;
    for (; used < len; used++) {
        unsigned v = mpz_digit_value(str[used]);
        if (v >= base) {
            break;
        }
        // z = z * base + v over the digits in place.
        mpz_dbl_dig_t carry = v;
        for (size_t n = 0; n < z->len; n++) {
            carry += (mpz_dbl_dig_t)z->dig[n] * base;
            z->dig[n] = (mpz_dig_t)(carry & DIG_MASK);
            carry >>= DIG_SIZE;
        }
        if (carry != 0) {
            z->dig[z->len++] = (mpz_dig_t)carry;
        }
    }
    z->neg = neg && z->len != 0;
    return used;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    size_t ndig = (len * 8 + DIG_SIZE - 1) / DIG_SIZE;
    mpz_need_dig(z, ndig);
    memset(z->dig, 0, ndig * sizeof(mpz_dig_t));
    for (size_t k = 0; k < len; k++) { // k counts bytes from the least significant
        byte b = big_endian ? buf[len - 1 - k] : buf[k];
        z->dig[k / 2] |= (mpz_dig_t)(b << (8 * (k % 2)));
    }
    z->len = mpn_strip(z->dig, ndig);
    z->neg = 0;
}

// ---------------------------------------------------------------------------------------------
// Comparison and sign

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    if (dest->len != 0) {
        dest->neg = !dest->neg;
    }
}

// -z - 1: a negative number loses one from its magnitude, any other gains one and turns negative.
void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    size_t len = z->len;
    if (z->neg) {
        mpz_need_dig(dest, len);
        dest->len = mpn_sub(dest->dig, z->dig, len, ONE_DIG, 1);
        dest->neg = 0;
    } else {
        mpz_need_dig(dest, len + 1);
        if (dest != z) {
            memcpy(dest->dig, z->dig, len * sizeof(mpz_dig_t));
        }
        dest->len = mpn_inc(dest->dig, len);
        dest->neg = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Shifts

void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    if (z->len == 0 || n == 0) {
        mpz_set(dest, z);
        return;
    }
    size_t len = z->len;
    bool neg = z->neg;
    mpz_need_dig(dest, len + (n + DIG_SIZE - 1) / DIG_SIZE);
    dest->len = mpn_shl(dest->dig, z->dig, len, n);
    dest->neg = neg;
}

// Rounds toward minus infinity: a negative number that loses a 1 bit gains one in magnitude.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    if (z->len == 0 || n == 0) {
        mpz_set(dest, z);
        return;
    }
    size_t len = z->len;
    bool neg = z->neg;
    if (n / DIG_SIZE >= len) {
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    bool round_up = neg && mpn_low_bits_set(z->dig, len, n);
    mpz_need_dig(dest, len - n / DIG_SIZE + 1);
    size_t rlen = mpn_shr(dest->dig, z->dig, len, n);
    if (round_up) {
        rlen = mpn_inc(dest->dig, rlen);
    }
    dest->len = rlen;
    dest->neg = neg && rlen != 0;
}

// ---------------------------------------------------------------------------------------------
// Addition, subtraction, multiplication

// dest = (-1)^a_neg |a| + (-1)^b_neg |b|: the larger magnitude leads and gives the sign.
static void mpz_add_signed(mpz_t *dest, const mpz_t *a, bool a_neg, const mpz_t *b, bool b_neg) {
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        bool tn = a_neg;
        a_neg = b_neg;
        b_neg = tn;
    }
    mpz_need_dig(dest, a->len + 1);
    size_t len;
    if (a_neg == b_neg) {
        len = mpn_add(dest->dig, a->dig, a->len, b->dig, b->len);
    } else {
        len = mpn_sub(dest->dig, a->dig, a->len, b->dig, b->len);
    }
    dest->len = len;
    dest->neg = a_neg && len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { mpz_add_signed(dest, a, a->neg, b, b->neg); }

void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { mpz_add_signed(dest, a, a->neg, b, !b->neg); }

void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    if (a->len == 0 || b->len == 0) {
        mpz_set_zero(dest);
        return;
    }
    // The product is built in dest from zero, so an operand that is dest is copied first.
    mpz_t *a_copy = nullptr;
    mpz_t *b_copy = nullptr;
    if (dest == a) {
        a_copy = mpz_clone(a);
        if (b == a) {
            b = a_copy;
        }
        a = a_copy;
    }
    if (dest == b) {
        b_copy = mpz_clone(b);
        b = b_copy;
    }
    mpz_need_dig(dest, a->len + b->len);
    memset(dest->dig, 0, (a->len + b->len) * sizeof(mpz_dig_t));
    dest->len = mpn_mul(dest->dig, a->dig, a->len, b->dig, b->len);
    dest->neg = a->neg != b->neg;
    mpz_free(a_copy);
    mpz_free(b_copy);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    // A zero exponent comes first so that 0 ** 0 is 1.
    if (b->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (a->len == 0 || b->neg) {
        mpz_set_zero(dest);
        return;
    }
    mpz_t *base = mpz_clone(a);
    mpz_t *exp = mpz_clone(b);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (exp->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, base);
        }
        mpz_shr_inpl(exp, exp, 1);
        if (exp->len == 0) {
            break;
        }
        mpz_mul_inpl(base, base, base);
    }
    mpz_free(base);
    mpz_free(exp);
}

// ---------------------------------------------------------------------------------------------
// Bitwise operations: negative operands act as infinitely sign-extended two's complement

namespace {
struct op_and {
    static mpz_dbl_dig_t apply(mpz_dbl_dig_t x, mpz_dbl_dig_t y) { return x & y; }
};
struct op_or {
    static mpz_dbl_dig_t apply(mpz_dbl_dig_t x, mpz_dbl_dig_t y) { return x | y; }
};
struct op_xor {
    static mpz_dbl_dig_t apply(mpz_dbl_dig_t x, mpz_dbl_dig_t y) { return x ^ y; }
};
} // namespace

// One digit of a magnitude seen as two's complement: inverted plus a running carry.
static mpz_dbl_dig_t twos_complement_dig(mpz_dbl_dig_t d, bool neg, mpz_dbl_dig_t *carry) {
    if (!neg) {
        return d;
    }
    d = (~d & DIG_MASK) + *carry;
    *carry = d >> DIG_SIZE;
    return d & DIG_MASK;
}

template <typename Op>
static void mpz_bitwise_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b, bool result_neg) {
    bool a_neg = a->neg;
    bool b_neg = b->neg;
    size_t alen = a->len;
    size_t blen = b->len;
    // One more digit for a negative operand: its sign extension can reach the result.
    size_t len = (alen > blen ? alen : blen) + ((a_neg || b_neg) ? 1 : 0);
    mpz_need_dig(dest, len);
    const mpz_dig_t *adig = a->dig; // read after the growth: dest may be a or b
    const mpz_dig_t *bdig = b->dig;
    mpz_dbl_dig_t carry_a = 1;
    mpz_dbl_dig_t carry_b = 1;
    mpz_dbl_dig_t carry_r = 1;
    for (size_t n = 0; n < len; n++) {
        mpz_dbl_dig_t x = twos_complement_dig(n < alen ? adig[n] : 0, a_neg, &carry_a);
        mpz_dbl_dig_t y = twos_complement_dig(n < blen ? bdig[n] : 0, b_neg, &carry_b);
        dest->dig[n] = (mpz_dig_t)twos_complement_dig(Op::apply(x, y) & DIG_MASK, result_neg, &carry_r);
    }
    assert(!result_neg || carry_r == 0);
    dest->len = mpn_strip(dest->dig, len);
    dest->neg = result_neg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise_inpl<op_and>(dest, a, b, a->neg && b->neg);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise_inpl<op_or>(dest, a, b, a->neg || b->neg);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise_inpl<op_xor>(dest, a, b, a->neg != b->neg);
}

// ---------------------------------------------------------------------------------------------
// Division

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    assert(!mpz_is_zero(rhs));
    assert(dest_quo != dest_rem);
    // Both results are written before the operands are done with: copy an operand that is
    // one of them (the remainder may be the dividend, which it starts as anyway).
    mpz_t *rhs_copy = nullptr;
    mpz_t *lhs_copy = nullptr;
    if (rhs == dest_quo || rhs == dest_rem) {
        rhs = rhs_copy = mpz_clone(rhs);
    }
    if (lhs == dest_quo) {
        lhs = lhs_copy = mpz_clone(lhs);
    }
    bool lhs_neg = lhs->neg;
    bool rhs_neg = rhs->neg;
    size_t lhs_len = lhs->len;
    size_t room = (lhs_len > rhs->len ? lhs_len : rhs->len) + 1;

    mpz_set(dest_rem, lhs);
    mpz_need_dig(dest_rem, room);
    mpz_need_dig(dest_quo, room);
    dest_quo->len = 0;
    int c = mpn_cmp(dest_rem->dig, lhs_len, rhs->dig, rhs->len);
    if (c == 0) {
        dest_quo->dig[0] = 1;
        dest_quo->len = 1;
        dest_rem->len = 0;
    } else if (c > 0) {
        mpn_divmod(dest_rem->dig, lhs_len, rhs->dig, rhs->len, dest_quo->dig, &dest_rem->len, &dest_quo->len);
    }
    // Truncated magnitudes so far; floor division moves a quotient of mixed signs one
    // further from zero and gives the remainder the divisor's sign.
    if (lhs_neg != rhs_neg && dest_rem->len != 0) {
        dest_quo->len = mpn_inc(dest_quo->dig, dest_quo->len);
        dest_rem->len = mpn_sub(dest_rem->dig, rhs->dig, rhs->len, dest_rem->dig, dest_rem->len);
    }
    dest_quo->neg = lhs_neg != rhs_neg && dest_quo->len != 0;
    dest_rem->neg = rhs_neg && dest_rem->len != 0;
    mpz_free(rhs_copy);
    mpz_free(lhs_copy);
}

// ---------------------------------------------------------------------------------------------
// Conversions out

int32_t mpz_hash(const mpz_t *z) {
    uint32_t h = 0;
    for (size_t n = z->len; n > 0; n--) {
        h = (h << DIG_SIZE) | z->dig[n - 1];
    }
    return (int32_t)(z->neg ? 0u - h : h);
}

bool mpz_as_int_checked(const mpz_t *z, int32_t *value) {
    uint32_t v = 0;
    for (size_t n = z->len; n > 0; n--) {
        if (v > 0x7fffu) {
            return false; // another digit would reach 2^31
        }
        v = (v << DIG_SIZE) | z->dig[n - 1];
    }
    *value = z->neg ? -(int32_t)v : (int32_t)v;
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf) {
    bool neg = z->neg;
    byte fill = neg ? 0xff : 0x00;
    mpz_dbl_dig_t carry = 1;
    bool fits = true;
    size_t k = 0; // bytes produced, least significant first
    for (size_t n = 0; n < z->len; n++) {
        for (unsigned half = 0; half < 2; half++, k++) {
            mpz_dbl_dig_t b = (z->dig[n] >> (8 * half)) & 0xff;
            if (neg) {
                b = (~b & 0xff) + carry;
                carry = b >> 8;
                b &= 0xff;
            }
            if (k < len) {
                buf[big_endian ? len - 1 - k : k] = (byte)b;
            } else if (b != fill) {
                fits = false;
            }
        }
    }
    for (; k < len; k++) {
        buf[big_endian ? len - 1 - k : k] = fill;
    }
    if (len == 0) {
        return z->len == 0;
    }
    bool top_bit = (buf[big_endian ? 0 : len - 1] & 0x80) != 0;
    // Signed: the top bit written is the sign. Unsigned: a negative value never fits.
    return fits && (as_signed ? top_bit == neg : !neg);
}

// |z| = the result x 2^*exp, the result being |z| rounded to 24 significant bits (half to
// even) and below 2^32. Up to two digits are taken as a machine word (*exp = 0); wider
// numbers keep their top 26 bits (the significand and two rounding bits) and whether any bit
// below them is set.
static float mpz_as_scaled_float(const mpz_t *z, int *exp) {
    size_t len = z->len;
    *exp = 0;
    if (len <= 2) { // a machine word converts with the same rounding
        return len == 0 ? 0.0f : (float)(len == 1 ? z->dig[0] : ((uint32_t)z->dig[1] << DIG_SIZE) | z->dig[0]);
    }
    size_t nbits = (len - 1) * DIG_SIZE + (DIG_SIZE - dig_clz(z->dig[len - 1]));
    size_t low = nbits - 26;
    size_t d = low / DIG_SIZE;
    uint64_t window = 0;
    for (size_t n = len; n > d; n--) { // at most three digits hold bits low .. low + 25
        window = (window << DIG_SIZE) | z->dig[n - 1];
    }
    uint32_t top = (uint32_t)(window >> (low % DIG_SIZE)) & 0x3ffffffu;
    bool sticky = mpn_low_bits_set(z->dig, len, low);
    uint32_t significand = top >> 2;
    uint32_t rest = top & 3;
    if (rest > 2 || (rest == 2 && (sticky || (significand & 1)))) {
        significand++; // 2^24 at most, still exact
    }
    *exp = (int)(low + 2);
    return (float)significand;
}

float mpz_as_float(const mpz_t *z) {
    int exp;
    float significand = mpz_as_scaled_float(z, &exp);
    float f = ldexpf(significand, exp);
    return z->neg ? -f : f;
}

float mpz_div_as_float(const mpz_t *a, const mpz_t *b) {
    float fa = mpz_as_float(a);
    float fb = mpz_as_float(b);
    if (!isinf(fa) && !isinf(fb)) {
        return fa / fb;
    }
    // An operand beyond the float range: divide the significands and add the exponents.
    int ea, eb;
    float q = mpz_as_scaled_float(a, &ea) / mpz_as_scaled_float(b, &eb);
    q = ldexpf(q, ea - eb);
    return a->neg != b->neg ? -q : q;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str) {
    assert(str != nullptr);
    assert(2 <= base && base <= 36);
    size_t prefix_len = strlen(prefix);
    char *s = str;
    if (z->len == 0) {
        memcpy(s, prefix, prefix_len);
        s += prefix_len;
        *s++ = '0';
        *s = '\0';
        return (size_t)(s - str);
    }
    // Digits come out least significant first, by repeated division of a copy. Each pass
    // divides by the largest power of the base that fits a digit and yields that many
    // characters, so the long division runs a few times less often.
    size_t tlen = z->len;
    mpz_dig_t *t = m_new(mpz_dig_t, tlen);
    memcpy(t, z->dig, tlen * sizeof(mpz_dig_t));
    unsigned chunk_digits = 1;
    mpz_dbl_dig_t chunk = base;
    while (chunk * base <= DIG_MASK) {
        chunk *= base;
        chunk_digits++;
    }
    dig_divider by_chunk(chunk);
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    do {
        mpz_dbl_dig_t r = 0;
        for (size_t n = tlen; n > 0; n--) {
            r = (r << DIG_SIZE) | t[n - 1];
            t[n - 1] = (mpz_dig_t)by_chunk.divide(&r);
        }
        tlen = mpn_strip(t, tlen);
        // A full chunk of characters, except that the most significant one stops at its
        // last non-zero character.
        for (unsigned k = 0; k < chunk_digits && (tlen != 0 || r != 0 || k == 0); k++) {
            mpz_dbl_dig_t q = r / base;
            mpz_dbl_dig_t d = r - q * base;
            r = q;
            *s++ = (char)(d < 10 ? '0' + d : base_char + d - 10);
            bool more = tlen != 0 || r != 0;
            if (comma != '\0' && ++in_group == group && more) {
                *s++ = comma;
                in_group = 0;
            }
        }
    } while (tlen != 0);
    m_free(t);
    for (size_t n = prefix_len; n > 0; n--) {
        *s++ = prefix[n - 1];
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t len = (size_t)(s - str);
    for (size_t lo = 0, hi = len - 1; lo < hi; lo++, hi--) {
        char c = str[lo];
        str[lo] = str[hi];
        str[hi] = c;
    }
    str[len] = '\0';
    return len;
}
