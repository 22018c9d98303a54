// The polymorphic iterator type: advancing calls the function stored in the iterator.
#include "py/objpolyiter.h"

// Advances an iterator by calling the function pointer kept in the object, passing the iterator
// itself so that the function can read and move its own position.
static ox_obj_t polymorph_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_iter_t *self = (ox_obj_polymorph_iter_t *)OX_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_polymorph_iter =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(polymorph_iternext));

ox_obj_t ox_obj_new_polymorph_seq_iter(ox_obj_iter_buf_t *iter_buf, ox_fun_1_t iternext, ox_obj_t seq) {
    // The caller's buffer becomes the iterator, so nothing is allocated here and the result is
    // usable only while that buffer lives.
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)iter_buf;
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = iternext;
    it->seq = seq;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}
