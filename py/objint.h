// Integers: small values live in the object word; larger ones are ox_obj_int_t records
// holding an arbitrary-precision number (py/mpz). Construction from machine values, floats
// and text, conversion back, text output, and the int type's operator slots.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

typedef struct _ox_obj_int_t {
    ox_obj_base_t base;
    mpz_t mpz;
} ox_obj_int_t;

// ---- construction --------------------------------------------------------------------------
// A new big-int record holding zero, without digit storage.
ox_obj_int_t *ox_obj_int_new_mpz(void);
ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
// Always a new big-int record, whatever the value.
ox_obj_t ox_obj_new_int_from_ll(long long value);
ox_obj_t ox_obj_new_int_from_ull(unsigned long long value);
// Truncated toward zero; OverflowError for infinity, ValueError for NaN.
ox_obj_t ox_obj_new_int_from_float(ox_float_t value);
// A big int from the digits at *str (no sign, underscore or blank); advances *str past them.
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// The unsigned value of len bytes.
ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);

// ---- values --------------------------------------------------------------------------------
// The value of an int; OverflowError when it does not fit a 32-bit signed word.
ox_int_t ox_obj_int_get_checked(ox_obj_t self_in);
// The low 32 bits of the magnitude with the sign applied (no overflow check).
ox_int_t ox_obj_int_get_truncated(ox_obj_t self_in);
int ox_obj_int_sign(ox_obj_t self_in);
ox_float_t ox_obj_int_as_float_impl(ox_obj_t self_in); // a big int
ox_float_t ox_obj_int_as_float(ox_obj_t self_in);      // any int
// Exactly len bytes, two's complement for a negative value (range checks are the caller's).
void ox_obj_int_to_bytes_impl(ox_obj_t self_in, bool big_endian, size_t len, byte *buf);

// ---- text ----------------------------------------------------------------------------------
// Buffer size for an integer of num_bits bits: digits, separators, prefix, sign, terminator.
size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// Text of an int in base 2..36 in *buf (replaced by a larger heap buffer, with *buf_size
// updated, when it is too small): '-', the prefix, the digits in base_char's case ('a' or
// 'A'), `comma` between groups of 3 (base 10) or 4 digits unless NUL. Returns the first
// character and the length in *fmt_size.
char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
char *ox_obj_int_formatted_impl(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t self_in, int base,
                                const char *prefix, char base_char, char comma);
void ox_obj_int_print(const struct _ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);

// ---- type slots ----------------------------------------------------------------------------
ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t self_in);
// lhs is a small or a big int; rhs anything. Null when the operator does not apply.
ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
// An int with a right operand that is no int or float: bools and sequence repetition.
ox_obj_t ox_obj_int_binary_op_extra_cases(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
