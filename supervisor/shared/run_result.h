// The outcome of one run and the prompt mode (from the execution front end), and the run
// reasons the run loop decides on.
#pragma once

#include "py/obj.h"
#include "shared/runtime/pyexec.h"

typedef enum {
    RUN_REASON_STARTUP,
    RUN_REASON_AUTO_RELOAD,
    RUN_REASON_SUPERVISOR_RELOAD,
    RUN_REASON_REPL_RELOAD,
} supervisor_run_reason_t;

#define CHAR_CTRL_A (1)
#define CHAR_CTRL_B (2)
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_CTRL_E (5)
