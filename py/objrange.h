// The range object and its iterator, built in the caller's iterator buffer.
// Implemented in py/objrange.cpp.
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_range_t {
    ox_obj_base_t base;
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
} ox_obj_range_t;

typedef struct _ox_obj_range_it_t {
    ox_obj_base_t base;
    ox_int_t cur;
    ox_int_t stop;
    ox_int_t step;
} ox_obj_range_it_t;
static_assert(sizeof(ox_obj_range_it_t) <= sizeof(ox_obj_iter_buf_t), "a range iterator fits the buffer");

extern const ox_obj_type_with_slots_t<6> ox_type_range;
extern const ox_obj_type_with_slots_t<1> ox_type_range_it;
