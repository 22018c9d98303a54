// The pending exception: one slot in the thread state that asynchronous paths (the reload
// request, the keyboard interrupt) fill and the interpreter raises at its next safe point.
#pragma once

#include "py/obj.h"
#include "py/state.h"

// What ox_handle_pending_internal does besides the (absent) callback scheduler.
#define OX_HANDLE_PENDING_CALLBACKS_ONLY (0)
#define OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS (1)
#define OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS (2)

// Accessors of the slot, for code that should not know where it lives.
inline ox_obj_t ox_pending_exception_get(void) {
    return ox_obj_from_word(OX_STATE_THREAD(ox_pending_exception).u);
}
inline void ox_pending_exception_set(ox_obj_t exc) {
    OX_STATE_THREAD(ox_pending_exception).u = exc.u;
}
inline bool ox_pending_exception_is_set(void) {
    return OX_STATE_THREAD(ox_pending_exception).u != OX_OBJ_NULL.u;
}

// Requests exc to be raised at the next poll; a request already waiting is replaced, so the
// slot never holds more than one.
void ox_sched_exception(ox_obj_t exc);

// With behaviour 1, raises and clears a pending exception; with 2, clears it; 0 does nothing.
void ox_handle_pending_internal(unsigned int behaviour);
