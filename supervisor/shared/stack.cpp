// The stack guard word at port_stack_get_limit().
#include "supervisor/shared/stack.h"

#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

// Volatile: the guard is written by a stack that the compiler does not know about.
static volatile uint32_t *stack_guard(void) {
    return port_stack_get_limit();
}

void stack_init(void) {
    *stack_guard() = STACK_CANARY_VALUE;
}

bool stack_ok(void) {
    return *stack_guard() == STACK_CANARY_VALUE;
}

void assert_heap_ok(void) {
    if (!stack_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}
