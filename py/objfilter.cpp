// filter(fun, iterable): yields the items for which fun(item) is true, or, with fun None,
// the items that are true themselves.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/runtime.h"

// Filters lazily: the constructor stores the test function and an iterator, and each request for a
// next item pulls from that iterator until one passes. The record holds no items, so its position
// is that of the inner iterator.
typedef struct _ox_obj_filter_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    ox_obj_t iter;
} ox_obj_filter_t;

static ox_obj_t filter_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Exactly two positional arguments are accepted, and the check comes before args is read.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    ox_obj_filter_t *o = ox_obj_malloc(ox_obj_filter_t, &ox_type_filter);
    o->fun = args[0];
    o->iter = ox_getiter(args[1], nullptr);
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t filter_iternext(ox_obj_t self_in) {
    ox_obj_filter_t *self = (ox_obj_filter_t *)OX_OBJ_TO_PTR(self_in);
    // Rejected items are skipped within one call: filter(None, [0, 3]) drops 0, goes round again
    // and returns 3.
    for (;;) {
        ox_obj_t item = ox_iternext(self->iter);
        if (item == OX_OBJ_STOP_ITERATION) {
            return OX_OBJ_STOP_ITERATION;
        }
        // The verdict is only tested for truth; the original item is what gets returned.
        ox_obj_t verdict = self->fun == ox_const_none ? item : ox_call_function_1(self->fun, item);
        if (ox_obj_is_true(verdict)) {
            return item;
        }
    }
}

constinit const ox_obj_type_with_slots_t<2> ox_type_filter = ox_type_define(OX_QSTR_filter,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT(make_new, filter_make_new), OX_SLOT_ITERNEXT(filter_iternext));
