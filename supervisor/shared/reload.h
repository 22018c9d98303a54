// Reload requests and run reasons: why the current run started, the request that unwinds a
// running program, the auto-reload state, and the next-code configuration that chooses the
// file of the next run. The run loop consults all of it between runs; everything here lives
// outside the interpreter's heap.
#pragma once

#include <stdint.h>

#include "supervisor/shared/run_result.h"

void supervisor_set_run_reason(supervisor_run_reason_t reason);
supervisor_run_reason_t supervisor_get_run_reason(void);

// Sets the run reason and makes the reload exception pending: the runtime raises it at its
// next check, and waits end early.
void reload_initiate(supervisor_run_reason_t reason);

// Auto-reload; suspend reasons are bits.
#define AUTORELOAD_SUSPEND_REPL (0x1)
#define AUTORELOAD_SUSPEND_BLE (0x2)
#define AUTORELOAD_SUSPEND_USB (0x4)
#define AUTORELOAD_SUSPEND_WEB (0x8)
// How long files must be left alone before an auto-reload.
#define VERDIL_AUTORELOAD_DELAY_MS (750)

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t suspend_reason_mask);
void autoreload_resume(uint32_t suspend_reason_mask);
void autoreload_reset(void);
// Records a trigger now (a change of the files); nothing on this board calls it.
void autoreload_trigger(void);
bool autoreload_pending(void);
bool autoreload_ready(void);

// The next-code configuration: options, then the texts (working directory, file name) in
// the same port-heap block, each NUL-terminated.
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS (0x01)
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR (0x02)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS (0x04)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR (0x08)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD (0x10)
#define SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET (0x20)

typedef struct _supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null when none is given
    const char *filename;          // "" for none
} supervisor_next_code_info_t;
static_assert(sizeof(supervisor_next_code_info_t) == 12, "the texts follow a 12-byte header");

// The current configuration, or null.
extern supervisor_next_code_info_t *next_code_configuration;

// Replaces the configuration (null filename: the empty name). With no options and an empty
// name none remains. False when the port heap has no room.
bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options);
void supervisor_clear_next_code(void);
