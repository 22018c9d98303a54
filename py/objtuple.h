// The tuple object: a length and its items inline in one allocation; the empty tuple is one
// shared constant. Implemented in py/objtuple.cpp.
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[];
} ox_obj_tuple_t;

extern const ox_obj_type_with_slots_t<7> ox_type_tuple;
extern const ox_obj_tuple_t ox_const_empty_tuple_obj;
#define ox_const_empty_tuple (OX_OBJ_FROM_PTR(&ox_const_empty_tuple_obj))

// n items copied from items, or left for the caller to fill when items is null.
ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items);
// Non-raising: null when there is no memory (the empty tuple needs none).
ox_obj_t ox_obj_new_tuple_maybe(size_t n, const ox_obj_t *items);
// Any object whose type iterates like a tuple.
bool ox_obj_is_tuple_compatible(ox_obj_t o);
void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
// Frees a tuple that never escaped its maker (the shared empty tuple is left alone).
void ox_obj_tuple_del(ox_obj_t self_in);

// The tuple's operation slots, shared with the tuple variants.
ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);

// ---- attribute tuples -------------------------------------------------------------------------
// A tuple whose items can also be read as attributes: the allocation has one more word after
// the items, pointing at a constant array of the field names.
extern const ox_obj_type_with_slots_t<6> ox_type_attrtuple;
ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items);
