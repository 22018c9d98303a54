// Ticks, milliseconds and the millisecond delay, over port_get_raw_ticks; the 64-bit
// extension of the board's counter; the pending-exception test that long waits poll.
#include "supervisor/shared/tick.h"

#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

// ---- the counter's 64-bit extension -------------------------------------------------------

static uint32_t counter_last;
static uint32_t counter_high;

uint64_t supervisor_extend_counter(uint32_t raw) {
    if (raw < counter_last) {
        ++counter_high;
    }
    counter_last = raw;
    return (uint64_t(counter_high) << 32) | raw;
}

// ---- ticks and milliseconds ---------------------------------------------------------------

static uint64_t raw_subticks_now(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * SUPERVISOR_SUBTICKS_PER_TICK + subticks;
}

// ticks * 1000 / 1024 is ticks * 125 / 128; 125 t = 128 t - 2 t - t, so no 64-bit multiply
// or divide is needed. (The same result while ticks * 1000 fits 64 bits: 550,000 years.)
uint64_t supervisor_ticks_ms64(void) {
    uint64_t ticks = port_get_raw_ticks(nullptr);
    return ((ticks << 7) - (ticks << 1) - ticks) >> 7;
}

uint32_t supervisor_ticks_ms32(void) {
    return uint32_t(supervisor_ticks_ms64());
}

// ---- users of the periodic tick -----------------------------------------------------------

// Changed only with interrupts masked.
static int tick_enable_count;

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

// ---- waiting ------------------------------------------------------------------------------

bool ox_hal_is_interrupted(void) {
    return OX_STATE_THREAD(ox_pending_exception).u != OX_OBJ_NULL.u;
}

void ox_hal_delay_ms(uint32_t ms) {
    uint64_t now = raw_subticks_now();
    uint64_t end = now + uint64_t(ms) * 32768 / 1000;
    while (int64_t(end - now) > 0) {
        if (ox_hal_is_interrupted()) {
            return;
        }
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            return;
        }
        uint64_t whole_ticks = (end - now) / SUPERVISOR_SUBTICKS_PER_TICK;
        if (whole_ticks > 0) {
            port_interrupt_after_ticks(whole_ticks > UINT32_MAX ? UINT32_MAX : uint32_t(whole_ticks));
            port_idle_until_interrupt();
        }
        now = raw_subticks_now();
    }
}
