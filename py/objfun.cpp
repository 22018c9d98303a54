// Bytecode functions: the function record with its defaults, the call that runs the code in
// a frame on the Python stack, and the glue that makes functions and closures from raw code.
// Argument binding is py/bc_setup.cpp; the interpreter is py/vm.cpp.
#include "py/objfun.h"

#include "py/bc.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objclosure.h"
#include "py/objdict.h"
#include "py/objgenerator.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vm.h"

// ---------------------------------------------------------------------------------------------
// Calls

// A frame for a plain function called with exactly its parameters: the arguments become the
// first locals and every other word starts empty, as the general binding would leave them.
// The few words are cleared inline: a call of memset costs more than the loop.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) ox_code_state_t *ox_fun_bc_plain_frame(ox_obj_fun_bc_t *self, size_t n_args, const ox_obj_t *args) {
    size_t n_state = self->n_state;
    ox_code_state_t *code_state = (ox_code_state_t *)ox_pystack_alloc(ox_code_state_size(n_state, self->n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)n_state;
    code_state->ip = self->opcodes;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    ox_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_args; i++) {
        fastn[-(ox_int_t)i] = args[i];
    }
    for (ox_obj_t *slot = code_state->state, *end = fastn - n_args + 1; slot < end; slot++) {
        *slot = OX_OBJ_NULL;
    }
    return code_state;
}

static ox_code_state_t *bound_frame(ox_obj_fun_bc_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const byte *ip = self->bytecode;
    ox_bytecode_signature_t sig;
    ox_bytecode_decode_signature(&ip, &sig);
    ox_code_state_t *code_state =
        (ox_code_state_t *)ox_pystack_alloc(ox_code_state_size(sig.n_state, sig.n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;
    // A binding error releases the frame with the rest of the Python stack on unwind.
    ox_setup_code_state(code_state, n_args, n_kw, args);
    return code_state;
}

ox_obj_t ox_obj_fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_cstack_check();
    ox_obj_fun_bc_t *self = (ox_obj_fun_bc_t *)OX_OBJ_TO_PTR(self_in);
    ox_code_state_t *code_state = ox_fun_bc_call_is_plain(self, n_args, n_kw) ? ox_fun_bc_plain_frame(self, n_args, args)
                                                                              : bound_frame(self, n_args, n_kw, args);

    code_state->old_globals = ox_globals_get();
    ox_globals_set(self->context->globals);
    ox_vm_return_kind_t kind = ox_execute_bytecode(code_state, OX_OBJ_NULL);
    ox_globals_set(code_state->old_globals);

    ox_obj_t result;
    if (kind == OX_VM_RETURN_NORMAL) {
        result = *code_state->sp;
    } else {
        assert(kind == OX_VM_RETURN_EXCEPTION);
        result = code_state->state[0];
    }
    ox_pystack_free(code_state);
    if (kind == OX_VM_RETURN_EXCEPTION) {
        nlr_raise(result);
    }
    return result;
}

constinit const ox_obj_type_with_slots_t<1> ox_type_fun_bc =
    ox_type_define(OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF, OX_SLOT(call, ox_obj_fun_bc_call));

// ---------------------------------------------------------------------------------------------
// Making functions

// Whether calls may take the plain path: positional parameters only, no defaults needed, no
// cells, and sizes that fit the cached fields.
static void note_plain_signature(ox_obj_fun_bc_t *o) {
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(o->bytecode, &prelude);
    const ox_bytecode_signature_t &sig = prelude.sig;
    o->opcodes = prelude.opcodes;
    o->n_state = (uint16_t)sig.n_state;
    o->n_exc_stack = (uint8_t)sig.n_exc_stack;
    bool plain = (sig.scope_flags & (OX_SCOPE_FLAG_VARARGS | OX_SCOPE_FLAG_VARKEYWORDS | OX_SCOPE_FLAG_DEFKWARGS)) == 0 &&
                 sig.n_kwonly_args == 0 && prelude.n_cell == 0 && sig.n_pos_args < OX_FUN_BC_NOT_PLAIN &&
                 sig.n_state <= 0xffff && sig.n_exc_stack <= 0xff;
    o->n_plain_args = plain ? (uint8_t)sig.n_pos_args : OX_FUN_BC_NOT_PLAIN;
}

ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const byte *code, const ox_module_context_t *context,
                           ox_raw_code_t *const *child_table) {
    size_t n_def_pos = 0;
    size_t n_extra = 0;
    if (def_args != nullptr) {
        if (def_args[0] != OX_OBJ_NULL) {
            n_def_pos = ((const ox_obj_tuple_t *)def_args[0].p)->len;
            n_extra = n_def_pos;
        }
        if (def_args[1] != OX_OBJ_NULL) {
            n_extra += 1;
        }
    }
    ox_obj_fun_bc_t *o = (ox_obj_fun_bc_t *)ox_obj_malloc_helper(
        sizeof(ox_obj_fun_bc_t) + n_extra * sizeof(ox_obj_t), &ox_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    note_plain_signature(o);
    if (n_def_pos != 0) {
        memcpy(o->extra_args, ((const ox_obj_tuple_t *)def_args[0].p)->items, n_def_pos * sizeof(ox_obj_t));
    }
    if (n_extra > n_def_pos) {
        o->extra_args[n_def_pos] = def_args[1];
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_make_function_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                         const ox_obj_t *def_args) {
    assert(rc != nullptr);
    assert(rc->kind == OX_CODE_BYTECODE);
    // ox_obj_new_fun_bc casts the tuple without a test, so the types are asserted here.
    assert(def_args == nullptr || def_args[0] == OX_OBJ_NULL || ox_obj_is_type(def_args[0], &ox_type_tuple));
    assert(def_args == nullptr || def_args[1] == OX_OBJ_NULL || ox_obj_is_type(def_args[1], &ox_type_dict));
    ox_obj_t fun = ox_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // Changing the type word is enough, since both kinds share one record. A call then goes to
    // gen_wrap_call, which makes an instance instead of running the body.
    if (rc->is_generator) {
        ((ox_obj_base_t *)OX_OBJ_TO_PTR(fun))->type = &ox_type_gen_wrap;
    }
    return fun;
}

ox_obj_t ox_make_closure_from_proto_fun(const ox_raw_code_t *rc, const ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args) {
    const ox_obj_t *def_args = nullptr;
    // With n_closed_over 0x102, args[0] and args[1] are the defaults and the two cells start at
    // args[2]. With 0x002 the cells start at args[0].
    if (n_closed_over & 0x100) {
        def_args = args;
        args += 2;
    }
    ox_obj_t fun = ox_make_function_from_proto_fun(rc, context, def_args);
    return ox_obj_new_closure(fun, n_closed_over & 0xff, args);
}

// ---------------------------------------------------------------------------------------------
// Inspection

qstr ox_obj_fun_get_name(ox_obj_t fun) {
    // A closure has no code of its own, so the name is taken from the function it wraps.
    if (ox_obj_is_type(fun, &ox_type_closure)) {
        fun = ((const ox_obj_closure_t *)fun.p)->fun;
    }
    assert(ox_obj_is_type(fun, &ox_type_fun_bc) || ox_obj_is_type(fun, &ox_type_gen_wrap));
    const ox_obj_fun_bc_t *self = (const ox_obj_fun_bc_t *)fun.p;
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(self->bytecode, &prelude);
    // The prelude holds an index, not a qstr, so it has meaning only with the table of the
    // function's own module context.
    return self->context->constants.qstr_table[prelude.qstr_block_name_idx];
}
