// Built-in function objects: the call slots of fixed arity 0 to 3 and of variable arity
// (signature word, optional keyword map). Their records are read-only data made with the
// OX_DEFINE_CONST_FUN_OBJ_ macros of py/objfun.h.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Turns calls on built-in function objects into plain C calls. Each arity has its own type whose
// call slot checks the argument counts and then calls the matching member of the function union.
// Variable arity shares one type and reads its limits from the signature word in the record. The
// type and the union member must therefore agree, and the defining macros set them together.
#define FUN_BUILTIN_FLAGS (OX_TYPE_FLAG_BINDS_SELF | OX_TYPE_FLAG_BUILTIN_FUN)

// The cast is unchecked; it holds because only types that head fixed-arity records have call slots
// that use it.
static const ox_obj_fun_builtin_fixed_t *fixed_of(ox_obj_t self_in) {
    return (const ox_obj_fun_builtin_fixed_t *)self_in.p;
}

static ox_obj_t fun_builtin_0_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *) {
    // The arguments themselves are unnamed here, because a call that passes this check has none.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return fixed_of(self_in)->fun._0();
}

static ox_obj_t fun_builtin_1_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    return fixed_of(self_in)->fun._1(args[0]);
}

static ox_obj_t fun_builtin_2_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The check must come before args[0] and args[1] are read, since a shorter call would not
    // supply both.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    return fixed_of(self_in)->fun._2(args[0], args[1]);
}

static ox_obj_t fun_builtin_3_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(3, 3, false));
    return fixed_of(self_in)->fun._3(args[0], args[1], args[2]);
}

static ox_obj_t fun_builtin_var_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_fun_builtin_var_t *self = (const ox_obj_fun_builtin_var_t *)self_in.p;
    // A function taking 2 to 4 arguments has the signature 2 << 17 | 4 << 1, which is 262152;
    // shifting it back gives the limits 2 and 4.
    ox_arg_check_num_sig(n_args, n_kw, self->sig);
    // The lowest signature bit also says which union member is set, so it must be read before
    // either is called.
    if (!ox_obj_fun_sig_takes_kw(self->sig)) {
        return self->fun.var(n_args, args);
    }
    // The keyword pairs after the positional values, viewed in place as a fixed map.
    ox_map_t kw_args;
    // For f(1, 2, k=3) the block is 1, 2, k, 3 with n_args 2 and n_kw 1, so the map starts at args
    // + 2 and holds one pair.
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_args);
    return self->fun.kw(n_args, args, &kw_args);
}

// The five types have the same name and flags and differ only in their call slot.
constinit const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_0 =
    ox_type_define(OX_QSTR_function, FUN_BUILTIN_FLAGS, OX_SLOT(call, fun_builtin_0_call));
constinit const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_1 =
    ox_type_define(OX_QSTR_function, FUN_BUILTIN_FLAGS, OX_SLOT(call, fun_builtin_1_call));
constinit const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_2 =
    ox_type_define(OX_QSTR_function, FUN_BUILTIN_FLAGS, OX_SLOT(call, fun_builtin_2_call));
constinit const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_3 =
    ox_type_define(OX_QSTR_function, FUN_BUILTIN_FLAGS, OX_SLOT(call, fun_builtin_3_call));
constinit const ox_obj_type_with_slots_t<1> ox_type_fun_builtin_var =
    ox_type_define(OX_QSTR_function, FUN_BUILTIN_FLAGS, OX_SLOT(call, fun_builtin_var_call));
