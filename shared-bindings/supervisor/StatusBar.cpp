// supervisor.status_bar: whether the status line goes to the console; the board has no
// display for it.
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/status_bar.h"

// Gives scripts the status bar type with two properties, console and display. A read or write of
// console reaches its accessor here, which uses status_bar_of to turn the object handle into the C
// struct and passes it to the shared-module function. That cast makes no type check, so self must
// be a status bar object. Both display accessors raise NotImplementedError.
static supervisor_status_bar_obj_t *status_bar_of(ox_obj_t self_in) {
    return (supervisor_status_bar_obj_t *)OX_OBJ_TO_PTR(self_in);
}

static ox_obj_t status_bar_get_console(ox_obj_t self_in) {
    return ox_obj_new_bool(shared_module_supervisor_status_bar_get_console(status_bar_of(self_in)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
static ox_obj_t status_bar_set_console(ox_obj_t self_in, ox_obj_t enabled) {
    // Any object is accepted and reduced to its truth value, so 0 or None turns the console line
    // off.
    shared_module_supervisor_status_bar_set_console(status_bar_of(self_in), ox_obj_is_true(enabled));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
static OX_DEFINE_CONST_PROPERTY(status_bar_console_obj, OX_ROM_PTR(&status_bar_get_console_obj),
                                OX_ROM_PTR(&status_bar_set_console_obj), ox_const_none);

// Raises on reading as well as on assigning, so a script sees an error and not a made-up setting.
static ox_obj_t status_bar_get_display(ox_obj_t) { ox_raise_NotImplementedError(nullptr); }
static OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
static ox_obj_t status_bar_set_display(ox_obj_t, ox_obj_t) { ox_raise_NotImplementedError(nullptr); }
static OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
static OX_DEFINE_CONST_PROPERTY(status_bar_display_obj, OX_ROM_PTR(&status_bar_get_display_obj),
                                OX_ROM_PTR(&status_bar_set_display_obj), ox_const_none);

static constexpr ox_rom_map_elem_t status_bar_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_console), OX_ROM_PTR(&status_bar_console_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_display), OX_ROM_PTR(&status_bar_display_obj)},
};
static OX_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// The special-accessors flag is what makes attribute access run the property functions in the
// locals dict.
constinit const ox_obj_type_with_slots_t<1> supervisor_status_bar_type = ox_type_define(OX_QSTR_StatusBar,
    OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, OX_SLOT(locals_dict, &status_bar_locals_dict));
