// What the portable supervisor needs from the board: start-up and reset, the memory map,
// the time base, the saved word, idling and interrupt masking. The board port
// (ports/renode) and the host port (ports/host) each implement it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/safe_mode.h"

safe_mode_t port_init(void);
[[noreturn]] void reset_cpu(void);
[[noreturn]] void reset_to_bootloader(void);
void reset_port(void);
void reset_port_early(void);
void reset_board(void);
void board_init(void);
void port_boot_info(void);
void port_background_task(void);
void port_wake_main_task(void);
void port_gc_collect(void);
void reset_all_pins(void);
bool port_boot_button_pressed(void);
// Whether the next reset goes to the bootloader (microcontroller.on_next_reset).
bool port_next_reset_to_bootloader(void);
void port_set_next_reset_to_bootloader(bool value);

uint32_t *port_stack_get_top(void);
uint32_t *port_stack_get_limit(void);
uint32_t *port_heap_get_bottom(void);
uint32_t *port_heap_get_top(void);

void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

// 64-bit tick count (1/1024 s); subticks, if asked, are 1/32 of a tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);
void port_enable_tick(void);
void port_disable_tick(void);
void port_interrupt_after_ticks(uint32_t ticks);
void port_idle_until_interrupt(void);
void port_delay_us(uint32_t us);

void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
