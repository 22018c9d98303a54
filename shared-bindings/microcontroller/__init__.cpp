// The microcontroller module: the processor object, the pins, interrupt masking, the delay,
// the mode of the next reset and the reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/util/enum.h"

// ---------------------------------------------------------------------------------------------
// RunMode: members told apart by identity, taken by the board as their mcu_runmode_t number.

static constinit const cp_enum_obj_t run_modes[] = {
    CP_ENUM_MEMBER(mcu_runmode_type, RUNMODE_UF2, OX_QSTR_UF2),
    CP_ENUM_MEMBER(mcu_runmode_type, RUNMODE_NORMAL, OX_QSTR_NORMAL),
    CP_ENUM_MEMBER(mcu_runmode_type, RUNMODE_SAFE_MODE, OX_QSTR_SAFE_MODE),
    CP_ENUM_MEMBER(mcu_runmode_type, RUNMODE_BOOTLOADER, OX_QSTR_BOOTLOADER),
};

// The key is read from the member's own name field and the value is the address of the array
// element, so RUN_MODE_ROW(1) pairs the NORMAL name with &run_modes[1] and the two cannot get out
// of step.
#define RUN_MODE_ROW(i) {OX_OBJ_NEW_QSTR(run_modes[i].name), OX_ROM_PTR(&run_modes[i])}
// Rows refer to positions in run_modes, so a member added there also needs a row here before
// scripts can reach it as an attribute of RunMode.
static constexpr ox_rom_map_elem_t run_mode_locals_table[] = {
    RUN_MODE_ROW(0), RUN_MODE_ROW(1), RUN_MODE_ROW(2), RUN_MODE_ROW(3),
};
static OX_DEFINE_CONST_DICT(run_mode_locals_dict, run_mode_locals_table);

// The two slots match the template argument 2. No constructor slot is set, so the set of members
// stays the static array above.
constinit const ox_obj_type_with_slots_t<2> mcu_runmode_type = ox_type_define(OX_QSTR_RunMode, OX_TYPE_FLAG_NONE,
    OX_SLOT(print, cp_enum_obj_print<OX_QSTR_microcontroller>), OX_SLOT(locals_dict, &run_mode_locals_dict));

// ---------------------------------------------------------------------------------------------
// Functions

static ox_obj_t mcu_delay_us(ox_obj_t delay) {
    // The board takes an unsigned 32-bit count of microseconds, so the script's integer is
    // narrowed here. The largest count that passes unchanged is 4294967295, about 71.6 minutes.
    common_hal_mcu_delay_us((uint32_t)ox_obj_get_int(delay));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static ox_obj_t mcu_disable_interrupts(void) {
    // This layer keeps no count of calls; how repeated or nested disables pair with enables is
    // decided by the common_hal functions.
    common_hal_mcu_disable_interrupts();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static ox_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static ox_obj_t mcu_on_next_reset(ox_obj_t run_mode) {
    // cp_enum_value gets the expected type and the argument's name along with the object. The cast
    // holds because each member in run_modes was built from an mcu_runmode_t constant.
    common_hal_mcu_on_next_reset((mcu_runmode_t)cp_enum_value(&mcu_runmode_type, run_mode, OX_QSTR_run_mode));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// No return statement is needed because common_hal_mcu_reset is declared [[noreturn]]; control
// must not come back here, as there is no value to hand to the caller.
static ox_obj_t mcu_reset(void) { common_hal_mcu_reset(); }
static OX_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// ---------------------------------------------------------------------------------------------
// The module; microcontroller.pin is a module of the board's pins without a __name__.

extern const ox_obj_module_t mcu_pin_module;
// The module's globals pointer is not const while the pin dict is, hence the const_cast; nothing
// may write to the dict through it.
constinit const ox_obj_module_t mcu_pin_module = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&mcu_pin_globals)};

// nvm and watchdog are present but None, so a script can read them without an attribute error.
// Names differ by case: Pin is the type and pin the module of pins, while cpu is the object and
// Processor its type.
static constexpr ox_rom_map_elem_t mcu_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_microcontroller)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_cpu), OX_ROM_PTR(&common_hal_mcu_processor_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_delay_us), OX_ROM_PTR(&mcu_delay_us_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_disable_interrupts), OX_ROM_PTR(&mcu_disable_interrupts_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_enable_interrupts), OX_ROM_PTR(&mcu_enable_interrupts_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_on_next_reset), OX_ROM_PTR(&mcu_on_next_reset_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reset), OX_ROM_PTR(&mcu_reset_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_nvm), ox_const_none},
    {OX_OBJ_NEW_QSTR(OX_QSTR_watchdog), ox_const_none},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ResetReason), OX_ROM_PTR(&mcu_reset_reason_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_RunMode), OX_ROM_PTR(&mcu_runmode_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_Pin), OX_ROM_PTR(&mcu_pin_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pin), OX_ROM_PTR(&mcu_pin_module)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_Processor), OX_ROM_PTR(&mcu_processor_type)},
};
static OX_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

// A const object at namespace scope has internal linkage in C++, so this declaration must come
// before the definition for other files to refer to the module.
extern const ox_obj_module_t microcontroller_module;
OX_DEFINE_CONST_MODULE(microcontroller_module, mcu_module_globals);
