// Callable objects: built-in functions of fixed and variable arity with the macros that put
// them in flash (py/objfun_builtin.cpp), bound methods (py/objboundmeth.cpp), and the
// bytecode functions, closures and generators of the interpreter (py/objfun.cpp and friends).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/map.h"
#include "py/obj.h"

// ---------------------------------------------------------------------------------------------
// Built-in functions

typedef ox_obj_t (*ox_fun_0_t)(void);
typedef ox_obj_t (*ox_fun_2_t)(ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_3_t)(ox_obj_t, ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_var_t)(size_t n_args, const ox_obj_t *args);
// The keyword map is a fixed view over the caller's (key, value) pairs: read it, never keep it.
typedef ox_obj_t (*ox_fun_kw_t)(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);

// Signature word of a variable-arity function: minimum << 17 | maximum << 1 | takes keywords.
#define OX_OBJ_FUN_ARGS_MAX (0xffff)
constexpr uint32_t OX_OBJ_FUN_MAKE_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1u : 0u);
}
constexpr size_t ox_obj_fun_sig_min(uint32_t sig) { return sig >> 17; }
constexpr size_t ox_obj_fun_sig_max(uint32_t sig) { return (sig >> 1) & 0xffff; }
constexpr bool ox_obj_fun_sig_takes_kw(uint32_t sig) { return (sig & 1) != 0; }

typedef struct _ox_obj_fun_builtin_fixed_t {
    ox_obj_base_t base;
    union {
        ox_fun_0_t _0;
        ox_fun_1_t _1;
        ox_fun_2_t _2;
        ox_fun_3_t _3;
    } fun;
} ox_obj_fun_builtin_fixed_t;

typedef struct _ox_obj_fun_builtin_var_t {
    ox_obj_base_t base;
    uint32_t sig;
    union {
        ox_fun_var_t var;
        ox_fun_kw_t kw;
    } fun;
} ox_obj_fun_builtin_var_t;

extern const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_0;
extern const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_1;
extern const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_2;
extern const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_3;
extern const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_var;

// Read-only function objects, constant-initialised in flash. Declare in a header with
// OX_DECLARE_CONST_FUN_OBJ_n(obj_name) and define once with OX_DEFINE_CONST_FUN_OBJ_n.
#define OX_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const ox_obj_fun_builtin_fixed_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const ox_obj_fun_builtin_fixed_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const ox_obj_fun_builtin_fixed_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const ox_obj_fun_builtin_fixed_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const ox_obj_fun_builtin_var_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const ox_obj_fun_builtin_var_t obj_name
#define OX_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const ox_obj_fun_builtin_var_t obj_name

#define OX_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    constinit const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_0}, {._0 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    constinit const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_1}, {._1 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    constinit const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_2}, {._2 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    constinit const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_3}, {._3 = fun_name}}
// At least n_args_min positional arguments, no keywords.
#define OX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    constinit const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG((n_args_min), OX_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
// Between n_args_min and n_args_max positional arguments, no keywords.
#define OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    constinit const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG((n_args_min), (n_args_max), false), {.var = fun_name}}
// At least n_args_min positional arguments, and any keywords.
#define OX_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    constinit const ox_obj_fun_builtin_var_t obj_name = {{&ox_type_fun_builtin_var}, \
        OX_OBJ_FUN_MAKE_SIG((n_args_min), OX_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// The object word of a read-only object, usable in constant tables.
#define OX_ROM_PTR(obj_address) (OX_OBJ_FROM_PTR(obj_address))

// ---------------------------------------------------------------------------------------------
// Bound methods

typedef struct _ox_obj_bound_meth_t {
    ox_obj_base_t base;
    ox_obj_t meth;
    ox_obj_t self;
} ox_obj_bound_meth_t;

extern const ox_obj_type_with_slots_t<3> ox_type_bound_meth;

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self);
// Calls meth with self prepended to the arguments (the block is copied on the Python stack).
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args);

// ---------------------------------------------------------------------------------------------
// Bytecode functions (py/objfun.cpp) and their frame set-up (py/bc_setup.cpp). Closures,
// cells and generators have their own headers: py/objclosure.h, py/objcell.h,
// py/objgenerator.h.

struct _ox_module_context_t;
struct _ox_raw_code_t;
struct _ox_code_state_t;

// A function made from a code block. extra_args holds the positional defaults in order,
// then, when the function has keyword-only defaults, their dict as one last word. A
// generator function is the same record with the type ox_type_gen_wrap.
typedef struct _ox_obj_fun_bc_t {
    ox_obj_base_t base;
    const struct _ox_module_context_t *context; // globals and the tables the code indexes
    struct _ox_raw_code_t *const *child_table;  // raw codes of the inner functions
    const byte *bytecode;                       // prelude, code information, instructions
    // Read from the prelude once, when the function is made, for calls with a plain signature
    // (positional parameters only, no cells): such a call needs no decoding at all.
    const byte *opcodes;                        // the first instruction
    uint16_t n_state;
    uint8_t n_exc_stack;
    uint8_t n_plain_args;                       // parameter count, or OX_FUN_BC_NOT_PLAIN
    ox_obj_t extra_args[];
} ox_obj_fun_bc_t;

#define OX_FUN_BC_NOT_PLAIN (0xff)

// Whether a call can take the plain path: no keywords and exactly the parameter count (255
// arguments would match the mark of a function that is not plain).
inline bool ox_fun_bc_call_is_plain(const ox_obj_fun_bc_t *self, size_t n_args, size_t n_kw) {
    return n_kw == 0 && n_args == self->n_plain_args && n_args != OX_FUN_BC_NOT_PLAIN;
}
// The frame of a plain call on the Python stack, arguments bound, at the first instruction.
struct _ox_code_state_t *ox_fun_bc_plain_frame(ox_obj_fun_bc_t *self, size_t n_args, const ox_obj_t *args);

extern const ox_obj_type_with_slots_t<1> ox_type_fun_bc;
// The call slot of bytecode functions, for callers that have checked the type already.
ox_obj_t ox_obj_fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);

// def_args: null, or two words: a tuple of positional defaults (or null) and a dict of
// keyword-only defaults (or null).
ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const byte *code, const struct _ox_module_context_t *context,
                           struct _ox_raw_code_t *const *child_table);
// The simple name from the code information of a bytecode function, generator function or
// closure.
qstr ox_obj_fun_get_name(ox_obj_t fun);
// Binds n_args positional words and n_kw (name, value) pairs to the locals of the frame
// (whose fun_bc and n_state are set) and points it at the first instruction.
void ox_setup_code_state(struct _ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args);

// Functions from raw code: def_args as for ox_obj_new_fun_bc. For a closure, bit 8 of
// n_closed_over says that args starts with the two default words; the low byte counts the
// cells that follow.
ox_obj_t ox_make_function_from_proto_fun(const struct _ox_raw_code_t *rc, const struct _ox_module_context_t *context,
                                         const ox_obj_t *def_args);
ox_obj_t ox_make_closure_from_proto_fun(const struct _ox_raw_code_t *rc, const struct _ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args);
