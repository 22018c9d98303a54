// board.UART(): the board's shared serial port.
#include "shared-bindings/board/__init__.h"

#include "py/objfun.h"

static ox_obj_t board_uart(void) { return common_hal_board_create_uart(0); }
OX_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
