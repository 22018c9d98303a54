// The UART driver interface ("common" layer) shared by busio.UART and the serial console:
// construction with the usual serial-port settings, byte transfer, and the settings the
// board can or cannot honour.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/UART.h"
#include "py/obj.h"

#include "shared-bindings/microcontroller/Pin.h"

// Parity as the driver takes it (busio.UART.Parity None, EVEN, ODD).
typedef enum {
    BUSIO_UART_PARITY_NONE = 0,
    BUSIO_UART_PARITY_EVEN = 1,
    BUSIO_UART_PARITY_ODD = 2,
} busio_uart_parity_t;

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
    const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts, const mcu_pin_obj_t *rs485_dir, bool rs485_invert,
    uint32_t baudrate, uint8_t bits, busio_uart_parity_t parity, uint8_t stop, ox_float_t timeout,
    uint16_t receiver_buffer_size, byte *receiver_buffer, bool sigint_enabled);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
void common_hal_busio_uart_never_reset(busio_uart_obj_t *self);

// Transfers: write sends every byte; read delivers only what is already pending, never waits.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);

extern const ox_obj_type_with_slots_t<3> busio_uart_type;

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
// Raises NotImplementedError: the rate is fixed by the board.
void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
ox_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ox_float_t timeout);
