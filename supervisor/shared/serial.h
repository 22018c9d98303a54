// The serial console: the byte paths between the interpreter and the console UART.
#pragma once

#include <stddef.h>
#include <stdint.h>

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
int serial_read(void);
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);

int ox_hal_stdin_rx_chr(void);
void ox_hal_stdout_tx_strn(const char *str, size_t len);
void ox_hal_stdout_tx_str(const char *str);
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len);
