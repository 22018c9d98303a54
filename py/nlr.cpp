// Non-local return, the portable half: linking handler buffers, the jump-callback list and
// the part of a raise that runs before the registers are restored. The processor halves
// (py/nlrthumb.cpp, py/nlrx86.cpp) save and restore the machine state.
#include "py/nlr.h"

#include <stddef.h>

#include "py/state.h"

#if !defined(__thumb__) && !defined(__i386__)
#error "non-local return is implemented for Thumb and x86-32 only"
#endif

// The assembly halves address the buffer by these fixed offsets.
static_assert(offsetof(nlr_buf_t, prev) == 0);
static_assert(offsetof(nlr_buf_t, ret_val) == 4);
static_assert(offsetof(nlr_buf_t, regs) == NLR_BUF_REGS_OFFSET);
static_assert(sizeof(void *) == 4, "the saved registers are 32-bit words");

extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = OX_STATE_THREAD(nlr_top);
    buf->pystack = OX_STATE_THREAD(pystack_cur);
    OX_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_pop(void) {
    OX_STATE_THREAD(nlr_top) = OX_STATE_THREAD(nlr_top)->prev;
}

// Runs the clean-up of every node pushed by a frame deeper than the handler: such nodes lie
// below the handler's buffer on the machine stack. Each node is unlinked before its function
// runs, so a callback that raises does not see itself again.
static void nlr_call_jump_callbacks(nlr_buf_t *top) {
    nlr_jump_callback_node_t *node;
    while ((node = OX_STATE_THREAD(nlr_jump_callback_top)) != nullptr
           && (uintptr_t)node < (uintptr_t)top) {
        OX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
    }
}

extern "C" void nlr_jump(ox_obj_t val) {
    nlr_buf_t *top = OX_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    OX_STATE_THREAD(pystack_cur) = top->pystack;
    OX_STATE_THREAD(nlr_top) = top->prev;
    nlr_jump_restore(top);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->fun = fun;
    node->prev = OX_STATE_THREAD(nlr_jump_callback_top);
    OX_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = OX_STATE_THREAD(nlr_jump_callback_top);
    OX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

void nlr_jump_callback_restore_globals_locals(nlr_jump_callback_node_t *node) {
    nlr_jump_callback_node_globals_locals_t *saved = (nlr_jump_callback_node_globals_locals_t *)node;
    OX_STATE_THREAD(dict_globals) = saved->globals;
    OX_STATE_THREAD(dict_locals) = saved->locals;
}

void nlr_jump_callback_call_function_1(nlr_jump_callback_node_t *node) {
    nlr_jump_callback_node_call_function_1_t *call = (nlr_jump_callback_node_call_function_1_t *)node;
    call->func(call->arg);
}
