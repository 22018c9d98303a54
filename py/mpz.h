// Arbitrary-precision integers: sign and magnitude in 16-bit digits, least significant first.
// Every operation writes into a destination that may also be one of its operands and leaves
// it normalised (no leading zero digits, zero never negative). Knows nothing of objects; the
// digits live on the collected heap unless the caller lends fixed storage.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

// 16-bit digits keep every product and two-digit quotient inside 32 bits: the processor has
// a 32x32->32 multiply and no divide instruction.
typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;
#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK (0xffffu)

// Stack digits enough for any 32-bit value, and for any 64-bit value.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

typedef struct _mpz_t {
    size_t neg : 1;       // 1 = negative; zero is never negative
    size_t fixed_dig : 1; // digits are the caller's: never reallocated or freed
    size_t alloc : 30;    // capacity of dig in digits
    size_t len;           // digits in use; 0 is the value zero
    mpz_dig_t *dig;
} mpz_t;
static_assert(sizeof(mpz_t) == 3 * sizeof(size_t), "sign, flag and capacity share the first word");

// The value of a digit character in bases up to 36 ('0'..'9', then letters of either
// case), or 36 for any other character.
inline unsigned int mpz_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned int)(c - '0');
    }
    char lower = (char)(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
        return (unsigned int)(lower - 'a') + 10;
    }
    return 36;
}

// ---- life cycle ----------------------------------------------------------------------------
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, int32_t val);
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, int32_t val);
void mpz_deinit(mpz_t *z);
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

// ---- setting values ------------------------------------------------------------------------
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, int32_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The integer part of a finite float, exactly.
void mpz_set_from_float(mpz_t *z, float f);
// Digits of base 2..36 (no sign, underscore or blank); returns the characters used.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
// The unsigned value of len bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

// ---- inspection ----------------------------------------------------------------------------
inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
int mpz_cmp(const mpz_t *a, const mpz_t *b);

// ---- arithmetic (dest may be an operand) ----------------------------------------------------
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n);
void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
// A negative exponent gives 0 (callers route those to floats).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
// Floor quotient and remainder (the remainder takes the divisor's sign); b is non-zero.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *a, const mpz_t *b);

// ---- conversions out -----------------------------------------------------------------------
// Digits folded into 32 bits from the most significant, negated for a negative number.
int32_t mpz_hash(const mpz_t *z);
// True, with the value, when |z| < 2^31.
bool mpz_as_int_checked(const mpz_t *z, int32_t *value);
// Exactly len bytes, two's complement for a negative value; whether the value fit.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf);
// The nearest float (ties to even); infinity beyond the float range.
float mpz_as_float(const mpz_t *z);
// a / b in single precision (b non-zero): float(a) / float(b), and where an operand is beyond
// the float range the quotient of their scaled values, so that only the result can overflow.
float mpz_div_as_float(const mpz_t *a, const mpz_t *b);
// Text in base 2..36 into str (sized by the caller, see ox_int_format_size): '-', the prefix,
// then the digits, with `comma` (if not NUL) between groups of 3 (base 10) or 4 digits.
// Returns the length; the text is NUL-terminated.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str);
