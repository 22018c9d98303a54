// UART driver over the single data register: writes go out byte by byte; reads deliver the
// byte held back by the availability check, never waiting. The console and busio.UART both
// use it, so a byte taken by one reader is gone for the other.
#include "common-hal/busio/UART.h"
#include "uart_register.h"

static const uint32_t UART_EMPTY = 0xFFFFFFFFu;

void common_hal_busio_uart_init_driver(busio_uart_obj_t *self) { self->pending_char = -1; }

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
