// Number parsing: integer text accumulated in a machine word until it leaves the small range
// (then read again by the big-integer parser), and decimal float text accumulated in a 32-bit
// mantissa with a decimal exponent, scaled by ox_decimal_exp (the float formatter scales its
// candidates the same way, so that its output reads back bit for bit).
#include "py/parsenum.h"

#include "py/argcheck.h"
#include "py/lexer.h"
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/unicode.h"

// A parse failure: ValueError, or for a literal a SyntaxError with one traceback entry at the
// lexer's file and current token line.
OX_NORETURN static void raise_bad_number(ox_lexer_t *lex, ox_rom_error_text_t msg) {
    if (lex == nullptr) {
        ox_raise_ValueError(msg);
    }
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, msg);
    ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTRnull);
    nlr_raise(exc);
}

static const char *skip_space(const char *str, const char *top) {
    while (str < top && unichar_isspace((unichar)(byte)*str)) {
        str++;
    }
    return str;
}

// One optional '+' or '-'; true for '-'.
static bool take_sign(const char **str, const char *top) {
    if (*str < top && (**str == '+' || **str == '-')) {
        return *(*str)++ == '-';
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Integers

size_t ox_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char letter = (char)(str[1] | 0x20);
        int prefix_base = letter == 'x' ? 16 : letter == 'o' ? 8 : letter == 'b' ? 2 : 0;
        if (prefix_base != 0) {
            if (*base == 0 || *base == prefix_base) {
                *base = prefix_base;
                return 2;
            }
            return 0; // another base reads the '0' and the letter as digits
        }
        if (*base == 0) {
            *base = 1; // a leading zero admits only more zeros
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

// *value = *value * base + digit while the result stays in the small range. The value is
// below 2^30 and the base at most 36, so the product's halves are exact in 32 bits.
static bool accumulate_small(uint32_t *value, uint32_t base, uint32_t digit) {
    uint32_t hi = (*value >> 16) * base;
    uint32_t lo = (*value & 0xffffu) * base + digit;
    if (hi > ((uint32_t)OX_SMALL_INT_MAX >> 16)) {
        return false;
    }
    uint32_t r = (hi << 16) + lo;
    if (r > (uint32_t)OX_SMALL_INT_MAX) {
        return false;
    }
    *value = r;
    return true;
}

// Beyond the small range the big-integer parser reads the digit run again, from a copy
// without the underscores (which it does not know); returns the end of the run.
static const char *parse_big_digits(const char *digits, const char *top, bool neg, unsigned base, ox_obj_t *result) {
    const char *end = digits;
    while (end < top && (*end == '_' || mpz_digit_value(*end) < base)) {
        end++;
    }
    vstr_t clean;
    vstr_init(&clean, (size_t)(end - digits));
    for (const char *p = digits; p < end; p++) {
        if (*p != '_') {
            vstr_add_byte(&clean, (byte)*p);
        }
    }
    const char *text = clean.buf;
    *result = ox_obj_new_int_from_str_len(&text, clean.len, neg, base);
    vstr_clear(&clean);
    return end;
}

ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, ox_lexer_t *lex) {
    if (base != 0) {
        ox_arg_validate_int_range(base, 2, 36, OX_QSTR_base);
    }
    const char *top = str + len;
    str = skip_space(str, top);
    bool neg = take_sign(&str, top);
    str += ox_parse_num_base(str, (size_t)(top - str), &base);
    const char *digits = str;
    uint32_t value = 0;
    ox_obj_t result = OX_OBJ_NULL;
    for (; str < top; str++) {
        if (*str == '_') {
            continue;
        }
        uint32_t d = mpz_digit_value(*str);
        if (d >= (uint32_t)base) {
            break;
        }
        if (!accumulate_small(&value, (uint32_t)base, d)) {
            str = parse_big_digits(digits, top, neg, (unsigned)base, &result);
            break;
        }
    }
    if (str == digits || skip_space(str, top) != top) {
        raise_bad_number(lex, OX_ERROR_TEXT("invalid syntax for integer"));
    }
    if (result != OX_OBJ_NULL) {
        return result;
    }
    return OX_OBJ_NEW_SMALL_INT(neg ? -(ox_int_t)value : (ox_int_t)value);
}

// ---------------------------------------------------------------------------------------------
// Floats

static uint32_t float_bits(ox_float_t f) { return __builtin_bit_cast(uint32_t, f); }
static ox_float_t float_from_bits(uint32_t b) { return __builtin_bit_cast(ox_float_t, b); }

static constexpr uint32_t FLOAT_INF_BITS = 0x7f800000u;
static constexpr uint32_t FLOAT_QUIET_NAN_BITS = 0x7fc00000u;

// 5^e rounded to the nearest single-precision float (ties to even), for e = -64..55: the
// correctly rounded power, the same on every build whatever its maths library's powf.
// Below the table a power rounds to zero, above it to infinity.
static constexpr int POW5_MIN_EXP = -64;
static constexpr uint32_t pow5_bits[] = {
    0x00000001u, 0x00000007u, 0x00000021u, 0x000000a5u, 0x00000337u, 0x00001012u, 0x00005059u, 0x000191bcu,
    0x0007d8acu, 0x00273b5du, 0x00c428d0u, 0x01f53304u, 0x03193fe3u, 0x043f8fdbu, 0x056f73d2u, 0x0695a863u,
    0x07bb127cu, 0x08e9d71bu, 0x0a122671u, 0x0b36b00du, 0x0c645c11u, 0x0d8eb98au, 0x0eb267edu, 0x0fdf01e8u,
    0x110b6131u, 0x122e397eu, 0x1359c7ddu, 0x14881ceau, 0x15aa2425u, 0x16d4ad2eu, 0x1804ec3du, 0x1926274cu,
    0x1a4fb11fu, 0x1b81ceb3u, 0x1ca24260u, 0x1dcad2f8u, 0x1efd87b6u, 0x201e74d2u, 0x21461206u, 0x22779688u,
    0x239abe15u, 0x24c16d9au, 0x25f1c901u, 0x27171da0u, 0x283ce508u, 0x296c1e4au, 0x2a9392efu, 0x2bb877aau,
    0x2ce69595u, 0x2e101d7du, 0x2f3424dcu, 0x30612e13u, 0x318cbcccu, 0x32afebffu, 0x33dbe6ffu, 0x3509705fu,
    0x362bcc77u, 0x3756bf95u, 0x388637bdu, 0x39a7c5acu, 0x3ad1b717u, 0x3c03126fu, 0x3d23d70au, 0x3e4ccccdu,
    0x3f800000u, 0x40a00000u, 0x41c80000u, 0x42fa0000u, 0x441c4000u, 0x45435000u, 0x46742400u, 0x47989680u,
    0x48bebc20u, 0x49ee6b28u, 0x4b1502f9u, 0x4c3a43b7u, 0x4d68d4a5u, 0x4e9184e7u, 0x4fb5e621u, 0x50e35fa9u,
    0x520e1bcau, 0x5331a2bcu, 0x545e0b6bu, 0x558ac723u, 0x56ad78ecu, 0x57d8d727u, 0x59078678u, 0x5a296816u,
    0x5b53c21cu, 0x5c845951u, 0x5da56fa6u, 0x5ececb8fu, 0x60013f39u, 0x61218f08u, 0x6249f2cau, 0x637c6f7cu,
    0x649dc5aeu, 0x65c53719u, 0x66f684dfu, 0x681a130cu, 0x694097ceu, 0x6a70bdc2u, 0x6b967699u, 0x6cbc1440u,
    0x6deb1950u, 0x6f12efd2u, 0x7037abc6u, 0x716596b8u, 0x728f7e33u, 0x73b35dc0u, 0x74e0352fu, 0x760c213eu,
    0x772f298du, 0x785af3f0u, 0x7988d876u, 0x7aab0e94u, 0x7bd5d239u, 0x7d05a363u, 0x7e270c3cu, 0x7f50cf4bu,
};
static_assert(pow5_bits[-POW5_MIN_EXP] == 0x3f800000u, "5^0 is 1");

static ox_float_t pow5(int e) {
    if (e < POW5_MIN_EXP) {
        return 0.0f;
    }
    size_t i = (size_t)(e - POW5_MIN_EXP);
    return float_from_bits(i < OX_ARRAY_SIZE(pow5_bits) ? pow5_bits[i] : FLOAT_INF_BITS);
}

ox_float_t ox_decimal_exp(ox_float_t num, int dec_exp) {
    uint32_t b = float_bits(num);
    int bexp = (int)((b >> 23) & 0xff);
    if (dec_exp == 0 || num == 0.0f || bexp == 0xff) {
        return num; // an infinity or NaN has no exponent field to scale
    }
    int e2 = dec_exp;
    if (bexp == 0) {
        // A subnormal has no exponent to add to: normalise it first (x 2^24 is exact).
        b = float_bits(num * 16777216.0f);
        bexp = (int)((b >> 23) & 0xff);
        e2 -= 24;
    }
    // Clamped so that huge exponents from long texts cannot wrap the sum.
    if (e2 > 1000) {
        e2 = 1000;
    } else if (e2 < -1000) {
        e2 = -1000;
    }
    int new_exp = bexp + e2;
    uint32_t sign = b & 0x80000000u;
    if (new_exp <= 0) {
        return float_from_bits(sign);
    }
    if (new_exp >= 255) {
        return float_from_bits(sign | 0x7f800000u);
    }
    num = float_from_bits((b & ~(0xffu << 23)) | ((uint32_t)new_exp << 23));
    if (dec_exp >= -10 && dec_exp <= -1) {
        return num / pow5(-dec_exp); // 5^10 and below are exact
    }
    return num * pow5(dec_exp);
}

// Mantissa digits are taken while m * 10 + 9 still fits 32 bits; exponent digits while the
// exponent * 10 + 9 fits a signed word (beyond that the exponent saturates).
static constexpr uint32_t MANTISSA_ROOM = 429496727u;
static constexpr int EXPONENT_ROOM = 107374180;

namespace {
enum class decimal_part : uint8_t { integer, fraction, exponent };

// The digits read so far: value = m x 10^(exponent + int_zeros + int_dropped - frac_taken).
struct decimal_digits {
    uint32_t m = 0;
    int int_zeros = 0;   // integer-part zeros not multiplied in yet (trailing ones never are)
    int frac_zeros = 0;  // fraction zeros waiting for a non-zero digit
    int int_dropped = 0; // integer digits beyond the mantissa's room
    int frac_taken = 0;  // fraction digits in m
    int exponent = 0;
    bool any = false; // a mantissa digit was seen

    // Zeros are multiplied in only when a non-zero digit follows, so trailing zeros cost no
    // precision.
    void digit(decimal_part part, uint32_t d) {
        any = true;
        if (d == 0) {
            (part == decimal_part::integer ? int_zeros : frac_zeros)++;
            return;
        }
        while (int_zeros > 0 && m <= MANTISSA_ROOM) {
            m *= 10;
            int_zeros--;
        }
        if (part == decimal_part::integer) {
            take(d, &int_dropped);
            return;
        }
        if (int_zeros != 0) {
            frac_zeros = 0; // the integer part alone fills the mantissa
            return;
        }
        while (frac_zeros > 0 && m <= MANTISSA_ROOM) {
            m *= 10;
            frac_zeros--;
            frac_taken++;
        }
        if (frac_zeros == 0 && m <= MANTISSA_ROOM) {
            m = m * 10 + d;
            frac_taken++;
        }
        frac_zeros = 0;
    }

    void take(uint32_t d, int *dropped) {
        if (int_zeros == 0 && m <= MANTISSA_ROOM) {
            m = m * 10 + d;
        } else {
            (*dropped)++;
        }
    }

    void exponent_digit(uint32_t d) {
        if (exponent <= EXPONENT_ROOM) {
            exponent = exponent * 10 + (int)d;
        }
    }
};
} // namespace

// Reads decimal text up to the first character that does not belong to it; *ok is false
// when there was no mantissa digit or the text ends right after the 'e' (or its sign).
static const char *parse_decimal(const char *str, const char *top, ox_float_t *result, bool *ok) {
    decimal_digits digits;
    decimal_part part = decimal_part::integer;
    bool exp_neg = false;
    *ok = false;
    for (; str < top; str++) {
        char c = *str;
        if (c == '_') {
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (part == decimal_part::exponent) {
                digits.exponent_digit((uint32_t)(c - '0'));
            } else {
                digits.digit(part, (uint32_t)(c - '0'));
            }
        } else if (c == '.' && part == decimal_part::integer) {
            part = decimal_part::fraction;
        } else if ((c | 0x20) == 'e' && part != decimal_part::exponent) {
            part = decimal_part::exponent;
            if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                exp_neg = *++str == '-';
            }
            if (str + 1 == top) {
                return top;
            }
        } else {
            break;
        }
    }
    int exponent = (exp_neg ? -digits.exponent : digits.exponent) + digits.int_zeros + digits.int_dropped -
                   digits.frac_taken;
    *result = ox_decimal_exp((ox_float_t)digits.m, exponent);
    *ok = digits.any;
    return str;
}

// Whether the text starts with `word` (lower case), in either case.
static bool starts_with_word(const char *str, const char *top, const char *word) {
    size_t n = strlen(word);
    if ((size_t)(top - str) < n) {
        return false;
    }
    for (size_t k = 0; k < n; k++) {
        if ((char)(str[k] | 0x20) != word[k]) {
            return false;
        }
    }
    return true;
}

ox_obj_t ox_parse_num_float(const char *str, size_t len, bool allow_imag, ox_lexer_t *lex) {
    const char *top = str + len;
    str = skip_space(str, top);
    bool neg = take_sign(&str, top);
    ox_float_t value = 0.0f;
    bool ok = true;
    if (starts_with_word(str, top, "inf")) {
        value = float_from_bits(FLOAT_INF_BITS);
        str += starts_with_word(str, top, "infinity") ? 8 : 3;
    } else if (starts_with_word(str, top, "nan")) {
        value = float_from_bits(FLOAT_QUIET_NAN_BITS);
        str += 3;
    } else {
        str = parse_decimal(str, top, &value, &ok);
    }
    if (allow_imag && str < top && (*str | 0x20) == 'j') {
        raise_bad_number(lex, OX_ERROR_TEXT("complex values not supported"));
    }
    if (neg) {
        value = float_from_bits(float_bits(value) ^ 0x80000000u);
    }
    if (!ok || skip_space(str, top) != top) {
        raise_bad_number(lex, OX_ERROR_TEXT("invalid syntax for number"));
    }
    return ox_obj_new_float(value);
}
