// The microcontroller module's services: microsecond delay, interrupt masking, the mode of
// the next reset and the reset itself. The board carries them out (common-hal).
#pragma once

#include <stdint.h>

#include "py/obj.h"

typedef enum {
    RUNMODE_UF2,
    RUNMODE_NORMAL,
    RUNMODE_SAFE_MODE,
    RUNMODE_BOOTLOADER,
} mcu_runmode_t;

extern const ox_obj_type_with_slots_t<2> mcu_runmode_type;

void common_hal_mcu_delay_us(uint32_t us);
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);
[[noreturn]] void common_hal_mcu_reset(void);
