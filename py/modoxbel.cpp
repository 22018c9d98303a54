// The oxbel module: the run-time side of compile-time constants. NAME = const(value) is
// folded by the parser; const serves every other use and returns its argument.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

static OX_DEFINE_CONST_FUN_OBJ_1(ox_identity_obj, ox_identity);

static constexpr ox_rom_map_elem_t oxbel_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_oxbel)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_const), OX_ROM_PTR(&ox_identity_obj)},
};
static OX_DEFINE_CONST_DICT(oxbel_module_globals, oxbel_module_globals_table);

OX_DEFINE_CONST_MODULE(ox_module_oxbel, oxbel_module_globals);
