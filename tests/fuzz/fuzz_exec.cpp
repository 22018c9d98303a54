// libFuzzer target: runs each input as a program through parse_compile_execute inside a fresh
// interpreter instance made as the supervisor makes one (port heap, first heap area, Python
// stack, ox_init). Anything but a Python exception ending the run is a crash: a raise with no
// handler or a failed assertion reaches reset_cpu, whose hook aborts. A budget of pending
// checks turns an endless loop into a KeyboardInterrupt, so only real hangs time out.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_common.h"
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


// Coverage tracing (one more call in every block) and, more so, the sanitizers' red zones
// make native frames larger than the real build's, so the depth check keeps a proportionally
// larger margin for the code that runs past it; a guard overwritten in spite of that counts
// as a crash.
#ifdef __SANITIZE_ADDRESS__
static const size_t STACK_MARGIN = 8 * VERDIL_STACK_SAFETY_MARGIN;
#else
static const size_t STACK_MARGIN = 2 * VERDIL_STACK_SAFETY_MARGIN;
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_instance_t inst = fuzz_start_instance(STACK_MARGIN);

    // The source lives outside the collected heap, as a fixed vstr.
    char *text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    vstr_t source;
    vstr_init_fixed_buf(&source, size + 1, text);
    source.len = size;
    paint_stack();
    fuzz_budget_start();
    parse_compile_execute(&source, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_PRINT_EOF, nullptr);
    fuzz_budget_stop();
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

    fuzz_stop_instance(inst);
    return 0;
}
