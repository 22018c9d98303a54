// microcontroller.cpu and the ResetReason enumeration its reset_reason property answers with.
#include "shared-bindings/microcontroller/Processor.h"

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "shared-bindings/util/enum.h"

// ---------------------------------------------------------------------------------------------
// ResetReason

#define RESET_REASON(value, name) CP_ENUM_MEMBER(mcu_reset_reason_type, value, name)
// The position of a member matters as well as its value, because the rows below pick members by
// index.
static constinit const cp_enum_obj_t reset_reasons[] = {
    RESET_REASON(MCU_RESET_REASON_POWER_ON, OX_QSTR_POWER_ON),
    RESET_REASON(MCU_RESET_REASON_BROWNOUT, OX_QSTR_BROWNOUT),
    RESET_REASON(MCU_RESET_REASON_SOFTWARE, OX_QSTR_SOFTWARE),
    RESET_REASON(MCU_RESET_REASON_DEEP_SLEEP_ALARM, OX_QSTR_DEEP_SLEEP_ALARM),
    RESET_REASON(MCU_RESET_REASON_RESET_PIN, OX_QSTR_RESET_PIN),
    RESET_REASON(MCU_RESET_REASON_WATCHDOG, OX_QSTR_WATCHDOG),
    RESET_REASON(MCU_RESET_REASON_UNKNOWN, OX_QSTR_UNKNOWN),
    RESET_REASON(MCU_RESET_REASON_RESCUE_DEBUG, OX_QSTR_RESCUE_DEBUG),
};

// Takes the key from the member itself, so the attribute name and the member's stored name cannot
// drift apart.
#define RESET_REASON_ROW(i) {OX_OBJ_NEW_QSTR(reset_reasons[i].name), OX_ROM_PTR(&reset_reasons[i])}
// One row for each of the eight members, indices 0 to 7. A ninth member would need
// RESET_REASON_ROW(8) here, or it would not be reachable as an attribute.
static constexpr ox_rom_map_elem_t reset_reason_locals_table[] = {
    RESET_REASON_ROW(0), RESET_REASON_ROW(1), RESET_REASON_ROW(2), RESET_REASON_ROW(3),
    RESET_REASON_ROW(4), RESET_REASON_ROW(5), RESET_REASON_ROW(6), RESET_REASON_ROW(7),
};
static OX_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

// The shared enumeration printer suffices because this type sits directly in its module; the
// module name is fixed as a template argument.
constinit const ox_obj_type_with_slots_t<2> mcu_reset_reason_type = ox_type_define(OX_QSTR_ResetReason,
    OX_TYPE_FLAG_NONE, OX_SLOT(print, cp_enum_obj_print<OX_QSTR_microcontroller>),
    OX_SLOT(locals_dict, &reset_reason_locals_dict));

// ---------------------------------------------------------------------------------------------
// Processor

// A measurement the board cannot make reads as None.
static ox_obj_t float_or_none(float value) { return value != value ? ox_const_none : ox_obj_new_float(value); }

// The argument is unnamed because the object holds no reading: each access asks the board afresh.
static ox_obj_t processor_get_frequency(ox_obj_t) {
    return ox_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
// Turns the board's numeric reason back into a member of the enumeration, so scripts get a named
// constant rather than a number.
static ox_obj_t processor_get_reset_reason(ox_obj_t) {
    return cp_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
// The board signals a missing reading with NaN, the one kind of float that differs from itself;
// float_or_none turns that into None.
static ox_obj_t processor_get_temperature(ox_obj_t) {
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
static ox_obj_t processor_get_uid(ox_obj_t) {
    // raw_id is a true array of bytes, so sizeof below gives its length and follows the constant
    // if that changes.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return ox_obj_new_bytearray(sizeof(raw_id), raw_id);
}
static ox_obj_t processor_get_voltage(ox_obj_t) { return float_or_none(common_hal_mcu_processor_get_voltage()); }

// Pastes name into the identifiers, so a function called processor_get_ plus that name must
// already be defined. The two None entries leave out setter and deleter, which makes the property
// read-only.
#define READ_ONLY_PROPERTY(name)                                                            \
    static OX_DEFINE_CONST_FUN_OBJ_1(processor_get_##name##_obj, processor_get_##name);      \
    static OX_DEFINE_CONST_PROPERTY(processor_##name##_obj, OX_ROM_PTR(&processor_get_##name##_obj), ox_const_none, \
                                    ox_const_none)
READ_ONLY_PROPERTY(frequency);
READ_ONLY_PROPERTY(reset_reason);
READ_ONLY_PROPERTY(temperature);
READ_ONLY_PROPERTY(uid);
READ_ONLY_PROPERTY(voltage);

// Each key must be paired with the object its READ_ONLY_PROPERTY line produced, such as frequency
// with processor_frequency_obj.
static constexpr ox_rom_map_elem_t processor_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_frequency), OX_ROM_PTR(&processor_frequency_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reset_reason), OX_ROM_PTR(&processor_reset_reason_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_temperature), OX_ROM_PTR(&processor_temperature_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_uid), OX_ROM_PTR(&processor_uid_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_voltage), OX_ROM_PTR(&processor_voltage_obj)},
};
static OX_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

constinit const ox_obj_type_with_slots_t<1> mcu_processor_type = ox_type_define(OX_QSTR_Processor,
    OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, OX_SLOT(locals_dict, &processor_locals_dict));

// A constant with only its type pointer set, which is enough because the getters ignore self.
constinit const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
