// The supervisor's start-up and run loop: initialise the board and its services, then for
// ever create a fresh interpreter instance, run one program (or the prompt) in it, tear it
// down, and choose the next step from the result. Also the fatal-error hooks of the core.
#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_result.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

// Erases the line and returns the cursor to column 0.
static const char line_clear[] = "\033[2K\033[0G";

static pyexec_result_t _exec_result;
static const char *_current_executing_filename;
static bool _vm_is_running;
static char *prev_traceback_string;
static void *_heap;
static void *_pystack;

// ---------------------------------------------------------------------------------------------
// Workflows: the console is the only one on this board.

static void supervisor_workflow_reset(void) {}
static void supervisor_workflow_start(void) { serial_init(); }

// ---------------------------------------------------------------------------------------------
// Interpreter instances

static void start_ox(void) {
    supervisor_workflow_reset();
    ox_stack_ctrl_init();
    uint8_t *top = (uint8_t *)port_stack_get_top();
    ox_stack_set_top(top);
    ox_stack_set_limit((size_t)(top - (uint8_t *)port_stack_get_limit()) - VERDIL_STACK_SAFETY_MARGIN);

    readline_init0();
    _pystack = port_malloc(VERDIL_PYSTACK_SIZE, false);
    // The port heap aligns to 8 bytes; the collector's blocks want the area on a 16-byte
    // boundary, so take 8 more and start the area at the first such boundary.
    _heap = port_malloc(VERDIL_HEAP_START_SIZE + 8, false);
    if (_pystack == nullptr || _heap == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    ox_pystack_init(_pystack, (uint8_t *)_pystack + VERDIL_PYSTACK_SIZE);
    uint8_t *area = (uint8_t *)OX_ALIGN_UP((uintptr_t)_heap, BYTES_PER_BLOCK);
    gc_init(area, area + VERDIL_HEAP_START_SIZE);
    ox_init();
    ox_sys_path_set_default();
    _vm_is_running = true;
}

// Prints the run's exception into a block on the port heap, so that it outlives the run.
static void keep_traceback(ox_obj_t exception) {
    size_t len = 0;
    ox_print_t counter = {&len, [](void *data, const char *, size_t n) { *(size_t *)data += n; }};
    ox_obj_print_exception(&counter, exception);
    char *text = (char *)port_malloc(len + 1, false);
    if (text == nullptr) {
        return;
    }
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, len + 1, text);
    ox_print_t into = {&vstr, [](void *data, const char *str, size_t n) { vstr_add_strn((vstr_t *)data, str, n); }};
    ox_obj_print_exception(&into, exception);
    text[vstr.len] = 0;
    prev_traceback_string = text;
}

static void cleanup_after_vm(ox_obj_t exception) {
    reset_port_early();
    if (exception != OX_OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != OX_OBJ_NULL && exception != OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception))) {
            keep_traceback(exception);
        }
    }
    reset_port();
    reset_board();
    _vm_is_running = false;
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

const char *supervisor_get_previous_traceback(void) { return prev_traceback_string; }

// ---------------------------------------------------------------------------------------------
// Program runs

static void print_code_done(void) {
    bool reloading = (_exec_result.return_code & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD;
    serial_write_compressed(reloading ? OX_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n")
                                      : OX_ERROR_TEXT("\r\nCode done running.\r\n"));
}

static void print_wait_messages(safe_mode_t safe_mode) {
    ox_hal_stdout_tx_str(line_clear);
    serial_write_compressed(autoreload_is_enabled() ? OX_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n")
                                                    : OX_ERROR_TEXT("Auto-reload is off.\r\n"));
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(OX_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
        print_safe_mode_message(safe_mode);
    }
    serial_write_compressed(OX_ERROR_TEXT("\r\n"));
    serial_write_compressed(OX_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
}

// Waits for a key (Ctrl-D reloads) or a ready auto-reload and reports whether the program
// should run again; an auto-reload adds the bit that keeps a sticky next-code request.
static bool wait_for_key(safe_mode_t safe_mode, uint8_t *situation) {
    bool printed = false;
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            return true;
        }
        if (serial_connected() && serial_bytes_available() && !autoreload_pending()) {
            int c = serial_read();
            if (c == CHAR_CTRL_D) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                return true;
            }
            return false;
        }
        if (!printed && serial_connected() && !autoreload_pending()) {
            print_wait_messages(safe_mode);
            printed = true;
        }
        printed = printed && serial_connected();
        port_idle_until_interrupt();
    }
}

static bool run_code_py(safe_mode_t safe_mode) {
    _exec_result = pyexec_result_t{};
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool skip_repl = false;
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        start_ox();
        uint8_t options = supervisor_next_code_begin();
        // The drive and the file runner are not part of this build yet: no file is found.
        print_code_done();
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = OX_OBJ_NULL;
        skip_repl = supervisor_next_code_end(_exec_result.return_code, options, &situation);
    }
    if (!skip_repl && !(_exec_result.return_code & PYEXEC_FORCED_EXIT)) {
        skip_repl = wait_for_key(safe_mode, &situation);
    }
    supervisor_next_code_settle(situation);
    return skip_repl;
}

// The boot phase always makes an interpreter instance; boot.py itself needs the drive,
// which is not part of this build yet.
static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    start_ox();
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OX_OBJ_NULL;
}

// The prompt: friendly or raw, in an interpreter instance of its own. The saved traceback
// of the last program run stays as it is.
static int run_repl(safe_mode_t) {
    start_ox();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    cleanup_after_vm(OX_OBJ_SENTINEL);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// ---------------------------------------------------------------------------------------------
// Start-up and the run loop

int main(void) {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    ox_hal_stdout_tx_str(line_clear);
    stack_init();
    supervisor_status_bar_init();

    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    ox_hal_stdout_tx_str(line_clear);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }

    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!simulate_reset) {
                ox_hal_stdout_tx_str("soft reboot\r\n");
            }
            simulate_reset = false;
            skip_repl = pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL ? run_code_py(get_safe_mode()) : false;
        } else if (exit_code != 0) {
            ox_deinit();
            return 0;
        }
        if (skip_repl) {
            continue;
        }
        exit_code = run_repl(get_safe_mode());
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
}

bool supervisor_vm_is_running(void) { return _vm_is_running; }

void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else {
        serial_write_compressed(OX_ERROR_TEXT("Done"));
    }
}
const char *supervisor_current_executing_filename(void) { return _current_executing_filename; }
