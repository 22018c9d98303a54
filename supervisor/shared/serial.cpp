// The serial console over the board's UART: early set-up, the console write with its
// CR-before-LF cooking (state kept across writes) and first-write pause, the boot-log
// capture of standard output, and the blocking read that keeps background work and pending
// exceptions moving. The board has no second console channel.
#include "supervisor/shared/serial.h"

#include <string.h>

#include "py/pending.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

// How long the first console write after set-up waits, so that a terminal attached just now
// sees the start of the output.
static const uint32_t FIRST_WRITE_DELAY_MS = 50;

// Nothing pending until set-up: a zeroed record would claim a received 0 byte.
static busio_uart_obj_t console_uart = {{nullptr}, -1};
static byte console_uart_rx_buf[64];

static bool _serial_console_early_inited;
static bool _first_write_done;
static bool _serial_console_write_disabled;
static bool _serial_display_write_disabled; // kept for the setter: the board has no display

// Whether the last byte of the previous write ended in CR, per cooking layer.
static bool console_after_cr;
static bool stdout_after_cr;

vstr_t *boot_output;

// ---- cooking --------------------------------------------------------------------------------

typedef void (*text_sink_t)(const char *text, size_t len);

// Passes text to emit with a CR before every LF that does not directly follow a CR; the CR
// may have ended the previous call (*after_cr), so a CR LF pair split across writes is kept.
static void send_cooked(const char *text, size_t len, bool *after_cr, text_sink_t emit) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        bool follows_cr = i > 0 ? text[i - 1] == '\r' : *after_cr;
        if (text[i] == '\n' && !follows_cr) {
            if (i > start) {
                emit(text + start, i - start);
            }
            emit("\r", 1);
            start = i;
        }
    }
    if (len > start) {
        emit(text + start, len - start);
    }
    if (len > 0) {
        *after_cr = text[len - 1] == '\r';
    }
}

// ---- the console UART -----------------------------------------------------------------------

static void console_uart_send(const char *text, size_t len) {
    common_hal_busio_uart_write(&console_uart, (const uint8_t *)text, len);
}

// Every byte that reaches the console passes here.
static void console_uart_write(const char *text, size_t len) {
    if (!_first_write_done) {
        // Callbacks stay off so that none of them writes into the middle of this write.
        background_callback_prevent();
        ox_hal_delay_ms(FIRST_WRITE_DELAY_MS);
        background_callback_allow();
        _first_write_done = true;
    }
    send_cooked(text, len, &console_after_cr, console_uart_send);
}

static void console_uart_print_strn(void *, const char *text, size_t len) {
    if (_serial_console_early_inited) {
        console_uart_write(text, len);
    }
}

constinit const ox_print_t console_uart_print = {nullptr, console_uart_print_strn};

// ---- set-up ---------------------------------------------------------------------------------

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    // Pins and framing mean nothing to the data register; they are passed for the record
    // (transmit GPIO0, receive GPIO1 once the pin table is part of the build).
    common_hal_busio_uart_construct(&console_uart, nullptr, nullptr, nullptr, nullptr, nullptr, false,
        VERDIL_CONSOLE_UART_BAUDRATE, 8, BUSIO_UART_PARITY_NONE, 1, 1.0f, sizeof(console_uart_rx_buf),
        console_uart_rx_buf, true);
    common_hal_busio_uart_never_reset(&console_uart);
    _serial_console_early_inited = true;
    ox_print_str(&console_uart_print, "Serial console setup\n");
}

void serial_init(void) { _first_write_done = false; }

bool serial_connected(void) { return true; }

// ---- reading --------------------------------------------------------------------------------

uint32_t serial_bytes_available(void) { return common_hal_busio_uart_rx_characters_available(&console_uart); }

int serial_read(void) {
    uint8_t byte;
    if (common_hal_busio_uart_rx_characters_available(&console_uart) &&
        common_hal_busio_uart_read(&console_uart, &byte, 1) == 1) {
        return byte;
    }
    return 0xFF;
}

int ox_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        // A reload request or another pending exception leaves the wait from here.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available()) {
            toggle_rx_led();
            return serial_read();
        }
    }
}

uintptr_t ox_hal_stdio_poll(uintptr_t poll_flags) {
    if ((poll_flags & OX_STREAM_POLL_RD) && serial_bytes_available()) {
        return OX_STREAM_POLL_RD;
    }
    return 0;
}

// ---- writing --------------------------------------------------------------------------------

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length > 0 && !_serial_console_write_disabled && _serial_console_early_inited) {
        console_uart_write(text, length);
    }
    return length;
}

void serial_write(const char *text) { serial_write_substring(text, (uint32_t)strlen(text)); }

void serial_write_compressed(ox_rom_error_text_t message) { ox_printf(&ox_plat_print, "%S", message); }

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}

// ---- standard output and the boot log -------------------------------------------------------

static void vstr_print_strn(void *data, const char *text, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), text, len);
}

// Appends to the boot log, keeping room for the truncation line so that the log fits one
// 512-byte block; once that line is written the capture ends.
static void capture_boot_output(const char *text, size_t len) {
    ox_rom_error_text_t truncated = OX_ERROR_TEXT("[truncated due to length]");
    size_t limit = VERDIL_BOOT_OUTPUT_SIZE - decompress_length(truncated);
    if (boot_output->len + len <= limit) {
        vstr_add_strn(boot_output, text, len);
        return;
    }
    vstr_add_strn(boot_output, text, boot_output->len < limit ? limit - boot_output->len : 0);
    const ox_print_t into_log = {boot_output, vstr_print_strn};
    ox_printf(&into_log, "%S\n", truncated);
    boot_output = nullptr;
}

void ox_hal_stdout_tx_strn(const char *str, size_t len) {
    toggle_tx_led();
    if (boot_output != nullptr) {
        capture_boot_output(str, len);
    }
    serial_write_substring(str, (uint32_t)len);
}

void ox_hal_stdout_tx_str(const char *str) { ox_hal_stdout_tx_strn(str, strlen(str)); }

void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    send_cooked(str, len, &stdout_after_cr, ox_hal_stdout_tx_strn);
}
