// The time base: ticks (1/1024 s) and milliseconds from the board's free-running counter,
// the count of users of the periodic tick, and the cooperative millisecond delay that keeps
// background callbacks running and ends early on a pending exception.
#pragma once

#include <stdint.h>

// Subticks (1/32768 s) per tick (1/1024 s).
#define SUPERVISOR_SUBTICKS_PER_TICK (32)

// Extends the board's 32-bit counter to 64 bits: a value below the previous one means the
// counter wrapped, which adds 2^32. Correct as long as it is called at least once per wrap
// (about 36 hours at 32768 Hz); every tick read and every wait loop calls it. The port's
// port_get_raw_ticks reads the counter and passes it here, in that order with nothing that
// reads the time in between (an interrupt handler that reads time would need both inside
// one critical section).
uint64_t supervisor_extend_counter(uint32_t raw);

uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

void supervisor_enable_tick(void);
void supervisor_disable_tick(void);

// Waits `ms` milliseconds, running background callbacks; returns early when an exception is
// pending, which the caller then lets the runtime raise.
void ox_hal_delay_ms(uint32_t ms);

// True when the interpreter's pending-exception slot holds an exception.
bool ox_hal_is_interrupted(void);
