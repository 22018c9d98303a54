// The built-in functions and the table of built-in names that name lookup ends in
// (py/modbuiltins.cpp), the lazy iterator types of that table (py/objenumerate.cpp,
// py/objfilter.cpp, py/objmap.cpp, py/objzip.cpp, py/objreversed.cpp) and the default
// importer (py/builtinimport.cpp).
#pragma once

#include "py/objdict.h"
#include "py/objfun.h"

// The `builtins` names: a read-only dict searched after the globals and the override dict.
extern const ox_obj_dict_t ox_module_builtins_globals;
// Names assigned in `builtins` at run time (made on first use); searched before the table.
ox_obj_dict_t *ox_builtins_override_dict(void);

// ---- functions -----------------------------------------------------------------------------
OX_DECLARE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin___repl_print___obj);

OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_abs_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_all_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_any_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_bin_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_callable_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_chr_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_compile_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_dir_obj);
OX_DECLARE_CONST_FUN_OBJ_2(ox_builtin_divmod_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_eval_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_exec_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_getattr_obj);
OX_DECLARE_CONST_FUN_OBJ_3(ox_builtin_setattr_obj);
OX_DECLARE_CONST_FUN_OBJ_0(ox_builtin_globals_obj);
OX_DECLARE_CONST_FUN_OBJ_2(ox_builtin_hasattr_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_hash_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_help_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_hex_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_id_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_input_obj);
OX_DECLARE_CONST_FUN_OBJ_2(ox_builtin_isinstance_obj);
OX_DECLARE_CONST_FUN_OBJ_2(ox_builtin_issubclass_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_iter_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_len_obj);
OX_DECLARE_CONST_FUN_OBJ_0(ox_builtin_locals_obj);
OX_DECLARE_CONST_FUN_OBJ_KW(ox_builtin_max_obj);
OX_DECLARE_CONST_FUN_OBJ_KW(ox_builtin_min_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_next_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_oct_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_ord_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_pow_obj);
OX_DECLARE_CONST_FUN_OBJ_KW(ox_builtin_print_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_repr_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_round_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_sum_obj);

// __import__(name, globals=None, locals=None, fromlist=None, level=0)
ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args);

// help(): appends every key of the filled slots of map, in slot order, to list.
void ox_help_add_from_map(ox_obj_t list, const ox_map_t *map);

// The shared body of min (op OX_BINARY_OP_LESS) and max (op OX_BINARY_OP_MORE).
ox_obj_t ox_builtin_min_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs, ox_binary_op_t op);

// ---- lazy iterator types -------------------------------------------------------------------
extern const ox_obj_type_with_slots_t<2> ox_type_enumerate;
extern const ox_obj_type_with_slots_t<2> ox_type_filter;
extern const ox_obj_type_with_slots_t<2> ox_type_map;
extern const ox_obj_type_with_slots_t<2> ox_type_zip;
extern const ox_obj_type_with_slots_t<2> ox_type_reversed;
