// The getitem iterator: each step calls __getitem__ with the next index under a handler; an
// exception of exactly StopIteration or IndexError ends the iteration, any other propagates.
#include "py/objgetitemiter.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"

typedef struct _ox_obj_getitem_iter_t {
    ox_obj_base_t base;
    ox_obj_t args[3]; // the method, its self, the next index as a small int
} ox_obj_getitem_iter_t;
static_assert(sizeof(ox_obj_getitem_iter_t) <= sizeof(ox_obj_iter_buf_t), "a getitem iterator fits the buffer");

static bool ends_iteration(ox_obj_t exc) {
    const ox_obj_type_t *type = ox_obj_get_type(exc);
    return type == &ox_type_StopIteration || type == &ox_type_IndexError;
}

static ox_obj_t getitem_iternext(ox_obj_t self_in) {
    ox_obj_getitem_iter_t *self = (ox_obj_getitem_iter_t *)OX_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_call_method_n_kw(1, 0, self->args);
        self->args[2] = OX_OBJ_NEW_SMALL_INT(OX_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    if (ends_iteration(nlr.ret_val)) {
        return OX_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

static constinit const ox_obj_type_with_slots_t<1> ox_type_it =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(getitem_iternext));

ox_obj_t ox_obj_new_getitem_iter(const ox_obj_t *args, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_getitem_iter_t *it = (ox_obj_getitem_iter_t *)iter_buf;
    it->base.type = &ox_type_it;
    it->args[0] = args[0];
    it->args[1] = args[1];
    it->args[2] = OX_OBJ_NEW_SMALL_INT(0);
    return OX_OBJ_FROM_PTR(it);
}
