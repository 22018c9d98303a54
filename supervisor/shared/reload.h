// Reloads and what survives them: the reason for the current run, the reload request that
// unwinds a running program, the auto-reload state with its settling delay, and the
// next-code request that chooses the file for the next run and when the supervisor reloads
// by itself. Everything here lives outside the interpreter's heap. Implemented in
// supervisor/shared/reload.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/run_result.h"

// ---- run reasons ---------------------------------------------------------------------------
void supervisor_set_run_reason(supervisor_run_reason_t reason);
supervisor_run_reason_t supervisor_get_run_reason(void);

// Sets the run reason and asks the running program to stop: the preallocated reload exception
// goes into the pending slot and is raised at the interpreter's next check.
void reload_initiate(supervisor_run_reason_t reason);

// ---- auto-reload ---------------------------------------------------------------------------
#define AUTORELOAD_SUSPEND_REPL (0x1)
#define AUTORELOAD_SUSPEND_BLE (0x2)
#define AUTORELOAD_SUSPEND_USB (0x4)
#define AUTORELOAD_SUSPEND_WEB (0x8)

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
void autoreload_reset(void);
// A trigger is recorded (nothing on this board records one: it has no host-side writer).
bool autoreload_pending(void);
// A trigger is recorded, nothing suspends auto-reload and the settling delay has passed.
bool autoreload_ready(void);

// ---- the next-code request -----------------------------------------------------------------
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS (0x01)
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR (0x02)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS (0x04)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR (0x08)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD (0x10)
#define SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET (0x20)

// One block on the port heap: this header, then the NUL-terminated texts it points to.
typedef struct _supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null when none was given
    const char *filename;          // empty: the usual file list
} supervisor_next_code_info_t;
static_assert(sizeof(supervisor_next_code_info_t) == 12, "the texts follow a 12-byte header");

// The request, or null.
extern supervisor_next_code_info_t *next_code_configuration;

// Replaces the request with (filename or "" for null, working_directory or null, options |
// NEWLY_SET); options 0 with an empty name leaves no request. The new block is taken before
// the old one is freed: false when the port heap has no room, and the old request stays.
bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options);
void supervisor_clear_next_code(void);

// The run loop's use of the request around one program run: `begin` clears NEWLY_SET and
// returns the request's options (0 without one); `end` turns the run's result code into
// whether the program runs again at once, adding to *situation the bits that keep the
// request; `settle` frees a request that none of the situation's bits keeps.
uint8_t supervisor_next_code_begin(void);
bool supervisor_next_code_end(int return_code, uint8_t options, uint8_t *situation);
void supervisor_next_code_settle(uint8_t situation);
