// supervisor.runtime and the RunReason and SafeModeReason enumerations its properties answer
// with.
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/util/enum.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

// ---------------------------------------------------------------------------------------------
// RunReason

static constinit const cp_enum_obj_t run_reasons[] = {
    CP_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_STARTUP, OX_QSTR_STARTUP),
    CP_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_AUTO_RELOAD, OX_QSTR_AUTO_RELOAD),
    CP_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_SUPERVISOR_RELOAD, OX_QSTR_SUPERVISOR_RELOAD),
    CP_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_REPL_RELOAD, OX_QSTR_REPL_RELOAD),
};
// Shared by both enumerations in this file. The key comes from the member's own name, so
// MEMBER_ROW(run_reasons, 1) yields AUTO_RELOAD with the address of that element; members must be
// an array and not a pointer expression needing parentheses.
#define MEMBER_ROW(members, i) {OX_OBJ_NEW_QSTR(members[i].name), OX_ROM_PTR(&members[i])}
// One row for each of the four elements of run_reasons; a member without a row could still be the
// value of run_reason but could not be named as RunReason.X.
static constexpr ox_rom_map_elem_t run_reason_locals_table[] = {
    MEMBER_ROW(run_reasons, 0), MEMBER_ROW(run_reasons, 1), MEMBER_ROW(run_reasons, 2), MEMBER_ROW(run_reasons, 3),
};
static OX_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

constinit const ox_obj_type_with_slots_t<2> supervisor_run_reason_type = ox_type_define(OX_QSTR_RunReason,
    OX_TYPE_FLAG_NONE, OX_SLOT(print, cp_enum_obj_print<OX_QSTR_supervisor>), OX_SLOT(locals_dict, &run_reason_locals_dict));

// ---------------------------------------------------------------------------------------------
// SafeModeReason: every reason except the manual and safemode.py ones.

#define SAFE_MODE_MEMBER(value, name) CP_ENUM_MEMBER(supervisor_safe_mode_reason_type, value, name)
// Each member carries its own number, so a position in this array need not equal the safe-mode
// number. The locals table below uses the positions, 0 for NONE up to 16 for WATCHDOG.
static constinit const cp_enum_obj_t safe_mode_reasons[] = {
    SAFE_MODE_MEMBER(SAFE_MODE_NONE, OX_QSTR_NONE),
    SAFE_MODE_MEMBER(SAFE_MODE_BROWNOUT, OX_QSTR_BROWNOUT),
    SAFE_MODE_MEMBER(SAFE_MODE_FLASH_WRITE_FAIL, OX_QSTR_FLASH_WRITE_FAIL),
    SAFE_MODE_MEMBER(SAFE_MODE_GC_ALLOC_OUTSIDE_VM, OX_QSTR_GC_ALLOC_OUTSIDE_VM),
    SAFE_MODE_MEMBER(SAFE_MODE_HARD_FAULT, OX_QSTR_HARD_FAULT),
    SAFE_MODE_MEMBER(SAFE_MODE_INTERRUPT_ERROR, OX_QSTR_INTERRUPT_ERROR),
    SAFE_MODE_MEMBER(SAFE_MODE_NLR_JUMP_FAIL, OX_QSTR_NLR_JUMP_FAIL),
    SAFE_MODE_MEMBER(SAFE_MODE_NO_VERDIL, OX_QSTR_NO_VERDIL),
    SAFE_MODE_MEMBER(SAFE_MODE_NO_HEAP, OX_QSTR_NO_HEAP),
    SAFE_MODE_MEMBER(SAFE_MODE_PROGRAMMATIC, OX_QSTR_PROGRAMMATIC),
    SAFE_MODE_MEMBER(SAFE_MODE_SDK_FATAL_ERROR, OX_QSTR_SDK_FATAL_ERROR),
    SAFE_MODE_MEMBER(SAFE_MODE_STACK_OVERFLOW, OX_QSTR_STACK_OVERFLOW),
    SAFE_MODE_MEMBER(SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, OX_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO),
    SAFE_MODE_MEMBER(SAFE_MODE_USB_TOO_MANY_ENDPOINTS, OX_QSTR_USB_TOO_MANY_ENDPOINTS),
    SAFE_MODE_MEMBER(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, OX_QSTR_USB_TOO_MANY_INTERFACE_NAMES),
    SAFE_MODE_MEMBER(SAFE_MODE_USER, OX_QSTR_USER),
    SAFE_MODE_MEMBER(SAFE_MODE_WATCHDOG, OX_QSTR_WATCHDOG),
};
// Covers positions 0 to 16, one row for each of the 17 members. Inserting a member in the middle
// keeps names and values paired, since both are read from the element, but a row for the new last
// position has to be added.
static constexpr ox_rom_map_elem_t safe_mode_reason_locals_table[] = {
    MEMBER_ROW(safe_mode_reasons, 0), MEMBER_ROW(safe_mode_reasons, 1), MEMBER_ROW(safe_mode_reasons, 2),
    MEMBER_ROW(safe_mode_reasons, 3), MEMBER_ROW(safe_mode_reasons, 4), MEMBER_ROW(safe_mode_reasons, 5),
    MEMBER_ROW(safe_mode_reasons, 6), MEMBER_ROW(safe_mode_reasons, 7), MEMBER_ROW(safe_mode_reasons, 8),
    MEMBER_ROW(safe_mode_reasons, 9), MEMBER_ROW(safe_mode_reasons, 10), MEMBER_ROW(safe_mode_reasons, 11),
    MEMBER_ROW(safe_mode_reasons, 12), MEMBER_ROW(safe_mode_reasons, 13), MEMBER_ROW(safe_mode_reasons, 14),
    MEMBER_ROW(safe_mode_reasons, 15), MEMBER_ROW(safe_mode_reasons, 16),
};
static OX_DEFINE_CONST_DICT(safe_mode_reason_locals_dict, safe_mode_reason_locals_table);

