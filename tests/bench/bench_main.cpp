// Benchmarks run on the simulated board (built as a firmware image of their own). Each
// prints "name: value" lines; with the simulator's virtual clock the timer counts executed
// instructions (32768 counts per 100 million instructions), so the figures are repeatable.
#include <stdint.h>

#include "py/gc.h"
#include "py/oxprint.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/serial.h"

#define TIMER_COUNTER (*(volatile uint32_t *)0x40001000u)

// Instructions per timer count under the virtual clock.
static uint32_t counts_to_instructions(uint32_t counts) { return (uint32_t)((uint64_t)counts * 100000000u / 32768u); }

// A full 8 KiB area: every block holds a one-block object linked to the previous one, so a
// collection marks the whole heap through one chain and frees nothing.
static void bench_full_collection(void) {
    void *area = port_malloc(VERDIL_HEAP_START_SIZE, false);
    gc_init(area, (uint8_t *)area + VERDIL_HEAP_START_SIZE);
    void *volatile head = nullptr;
    size_t blocks = 0;
    size_t area_blocks = OX_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    while (blocks < area_blocks) {
        void **obj = (void **)gc_alloc(16, 0);
        obj[0] = head;
        head = obj;
        blocks++;
    }
    const int rounds = 20;
    uint32_t start = TIMER_COUNTER;
    for (int i = 0; i < rounds; i++) {
        gc_collect();
    }
    uint32_t counts = TIMER_COUNTER - start;
    gc_info_t info;
    gc_info(&info);
    ox_printf(&ox_plat_print, "gc_blocks_live: %u\n", (unsigned)blocks);
    ox_printf(&ox_plat_print, "gc_used_bytes: %u\n", (unsigned)info.used);
    ox_printf(&ox_plat_print, "gc_full_collection_instructions: %u\n", (unsigned)(counts_to_instructions(counts) / rounds));
    head = nullptr;
    gc_deinit();
    port_free(area);
}

int main(void) {
    port_heap_init();
    serial_early_init();
    ox_printf(&ox_plat_print, "port_heap_free_after_init: %u\n", (unsigned)port_heap_get_largest_free_size());
    ox_stack_ctrl_init();
    ox_stack_set_top((uint8_t *)port_stack_get_top());
    ox_stack_set_limit(8192);
    bench_full_collection();
    ox_printf(&ox_plat_print, "bench: done\n");
    for (;;) {
        // Idle on the UART so that the simulator's end-of-input exit applies.
        serial_bytes_available();
    }
}
