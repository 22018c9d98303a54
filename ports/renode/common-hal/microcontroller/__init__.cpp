// The board's microcontroller services: the delay returns at once, the next reset may go to
// the bootloader or into safe mode, and the reset itself flushes the drive first. The two
// pins and microcontroller.pin live here too; every pin is free.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objfun.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

void common_hal_mcu_delay_us(uint32_t us) { port_delay_us(us); }

void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    if (run_mode == RUNMODE_UF2 || run_mode == RUNMODE_BOOTLOADER) {
        port_set_next_reset_to_bootloader(true);
    } else if (run_mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush(); // the drive's cached writes would be lost with the reset
    if (port_next_reset_to_bootloader()) {
        reset_to_bootloader();
    }
    reset_cpu();
}

// ---------------------------------------------------------------------------------------------
// Pins

extern const mcu_pin_obj_t pin_GPIO0, pin_GPIO1;
constinit const mcu_pin_obj_t pin_GPIO0 = {{&mcu_pin_type}, 0};
constinit const mcu_pin_obj_t pin_GPIO1 = {{&mcu_pin_type}, 1};

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) { return true; }

static constexpr ox_rom_map_elem_t mcu_pin_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_GPIO0), OX_ROM_PTR(&pin_GPIO0)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_GPIO1), OX_ROM_PTR(&pin_GPIO1)},
};
OX_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
