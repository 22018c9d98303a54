// The keyboard-interrupt character: the byte that is to raise KeyboardInterrupt while a
// program runs (-1 when none is armed).
#pragma once

extern int ox_interrupt_char;

// 3 (Ctrl-C) arms it, -1 disarms it.
void ox_hal_set_interrupt_char(int c);
