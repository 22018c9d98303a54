// The board's UART data register: a write sends the low byte; a read takes the next
// received byte, or all ones when nothing has arrived.
#pragma once

#include <stdint.h>

#define UART_DATA (*(volatile uint32_t *)0x40000004u)

inline uint32_t uart_register_read(void) { return UART_DATA; }
inline void uart_register_write(uint32_t value) { UART_DATA = value; }
