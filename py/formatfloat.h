// Float to decimal text for single-precision floats without floating-point hardware: a
// short candidate is computed, read back the way the float parser reads it, and refined
// until it reads back to the same float (ignoring the two fraction bits the object word
// drops).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// The precision that asks for the shortest text reading back to the same float (repr/str).
#define OX_FLOAT_REPR_PREC (99)

// Smallest buffer the formatter accepts: 9 mantissa digits and 10 bytes for sign, point,
// exponent and terminator.
#define OX_FLOAT_FORMAT_MIN_BUF_SIZE (19)

// Layout modes; FMT_E_CASE set means lower case ("e", "inf").
#define FMT_MODE_E (0x01)
#define FMT_MODE_G (0x02)
#define FMT_MODE_F (0x04)
#define FMT_E_CASE (0x20)

// Writes f into buf as fmt ('e', 'f', 'g' or upper case; any other letter acts as 'e') with
// prec digits (negative: 6), preceded by sign for non-negative values ('+', ' ' or 0 for
// none). Never writes more than buf_size bytes, the terminating NUL included; returns the
// length of the text.
int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Lays out the candidate mantissa x 10^exp10 in one mode: for FMT_MODE_E `digits` is the
// count of significant digits shown, for FMT_MODE_F the count of fraction digits; G mode
// uses fixed notation for decimal exponents -4 to fixed_limit - 1 and drops trailing
// fraction zeros. Same buffer contract as ox_format_float.
size_t ox_format_mantissa(char *buf, size_t buf_size, uint32_t mantissa, int exp10, unsigned int mode, int digits,
                          int fixed_limit);
