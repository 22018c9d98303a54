// The slice object and slice resolution: how every sequence turns a slice into concrete
// bounds against its length. Implemented in py/objslice.cpp.
#pragma once

#include "py/obj.h"

// start, stop and step as given (None where omitted).
typedef struct _ox_obj_slice_t {
    ox_obj_base_t base;
    ox_obj_t start;
    ox_obj_t stop;
    ox_obj_t step;
} ox_obj_slice_t;

// A slice resolved against a length: indices ready for a loop from start towards stop.
typedef struct _ox_bound_slice_t {
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
} ox_bound_slice_t;

extern const ox_obj_type_with_slots_t<4> ox_type_slice;

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step);
// Clamps the slice into 0 ... length (positive step) or -1 ... length - 1 (negative step);
// ValueError for a zero step.
void ox_obj_slice_indices(ox_obj_t self_in, ox_int_t length, ox_bound_slice_t *result);
