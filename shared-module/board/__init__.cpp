// The board's shared UART: a static object, kept in the interpreter state while it exists.
#include "shared-bindings/board/__init__.h"

#include "py/state.h"
#include "shared-bindings/busio/UART.h"

extern const mcu_pin_obj_t pin_GPIO0, pin_GPIO1;

static busio_uart_obj_t uart_obj;
static bool uart_created;

// The settings busio.UART gives a port constructed with no arguments but its pins.
#define BOARD_UART_BAUDRATE (9600)
#define BOARD_UART_RX_BUFFER_SIZE (64)

ox_obj_t common_hal_board_create_uart(ox_int_t) {
    if (!uart_created || common_hal_busio_uart_deinited(&uart_obj)) {
        uart_obj.base.type = &busio_uart_type;
        OX_STATE_VM(board_uart_bus) = OX_OBJ_FROM_PTR(&uart_obj);
        assert_pin_free(&pin_GPIO0);
        assert_pin_free(&pin_GPIO1);
        common_hal_busio_uart_construct(&uart_obj, &pin_GPIO0, &pin_GPIO1, nullptr, nullptr, nullptr, false,
            BOARD_UART_BAUDRATE, 8, BUSIO_UART_PARITY_NONE, 1, 1.0f, BOARD_UART_RX_BUFFER_SIZE, nullptr, false);
        uart_created = true;
    }
    return OX_OBJ_FROM_PTR(&uart_obj);
}

ox_obj_t common_hal_board_get_uart(ox_int_t) { return uart_created ? OX_OBJ_FROM_PTR(&uart_obj) : OX_OBJ_NULL; }

void reset_board_buses(void) {
    if (uart_created) {
        common_hal_busio_uart_deinit(&uart_obj);
        uart_created = false;
        OX_STATE_VM(board_uart_bus) = OX_OBJ_NULL;
    }
}