// As with RunReason, the print slot is given the supervisor module's name, and there is no
// constructor slot for scripts to make further members with.
constinit const ox_obj_type_with_slots_t<2> supervisor_safe_mode_reason_type = ox_type_define(OX_QSTR_SafeModeReason,
    OX_TYPE_FLAG_NONE, OX_SLOT(print, cp_enum_obj_print<OX_QSTR_supervisor>),
    OX_SLOT(locals_dict, &safe_mode_reason_locals_dict));

// ---------------------------------------------------------------------------------------------
// Runtime

static ox_obj_t runtime_get_usb_connected(ox_obj_t) { return ox_const_false; }
// The self argument is unnamed here and in the other accessors because the state lives in the
// supervisor and not in the runtime object.
static ox_obj_t runtime_get_serial_connected(ox_obj_t) { return ox_obj_new_bool(serial_connected()); }
static ox_obj_t runtime_get_serial_bytes_available(ox_obj_t) {
    // The cast makes the count signed, as small ints are.
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)serial_bytes_available());
}
static ox_obj_t runtime_get_run_reason(ox_obj_t) {
    // Turns the supervisor's number into the matching member object, so a script can compare the
    // answer with RunReason.STARTUP and the like instead of with a bare number.
    return cp_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
}
static ox_obj_t runtime_get_safe_mode_reason(ox_obj_t) {
    // The reasons left out of safe_mode_reasons have no member to match; what is answered for such
    // a number is decided in cp_enum_find.
    return cp_enum_find(&supervisor_safe_mode_reason_type, get_safe_mode());
}
static ox_obj_t runtime_get_autoreload(ox_obj_t) { return ox_obj_new_bool(autoreload_is_enabled()); }
static ox_obj_t runtime_set_autoreload(ox_obj_t, ox_obj_t enabled) {
    // Goes by truthiness, so the value need not be a bool: 1 enables auto-reload, while 0, None or
    // an empty list disables it.
    if (ox_obj_is_true(enabled)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return ox_const_none;
}
static ox_obj_t runtime_get_ble_workflow(ox_obj_t) { return ox_const_false; }
// A fixed answer, like ble_workflow above: reading works, while assigning goes to
// runtime_set_unsupported and raises.
static ox_obj_t runtime_get_rgb_status_brightness(ox_obj_t) { return OX_OBJ_NEW_SMALL_INT(0); }
// The board has neither BLE nor a status LED.
static ox_obj_t runtime_set_unsupported(ox_obj_t, ox_obj_t) { ox_raise_NotImplementedError(nullptr); }

// Builds the function object's name by token pasting: GETTER(run_reason) defines
// runtime_get_run_reason_obj around runtime_get_run_reason, so the getter must already exist under
// exactly that name.
#define GETTER(name) static OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_##name##_obj, runtime_get_##name)
// The three property entries are getter, setter and deleter; None in the last two leaves the
// property readable only. The closing semicolon comes from the place of use.
#define READ_ONLY(name) \
    GETTER(name);       \
    static OX_DEFINE_CONST_PROPERTY(runtime_##name##_obj, OX_ROM_PTR(&runtime_get_##name##_obj), ox_const_none, ox_const_none)
// The setter is passed as a full object name and not pasted from the property's name, because
// ble_workflow and rgb_status_brightness share one setter object.
#define READ_WRITE(name, setter) \
    GETTER(name);                \
    static OX_DEFINE_CONST_PROPERTY(runtime_##name##_obj, OX_ROM_PTR(&runtime_get_##name##_obj), OX_ROM_PTR(&setter), \
                                    ox_const_none)
// The setter objects have to be defined before the READ_WRITE lines, which take their addresses.
// They take two arguments, the runtime object and the new value.
static OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
static OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_unsupported_obj, runtime_set_unsupported);
READ_ONLY(usb_connected);
READ_ONLY(serial_connected);
READ_ONLY(serial_bytes_available);
READ_ONLY(run_reason);
READ_ONLY(safe_mode_reason);
READ_WRITE(autoreload, runtime_set_autoreload_obj);
READ_WRITE(ble_workflow, runtime_set_unsupported_obj);
READ_WRITE(rgb_status_brightness, runtime_set_unsupported_obj);

// The entries are property objects except display, which is a plain None and so runs no getter.
static constexpr ox_rom_map_elem_t runtime_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_usb_connected), OX_ROM_PTR(&runtime_usb_connected_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_serial_connected), OX_ROM_PTR(&runtime_serial_connected_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_serial_bytes_available), OX_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_run_reason), OX_ROM_PTR(&runtime_run_reason_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_safe_mode_reason), OX_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_autoreload), OX_ROM_PTR(&runtime_autoreload_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ble_workflow), OX_ROM_PTR(&runtime_ble_workflow_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rgb_status_brightness), OX_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_display), ox_const_none},
};
static OX_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// The special-accessors flag tells attribute access that the locals dict holds properties, so that
// reads and writes on the runtime object go through their getters and setters. Without it those
// functions would not be run.
constinit const ox_obj_type_with_slots_t<1> supervisor_runtime_type = ox_type_define(OX_QSTR_Runtime,
    OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, OX_SLOT(locals_dict, &runtime_locals_dict));

// The single runtime object. It has no fields of its own, so a bare base holding the type pointer
// is enough, and it can be constant.
constinit const ox_obj_base_t common_hal_supervisor_runtime_obj = {&supervisor_runtime_type};
