// Entry point of the unit tests. A processor reset (safe mode, a failed assertion) must not
// restart the test program: it ends it with the saved word shown.
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "host_port.h"
#include "supervisor/shared/stack.h"

static void reset_ends_tests(uint32_t saved_word) {
    fprintf(stderr, "unit tests: processor reset requested (saved word %08x)\n", (unsigned)saved_word);
    fflush(stderr);
    abort();
}

int main(int argc, char **argv) {
    host_set_reset_hook(reset_ends_tests);
    host_uart_use_stdin(false);
    stack_init(); // the guard word the subscript and traceback paths check, as at start-up
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
