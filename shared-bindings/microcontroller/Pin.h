// The pin type and the pin checks that peripheral constructors use. The board's pins are
// constant objects compared by identity; each prints by the first name it has in the board
// module, else in microcontroller.pin.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

typedef struct _mcu_pin_obj_t {
    ox_obj_base_t base;
    uint8_t number;
} mcu_pin_obj_t;

extern const ox_obj_type_with_slots_t<1> mcu_pin_type;

// The dicts pins are named in: the board module's and microcontroller.pin's.
extern const ox_obj_dict_t board_module_globals;
extern const ox_obj_dict_t mcu_pin_globals;

// TypeError "%q must be of type %q, not %q" for a non-pin.
const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name);
// None gives null; a pin must also be free.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name);
// ValueError "%q in use" with the pin's name for a pin the board reports taken.
void assert_pin_free(const mcu_pin_obj_t *pin);
OX_NORETURN void raise_ValueError_invalid_pins(void);

// The board's side.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
