// The machine-stack guard: where the stack starts, how much of it the interpreter may use,
// and the depth check that turns runaway native recursion into a RuntimeError while there is
// still room to raise it.
#pragma once

#include <stddef.h>

// Records the current stack position as the top (the stack grows down from there).
void ox_stack_ctrl_init(void);
void ox_stack_set_top(void *top);
// Usable bytes below the top; the check raises once this many are in use.
void ox_stack_set_limit(size_t limit);
// Bytes of machine stack in use between the top and the caller.
size_t ox_stack_usage(void);
// Raises RuntimeError "maximum recursion depth exceeded" when the limit is reached.
void ox_cstack_check(void);
