// The machine-stack guard: the top and limit live in the thread state; the check compares
// the distance from the top to the caller's frame against the limit.
#include "py/stackctrl.h"

#include <stdint.h>

#include "py/runtime.h"
#include "py/state.h"

// The frame of a function that is never inlined lies at least as deep as its caller's.
__attribute__((noinline)) static uint8_t *stack_position(void) {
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
    return (size_t)(OX_STATE_THREAD(stack_top) - stack_position());
}

void ox_cstack_check(void) {
    if (ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
