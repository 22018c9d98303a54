// The board's port layer: memory map, time base, the saved word, reset and interrupt
// masking. Peripherals are polled; nothing here has an interrupt handler.
#include <stdint.h>

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

extern uint32_t _ebss[], _stack_limit[], _estack[];

#define TIMER_COUNTER (*(volatile uint32_t *)0x40001000u)
#define SCB_AIRCR (*(volatile uint32_t *)0xE000ED0Cu)
#define AIRCR_SYSRESETREQ (0x05FA0004u) // the key 0x05FA with SYSRESETREQ

// Kept across a warm reset (the reset handler does not clear this section); a cold start
// leaves arbitrary contents, which the safe-mode guard bytes reject.
__attribute__((section(".noinit"))) static uint32_t saved_word;

static bool ticks_enabled;
static volatile bool _woken_up;
static uint32_t nesting_count;
static bool next_reset_to_bootloader;

safe_mode_t port_init(void) { return SAFE_MODE_NONE; }

void reset_cpu(void) {
    SCB_AIRCR = AIRCR_SYSRESETREQ;
    for (;;) {
        __asm__ volatile("b ."); // the simulator restarts the processor; a halt is reported
    }
}

void reset_to_bootloader(void) { reset_cpu(); }

void reset_port(void) {}
void reset_port_early(void) {}
void reset_board(void) {}
void board_init(void) {}
void port_boot_info(void) {}
void port_background_task(void) {}
void port_wake_main_task(void) {}
void port_gc_collect(void) {}
void reset_all_pins(void) {}
bool port_boot_button_pressed(void) { return false; }
bool port_next_reset_to_bootloader(void) { return next_reset_to_bootloader; }
void port_set_next_reset_to_bootloader(bool value) { next_reset_to_bootloader = value; }

uint32_t *port_stack_get_top(void) { return _estack; }
uint32_t *port_stack_get_limit(void) { return _stack_limit; }
uint32_t *port_heap_get_bottom(void) { return _ebss; }
uint32_t *port_heap_get_top(void) { return _stack_limit; }

void port_set_saved_word(uint32_t value) { saved_word = value; }
uint32_t port_get_saved_word(void) { return saved_word; }

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t counter = supervisor_extend_counter(TIMER_COUNTER);
    if (subticks != nullptr) {
        *subticks = (uint8_t)(counter & 31);
    }
    return counter >> 5;
}

void port_enable_tick(void) { ticks_enabled = true; }
void port_disable_tick(void) { ticks_enabled = false; }
void port_interrupt_after_ticks(uint32_t) { _woken_up = false; }

void port_idle_until_interrupt(void) {
    common_hal_mcu_disable_interrupts();
    (void)(background_callback_pending() || _woken_up); // nothing can wake us: keep polling
    common_hal_mcu_enable_interrupts();
}

void port_delay_us(uint32_t) {}

void common_hal_mcu_disable_interrupts(void) {
    __asm__ volatile("cpsid i" ::: "memory");
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        return; // unbalanced enable: keep the mask as it is
    }
    if (--nesting_count == 0) {
        __asm__ volatile("cpsie i" ::: "memory");
    }
}
