// The supervisor module: reload, the next-code file, the tick counter, the previous run's
// traceback, and the entries that exist for compatibility only.
#include "shared-bindings/supervisor/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/traceback.h"

static ox_obj_t supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// ---------------------------------------------------------------------------------------------
// set_next_code_file

// The text of a str argument, null for None; TypeError for anything else.
static const char *str_or_none(ox_obj_t arg, qstr arg_name) {
    // None has to be picked out first, as it is not a str and would otherwise meet the TypeError
    // below.
    if (arg == ox_const_none) {
        return nullptr;
    }
    if (!ox_obj_is_str(arg)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)OX_QSTR_str,
                                (qstr)OX_QSTR_None, (qstr)ox_obj_get_type(arg)->name);
    }
    return ox_obj_str_get_str(arg);
}

// Whether path names something on the drive, as a stat would find it; the empty name always
// does, and so does the root of the mounts.
static bool path_exists(const char *path) {
    const char *path_out;
    // The tests run left to right and stop at the first that holds, so an empty name never reaches
    // the mount lookup and the root never reaches the stat. A directory counts as existing too,
    // since just the no-exist answer refuses.
    return path[0] == '\0' || ox_vfs_lookup_path(path, &path_out) == OX_VFS_ROOT ||
           ox_vfs_import_stat(path) != OX_IMPORT_STAT_NO_EXIST;
}

static ox_obj_t supervisor_set_next_code_file(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_filename, ARG_working_directory, ARG_reload_on_success, ARG_reload_on_error, ARG_sticky_on_success,
           ARG_sticky_on_error, ARG_sticky_on_reload };
    // The rows must follow the order of the ARG_ enum above, because vals is indexed by those
    // constants. All but filename are keyword-only, and the flags default to False.
    static constexpr ox_arg_t allowed_args[] = {
        {OX_QSTR_filename, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_working_directory, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_reload_on_success, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_reload_on_error, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_success, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_error, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_reload, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    const char *filename = str_or_none(vals[ARG_filename].u_obj, OX_QSTR_filename);
    const char *working_directory = str_or_none(vals[ARG_working_directory].u_obj, OX_QSTR_working_directory);
    // None becomes an empty name, which passes path_exists and can be measured by strlen below. A
    // null working_directory is kept as it is, meaning none was given.
    if (filename == nullptr) {
        filename = "";
    }
    if (!path_exists(filename)) {
        ox_raise_ValueError(OX_ERROR_TEXT("File not found"));
    }
    if (working_directory != nullptr && !path_exists(working_directory)) {
        ox_arg_error_invalid(OX_QSTR_working_directory);
    }
    // Packs the five booleans into one byte by OR-ing a flag for each True; reload_on_error and
    // sticky_on_reload alone give just those two flags, and no True at all gives 0.
    uint8_t options = (vals[ARG_reload_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS : 0) |
                      (vals[ARG_reload_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR : 0) |
                      (vals[ARG_sticky_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS : 0) |
                      (vals[ARG_sticky_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR : 0) |
                      (vals[ARG_sticky_on_reload].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD : 0);
    // A false result is treated as a failed allocation.
    if (!supervisor_set_next_code(filename, working_directory, options)) {
        // The size is rebuilt only for the memory error: "app.py" with "/lib" adds 7 and 5 bytes,
        // terminators included, to the struct, and without a directory its share is 0.
        size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
        m_malloc_fail(sizeof(supervisor_next_code_info_t) + strlen(filename) + 1 + dir_len);
    }
    return ox_const_none;
}
// The minimum of 0 positional arguments lets filename be given by keyword; its required flag in
// allowed_args is what insists on it.
static OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

// ---------------------------------------------------------------------------------------------
// Ticks and the previous traceback

// The tick counter starts 65536 ms below its wrap at 2^29, so programs meet the wrap soon
// after every start.
#define TICKS_MS_OFFSET (0x1FFF0000u)
// Keeps the low 29 bits, so values run from 0 to 536870911. Masking works as a modulo because the
// period is a power of two.
#define TICKS_MS_PERIOD_MASK ((1u << 29) - 1)

static ox_obj_t supervisor_ticks_ms(void) {
    // The sum is made in 64 bits before masking. A tick of 0 gives 536805376, a tick of 65535
    // gives 536870911, and a tick of 65536 wraps to 0, so scripts must compare times modulo 2^29.
    uint64_t ms = supervisor_ticks_ms64() + TICKS_MS_OFFSET;
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)(ms & TICKS_MS_PERIOD_MASK));
}
static OX_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// A str over the kept text itself: the text outlives this run's heap.
static ox_obj_t supervisor_previous_traceback(void) {
    const char *text = supervisor_get_previous_traceback();
    // A null pointer and an empty text both count as no traceback and give None.
    size_t len = text != nullptr ? strlen(text) : 0;
    if (len == 0) {
        return ox_const_none;
    }
    // Only this small header goes on the heap; the characters are not copied.
    ox_obj_str_t *s = m_new_obj(ox_obj_str_t);
    s->base.type = &ox_type_str;
    s->len = len;
    s->data = (const byte *)text;
    // A str built by hand must carry its own hash, since lookups and comparisons of strings may
    // rely on it.
    s->hash = qstr_compute_hash(s->data, len);
    return OX_OBJ_FROM_PTR(s);
}
static OX_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_previous_traceback);

// No settings file, display terminal or USB on this board.
static ox_obj_t supervisor_unsupported(size_t, const ox_obj_t *, ox_map_t *) { ox_raise_NotImplementedError(nullptr); }
// Accepts any mix of positional and keyword arguments, so a call ends in NotImplementedError
// whatever is passed.
static OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_unsupported_obj, 0, supervisor_unsupported);

// get_setting, reset_terminal and set_usb_identification share one function object, so the names
// exist and fail on being called, not on being looked up.
static constexpr ox_rom_map_elem_t supervisor_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_supervisor)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_runtime), OX_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reload), OX_ROM_PTR(&supervisor_reload_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_RunReason), OX_ROM_PTR(&supervisor_run_reason_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_SafeModeReason), OX_ROM_PTR(&supervisor_safe_mode_reason_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_set_next_code_file), OX_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ticks_ms), OX_ROM_PTR(&supervisor_ticks_ms_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_get_previous_traceback), OX_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_get_setting), OX_ROM_PTR(&supervisor_unsupported_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reset_terminal), OX_ROM_PTR(&supervisor_unsupported_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_set_usb_identification), OX_ROM_PTR(&supervisor_unsupported_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_status_bar), OX_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
};
static OX_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

// Declared extern first because a const object would otherwise be private to this file.
extern const ox_obj_module_t supervisor_module;
OX_DEFINE_CONST_MODULE(supervisor_module, supervisor_module_globals);
