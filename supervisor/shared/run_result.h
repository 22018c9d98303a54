// The outcome of one run, the result codes the run loop decides on, and the run reasons.
#pragma once

#include "py/obj.h"

typedef struct _pyexec_result_t {
    int return_code;
    ox_obj_t exception;
    int exception_line;
    const char *exception_filename;
} pyexec_result_t;

#define PYEXEC_NORMAL_EXIT (0)
#define PYEXEC_UNHANDLED_EXCEPTION (1)
#define PYEXEC_KEYBOARD_INTERRUPT (130)
#define PYEXEC_FORCED_EXIT (0x100)
#define PYEXEC_EXCEPTION (0x200)
#define PYEXEC_DEEP_SLEEP (0x400)
#define PYEXEC_RELOAD (0x800)

typedef enum {
    PYEXEC_MODE_FRIENDLY_REPL,
    PYEXEC_MODE_RAW_REPL,
} pyexec_mode_kind_t;

extern pyexec_mode_kind_t pyexec_mode_kind;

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
