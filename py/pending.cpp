// The pending exception: the slot is taken with interrupts masked so that a request arriving
// while it is read is neither lost nor raised twice.
#include "py/pending.h"

#include "py/nlr.h"
#include "supervisor/port.h"

void ox_sched_exception(ox_obj_t exc) {
    common_hal_mcu_disable_interrupts();
    ox_pending_exception_set(exc);
    common_hal_mcu_enable_interrupts();
}

// Empties the slot and returns what it held.
static ox_obj_t take_pending_exception(void) {
    common_hal_mcu_disable_interrupts();
    ox_obj_t exc = ox_pending_exception_get();
    ox_pending_exception_set(OX_OBJ_NULL);
    common_hal_mcu_enable_interrupts();
    return exc;
}

void ox_handle_pending_internal(unsigned int behaviour) {
    // There is no callback scheduler in this build: CALLBACKS_ONLY has nothing to do.
    if (behaviour == OX_HANDLE_PENDING_CALLBACKS_ONLY || !ox_pending_exception_is_set()) {
        return;
    }
    ox_obj_t exc = take_pending_exception();
    if (behaviour == OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && exc != OX_OBJ_NULL) {
        nlr_raise(exc);
    }
}
