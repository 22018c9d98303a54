// Floats: the float type's operator, shared with the int types when an int meets a float,
// and floor division with the language's sign rules.
#pragma once

#include "py/obj.h"

// The float operator with an unpacked left operand; null when rhs does not convert to a
// float or the operator does not apply.
ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs);
// Floor quotient into *x and the modulo, with the divisor's sign, into *y (y non-zero).
void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y);
