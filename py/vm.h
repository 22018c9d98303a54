// The bytecode interpreter's interface: the frame (code state) with its value stack and
// exception-handler entries, the three ways an activation ends, and the entry point.
// Frames are made by function calls and generators (py/objfun.cpp, py/objgenerator.cpp);
// the interpreter itself is py/vm.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/obj.h"
#include "py/runtime.h" // ox_vm_return_kind_t

struct _ox_obj_fun_bc_t;
struct _ox_obj_dict_t;

// One exception-handler entry. val_sp is the value-stack pointer at set-up time with bit 1
// set for a finally or with handler (object words are 4-aligned, so the bit is free).
typedef struct _ox_exc_stack_t {
    const byte *handler;
    ox_obj_t *val_sp;
    ox_obj_t prev_exc; // the exception this handler caught, or null
} ox_exc_stack_t;

#define OX_EXC_STACK_FINALLY_TAG ((uintptr_t)2)

inline ox_obj_t *OX_TAGPTR_PTR(ox_obj_t *p) { return (ox_obj_t *)((uintptr_t)p & ~(uintptr_t)3); }
inline bool OX_TAGPTR_TAG1(ox_obj_t *p) { return ((uintptr_t)p & OX_EXC_STACK_FINALLY_TAG) != 0; }
inline ox_obj_t *OX_TAGPTR_MAKE(ox_obj_t *p, bool is_finally) {
    return (ox_obj_t *)((uintptr_t)p | (is_finally ? OX_EXC_STACK_FINALLY_TAG : 0));
}

// The frame of one activation. The value stack grows up from state[0]; local i lives in
// state[n_state - 1 - i]. The exception-handler entries follow state[] in the same block.
typedef struct _ox_code_state_t {
    struct _ox_obj_fun_bc_t *fun_bc;
    const byte *ip;        // next instruction; while running, the one being executed
    ox_obj_t *sp;          // top of the value stack; state - 1 when empty
    uint16_t n_state;      // words in state[]
    uint16_t exc_sp_idx;   // active handler entries, saved while suspended
    union {
        struct _ox_obj_dict_t *old_globals;
        // A frame that the interpreter entered itself, for a call of a plain function from
        // bytecode, keeps the calling frame here instead: the caller's globals are its own
        // function's, or the running activation's for the frame it started with.
        struct _ox_code_state_t *caller;
    };
    ox_obj_t state[];
} ox_code_state_t;

inline ox_exc_stack_t *ox_code_state_exc_stack(ox_code_state_t *code_state) {
    return (ox_exc_stack_t *)(code_state->state + code_state->n_state);
}

// Bytes of a frame holding n_state words and n_exc_stack handler entries.
inline size_t ox_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(ox_code_state_t) + n_state * sizeof(ox_obj_t) + n_exc_stack * sizeof(ox_exc_stack_t);
}

// Runs (or resumes) the activation in code_state. inject_exc is null, or an exception class
// or instance to raise at the resume point (a generator's throw); at a YIELD_FROM it is
// passed on to the sub-iterator instead.
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc);
