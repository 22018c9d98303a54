// Attribute tuples: tuples for system records whose items are also attributes named by a
// constant field list kept in the word after the items.
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static const qstr *fields_of(const ox_obj_tuple_t *t) { return (const qstr *)t->items[t->len].p; }

static void attrtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t) {
    const ox_obj_tuple_t *o = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(o_in);
    const qstr *fields = fields_of(o);
    ox_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_printf(print, "%q=", fields[i]);
        ox_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ox_print_str(print, ")");
}

static void attrtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return; // read-only
    }
    const ox_obj_tuple_t *self = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(self_in);
    const qstr *fields = fields_of(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items) {
    ox_obj_tuple_t *o = (ox_obj_tuple_t *)m_malloc(sizeof(ox_obj_tuple_t) + (n + 1) * sizeof(ox_obj_t));
    o->base.type = &ox_type_attrtuple;
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items[i];
    }
    o->items[n] = OX_OBJ_FROM_PTR(fields);
    return OX_OBJ_FROM_PTR(o);
}

constinit const ox_obj_type_with_slots_t<6> ox_type_attrtuple = ox_type_define(OX_QSTR_tuple, OX_TYPE_FLAG_NONE,
    OX_SLOT(print, attrtuple_print), OX_SLOT(unary_op, ox_obj_tuple_unary_op), OX_SLOT(binary_op, ox_obj_tuple_binary_op),
    OX_SLOT(attr, attrtuple_attr), OX_SLOT(subscr, ox_obj_tuple_subscr), OX_SLOT_GETITER(ox_obj_tuple_getiter));
