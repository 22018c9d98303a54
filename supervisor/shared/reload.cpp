// Reload requests, run reasons, the auto-reload state and the next-code request. The run
// reason, the auto-reload state and the request survive interpreter restarts; a reset loses
// them.
#include "supervisor/shared/reload.h"

#include <string.h>

#include "py/pending.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/tick.h"

// ---------------------------------------------------------------------------------------------
// Run reasons and reload requests

static supervisor_run_reason_t _run_reason;

void supervisor_set_run_reason(supervisor_run_reason_t reason) { _run_reason = reason; }
supervisor_run_reason_t supervisor_get_run_reason(void) { return _run_reason; }

void reload_initiate(supervisor_run_reason_t reason) {
    // The reason is stored before the exception is scheduled, so code that handles the reload
    // already finds it; supervisor_next_code_end reads it.
    supervisor_set_run_reason(reason);
    ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    port_wake_main_task();
}

// ---------------------------------------------------------------------------------------------
// Auto-reload

static bool autoreload_enabled;
// One bit per suspend reason: holders overlap freely and each resume lifts only its own bit, but
// suspending twice with one bit needs a single resume.
static uint32_t autoreload_suspended;
static uint32_t last_autoreload_trigger; // milliseconds; 0 = none

void autoreload_enable(void) {
    autoreload_enabled = true;
    // Drops a trigger recorded earlier, so only one recorded from now on counts.
    last_autoreload_trigger = 0;
}
void autoreload_disable(void) { autoreload_enabled = false; }
bool autoreload_is_enabled(void) { return autoreload_enabled; }
void autoreload_suspend(uint32_t suspend_reason) { autoreload_suspended |= suspend_reason; }
void autoreload_resume(uint32_t suspend_reason) { autoreload_suspended &= ~suspend_reason; }
void autoreload_reset(void) { last_autoreload_trigger = 0; }
bool autoreload_pending(void) { return last_autoreload_trigger != 0; }

bool autoreload_ready(void) {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Modulo 2^32, so the test holds across the millisecond clock's wrap.
    uint32_t elapsed = (uint32_t)supervisor_ticks_ms32() - last_autoreload_trigger;
    // A trigger at 0xFFFFFF00 checked at 0x00000100 gives 512 ms elapsed. The comparison is
    // strict: exactly the delay is not ready yet.
    return elapsed > VERDIL_AUTORELOAD_DELAY_MS;
}

// ---------------------------------------------------------------------------------------------
// The next-code request

supervisor_next_code_info_t *next_code_configuration;

void supervisor_clear_next_code(void) {
    // Header and texts are one block, so this also ends the life of the filename and
    // working_directory pointers.
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options) {
    if (filename == nullptr) {
        filename = "";
    }
    size_t name_len = strlen(filename);
    supervisor_next_code_info_t *next = nullptr;
    if (options != 0 || name_len != 0) {
        size_t dir_size = working_directory == nullptr ? 0 : strlen(working_directory) + 1;
        // For "code.py" and "/lib" this is 12 + 8 + 5 = 25 bytes: the name starts at offset 12,
        // the directory at 20.
        size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + dir_size;
        next = (supervisor_next_code_info_t *)port_malloc(size, false);
        if (next == nullptr) {
            return false;
        }
        char *texts = (char *)(next + 1);
        memcpy(texts, filename, name_len + 1);
        next->filename = texts;
        next->working_directory = nullptr;
        if (working_directory != nullptr) {
            memcpy(texts + name_len + 1, working_directory, dir_size);
            next->working_directory = texts + name_len + 1;
        }
        next->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    }
    // Freeing waits until the texts are copied, so the arguments may point into the request being
    // replaced.
    supervisor_clear_next_code();
    next_code_configuration = next;
    return true;
}

uint8_t supervisor_next_code_begin(void) {
    if (next_code_configuration == nullptr) {
        return 0;
    }
    next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    // This copy stays usable when the program replaces or clears the request during its run.
    return next_code_configuration->options;
}

bool supervisor_next_code_end(int return_code, uint8_t options, uint8_t *situation) {
    bool skip_repl;
    // Tested first, so a result with the reload bit counts as a reload whatever other bits it
    // carries.
    if (return_code & PYEXEC_RELOAD) {
        *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
        skip_repl = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
    } else if (return_code == 0) {
        *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
        skip_repl = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
    } else {
        *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
        // A deep-sleep result still counts as an error for stickiness, but never runs the program
        // again at once.
        skip_repl = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0 && !(return_code & PYEXEC_DEEP_SLEEP);
    }
    // sys.exit() opens the prompt at once, never a reload.
    return skip_repl && !(return_code & PYEXEC_FORCED_EXIT);
}

void supervisor_next_code_settle(uint8_t situation) {
    // Tests the live options, so a request set during the run is judged by its own bits. Options
    // 0x04 with situation 0x08 share no bit and the request is freed; situation 0x04 keeps it.
    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        supervisor_clear_next_code();
    }
}
