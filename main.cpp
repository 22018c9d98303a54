// The supervisor's start-up and run loop: initialise the board and its services, then for
// ever create a fresh interpreter instance, run one program (or the prompt) in it, tear it
// down, and choose the next step from the result. Also the fatal-error hooks of the core.
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_result.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/traceback.h"

// Erases the line and returns the cursor to column 0.
static const char line_clear[] = "\033[2K\033[0G";

static pyexec_result_t _exec_result;
static const char *_current_executing_filename;
static bool _vm_is_running;
static void *_heap;
static void *_pystack;

// The candidate files of each run, the first that exists winning.
static const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
static const char *const safemode_py_filenames[] = {"safemode.py", "safemode.txt"};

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

    filesystem_flush();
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
    // The previous run's directory text went with its heap.
    OX_STATE_VM(cwd_path) = nullptr;
    OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
    if (filesystem_present()) {
        common_hal_os_chdir("/");
    }
    _vm_is_running = true;
}

// Drops the mounts whose records live on the collected heap; the last remaining one becomes
// the current mount.
static void stop_ox(void) {
    for (bool again = true; again;) {
        again = false;
        for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
            if (gc_nbytes(vfs) != 0) {
                ox_vfs_umount(vfs->obj);
                again = true;
                break;
            }
        }
    }
    ox_vfs_mount_t *last = OX_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    OX_STATE_VM(vfs_cur) = last;
}

static void cleanup_after_vm(ox_obj_t exception) {
    reset_port_early();
    if (exception != OX_OBJ_SENTINEL) {
        supervisor_free_traceback();
        if (exception != OX_OBJ_NULL && exception != OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception))) {
            supervisor_keep_traceback(exception);
        }
    }
    reset_port();
    reset_board_buses();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    stop_ox();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    // Every file object is gone with the heap (their finalisers closed them): none may
    // keep its entry locked into the next run.
    if (filesystem_present()) {
        ff_clear_locks(&filesystem_verdil()->fatfs);
    }
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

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

