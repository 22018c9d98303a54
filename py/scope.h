// Scopes of the compiler: one record per module, class, function, lambda and comprehension,
// with the identifiers it names. Owns creation, identifier lookup, closing over enclosing
// scopes and the numbering of locals; the records themselves are declared in py/emit.h
// because the emitter reads them too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emit.h"
#include "py/parse.h"
#include "py/qstr.h"

// Identifier arrays start small and grow by a few entries: most scopes name few identifiers.
#define OXBEL_ALLOC_SCOPE_ID_INIT (4)
#define OXBEL_ALLOC_SCOPE_ID_INC (6)

// Emit options of a scope: bytecode is the only code this build generates; the decorator
// @oxbel.bytecode selects it explicitly.
#define OX_EMIT_OPT_NONE (0)
#define OX_EMIT_OPT_BYTECODE (1)

constexpr bool SCOPE_IS_FUNC_LIKE(scope_kind_t kind) { return kind >= SCOPE_LAMBDA; }
constexpr bool SCOPE_IS_COMP_LIKE(scope_kind_t kind) { return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR; }

// A new scope over the node that defines it, with its raw code (kind RESERVED). Functions and
// classes take their name from the node's first child, the other kinds a fixed name.
scope_t *scope_new(scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);

// The identifier of that name, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier of that name in the outermost (module) scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// The identifier of that name; a new one is added with the given kind (flags and number 0).
// Adding may move the array: pointers to this scope's earlier identifiers become stale.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind);
// The identifier as a store or delete sees it: new or implicitly global names become bound
// here (implicit-assigned globals in module and class bodies, locals in the others).
id_info_t *scope_get_id_for_modification(scope_t *scope, qstr qst);

// For an identifier only read in scope: if an enclosing function-like scope (the module
// excluded) binds the name, the identifier becomes FREE, the scopes between get it as FREE
// and the binding local becomes a CELL. A class body or global binding stops the search.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Numbers the locals of scope once every scope has been through the first pass: parameters
// and locals in order (a named * parameter moved after the keyword-only ones), then cells,
// and the free variables first of all, as leading positional arguments.
void scope_compute_things(scope_t *scope);
