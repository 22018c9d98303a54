// Reload requests, auto-reload and the next-code configuration.
#include "supervisor/shared/reload.h"

#include <string.h>

#include "py/pending.h"
#include "supervisor/port.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/tick.h"

static supervisor_run_reason_t _run_reason;

void supervisor_set_run_reason(supervisor_run_reason_t reason) { _run_reason = reason; }
supervisor_run_reason_t supervisor_get_run_reason(void) { return _run_reason; }

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    port_wake_main_task();
}

// ---------------------------------------------------------------------------------------------
// Auto-reload

static bool autoreload_enabled;
static uint32_t autoreload_suspended;
static uint32_t last_autoreload_trigger; // milliseconds; 0 for none

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}
void autoreload_disable(void) { autoreload_enabled = false; }
bool autoreload_is_enabled(void) { return autoreload_enabled; }
void autoreload_suspend(uint32_t suspend_reason_mask) { autoreload_suspended |= suspend_reason_mask; }
void autoreload_resume(uint32_t suspend_reason_mask) { autoreload_suspended &= ~suspend_reason_mask; }
void autoreload_reset(void) { last_autoreload_trigger = 0; }

void autoreload_trigger(void) {
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now != 0 ? now : 1; // 0 means none
}

bool autoreload_pending(void) { return last_autoreload_trigger != 0; }

bool autoreload_ready(void) {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    return supervisor_ticks_ms32() - last_autoreload_trigger > VERDIL_AUTORELOAD_DELAY_MS;
}

// ---------------------------------------------------------------------------------------------
// Next code

supervisor_next_code_info_t *next_code_configuration;

void supervisor_clear_next_code(void) {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options) {
    supervisor_clear_next_code();
    if (filename == nullptr) {
        filename = "";
    }
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t name_len = strlen(filename);
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + dir_len;
    supervisor_next_code_info_t *info = (supervisor_next_code_info_t *)port_malloc(size, false);
    if (info == nullptr) {
        return false;
    }
    char *texts = (char *)(info + 1);
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(texts, working_directory, dir_len);
        info->working_directory = texts;
        texts += dir_len;
    }
    memcpy(texts, filename, name_len + 1);
    info->filename = texts;
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return true;
}
