// The supervisor module: its objects and the enumerations of run and safe-mode reasons.
#pragma once

#include "py/obj.h"

extern const ox_obj_type_with_slots_t<2> supervisor_run_reason_type;
extern const ox_obj_type_with_slots_t<2> supervisor_safe_mode_reason_type;
extern const ox_obj_type_with_slots_t<1> supervisor_runtime_type;
extern const ox_obj_type_with_slots_t<1> supervisor_status_bar_type;
extern const ox_obj_base_t common_hal_supervisor_runtime_obj;
