// What the libFuzzer targets share: the coverage counters fed by GCC's pc tracing, a board
// reset that counts as a crash, and an interpreter instance made as the supervisor makes one
// (port heap, first heap area, Python stack, ox_init) and torn down after each input.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "host_port.h"
#include "py/gc.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"

// Coverage feedback. The core is built with GCC's pc tracing, which this libFuzzer no longer
// takes directly: the link wraps the hook (--wrap) so that each traced block bumps a counter,
// chosen by its address, in the extra counters libFuzzer reads after every run.
static const size_t COVERAGE_COUNTERS = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t coverage[COVERAGE_COUNTERS];

extern "C" void __wrap___sanitizer_cov_trace_pc(void) {
    uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    coverage[(pc ^ (pc >> 16)) & (COVERAGE_COUNTERS - 1)]++;
}

// GCC also traces float comparisons, which libFuzzer has no hooks for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

// Pending checks (backward jumps, calls) a run may make before it is interrupted, so that an
// endless loop ends in KeyboardInterrupt and only real hangs time out. The budget starts
// again after each interrupt: one input may hold several programs (the console's).
static const uint32_t POLL_BUDGET = 200000;
static uint32_t polls_left;
static background_callback_t budget_cb;

static void budget_tick(void *) {
    if (polls_left > 0 && --polls_left == 0) {
        ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception)));
        polls_left = POLL_BUDGET;
    }
    background_callback_add(&budget_cb, budget_tick, nullptr);
}

static inline void fuzz_budget_start(void) {
    polls_left = POLL_BUDGET;
    background_callback_add(&budget_cb, budget_tick, nullptr);
}

static inline void fuzz_budget_stop(void) { polls_left = 0; }

[[noreturn]] static void reset_is_crash(uint32_t saved_word) {
    fprintf(stderr, "fuzz: board reset (safe-mode word %08x)\n", (unsigned)saved_word);
    abort();
}

static void fuzz_discard_output(uint8_t) {}

// The board as the targets need it: a reset is a crash, the console reads only what a
// target queues and its output is dropped (shown with FUZZ_SHOW_OUTPUT set).
static void fuzz_init_board(void) {
    host_set_reset_hook(reset_is_crash);
    host_uart_use_stdin(false);
    host_uart_capture_output(getenv("FUZZ_SHOW_OUTPUT") ? nullptr : fuzz_discard_output);
    port_heap_init();
    serial_early_init();
    stack_init();
}

// The two blocks of one instance, from the port heap.
struct fuzz_instance_t {
    void *pystack;
    void *heap;
};

// Starts an instance; the machine stack may go stack_margin bytes past the depth check.
static fuzz_instance_t fuzz_start_instance(size_t stack_margin) {
    ox_stack_ctrl_init();
    uint8_t *top = (uint8_t *)port_stack_get_top();
    ox_stack_set_top(top);
    ox_stack_set_limit((size_t)(top - (uint8_t *)port_stack_get_limit()) - stack_margin);
    readline_init0();
    fuzz_instance_t inst = {port_malloc(VERDIL_PYSTACK_SIZE, false), port_malloc(VERDIL_HEAP_START_SIZE + 8, false)};
    if (inst.pystack == nullptr || inst.heap == nullptr) {
        abort(); // the previous run leaked port heap
    }
    ox_pystack_init(inst.pystack, (uint8_t *)inst.pystack + VERDIL_PYSTACK_SIZE);
    uint8_t *area = (uint8_t *)OX_ALIGN_UP((uintptr_t)inst.heap, BYTES_PER_BLOCK);
    gc_init(area, area + VERDIL_HEAP_START_SIZE);
    ox_init();
    return inst;
}

static void fuzz_stop_instance(fuzz_instance_t inst) {
    reset_port_early();
    reset_port();
    reset_board();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(inst.heap);
    port_free(inst.pystack);
}
