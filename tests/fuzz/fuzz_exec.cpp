// libFuzzer target: runs each input as a program through parse_compile_execute inside a fresh
// interpreter instance made as the supervisor makes one (port heap, first heap area, Python
// stack, ox_init). Anything but a Python exception ending the run is a crash: a raise with no
// handler or a failed assertion reaches reset_cpu, whose hook aborts. A budget of pending
// checks turns an endless loop into a KeyboardInterrupt, so only real hangs time out.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_port.h"
#include "py/gc.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"

// Pending checks (backward jumps, calls) a run may make before it is interrupted.
static const uint32_t POLL_BUDGET = 200000;
static uint32_t polls_left;
static background_callback_t budget_cb;

static void budget_tick(void *) {
    if (polls_left > 0 && --polls_left == 0) {
        ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception)));
    }
    background_callback_add(&budget_cb, budget_tick, nullptr);
}

// Stack painting: the unused stack below the check's floor is filled with a pattern before a
// run, so that afterwards the deepest word written shows how far native code went past the
// point where the depth check raises (FUZZ_STACK_REPORT prints it).
static const uint32_t PAINT = 0xA5C3A5C3u;
static uint32_t *paint_floor(void) { return (uint32_t *)port_stack_get_limit() + 1; }
static uint32_t *check_floor(void) {
    return (uint32_t *)((uint8_t *)port_stack_get_top() - OX_STATE_THREAD(stack_limit));
}

__attribute__((no_sanitize_address, noinline)) static void paint_stack(void) {
    for (volatile uint32_t *p = paint_floor(); p < check_floor() + 256; p++) {
        *p = PAINT;
    }
}

// Bytes below the check's floor that the run wrote (negative: it stayed above it).
__attribute__((no_sanitize_address, noinline)) static long stack_overshoot(void) {
    volatile uint32_t *p = paint_floor();
    while (p < check_floor() + 256 && *p == PAINT) {
        p++;
    }
    return (long)((uint8_t *)check_floor() - (uint8_t *)p);
}

[[noreturn]] static void reset_is_crash(uint32_t saved_word) {
    fprintf(stderr, "fuzz_exec: board reset (safe-mode word %08x)\n", (unsigned)saved_word);
    abort();
}

static void discard_output(uint8_t) {}

// Coverage tracing (one more call in every block) and, more so, the sanitizers' red zones
// make native frames larger than the real build's, so the depth check keeps a proportionally
// larger margin for the code that runs past it; a guard overwritten in spite of that counts
// as a crash.
#ifdef __SANITIZE_ADDRESS__
static const size_t STACK_MARGIN = 8 * VERDIL_STACK_SAFETY_MARGIN;
#else
static const size_t STACK_MARGIN = 2 * VERDIL_STACK_SAFETY_MARGIN;
#endif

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

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    host_set_reset_hook(reset_is_crash);
    host_uart_use_stdin(false);
    host_uart_capture_output(getenv("FUZZ_SHOW_OUTPUT") ? nullptr : discard_output);
    port_heap_init();
    serial_early_init();
    stack_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ox_stack_ctrl_init();
    uint8_t *top = (uint8_t *)port_stack_get_top();
    ox_stack_set_top(top);
    ox_stack_set_limit((size_t)(top - (uint8_t *)port_stack_get_limit()) - STACK_MARGIN);
    readline_init0();
    void *pystack = port_malloc(VERDIL_PYSTACK_SIZE, false);
    void *heap = port_malloc(VERDIL_HEAP_START_SIZE + 8, false);
    if (pystack == nullptr || heap == nullptr) {
        abort(); // the previous run leaked port heap
    }
    ox_pystack_init(pystack, (uint8_t *)pystack + VERDIL_PYSTACK_SIZE);
    uint8_t *area = (uint8_t *)OX_ALIGN_UP((uintptr_t)heap, BYTES_PER_BLOCK);
    gc_init(area, area + VERDIL_HEAP_START_SIZE);
    ox_init();

    // The source lives outside the collected heap, as a fixed vstr.
    char *text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    vstr_t source;
    vstr_init_fixed_buf(&source, size + 1, text);
    source.len = size;
    paint_stack();
    polls_left = POLL_BUDGET;
    background_callback_add(&budget_cb, budget_tick, nullptr);
    parse_compile_execute(&source, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_PRINT_EOF, nullptr);
    polls_left = 0;
    free(text);
    if (getenv("FUZZ_STACK_REPORT")) {
        fprintf(stderr, "fuzz_exec: stack overshoot %ld bytes (margin %u)\n", stack_overshoot(),
                (unsigned)STACK_MARGIN);
    }
    // A damaged guard only resets the board at the next check: blame the run that did it.
    if (!stack_ok()) {
        fprintf(stderr, "fuzz_exec: stack guard overwritten\n");
        abort();
    }

    reset_port_early();
    reset_port();
    reset_board();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return 0;
}
