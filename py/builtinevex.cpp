// The built-ins compile, eval and exec: source text given at run time goes through the same
// lexer, parser and compiler as files and runs in chosen global and local dicts. A code
// object holds a compiled module function not yet bound to any globals; each run of it gets a
// module context of its own, so functions made by one run keep the globals of that run.
#include "py/builtin.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Code objects

typedef struct _ox_obj_code_t {
    ox_obj_base_t base;
    ox_obj_t module_fun; // the bytecode function ox_compile made
} ox_obj_code_t;

constinit const ox_obj_type_with_slots_t<0> ox_type_code = ox_type_define(OX_QSTR_code, OX_TYPE_FLAG_NONE);

// ---------------------------------------------------------------------------------------------
// Running source in chosen namespaces

ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = ox_globals_get();
    saved.locals = ox_locals_get();
    nlr_push_jump_callback(&saved.callback, nlr_jump_callback_restore_globals_locals);
    if (globals != nullptr) {
        ox_globals_set(globals);
        ox_locals_set(locals);
    }
    qstr source_name = lex->source_name;
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    ox_obj_t fun = ox_compile(&tree, source_name, input_kind == OX_PARSE_SINGLE_INPUT);
    ox_obj_t ret = globals != nullptr ? ox_call_function_0(fun) : fun;
    nlr_pop_jump_callback(true);
    return ret;
}

// The code's module function bound to globals through a copy of its module context: the
// constant tables are shared, the globals are this run's.
static ox_obj_t bind_module_fun(ox_obj_t module_fun, ox_obj_dict_t *globals) {
    if (!ox_obj_is_type(module_fun, &ox_type_fun_bc)) {
        return module_fun;
    }
    const ox_obj_fun_bc_t *fun = (const ox_obj_fun_bc_t *)OX_OBJ_TO_PTR(module_fun);
    ox_module_context_t *context = m_new(ox_module_context_t, 1);
    *context = *fun->context;
    context->globals = globals;
    return ox_obj_new_fun_bc(nullptr, fun->bytecode, context, fun->child_table);
}

static ox_obj_t run_code_object(const ox_obj_code_t *code, ox_obj_dict_t *globals, ox_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = ox_globals_get();
    saved.locals = ox_locals_get();
    nlr_push_jump_callback(&saved.callback, nlr_jump_callback_restore_globals_locals);
    ox_globals_set(globals);
    ox_locals_set(locals);
    ox_obj_t ret = ox_call_function_0(bind_module_fun(code->module_fun, globals));
    nlr_pop_jump_callback(true);
    return ret;
}

// A namespace argument: None keeps the default, anything else must be a dict.
static ox_obj_dict_t *namespace_arg(ox_obj_t arg, ox_obj_dict_t *otherwise) {
    if (arg == ox_const_none) {
        return otherwise;
    }
    if (!ox_obj_is_type(arg, &ox_type_dict)) {
        ox_raise_TypeError(nullptr);
    }
    return (ox_obj_dict_t *)OX_OBJ_TO_PTR(arg);
}

static ox_obj_t eval_exec(size_t n_args, const ox_obj_t *args, ox_parse_input_kind_t input_kind) {
    ox_obj_dict_t *globals = ox_globals_get();
    ox_obj_dict_t *locals = ox_locals_get();
    if (n_args > 1 && args[1] != ox_const_none) {
        globals = locals = namespace_arg(args[1], globals);
    }
    if (n_args > 2) {
        locals = namespace_arg(args[2], locals);
    }
    if (ox_obj_is_type(args[0], &ox_type_code)) {
        return run_code_object((const ox_obj_code_t *)OX_OBJ_TO_PTR(args[0]), globals, locals);
    }
    ox_buffer_info_t buf;
    ox_get_buffer(args[0], &buf, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_string_gt_, (const char *)buf.buf, buf.len, 0);
    return ox_parse_compile_execute(lex, input_kind, globals, locals);
}

// ---------------------------------------------------------------------------------------------
// The built-ins

static ox_obj_t ox_builtin_compile(size_t, const ox_obj_t *args) {
    size_t len;
    const byte *text = ox_obj_str_get_data(args[0], &len);
    qstr filename = ox_obj_str_get_qstr(args[1]);
    qstr mode = ox_obj_str_get_qstr(args[2]);
    ox_parse_input_kind_t input_kind;
    if (mode == OX_QSTR_exec) {
        input_kind = OX_PARSE_FILE_INPUT;
    } else if (mode == OX_QSTR_eval) {
        input_kind = OX_PARSE_EVAL_INPUT;
    } else if (mode == OX_QSTR_single) {
        input_kind = OX_PARSE_SINGLE_INPUT;
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("bad compile mode"));
    }
    ox_lexer_t *lex = ox_lexer_new_from_str_len(filename, (const char *)text, len, 0);
    ox_obj_code_t *code = ox_obj_malloc(ox_obj_code_t, &ox_type_code);
    code->module_fun = ox_parse_compile_execute(lex, input_kind, nullptr, nullptr);
    return OX_OBJ_FROM_PTR(code);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_compile_obj, 3, 6, ox_builtin_compile);

static ox_obj_t ox_builtin_eval(size_t n_args, const ox_obj_t *args) {
    return eval_exec(n_args, args, OX_PARSE_EVAL_INPUT);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_eval_obj, 1, 3, ox_builtin_eval);

static ox_obj_t ox_builtin_exec(size_t n_args, const ox_obj_t *args) {
    return eval_exec(n_args, args, OX_PARSE_FILE_INPUT);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_exec_obj, 1, 3, ox_builtin_exec);
