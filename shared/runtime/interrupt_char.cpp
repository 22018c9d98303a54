// The keyboard-interrupt character. The console is polled and has no receive interrupt, so
// nothing scans incoming bytes for it on this board; it is kept for the front end that arms
// and disarms it around each run.
#include "shared/runtime/interrupt_char.h"

int ox_interrupt_char = -1;

void ox_hal_set_interrupt_char(int c) { ox_interrupt_char = c; }
