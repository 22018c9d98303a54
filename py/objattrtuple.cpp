// Attribute tuples: tuples whose items can also be read by name. The names follow the items
// in the same allocation (a pointer to a constant array), so the record stays one block and
// everything else is the tuple's own behaviour.
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o) {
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

static const qstr *attrtuple_fields(const ox_obj_tuple_t *o) { return (const qstr *)o->items[o->len].p; }

static void attrtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t) {
    const ox_obj_tuple_t *o = (const ox_obj_tuple_t *)o_in.p;
    ox_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

// Loads only: a field name gives its item; anything else is left to the caller to report.
static void attrtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    const ox_obj_tuple_t *self = (const ox_obj_tuple_t *)self_in.p;
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

constinit const ox_obj_type_with_slots_t<6> ox_type_attrtuple = ox_type_define(OX_QSTR_tuple, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    OX_SLOT(print, attrtuple_print), OX_SLOT(unary_op, ox_obj_tuple_unary_op),
    OX_SLOT(binary_op, ox_obj_tuple_binary_op), OX_SLOT(attr, attrtuple_attr), OX_SLOT(subscr, ox_obj_tuple_subscr),
    OX_SLOT_GETITER(ox_obj_tuple_getiter));
