// The collections module: namedtuple. It is an extensible built-in, so a collections.py on
// the search path takes its place.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"

static constexpr ox_rom_map_elem_t collections_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_collections)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_namedtuple), OX_ROM_PTR(&ox_namedtuple_obj)},
};
static OX_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

OX_DEFINE_CONST_MODULE(ox_module_collections, collections_module_globals);
