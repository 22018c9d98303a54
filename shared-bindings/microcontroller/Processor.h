// The processor object microcontroller.cpu: read-only facts the board reports.
#pragma once

#include "py/obj.h"

// Bytes of the processor's unique id on this board.
#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH (1)

typedef enum {
    MCU_RESET_REASON_POWER_ON,
    MCU_RESET_REASON_BROWNOUT,
    MCU_RESET_REASON_SOFTWARE,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM,
    MCU_RESET_REASON_RESET_PIN,
    MCU_RESET_REASON_WATCHDOG,
    MCU_RESET_REASON_UNKNOWN,
    MCU_RESET_REASON_RESCUE_DEBUG,
} mcu_reset_reason_t;

typedef struct _mcu_processor_obj_t {
    ox_obj_base_t base;
} mcu_processor_obj_t;

extern const ox_obj_type_with_slots_t<1> mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;
extern const ox_obj_type_with_slots_t<2> mcu_reset_reason_type;

uint32_t common_hal_mcu_processor_get_frequency(void);
// NaN when the board cannot measure it.
float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
