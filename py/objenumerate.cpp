// enumerate(iterable[, start]): yields (count, item) pairs, the count rising by one from start.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

typedef struct _ox_obj_enumerate_t {
    ox_obj_base_t base;
    ox_obj_t iter;
    ox_int_t cur;
} ox_obj_enumerate_t;

static ox_obj_t enumerate_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Positional only: a keyword start is a shape error.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    ox_int_t start = n_args == 2 ? ox_obj_get_int(args[1]) : 0;
    ox_obj_enumerate_t *o = ox_obj_malloc(ox_obj_enumerate_t, &ox_type_enumerate);
    o->iter = ox_getiter(args[0], nullptr);
    o->cur = start;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t enumerate_iternext(ox_obj_t self_in) {
    ox_obj_enumerate_t *self = (ox_obj_enumerate_t *)OX_OBJ_TO_PTR(self_in);
    ox_obj_t item = ox_iternext(self->iter);
    if (item == OX_OBJ_STOP_ITERATION) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t pair[2] = {ox_obj_new_int(self->cur), item};
    self->cur = (ox_int_t)((ox_uint_t)self->cur + 1); // wraps past the top instead of overflowing
    return ox_obj_new_tuple(2, pair);
}

constinit const ox_obj_type_with_slots_t<2> ox_type_enumerate = ox_type_define(OX_QSTR_enumerate,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT(make_new, enumerate_make_new), OX_SLOT_ITERNEXT(enumerate_iternext));
