// The polymorphic iterator types: advancing calls the function stored in the iterator; the
// variant with a finaliser also calls its stored finaliser from __del__.
#include "py/objpolyiter.h"

#include "py/objdict.h"
#include "py/objfun.h"

// Both types share this one slot function, which forwards to the pointer stored in the iterator,
// so a new kind of iterator needs only a step function and a layout that begins with the same
// words. The variant with a finaliser exposes its second pointer as `__del__` through a locals
// dict.
static ox_obj_t polymorph_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_iter_t *self = (ox_obj_polymorph_iter_t *)OX_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_polymorph_iter =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(polymorph_iternext));

// Nothing is allocated: the iterator is the buffer itself, so the result is good only while
// iter_buf lives. The step function receives this object and has to move cur on itself.
ox_obj_t ox_obj_new_polymorph_seq_iter(ox_obj_iter_buf_t *iter_buf, ox_fun_1_t iternext, ox_obj_t seq) {
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)iter_buf;
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = iternext;
    it->seq = seq;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

static ox_obj_t polymorph_iter_del(ox_obj_t self_in) {
    ox_obj_polymorph_iter_with_finaliser_t *self = (ox_obj_polymorph_iter_with_finaliser_t *)OX_OBJ_TO_PTR(self_in);
    return self->finaliser(self_in);
}
static OX_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, polymorph_iter_del);

static constexpr ox_rom_map_elem_t polymorph_iter_with_finaliser_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_ROM_PTR(&polymorph_iter_del_obj)},
};
static OX_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals_dict, polymorph_iter_with_finaliser_locals_dict_table);

constinit const ox_obj_type_with_slots_t<2> ox_type_polymorph_iter_with_finaliser =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(polymorph_iternext),
        OX_SLOT(locals_dict, &polymorph_iter_with_finaliser_locals_dict));
