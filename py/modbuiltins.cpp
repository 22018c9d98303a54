// The table of built-in names that name lookup ends in, with the built-in functions the
// runtime itself needs (__build_class__, __import__, next). The rest of the builtins module
// is added here as its functions arrive.
#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objcell.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Functions

// __build_class__(body, name, *bases): runs the class body in a fresh local namespace, then
// calls the metaclass (type, or the type of the first base) with name, bases and namespace.
static ox_obj_t ox_builtin___build_class__(size_t n_args, const ox_obj_t *args) {
    ox_obj_t namespace_dict = ox_obj_new_dict(0);
    // The caller's locals come back on every exit, also when the body raises.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = ox_globals_get();
    ctx.locals = ox_locals_get();
    nlr_push_jump_callback(&ctx.callback, nlr_jump_callback_restore_globals_locals);
    ox_locals_set((ox_obj_dict_t *)OX_OBJ_TO_PTR(namespace_dict));
    ox_obj_t cell = ox_call_function_0(args[0]);
    nlr_pop_jump_callback(true);

    ox_obj_t meta = n_args == 2 ? OX_OBJ_FROM_PTR(&ox_type_type) : OX_OBJ_FROM_PTR(ox_obj_get_type(args[2]));
    ox_obj_t meta_args[3] = {args[1], ox_obj_new_tuple(n_args - 2, args + 2), namespace_dict};
    ox_obj_t new_class = ox_call_function_n_kw(meta, 3, 0, meta_args);
    if (cell != ox_const_none) {
        ox_obj_cell_set(cell, new_class); // the body's __class__ cell
    }
    return new_class;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj, 2, ox_builtin___build_class__);

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj, 1, 5, ox_builtin___import___default);

static ox_obj_t ox_builtin_next(ox_obj_t iterator) {
    ox_obj_t item = ox_iternext_allow_raise(iterator);
    if (item == OX_OBJ_STOP_ITERATION) {
        ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_next_obj, ox_builtin_next);

// ---------------------------------------------------------------------------------------------
// The table

#define NAME(q) OX_OBJ_NEW_QSTR(OX_QSTR_##q)
#define TYPE_ROW(q) {NAME(q), OX_ROM_PTR(&ox_type_##q)}
#define EXCEPTION_ROW(q) TYPE_ROW(q)

static constexpr ox_rom_map_elem_t ox_module_builtins_globals_table[] = {
    {NAME(__name__), NAME(builtins)},
    {NAME(__build_class__), OX_ROM_PTR(&ox_builtin___build_class___obj)},
    {NAME(__import__), OX_ROM_PTR(&ox_builtin___import___obj)},

    // Types.
    TYPE_ROW(bool),
    TYPE_ROW(dict),
    TYPE_ROW(float),
    TYPE_ROW(int),
    TYPE_ROW(list),
    TYPE_ROW(object),
    TYPE_ROW(property),
    TYPE_ROW(str),
    TYPE_ROW(tuple),
    TYPE_ROW(type),
    TYPE_ROW(classmethod),
    TYPE_ROW(staticmethod),

    {NAME(Ellipsis), ox_const_ellipsis},

    // Functions.
    {NAME(next), OX_ROM_PTR(&ox_builtin_next_obj)},

    // Exception classes.
    EXCEPTION_ROW(BaseException),
    EXCEPTION_ROW(ArithmeticError),
    EXCEPTION_ROW(AssertionError),
    EXCEPTION_ROW(AttributeError),
    EXCEPTION_ROW(EOFError),
    EXCEPTION_ROW(Exception),
    EXCEPTION_ROW(GeneratorExit),
    EXCEPTION_ROW(ImportError),
    EXCEPTION_ROW(IndentationError),
    EXCEPTION_ROW(IndexError),
    EXCEPTION_ROW(KeyboardInterrupt),
    EXCEPTION_ROW(ReloadException),
    EXCEPTION_ROW(KeyError),
    EXCEPTION_ROW(LookupError),
    EXCEPTION_ROW(MemoryError),
    EXCEPTION_ROW(NameError),
    EXCEPTION_ROW(NotImplementedError),
    EXCEPTION_ROW(OSError),
    EXCEPTION_ROW(TimeoutError),
    EXCEPTION_ROW(ConnectionError),
    EXCEPTION_ROW(BrokenPipeError),
    EXCEPTION_ROW(OverflowError),
    EXCEPTION_ROW(RuntimeError),
    EXCEPTION_ROW(StopIteration),
    EXCEPTION_ROW(SyntaxError),
    EXCEPTION_ROW(SystemExit),
    EXCEPTION_ROW(TypeError),
    EXCEPTION_ROW(UnicodeError),
    EXCEPTION_ROW(ValueError),
    EXCEPTION_ROW(ZeroDivisionError),
};

OX_DEFINE_CONST_DICT(ox_module_builtins_globals, ox_module_builtins_globals_table);
