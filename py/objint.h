// Integers: small integers live in the object word; larger values are ox_obj_int_t
// records on the heap (arbitrary precision).
#pragma once

#include "py/obj.h"

ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
// The value of an int object; OverflowError when it does not fit a machine integer.
ox_int_t ox_obj_int_get_checked(ox_obj_t self_in);
ox_int_t ox_obj_int_get_truncated(ox_obj_t self_in);
ox_float_t ox_obj_int_as_float(ox_obj_t self_in);
