// The host's stand-in for the board's UART data register: standard input and output, with
// the same read semantics (the next byte, or all ones when none is waiting).
#pragma once

#include <stdint.h>

uint32_t uart_register_read(void);
void uart_register_write(uint32_t value);
