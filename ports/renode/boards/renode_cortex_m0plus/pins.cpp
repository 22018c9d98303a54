// The board module of the Renode Cortex-M0+ board: its id, the serial pins and the shared
// serial port.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

extern const mcu_pin_obj_t pin_GPIO0, pin_GPIO1;

static constexpr ox_rom_map_elem_t board_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_board)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_board_id), OX_OBJ_NEW_QSTR(OX_QSTR_renode_cortex_m0plus)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_TX), OX_ROM_PTR(&pin_GPIO0)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_RX), OX_ROM_PTR(&pin_GPIO1)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_UART), OX_ROM_PTR(&board_uart_obj)},
};
OX_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

extern const ox_obj_module_t board_module;
OX_DEFINE_CONST_MODULE(board_module, board_module_globals);
