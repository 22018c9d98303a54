// Pins: printing by name and the argument checks of peripheral constructors.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// The key under which dict holds pin, or the null qstr.
static qstr pin_key_in(const ox_obj_dict_t *dict, const mcu_pin_obj_t *pin) {
    // Values are matched by identity in table order, so a pin listed under several names gets the
    // first.
    for (size_t i = 0; i < dict->map.used; i++) {
        if (dict->map.table[i].value == OX_OBJ_FROM_PTR(pin)) {
            return OX_OBJ_QSTR_VALUE(dict->map.table[i].key);
        }
    }
    return OX_QSTRnull;
}

// The pin's name and where it was found (board first, then microcontroller.pin).
static qstr pin_name(const mcu_pin_obj_t *pin, bool *in_board) {
    // The null qstr doubles as "not found", which is what sends the search on to the second dict.
    qstr name = pin_key_in(&board_module_globals, pin);
    *in_board = name != OX_QSTRnull;
    return *in_board ? name : pin_key_in(&mcu_pin_globals, pin);
}

static void mcu_pin_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    bool in_board;
    // in_board needs no initial value, because pin_name sets it on every path. It chooses the
    // prefix, as in board.TX against microcontroller.pin and a name.
    qstr name = pin_name((const mcu_pin_obj_t *)self_in.p, &in_board);
    if (in_board) {
        ox_printf(print, "%q.%q", (qstr)OX_QSTR_board, name);
    } else {
        ox_printf(print, "%q.%q.%q", (qstr)OX_QSTR_microcontroller, (qstr)OX_QSTR_pin, name);
    }
}

constinit const ox_obj_type_with_slots_t<1> mcu_pin_type =
    ox_type_define(OX_QSTR_Pin, OX_TYPE_FLAG_NONE, OX_SLOT(print, mcu_pin_print));

const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name) {
    return (const mcu_pin_obj_t *)ox_arg_validate_type(obj, &mcu_pin_type, arg_name).p;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name) {
    // None is handled before the type check, which would refuse it as a non-pin.
    if (obj == ox_const_none) {
        return nullptr;
    }
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null and None count as free, so optional pins can be passed without a test by the caller.
    if (pin == nullptr || OX_OBJ_FROM_PTR(pin) == ox_const_none || common_hal_mcu_pin_is_free(pin)) {
        return;
    }
    bool in_board;
    // pin_name requires the flag, but the message uses just the name.
    ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), pin_name(pin, &in_board));
}

void raise_ValueError_invalid_pins(void) { ox_arg_error_invalid(OX_QSTR_pins); }
