// The compiler: turns a parse tree into raw code, one raw code per module, function, class
// body, lambda and comprehension, in four passes per scope (identifiers, stack size, code
// size, emit). Scopes are in py/scope, the instructions are written by py/emitbc.
#pragma once

#include <stdbool.h>

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"

// Compiles the tree and returns the module's raw code. The names and constants of all the
// code index the tables stored into context->constants (entry 0 of the qstr table is always
// source_file). Consumes the tree: it is cleared in all cases. A compile error is raised as
// a SyntaxError with a traceback entry (source file, line, scope name).
ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context);

// The same, bound into a function over a new module context whose globals are the
// interpreter's current globals: calling it runs the module code. With is_repl, expression
// statements at module level print their value through __repl_print__.
ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// Parses and compiles the lexer's source with globals and locals installed (restored on any
// exit); with globals, runs the module function and returns its result, else returns the
// function, bound to the current globals (py/builtinevex.cpp).
ox_obj_t ox_parse_compile_execute(struct _ox_lexer_t *lex, ox_parse_input_kind_t input_kind,
                                  struct _ox_obj_dict_t *globals, struct _ox_obj_dict_t *locals);
