// The busio module: the UART type; the board has no I2C or SPI bus.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"

// Lists the module's names, with I2C and SPI both bound to one function that takes any arguments
// and raises NotImplementedError, so looking either up works and only calling it fails.
static ox_obj_t busio_no_such_bus(size_t, const ox_obj_t *, ox_map_t *) { ox_raise_NotImplementedError(nullptr); }
static OX_DEFINE_CONST_FUN_OBJ_KW(busio_no_such_bus_obj, 0, busio_no_such_bus);

static constexpr ox_rom_map_elem_t busio_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_busio)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_UART), OX_ROM_PTR(&busio_uart_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_I2C), OX_ROM_PTR(&busio_no_such_bus_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_SPI), OX_ROM_PTR(&busio_no_such_bus_obj)},
};
static OX_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

// A const object at namespace scope is private to its file unless declared extern first.
extern const ox_obj_module_t busio_module;
OX_DEFINE_CONST_MODULE(busio_module, busio_module_globals);
