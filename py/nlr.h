// Non-local return: a handler records the machine state in a buffer on its own stack frame
// (nlr_push) and a raise (nlr_jump) restores the newest one, unwinding any number of native
// frames at once. Jump callbacks run clean-up for the frames that an unwind crosses.
#pragma once

#include <stdint.h>

#include "py/obj.h"

// Byte offset of regs in nlr_buf_t, used by the assembly halves.
#define NLR_BUF_REGS_OFFSET (8)

typedef struct _nlr_buf_t nlr_buf_t;
struct _nlr_buf_t {
    nlr_buf_t *prev;
    ox_obj_t ret_val;
    // Board: return address, r4-r11, sp. Host (x86): return address, ebx, esi, edi, ebp, esp
    // (the last four words unused).
    void *regs[OXBEL_NLR_NUM_REGS];
    uint8_t *pystack;
};

typedef struct _nlr_jump_callback_node_t nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(nlr_jump_callback_node_t *node);
struct _nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Saved global and local namespaces, restored on unwind (exec, eval, module loading).
typedef struct _nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    struct _ox_obj_dict_t *globals;
    struct _ox_obj_dict_t *locals;
} nlr_jump_callback_node_globals_locals_t;

// A function and its argument, called on unwind.
typedef struct _nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
} nlr_jump_callback_node_call_function_1_t;

extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
// Called by nlr_push once the registers are saved: links the buffer in.
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf);
extern "C" OX_NORETURN void nlr_jump(ox_obj_t val);
// The processor half of a raise: restores the registers saved in buf and returns 1 from the
// nlr_push that filled it. Only nlr_jump calls it, once buf is unlinked.
extern "C" OX_NORETURN void nlr_jump_restore(nlr_buf_t *buf);
void nlr_pop(void);
#define nlr_raise(val) (nlr_jump(val))

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
// The callbacks of the two node forms above: restore the saved namespaces; call func(arg).
void nlr_jump_callback_restore_globals_locals(nlr_jump_callback_node_t *node);
void nlr_jump_callback_call_function_1(nlr_jump_callback_node_t *node);

// Supplied by the supervisor: a raise with no handler at all.
OX_NORETURN void nlr_jump_fail(ox_obj_t val);
