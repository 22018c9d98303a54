// UART driver over the single data register: writes go out byte by byte; reads deliver the
// byte held back by the availability check and what follows it, never waiting. The console and busio.UART both
// use it, so a byte taken by one reader is gone for the other. The register has no rate,
// framing or buffer control, so every setting is accepted and ignored.
#include "shared-bindings/busio/UART.h"

#include "py/runtime.h"
#include "uart_register.h"

// What a read of the data register gives when nothing has been received.
static const uint32_t UART_EMPTY = 0xFFFFFFFFu;

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *, const mcu_pin_obj_t *,
    const mcu_pin_obj_t *, const mcu_pin_obj_t *, const mcu_pin_obj_t *, bool, uint32_t, uint8_t,
    busio_uart_parity_t, uint8_t, ox_float_t, uint16_t, byte *, bool) {
    self->pending_char = -1;
    self->deinited = false;
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    self->pending_char = -1;
    self->deinited = true;
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) { return self->deinited; }

void common_hal_busio_uart_never_reset(busio_uart_obj_t *) {}

size_t common_hal_busio_uart_write(busio_uart_obj_t *, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_register_write(data[i]);
    }
    return len;
}

static void uart_fetch(busio_uart_obj_t *self) {
    uint32_t value = uart_register_read();
    self->pending_char = value == UART_EMPTY ? -1 : (int32_t)(value & 0xFF);
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    if (self->pending_char < 0) {
        uart_fetch(self);
    }
    return self->pending_char >= 0 ? 1 : 0;
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t count = 0;
    while (self->pending_char >= 0 && count < len) {
        data[count++] = (uint8_t)self->pending_char;
        uart_fetch(self);
    }
    return count;
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) { self->pending_char = -1; }

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *) { return true; }

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *) { return 0; }

void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *, uint32_t) { ox_raise_NotImplementedError(nullptr); }

ox_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *) { return 0.0f; }

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *, ox_float_t) {}
