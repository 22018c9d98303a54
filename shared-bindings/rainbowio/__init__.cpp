// The rainbowio module: colorwheel(n) takes any number.
#include "shared-bindings/rainbowio/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"

// Offers the colour wheel to scripts: the argument becomes a float, colorwheel() computes the
// packed colour, and the result returns as a small int, which needs no heap since the largest
// colour is 0xFFFFFF, or 16777215.
static ox_obj_t rainbowio_colorwheel(ox_obj_t n) { return OX_OBJ_NEW_SMALL_INT(colorwheel(ox_obj_get_float(n))); }
static OX_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static constexpr ox_rom_map_elem_t rainbowio_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_rainbowio)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_colorwheel), OX_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static OX_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

extern const ox_obj_module_t rainbowio_module;
OX_DEFINE_CONST_MODULE(rainbowio_module, rainbowio_module_globals);
