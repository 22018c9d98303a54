// The processor facts of the simulated board: a fixed clock, no sensors, a one-byte id and
// always a power-on reset.
#include "shared-bindings/microcontroller/Processor.h"

// The simulated core's nominal clock.
#define PROCESSOR_FREQUENCY_HZ (100000000u)
// The board's one-byte unique id.
#define PROCESSOR_UID (0xAF)

uint32_t common_hal_mcu_processor_get_frequency(void) { return PROCESSOR_FREQUENCY_HZ; }
float common_hal_mcu_processor_get_temperature(void) { return __builtin_nanf(""); }
float common_hal_mcu_processor_get_voltage(void) { return __builtin_nanf(""); }
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) { raw_id[0] = PROCESSOR_UID; }
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) { return MCU_RESET_REASON_POWER_ON; }
