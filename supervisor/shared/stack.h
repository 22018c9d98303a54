// The machine-stack guard: a known word at the stack's lowest address that an overflowing
// stack overwrites. Checked after subscripts and before printing a traceback.
#pragma once

#include <stdint.h>

#define STACK_CANARY_VALUE (0x017829EFu)

void stack_init(void);
bool stack_ok(void);
// Resets into safe mode (stack overflow) when the guard is damaged.
void assert_heap_ok(void);
