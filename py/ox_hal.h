// The console hooks the core writes to and reads from; the serial console
// (supervisor/shared/serial.cpp) implements them.
#pragma once

#include <stddef.h>

// Blocks until a byte arrives, running background work meanwhile; returns it (0-255).
int ox_hal_stdin_rx_chr(void);
void ox_hal_stdout_tx_strn(const char *str, size_t len);
void ox_hal_stdout_tx_str(const char *str);
// The same with a carriage return sent before every line feed that does not follow one.
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len);
