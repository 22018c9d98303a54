// The machine-stack guard: the top and limit live in the thread state; the check compares
// the distance from the top to the current frame against the limit.
#include "py/stackctrl.h"

#include <stdint.h>

#include "py/runtime.h"
#include "py/state.h"

// The frame of the function asking. Init and the usage query both measure their own frame,
// so a call of either from the same caller gives the same position.
__attribute__((always_inline)) static inline uint8_t *stack_position(void) {
    return (uint8_t *)__builtin_frame_address(0);
}

void ox_stack_ctrl_init(void) {
    OX_STATE_THREAD(stack_top) = stack_position();
}

void ox_stack_set_top(void *top) {
    OX_STATE_THREAD(stack_top) = (uint8_t *)top;
}

void ox_stack_set_limit(size_t limit) {
    OX_STATE_THREAD(stack_limit) = limit;
}

size_t ox_stack_usage(void) {
    uint8_t *here = stack_position();
    // A frame above the recorded top (a caller shallower than the one that set it) uses nothing.
    return here < OX_STATE_THREAD(stack_top) ? (size_t)(OX_STATE_THREAD(stack_top) - here) : 0;
}

void ox_cstack_check(void) {
    if (ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
