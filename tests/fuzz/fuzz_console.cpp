// libFuzzer target: the serial console fed a byte stream. Each input is what a terminal or a
// host tool sends: keys for the line editor of the friendly prompt (cursor keys, history,
// Tab completion, paste mode), Ctrl-A into the raw prompt and its raw-paste protocol, and
// the programs these run. The prompts run as the supervisor runs them until the input is
// over; a board reset, a failed assertion, a sanitizer report or a hang is a crash.
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_common.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"

#ifdef __SANITIZE_ADDRESS__
static const size_t STACK_MARGIN = 8 * VERDIL_STACK_SAFETY_MARGIN;
#else
static const size_t STACK_MARGIN = 2 * VERDIL_STACK_SAFETY_MARGIN;
#endif

// The UART queue's size: a longer input would be cut.
static const size_t MAX_INPUT = 4000;
static jmp_buf input_over;
// The UART reads one byte ahead, and a running program may look for Ctrl-C: only a prompt
// that waits, polling again and again, finds the input over.
static const uint32_t EMPTY_READS_AT_END = 1000;
static uint32_t empty_reads;

// The console found no more input: leave the prompt, whatever it was doing, for good.
static void end_of_input(void) {
    if (++empty_reads >= EMPTY_READS_AT_END) {
        longjmp(input_over, 1);
    }
}


extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_board();
    host_uart_on_input_over(end_of_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_INPUT) {
        return 0;
    }
    fuzz_instance_t inst = fuzz_start_instance(STACK_MARGIN);
    host_uart_queue_input((const char *)data, (uint32_t)size);
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    fuzz_budget_start();
    empty_reads = 0;
    if (setjmp(input_over) == 0) {
        // As the supervisor's loop: a prompt returns 0 after switching to the other one.
        for (int ret = 0; ret == 0;) {
            ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        }
        // The prompt ended (Ctrl-D, a soft reboot): drop what is left of the input.
        for (;;) {
            serial_read();
        }
    }
    // The jump skipped every handler between here and the read; none of them is needed again.
    OX_STATE_THREAD(nlr_top) = nullptr;
    fuzz_budget_stop();
    if (!stack_ok()) {
        fprintf(stderr, "fuzz_console: stack guard overwritten\n");
        abort();
    }
    fuzz_stop_instance(inst);
    return 0;
}
