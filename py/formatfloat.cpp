// Float to text. A candidate is an integer mantissa m and the decimal position s of its last
// digit (value ~ m x 10^s). The first candidate takes at most 6 digits; each is checked by
// computing what the float parser would read back from its text, and stepped by a halving
// range until it reads back exactly, taking one more digit (up to 9) when it does not.
#include "py/formatfloat.h"
#include "py/parsenum.h"

#include <math.h>

#include "py/misc.h"

static constexpr int MAX_MANTISSA_DIGITS = 9;  // a 32-bit mantissa holds 9 decimal digits
static constexpr int SAFE_MANTISSA_DIGITS = 6; // every float has 6 significant digits right
static constexpr int MAX_REFINE_ATTEMPTS = 12; // 11 suffice for the 512..1 range of 9 digits
static constexpr int REPR_FIXED_LIMIT = 16;    // repr writes up to 16 integer digits unexponented
static_assert(OX_FLOAT_FORMAT_MIN_BUF_SIZE == MAX_MANTISSA_DIGITS + 10);

static constexpr uint32_t pow10_u32[MAX_MANTISSA_DIGITS + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

static uint32_t float_bits(float f) { return __builtin_bit_cast(uint32_t, f); }

// ---------------------------------------------------------------------------------------------
// Arithmetic shared with the float parser

// num x 10^e exactly as the float parser computes it, so that a candidate and the parse of
// its text agree bit for bit.
static float scale_pow10(float num, int e) { return ox_decimal_exp(num, e); }

// floor(log10(v)) for a finite v > 0, by the powers of ten the parser would produce.
static int decimal_exponent(float v) {
    int bexp = (int)((float_bits(v) >> 23) & 0xff);
    int e = (int)((float)(bexp - 127) * 0.30103f);
    while (v < scale_pow10(1.0f, e)) {
        e--;
    }
    while (v >= scale_pow10(1.0f, e + 1)) {
        e++;
    }
    return e;
}

// The float that the parser reads back from the text of m x 10^s: trailing zeros of the
// text are never multiplied in, so they move into the exponent first.
static float candidate_value(uint32_t m, int s) {
    while (m != 0 && m % 10 == 0) {
        m /= 10;
        s++;
    }
    return scale_pow10((float)m, s);
}

// Equal as object words: the word does not keep the two lowest fraction bits.
static bool same_object_float(float a, float b) { return ((float_bits(a) ^ float_bits(b)) & ~3u) == 0; }

// ---------------------------------------------------------------------------------------------
// Layout

namespace {

// Writes at most up to `end`, which is kept for the terminator.
struct text_out {
    char *p;
    char *end;

    void put(char c) {
        if (p < end) {
            *p++ = c;
        }
    }
    void zeros(int n) {
        for (; n > 0; n--) {
            put('0');
        }
    }
};

// The decimal digits of a mantissa, most significant first ("0" for zero).
struct digit_text {
    char d[10];
    int n;

    explicit digit_text(uint32_t m) {
        char rev[10];
        n = 0;
        do {
            rev[n++] = (char)('0' + m % 10);
            m /= 10;
        } while (m != 0);
        for (int i = 0; i < n; i++) {
            d[i] = rev[n - 1 - i];
        }
    }
    // Digit i of the text continued by zeros.
    char at(int i) const { return i < n ? d[i] : '0'; }
};

} // namespace

static void put_exponent(text_out &out, int e, unsigned int mode) {
    out.put((mode & FMT_E_CASE) ? 'e' : 'E');
    out.put(e < 0 ? '-' : '+');
    unsigned int u = (unsigned int)(e < 0 ? -e : e);
    if (u > 99) {
        out.put((char)('0' + u / 100));
    }
    out.put((char)('0' + u / 10 % 10));
    out.put((char)('0' + u % 10));
}

// m x 10^exp10 with `frac` fraction digits: the digits, zeros down to the last place, and
// the point; leading zeros make at least one integer digit.
static void layout_fixed(text_out &out, const digit_text &dt, bool is_zero, int exp10, int frac) {
    int total = is_zero ? 1 : dt.n + exp10 + frac; // digit places from the first to 10^-frac
    if (total < 0) {
        total = 0; // smaller than the last place shown
    }
    int int_places = total - frac;
    if (int_places <= 0) {
        out.put('0');
    }
    for (int i = 0; i < int_places; i++) {
        out.put(dt.at(i));
    }
    if (frac > 0) {
        out.put('.');
        out.zeros(-int_places);
        for (int i = int_places > 0 ? int_places : 0; i < total; i++) {
            out.put(dt.at(i));
        }
    }
}

static void layout_general(text_out &out, const digit_text &dt, bool is_zero, int e, int fixed_limit,
                           unsigned int mode) {
    if (is_zero) {
        out.put('0');
    } else if (e >= -4 && e <= -1) {
        out.put('0');
        out.put('.');
        out.zeros(-e - 1);
        for (int i = 0; i < dt.n; i++) {
            out.put(dt.d[i]);
        }
    } else if (e == 0 || (e >= 1 && e < fixed_limit)) {
        for (int i = 0; i <= e; i++) {
            out.put(dt.at(i));
        }
        if (dt.n > e + 1) {
            out.put('.');
            for (int i = e + 1; i < dt.n; i++) {
                out.put(dt.d[i]);
            }
        }
    } else {
        out.put(dt.d[0]);
        if (dt.n > 1) {
            out.put('.');
            for (int i = 1; i < dt.n; i++) {
                out.put(dt.d[i]);
            }
        }
        put_exponent(out, e, mode);
    }
}

static void layout_exponent(text_out &out, const digit_text &dt, int e, int digits, unsigned int mode) {
    out.put(dt.d[0]);
    if (digits > 1) {
        out.put('.');
        for (int i = 1; i < digits; i++) {
            out.put(dt.at(i));
        }
    }
    put_exponent(out, e, mode);
}

size_t ox_format_mantissa(char *buf, size_t buf_size, uint32_t mantissa, int exp10, unsigned int mode, int digits,
                          int fixed_limit) {
    assert(buf_size > 0);
    text_out out = {buf, buf + buf_size - 1};
    if (mode & FMT_MODE_G) {
        // General notation shows no trailing fraction zeros.
        while (mantissa != 0 && mantissa % 10 == 0) {
            mantissa /= 10;
            exp10++;
        }
    }
    digit_text dt(mantissa);
    bool is_zero = mantissa == 0;
    int e = is_zero ? 0 : exp10 + dt.n - 1; // decimal exponent of the first digit
    if (mode & FMT_MODE_F) {
        layout_fixed(out, dt, is_zero, exp10, digits);
    } else if (mode & FMT_MODE_G) {
        layout_general(out, dt, is_zero, e, fixed_limit, mode);
    } else {
        layout_exponent(out, dt, e, digits, mode);
    }
    *out.p = '\0';
    return (size_t)(out.p - buf);
}

// ---------------------------------------------------------------------------------------------
// Choosing the digits

namespace {

struct float_plan {
    unsigned int mode; // FMT_MODE_* and the case bit
    int digits;        // shown: significant digits (E, G) or fraction digits (F)
    int sig_digits;    // significant places asked for, counted down from 10^first_exp
    int first_exp;     // decimal position of the first counted place
    int fixed_limit;   // G: first exponent written in exponent notation
};

} // namespace

static int min_int(int a, int b) { return a < b ? a : b; }

// Digit budget for one value; avail is the room left for the digits part of the text.
static float_plan plan_digits(char fmt, int prec, int e, int avail) {
    float_plan plan = {};
    unsigned int letter = (unsigned int)(fmt | FMT_E_CASE);
    plan.mode = (unsigned int)(fmt & FMT_E_CASE) |
                (letter == 'f' ? FMT_MODE_F : letter == 'g' ? FMT_MODE_G : FMT_MODE_E);
    if (prec < 0) {
        prec = 6;
    }
    if (prec == OX_FLOAT_REPR_PREC) {
        prec = MAX_MANTISSA_DIGITS;
        plan.fixed_limit = REPR_FIXED_LIMIT;
    } else {
        plan.fixed_limit = min_int(prec, avail - 3);
    }

    if (plan.mode & FMT_MODE_F) {
        int int_digits = e >= 0 ? e + 1 : 1;
        if (int_digits + (prec > 0 ? 1 : 0) <= avail) {
            int frac = min_int(prec, avail - int_digits - 1);
            plan.digits = frac > 0 ? frac : 0;
            // Up to two leading fraction zeros (0.0x) count as places; more are just written.
            plan.first_exp = (e == -1 || e == -2) ? 0 : e;
            plan.sig_digits = plan.first_exp + 1 + plan.digits;
            return plan;
        }
        // The integer part alone would overflow the buffer: general notation instead.
        plan.mode = (plan.mode & FMT_E_CASE) | FMT_MODE_G;
        prec++;
        plan.fixed_limit = min_int(prec, avail - 3);
    }
    plan.first_exp = e;
    if (plan.mode & FMT_MODE_G) {
        plan.digits = prec == 0 ? 1 : prec;
    } else {
        plan.digits = prec + 1;
    }
    // "d." and "e+XX" (or "0.000" before the digits in general notation) take 5 places.
    plan.digits = min_int(plan.digits, avail - 5);
    plan.sig_digits = plan.digits;
    return plan;
}

// Round-half-up of value x 10^-s, a mantissa of n digits. Beyond 6 digits the scaling stops
// one or two decades short, keeping the float product below 2^24 where it is an exact
// integer, and the missing digits are left to the refinement.
static uint32_t rounded_mantissa(float value, int n, int s) {
    int short_by = n > SAFE_MANTISSA_DIGITS ? (n - 7 > 1 ? n - 7 : 1) : 0;
    float x = scale_pow10(value, -s - short_by) + 0.5f;
    if (!(x < 4e9f)) {
        x = 4e9f; // cannot happen for a value below 10^(e+1); keeps the conversion defined
    }
    return (uint32_t)x * pow10_u32[short_by];
}

namespace {

struct candidate {
    uint32_t m;
    int s;
};

} // namespace

static candidate find_digits(float value, const float_plan &plan) {
    // In E and G modes the first digit is significant: a carry out of the top moves the
    // exponent. In F mode the last place is fixed and a carry is simply one more digit.
    bool normalise = !(plan.mode & FMT_MODE_F);
    int n_max = min_int(plan.sig_digits, MAX_MANTISSA_DIGITS);
    int n = min_int(n_max, SAFE_MANTISSA_DIGITS);
    candidate best = {0, 0};
    float best_err = 0.0f;
    bool have_best = false;
    for (;; n++) {
        candidate c = {0, plan.first_exp - n + 1};
        c.m = rounded_mantissa(value, n, c.s);
        uint32_t top = UINT32_MAX;
        if (normalise) {
            if (c.m >= pow10_u32[n]) {
                c.m /= 10;
                c.s++;
            }
            top = pow10_u32[n] - 1;
        }
        uint32_t range = n <= SAFE_MANTISSA_DIGITS ? 1 : 1u << (3 * (n - SAFE_MANTISSA_DIGITS)); // 8^(n-6)
        for (int attempt = 0; attempt < MAX_REFINE_ATTEMPTS; attempt++) {
            float back = candidate_value(c.m, c.s);
            if (same_object_float(back, value)) {
                return c;
            }
            float err = fabsf(value - back);
            if (!have_best || err < best_err || (err == best_err && c.m % 10 == 0)) {
                best = c;
                best_err = err;
                have_best = true;
            }
            if (range == 0) {
                break;
            }
            if (back < value) {
                c.m = c.m > top - range ? top : c.m + range;
            } else {
                c.m = c.m < range ? 0 : c.m - range;
            }
            range >>= 1;
        }
        if (n >= n_max) {
            return best;
        }
    }
}

// ---------------------------------------------------------------------------------------------

int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    assert(buf_size >= OX_FLOAT_FORMAT_MIN_BUF_SIZE);
    char *p = buf;
    uint32_t bits = float_bits(f);
    bool is_nan = (bits & 0x7fffffffu) > 0x7f800000u;
    if ((bits >> 31) != 0 && !is_nan) {
        *p++ = '-';
        f = -f;
    } else if (sign != '\0') {
        *p++ = sign;
    }
    if (is_nan || (bits & 0x7fffffffu) == 0x7f800000u) {
        const char *word = is_nan ? "nan" : "inf";
        for (int i = 0; i < 3; i++) {
            *p++ = (char)(word[i] ^ (~fmt & FMT_E_CASE)); // clearing 0x20 makes capitals
        }
        *p = '\0';
        return (int)(p - buf);
    }
    size_t rest = buf_size - (size_t)(p - buf);
    int e = f == 0.0f ? 0 : decimal_exponent(f);
    float_plan plan = plan_digits(fmt, prec, e, (int)rest - 1);
    candidate c = find_digits(f, plan);
    size_t len = ox_format_mantissa(p, rest, c.m, c.s, plan.mode, plan.digits, plan.fixed_limit);
    return (int)(p - buf + len);
}
