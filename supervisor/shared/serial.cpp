// The serial console over the board's UART: early set-up, raw writes, writes with
// CR-before-LF cooking (state kept across writes), and blocking reads that keep the
// background work running.
#include <string.h>

#include "shared-bindings/busio/UART.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

static busio_uart_obj_t console_uart;
static bool _serial_console_early_inited;
static bool last_byte_was_cr; // cooking state, so a CR LF split across writes stays as it is

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    common_hal_busio_uart_init_driver(&console_uart);
    _serial_console_early_inited = true;
    serial_write("Serial console setup\r\n");
}

void serial_init(void) {}

bool serial_connected(void) { return true; }

uint32_t serial_bytes_available(void) { return common_hal_busio_uart_rx_characters_available(&console_uart); }

int serial_read(void) {
    uint8_t byte;
    if (common_hal_busio_uart_rx_characters_available(&console_uart) &&
        common_hal_busio_uart_read(&console_uart, &byte, 1) == 1) {
        return byte;
    }
    return 0xFF;
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length > 0 && _serial_console_early_inited) {
        common_hal_busio_uart_write(&console_uart, (const uint8_t *)text, length);
    }
    return length;
}

void serial_write(const char *text) { serial_write_substring(text, (uint32_t)strlen(text)); }

int ox_hal_stdin_rx_chr(void) {
    while (!serial_bytes_available()) {
        background_callback_run_all();
    }
    return serial_read();
}

void ox_hal_stdout_tx_strn(const char *str, size_t len) { serial_write_substring(str, (uint32_t)len); }

void ox_hal_stdout_tx_str(const char *str) { ox_hal_stdout_tx_strn(str, strlen(str)); }

void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && !(i > 0 ? str[i - 1] == '\r' : last_byte_was_cr)) {
            ox_hal_stdout_tx_strn(str + start, i - start);
            ox_hal_stdout_tx_strn("\r", 1);
            start = i;
        }
    }
    ox_hal_stdout_tx_strn(str + start, len - start);
    if (len > 0) {
        last_byte_was_cr = str[len - 1] == '\r';
    }
}
