// Frame set-up for bytecode functions: binds a call's positional and keyword arguments to the
// locals (defaults, *args, keyword-only parameters, **kwargs), wraps captured locals in cells
// and points the frame at the first instruction. Local i is state[n_state - 1 - i].
#include "py/argcheck.h"
#include "py/bc.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objcell.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vm.h"

// What the binding steps share: the frame, its locals and the function's signature.
typedef struct _binding_t {
    const ox_obj_fun_bc_t *fun;
    ox_obj_t *fastn;             // local 0; local i is fastn[-i]
    ox_bytecode_prelude_t prelude;
} binding_t;

static inline size_t n_pos_params(const binding_t *b) { return b->prelude.sig.n_pos_args; }
static inline size_t n_kwonly_params(const binding_t *b) { return b->prelude.sig.n_kwonly_args; }
static inline size_t n_def_pos(const binding_t *b) { return b->prelude.sig.n_def_pos_args; }
static inline bool has_flag(const binding_t *b, size_t flag) { return (b->prelude.sig.scope_flags & flag) != 0; }

// The qstr word of parameter i's name.
static ox_obj_t param_name(const binding_t *b, size_t i) {
    const byte *p = b->prelude.arg_names;
    for (size_t k = 0; k < i; k++) {
        p = ox_decode_uint_skip(p);
    }
    return OX_OBJ_NEW_QSTR(b->fun->context->constants.qstr_table[ox_decode_uint_value(p)]);
}

// The local a keyword names, or null when no parameter has that name.
static ox_obj_t *keyword_slot(const binding_t *b, ox_obj_t name) {
    const byte *p = b->prelude.arg_names;
    const uint16_t *qstr_table = b->fun->context->constants.qstr_table;
    size_t n_params = n_pos_params(b) + n_kwonly_params(b);
    for (size_t i = 0; i < n_params; i++) {
        if (OX_OBJ_NEW_QSTR(qstr_table[ox_decode_uint(&p)]) == name) {
            return &b->fastn[-(ox_int_t)i];
        }
    }
    return nullptr;
}

// Stores the keyword arguments; names no parameter takes go into the **kwargs dict.
static void bind_keywords(binding_t *b, size_t n_kw, const ox_obj_t *kw_args, ox_obj_t kwargs_dict) {
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t name = kw_args[2 * i];
        ox_obj_t *slot = keyword_slot(b, name);
        if (slot == nullptr) {
            if (kwargs_dict == OX_OBJ_NULL) {
                ox_raise_TypeError(OX_ERROR_TEXT("unexpected keyword argument"));
            }
            slot = &ox_map_lookup(ox_obj_dict_get_map(kwargs_dict), name, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value;
        }
        if (*slot != OX_OBJ_NULL) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function got multiple values for argument '%q'"),
                                    OX_OBJ_QSTR_VALUE(name));
        }
        *slot = kw_args[2 * i + 1];
    }
}

// Fills the unset positional parameters that have defaults, then checks that none is left.
static void fill_positional_defaults(binding_t *b) {
    size_t n_pos = n_pos_params(b);
    size_t n_def = n_def_pos(b);
    for (size_t j = 0; j < n_def; j++) {
        ox_obj_t *slot = &b->fastn[-(ox_int_t)(n_pos - n_def + j)];
        if (*slot == OX_OBJ_NULL) {
            *slot = b->fun->extra_args[j];
        }
    }
    for (size_t i = n_pos; i-- > 0;) {
        if (b->fastn[-(ox_int_t)i] == OX_OBJ_NULL) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
        }
    }
}

// Fills the unset keyword-only parameters from the defaults dict (the last extra word).
static void fill_kwonly_defaults(binding_t *b) {
    size_t n_pos = n_pos_params(b);
    for (size_t i = n_pos; i < n_pos + n_kwonly_params(b); i++) {
        ox_obj_t *slot = &b->fastn[-(ox_int_t)i];
        if (*slot != OX_OBJ_NULL) {
            continue;
        }
        ox_obj_t name = param_name(b, i);
        if (has_flag(b, OX_SCOPE_FLAG_DEFKWARGS)) {
            ox_obj_t defaults = b->fun->extra_args[n_def_pos(b)];
            ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(defaults), name, OX_MAP_LOOKUP);
            if (elem != nullptr) {
                *slot = elem->value;
                continue;
            }
        }
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing required keyword argument '%q'"),
                                OX_OBJ_QSTR_VALUE(name));
    }
}

// Replaces every local of the cell list by a cell holding its current value.
static void wrap_cells(binding_t *b) {
    for (const byte *c = b->prelude.cells; c < b->prelude.opcodes; c++) {
        ox_obj_t *slot = &b->fastn[-(ox_int_t)*c];
        *slot = ox_obj_new_cell(*slot);
    }
}

void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    binding_t b;
    b.fun = code_state->fun_bc;
    ox_bytecode_prelude_decode(b.fun->bytecode, &b.prelude);
    size_t n_state = code_state->n_state;
    code_state->ip = b.prelude.opcodes;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    memset(code_state->state, 0, n_state * sizeof(ox_obj_t));
    b.fastn = &code_state->state[n_state - 1];

    size_t n_pos = n_pos_params(&b);
    const ox_obj_t *kw_args = args + n_args;
    // *args is local A + K, **kwargs the next local (or A + K without *args).
    ox_obj_t *var_slot = &b.fastn[-(ox_int_t)(n_pos + n_kwonly_params(&b))];

    if (n_args > n_pos) {
        if (!has_flag(&b, OX_SCOPE_FLAG_VARARGS)) {
            ox_arg_error_terse_mismatch();
        }
        *var_slot-- = ox_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_args = n_pos;
    } else {
        if (has_flag(&b, OX_SCOPE_FLAG_VARARGS)) {
            *var_slot-- = ox_const_empty_tuple;
        }
        if (n_kw == 0 && !has_flag(&b, OX_SCOPE_FLAG_DEFKWARGS)) {
            size_t n_def = n_def_pos(&b);
            if (n_args + n_def < n_pos) {
                ox_arg_error_terse_mismatch();
            }
            for (size_t i = n_args; i < n_pos; i++) {
                b.fastn[-(ox_int_t)i] = b.fun->extra_args[i - (n_pos - n_def)];
            }
        }
    }

    for (size_t i = 0; i < n_args; i++) {
        b.fastn[-(ox_int_t)i] = args[i];
    }

    if (n_kw != 0 || has_flag(&b, OX_SCOPE_FLAG_DEFKWARGS)) {
        ox_obj_t kwargs_dict = OX_OBJ_NULL;
        if (has_flag(&b, OX_SCOPE_FLAG_VARKEYWORDS)) {
            kwargs_dict = ox_obj_new_dict(n_kw);
            *var_slot = kwargs_dict;
        }
        bind_keywords(&b, n_kw, kw_args, kwargs_dict);
        fill_positional_defaults(&b);
        fill_kwonly_defaults(&b);
    } else if (n_kwonly_params(&b) > 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function missing keyword-only argument"));
    } else if (has_flag(&b, OX_SCOPE_FLAG_VARKEYWORDS)) {
        *var_slot = ox_obj_new_dict(0);
    }

    wrap_cells(&b);
}
