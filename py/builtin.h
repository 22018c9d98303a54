// The built-in functions the runtime itself refers to, and the table of built-in names that
// name lookup ends in (py/modbuiltins.cpp); the default importer (py/builtinimport.cpp).
#pragma once

#include "py/objdict.h"
#include "py/objfun.h"

// The `builtins` names: a read-only dict searched after the globals and the override dict.
extern const ox_obj_dict_t ox_module_builtins_globals;

OX_DECLARE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_builtin_next_obj);

// __import__(name, globals=None, locals=None, fromlist=None, level=0)
ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args);
