// The serial console: the byte paths between the interpreter and the console UART (early
// set-up, raw and cooked writes, the boot-log capture, blocking and polled reads).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/ox_hal.h"
#include "py/oxprint.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// While set, every byte written through standard output is also appended here (the boot
// log), up to the 512-byte cap; the capture ends itself when the cap is reached.
extern vstr_t *boot_output;

// Writes to the console UART only, once early set-up has happened.
extern const ox_print_t console_uart_print;

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
// One byte, or 0xFF when none is waiting.
int serial_read(void);
uint32_t serial_write_substring(const char *text, uint32_t length);
// Straight to the console, never into the boot log.
void serial_write(const char *text);
void serial_write_compressed(ox_rom_error_text_t message);
// Each returns the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The stdio streams' poll: OX_STREAM_POLL_RD when asked for and a byte is waiting, else 0.
uintptr_t ox_hal_stdio_poll(uintptr_t poll_flags);
