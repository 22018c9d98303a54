// The tuple object: a length and its items inline in one allocation; the empty tuple is one
// shared constant. Implemented in py/objtuple.cpp.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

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

// The tuple's slots, shared by the tuple variants whose items are also attributes.
ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);

// ---------------------------------------------------------------------------------------------
// Attribute tuples (py/objattrtuple.cpp): a tuple whose allocation ends with a pointer to the
// names of its items, for records of the system such as sys.implementation.

extern const ox_obj_type_with_slots_t<6> ox_type_attrtuple;

// A tuple of N items in flash, laid out as ox_obj_tuple_t.
template <size_t N>
struct ox_rom_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[N];
};

// An attribute tuple of N items in flash: the tuple, then its field names.
template <size_t N>
struct ox_rom_attrtuple_t : ox_rom_tuple_t<N> {
    const qstr *fields;
};

// Prints "(name=value, ...)" with the given field names, values in representation form.
void ox_obj_attrtuple_print_helper(const struct _ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o);

// ---------------------------------------------------------------------------------------------
// Named tuples (py/objnamedtuple.cpp): classes made by collections.namedtuple.

// The class record: a type with 8 slot words, then its field names.
typedef struct _ox_obj_namedtuple_type_t {
    ox_obj_type_with_slots_t<8> base;
    size_t n_fields;
    qstr fields[];
} ox_obj_namedtuple_type_t;

// The print and attribute slots of named-tuple classes, for classes defined in flash too.
void ox_obj_namedtuple_print(const struct _ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind);
void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);

// A class record with n_fields names, its slots and name left for the caller.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, ox_obj_t *fields);
OX_DECLARE_CONST_FUN_OBJ_2(ox_namedtuple_obj);
