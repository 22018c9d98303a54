// reversed(seq): the object's own __reversed__ result when it has one, else an iterator that
// subscripts seq from its last index down to 0.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objint.h"
#include "py/runtime.h"

typedef struct _ox_obj_reversed_t {
    ox_obj_base_t base;
    ox_obj_t seq;
    ox_uint_t cur_index; // the index after the next one to yield
} ox_obj_reversed_t;

static ox_obj_t reversed_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t dest[2];
    ox_load_method_maybe(args[0], OX_QSTR___reversed__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_obj_reversed_t *o = ox_obj_malloc(ox_obj_reversed_t, &ox_type_reversed);
    o->seq = args[0];
    o->cur_index = (ox_uint_t)ox_obj_get_int(ox_obj_len(args[0]));
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t reversed_iternext(ox_obj_t self_in) {
    ox_obj_reversed_t *self = (ox_obj_reversed_t *)OX_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    self->cur_index--;
    return ox_obj_subscr(self->seq, ox_obj_new_int_from_uint(self->cur_index), OX_OBJ_SENTINEL);
}

constinit const ox_obj_type_with_slots_t<2> ox_type_reversed = ox_type_define(OX_QSTR_reversed,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT(make_new, reversed_make_new), OX_SLOT_ITERNEXT(reversed_iternext));
