// The UART driver interface shared by busio.UART and the serial console.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/UART.h"

void common_hal_busio_uart_init_driver(busio_uart_obj_t *self);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
