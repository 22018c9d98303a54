// The polymorphic iterator: one iterator type whose next-item function is stored in the
// object, so that each iterable type needs no iterator type of its own. Sequence iterators
// (tuple, list, str) lay out their object and cursor after it and fit an iterator buffer.
#pragma once

#include <stddef.h>

#include "py/obj.h"

typedef struct _ox_obj_polymorph_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
} ox_obj_polymorph_iter_t;

// The iterator of a sequence: the object iterated and the position of the next item.
typedef struct _ox_obj_polymorph_seq_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t seq;
    size_t cur;
} ox_obj_polymorph_seq_iter_t;
static_assert(sizeof(ox_obj_polymorph_seq_iter_t) <= sizeof(ox_obj_iter_buf_t), "a sequence iterator fits the buffer");

// An iterator that holds something to release (an open directory, say): allocated with the
// finaliser flag, so finaliser runs when the collector reclaims it, and also when __del__ is
// called. Users lay out their own state after these words.
typedef struct _ox_obj_polymorph_iter_with_finaliser_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
} ox_obj_polymorph_iter_with_finaliser_t;

extern const ox_obj_type_with_slots_t<1> ox_type_polymorph_iter;
extern const ox_obj_type_with_slots_t<2> ox_type_polymorph_iter_with_finaliser;

// Builds a sequence iterator over seq in iter_buf (which the caller must supply).
ox_obj_t ox_obj_new_polymorph_seq_iter(ox_obj_iter_buf_t *iter_buf, ox_fun_1_t iternext, ox_obj_t seq);
