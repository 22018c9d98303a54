// The UART driver object: one byte may already be taken from the data register but not yet
// delivered. Every UART object shares the board's single data register.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

typedef struct _busio_uart_obj_t {
    ox_obj_base_t base;
    int32_t pending_char; // -1 when none
    bool deinited;        // set by deinit; a constructed object works until then
} busio_uart_obj_t;
