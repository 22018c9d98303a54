// Tuples: construction and printing (the full sequence protocol is built on top).
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void tuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const ox_obj_tuple_t *o = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(o_in);
    if (kind == PRINT_JSON) {
        ox_print_str(print, "[");
    } else {
        ox_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ox_print_str(print, "]");
    } else {
        ox_print_str(print, o->len == 1 ? ",)" : ")");
    }
}

constinit const ox_obj_type_with_slots_t<1> ox_type_tuple =
    ox_type_define(OX_QSTR_tuple, OX_TYPE_FLAG_NONE, OX_SLOT(print, tuple_print));

constinit const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0};

static ox_obj_t tuple_new(size_t n, const ox_obj_t *items, bool raise) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    size_t bytes = sizeof(ox_obj_tuple_t) + n * sizeof(ox_obj_t);
    ox_obj_tuple_t *o = (ox_obj_tuple_t *)(raise ? m_malloc(bytes) : m_malloc_maybe(bytes));
    if (o == nullptr) {
        return OX_OBJ_NULL;
    }
    o->base.type = &ox_type_tuple;
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) { return tuple_new(n, items, true); }
ox_obj_t ox_obj_new_tuple_maybe(size_t n, const ox_obj_t *items) { return tuple_new(n, items, false); }

void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_tuple_t *self = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}