// Runs the first existing file of the list; false when there is none.
static bool maybe_run_list(const char *const *filenames, size_t n_filenames) {
    _exec_result = pyexec_result_t{};
    _exec_result.exception = OX_OBJ_NULL;
    _current_executing_filename = nullptr;
    for (size_t i = 0; i < n_filenames && _current_executing_filename == nullptr; i++) {
        if (ox_vfs_import_stat(filenames[i]) == OX_IMPORT_STAT_FILE) {
            _current_executing_filename = filenames[i];
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    serial_write(line_clear);
    ox_hal_stdout_tx_str(_current_executing_filename);
    ox_hal_stdout_tx_str(" output:\r\n");
    supervisor_status_bar_update();
    pyexec_file(_current_executing_filename, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// Enters a directory between runs without raising; false when it cannot be entered.
static bool enter_directory(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}

// The next-code request's file when it names one and the file is there, in the request's
// working directory (or "/" when that cannot be entered); else the usual list.
static void run_main_program(void) {
    const supervisor_next_code_info_t *next = next_code_configuration;
    if (next != nullptr && next->filename[0] != '\0') {
        if (next->working_directory != nullptr && !enter_directory(next->working_directory)) {
            serial_write(next->working_directory);
            serial_write(" not found.\r\n");
            enter_directory("/");
        }
        // Interned for this run: the program may replace the request while its file runs.
        const char *const requested[] = {qstr_str(qstr_from_str(next->filename))};
        if (maybe_run_list(requested, 1)) {
            return;
        }
        serial_write(requested[0]);
        serial_write(" not found.\r\n");
    }
    maybe_run_list(supported_filenames, OX_ARRAY_SIZE(supported_filenames));
}

static bool run_code_py(safe_mode_t safe_mode) {
    _exec_result = pyexec_result_t{};
    _exec_result.exception = OX_OBJ_NULL;
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool skip_repl = false;
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        filesystem_flush();
        start_ox();
        uint8_t options = supervisor_next_code_begin();
        run_main_program();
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

// safemode.py runs once at start-up in safe mode (not for a reset-button request); an
// uncaught exception there changes the reason.
static void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    start_ox();
    maybe_run_list(safemode_py_filenames, OX_ARRAY_SIZE(safemode_py_filenames));
    if (_exec_result.exception != OX_OBJ_NULL && _exec_result.exception != OX_OBJ_SENTINEL) {
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OX_OBJ_NULL;
}

// The processor's unique id, from the processor module when the build has one.
void common_hal_mcu_processor_get_uid(uint8_t *raw_id) __attribute__((weak));
static const size_t UID_LENGTH = 1;

// Whether /boot_out.txt already holds exactly the captured text. Nothing here raises: the
// scratch buffer is taken without raising, and any failure counts as a difference.
static bool boot_output_unchanged(FATFS *fs, const vstr_t *captured) {
    FIL fp;
    if (f_open(fs, &fp, VERDIL_BOOT_OUTPUT_FILE, FA_READ) != FR_OK) {
        return false;
    }
    size_t len = captured->len;
    char *scratch = (char *)m_malloc_maybe(len + 1);
    unsigned got = 0;
    bool same = scratch != nullptr && f_read(&fp, scratch, len + 1, &got) == FR_OK && got == len &&
        memcmp(scratch, captured->buf, len) == 0;
    m_free(scratch);
    // The read handle goes before the file may be rewritten.
    f_close(&fp);
    return same;
}

static void write_boot_output(const vstr_t *captured) {
    fs_user_mount_t *vfs = filesystem_verdil();
    if (vfs == nullptr || boot_output_unchanged(&vfs->fatfs, captured)) {
        return;
    }
    ox_hal_delay_ms(1000);
    FIL fp;
    if (f_open(&vfs->fatfs, &fp, VERDIL_BOOT_OUTPUT_FILE, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        unsigned written;
        f_write(&fp, captured->buf, captured->len, &written);
        f_close(&fp);
    }
    filesystem_flush();
}

// The boot phase always makes an interpreter instance; boot.py runs in it, with its output
// kept in /boot_out.txt, unless the board is in safe mode or has no drive.
static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    start_ox();
    fs_user_mount_t *vfs = filesystem_verdil();
    if (vfs != nullptr && safe_mode == SAFE_MODE_NONE && OX_STATE_VM(vfs_mount_table) != nullptr) {
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, VERDIL_BOOT_OUTPUT_SIZE);
        boot_output = &captured;
        filesystem_set_ignore_write_protection(vfs, true);
        ox_printf(&ox_plat_print, "%s\nBoard ID:%s\n",
                  "Nimbrel Verdil " VERDIL_VERSION " on " VERDIL_BUILD_DATE "; " VERDIL_BOARD_NAME " with " VERDIL_PROCESSOR_NAME,
                  VERDIL_BOARD_ID);
        uint8_t uid[UID_LENGTH] = {0xAF};
        if (common_hal_mcu_processor_get_uid != nullptr) {
            common_hal_mcu_processor_get_uid(uid);
        }
        ox_hal_stdout_tx_str("UID:");
        for (size_t i = 0; i < UID_LENGTH; i++) {
            ox_printf(&ox_plat_print, "%02X", uid[i]);
        }
        ox_hal_stdout_tx_str("\n");
        port_boot_info();
        maybe_run_list(boot_py_filenames, OX_ARRAY_SIZE(boot_py_filenames));
        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_output(&captured);
        filesystem_set_ignore_write_protection(vfs, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OX_OBJ_NULL;
}

// The prompt: friendly or raw, in an interpreter instance of its own. The saved traceback
// of the last program run stays as it is.
static int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ox();
    if (safe_mode == SAFE_MODE_NONE) {
        static const char *const repl_py[] = {"repl.py"};
        maybe_run_list(repl_py, 1);
    }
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

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_VERDIL);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    ox_hal_stdout_tx_str(line_clear);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    // The board has no USB: the host side never writes the drive, so Python code may.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }

    run_safemode_py(get_safe_mode());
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
