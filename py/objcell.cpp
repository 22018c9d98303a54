// Cells: a type with an empty name and no operations, since cells are never seen by user
// code; the interpreter reads and writes them directly.
#include "py/objcell.h"

constinit const ox_obj_type_with_slots_t<0> ox_type_cell = ox_type_define(OX_QSTR_, OX_TYPE_FLAG_NONE);

ox_obj_t ox_obj_new_cell(ox_obj_t obj) {
    ox_obj_cell_t *o = ox_obj_malloc(ox_obj_cell_t, &ox_type_cell);
    o->obj = obj;
    return OX_OBJ_FROM_PTR(o);
}
