// The board module's shared serial port: one static UART on the TX and RX pins, made on
// first use and deinitialised at every interpreter stop.
#pragma once

#include "py/objfun.h"

// The shared port number `instance` (only 0): (re)made when absent or deinitialised.
ox_obj_t common_hal_board_create_uart(ox_int_t instance);
// The shared port if made, else null.
ox_obj_t common_hal_board_get_uart(ox_int_t instance);
void reset_board_buses(void);

extern const ox_obj_fun_builtin_fixed_t board_uart_obj;
