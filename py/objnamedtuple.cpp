// Named tuples: collections.namedtuple makes a class record at run time whose instances are
// plain tuples of its field count; fields read as attributes, and everything else (indexing,
// iteration, comparison, concatenation, hashing) is the tuple's.
#include <string.h>

#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static const ox_obj_namedtuple_type_t *namedtuple_type_of(ox_obj_t o) {
    return (const ox_obj_namedtuple_type_t *)ox_obj_get_type(o);
}

// The position of a field, or n_fields when name is not one.
static size_t namedtuple_find_field(const ox_obj_namedtuple_type_t *type, qstr name) {
    size_t i = 0;
    while (i < type->n_fields && type->fields[i] != name) {
        i++;
    }
    return i;
}

void ox_obj_namedtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t) {
    const ox_obj_namedtuple_type_t *type = namedtuple_type_of(o_in);
    ox_printf(print, "%q", (qstr)type->base.name);
    ox_obj_attrtuple_print_helper(print, type->fields, (const ox_obj_tuple_t *)o_in.p);
}

void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute"));
    }
    const ox_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    size_t i = namedtuple_find_field(type, attr);
    if (i < type->n_fields) {
        dest[0] = ((const ox_obj_tuple_t *)self_in.p)->items[i];
    }
}

// Exactly n_fields values: positional first, then keywords naming fields not yet filled.
static ox_obj_t namedtuple_make_new(const ox_obj_type_t *type_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_namedtuple_type_t *type = (const ox_obj_namedtuple_type_t *)type_in;
    size_t n_fields = type->n_fields;
    if (n_args + n_kw != n_fields) {
        ox_arg_error_terse_mismatch();
    }
    // Allocated here rather than by the tuple constructor, which shares one empty tuple: an
    // instance without fields must still carry its class.
    ox_obj_tuple_t *t = (ox_obj_tuple_t *)m_malloc0(sizeof(ox_obj_tuple_t) + n_fields * sizeof(ox_obj_t));
    t->base.type = type_in;
    t->len = n_fields;
    memcpy(t->items, args, n_args * sizeof(ox_obj_t));
    for (size_t k = 0; k < n_kw; k++) {
        size_t i = namedtuple_find_field(type, OX_OBJ_QSTR_VALUE(args[n_args + 2 * k]));
        if (i >= n_fields || t->items[i] != OX_OBJ_NULL) {
            ox_arg_error_terse_mismatch(); // unknown or already given
        }
        t->items[i] = args[n_args + 2 * k + 1];
    }
    return OX_OBJ_FROM_PTR(t);
}

ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, ox_obj_t *fields) {
    ox_obj_namedtuple_type_t *o = (ox_obj_namedtuple_type_t *)m_malloc0(sizeof(ox_obj_namedtuple_type_t) +
                                                                         n_fields * sizeof(qstr));
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        o->fields[i] = ox_obj_str_get_qstr(fields[i]);
    }
    return o;
}

// The run-time class record; its slots are in the order the class record lists them.
static ox_obj_t namedtuple_make_type(qstr name, size_t n_fields, ox_obj_t *fields) {
    ox_obj_namedtuple_type_t *o = ox_obj_new_namedtuple_base(n_fields, fields);
    ox_obj_type_t *type = &o->base;
    type->base.type = &ox_type_type;
    type->flags = OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = (uint16_t)name;
    static constexpr ox_slot_kind_t kinds[8] = {OX_SLOT_make_new, OX_SLOT_print, OX_SLOT_unary_op,
        OX_SLOT_binary_op, OX_SLOT_attr, OX_SLOT_subscr, OX_SLOT_iter, OX_SLOT_parent};
    for (size_t i = 0; i < 8; i++) {
        type->slot_index[kinds[i]] = (uint8_t)(i + 1);
    }
    ox_slot_t *slots = o->base.slots;
    slots[0].make_new = namedtuple_make_new;
    slots[1].print = ox_obj_namedtuple_print;
    slots[2].unary_op = ox_obj_tuple_unary_op;
    slots[3].binary_op = ox_obj_tuple_binary_op;
    slots[4].attr = ox_obj_namedtuple_attr;
    slots[5].subscr = ox_obj_tuple_subscr;
    slots[6].getiter = ox_obj_tuple_getiter;
    slots[7].parent = &ox_type_tuple;
    return OX_OBJ_FROM_PTR(o);
}

// namedtuple(name, fields): fields is a list or tuple of names (one string of names is not
// accepted).
static ox_obj_t new_namedtuple_type(ox_obj_t name_in, ox_obj_t fields_in) {
    qstr name = ox_obj_str_get_qstr(name_in);
    size_t n_fields;
    ox_obj_t *fields;
    ox_obj_get_array(fields_in, &n_fields, &fields);
    return namedtuple_make_type(name, n_fields, fields);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_namedtuple_obj, new_namedtuple_type);
