// Number text to objects, for int() and float() and for the literals of the parser and the
// compiled-module loader: integer text with sign, base prefix and underscores (one pass in a
// machine word, falling back to the big-integer parser), and decimal float text. With a
// lexer, a failure is a SyntaxError naming its file and token line instead of a ValueError.
#pragma once

#include <stddef.h>

#include "py/obj.h"

struct _ox_lexer_t;

// Length of a base prefix to skip (0 or 2) at str; settles *base (0: decided by the text,
// which gives 16, 8, 2, 10, or 1 for a leading zero that admits only further zeros).
size_t ox_parse_num_base(const char *str, size_t len, int *base);
// An int from integer text in base 2..36, or base 0 for the prefix to decide.
ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, struct _ox_lexer_t *lex);
// A float from decimal text, "inf", "infinity" or "nan"; allow_imag rejects a 'j' suffix
// with "complex values not supported" instead of calling it bad syntax.
ox_obj_t ox_parse_num_float(const char *str, size_t len, bool allow_imag, struct _ox_lexer_t *lex);
// num x 10^dec_exp: 2^dec_exp exactly through the exponent field (zero or infinity beyond
// the float range), then 5^dec_exp, dividing for -10..-1 where 5^-e is exact.
ox_float_t ox_decimal_exp(ox_float_t num, int dec_exp);
