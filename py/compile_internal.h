// What the compiler's two halves share: the compiler state, the parse-node helpers, and the
// functions one half calls in the other (py/compile.cpp: driver, scopes, identifiers and
// statements; py/compile_expr.cpp: expressions, targets, calls and definitions). Not for use
// outside the compiler.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "py/emit.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/scope.h"

namespace ox_compiler {

// Limits of the code format that the compiler checks before writing any code.
// Parameters of one function (positional and keyword-only): the signature holds 16-bit
// counts, with room for the closed-over variables that come in as leading arguments.
constexpr size_t MAX_PARAMS = 0xffff - 0xff;
// Closed-over variables of one function: MAKE_CLOSURE takes their count in a byte.
constexpr size_t MAX_CLOSED_OVER = 0xff;
// The local slot of a cell: the cell list holds one byte per cell.
constexpr size_t MAX_CELL_SLOT = 0xff;
// Handlers one break or continue leaves: UNWIND_JUMP counts them in 7 bits (bit 7 is the
// for-loop flag).
constexpr size_t MAX_UNWIND_DEPTH = 0x7f;

// ---------------------------------------------------------------------------------------------
// Compiler state

typedef enum {
    ASSIGN_STORE,     // plain store
    ASSIGN_AUG_LOAD,  // first half of an augmented assignment: load, keeping what the store needs
    ASSIGN_AUG_STORE, // second half: store with what the first half left on the stack
} assign_kind_t;

typedef struct _compiler_t {
    bool is_repl;
    pass_kind_t pass;
    bool have_star;
    ox_obj_t compile_error; // the first error (an exception object), or null
    size_t compile_error_line;

    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label; // may carry OX_EMIT_BREAK_FROM_FOR
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;

    scope_t *scope_head;
    scope_t *scope_cur;

    emit_t *emit;
    ox_emit_common_t emit_common;
} compiler_t;

// The compile function of one rule.
typedef void (*compile_function_t)(compiler_t *comp, ox_parse_node_struct_t *pns);

// ---------------------------------------------------------------------------------------------
// Small helpers

inline bool compile_has_error(const compiler_t *comp) { return comp->compile_error != OX_OBJ_NULL; }

// The emitter of the compilation, first argument of every emitter operation.
inline emit_t *E(compiler_t *comp) { return comp->emit; }

inline ox_parse_node_struct_t *node_struct(ox_parse_node_t pn) { return OX_PARSE_NODE_STRUCT(pn); }

// The rule of a struct node; leaves and null get RULE_NUMBER_OF, which no rule has.
inline uint8_t node_kind(ox_parse_node_t pn) {
    return OX_PARSE_NODE_IS_STRUCT(pn) ? OX_PARSE_NODE_STRUCT_KIND(node_struct(pn)) : (uint8_t)RULE_NUMBER_OF;
}

inline qstr node_id(ox_parse_node_t pn) {
    assert(OX_PARSE_NODE_IS_ID(pn));
    return OX_PARSE_NODE_LEAF_ARG(pn);
}

// A single node that is not a list comes back as a one-node array pointing at pn itself, so
// pn must be the node in the tree (or a variable that outlives the result), never a copy.
inline size_t node_extract_list(ox_parse_node_t &pn, uint8_t kind, ox_parse_node_t **nodes) {
    return ox_parse_node_extract_list(&pn, kind, nodes);
}

// A testlist_comp or similar two-child node whose tail is a comprehension: "e for ...".
inline bool node_has_comp_for(const ox_parse_node_struct_t *pns) {
    return OX_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 && OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for);
}

// A scope pointer kept in a node's blank slot (word aligned, so it reads as a struct node).
inline scope_t *node_scope(ox_parse_node_t slot) { return (scope_t *)slot; }

// ---------------------------------------------------------------------------------------------
// py/compile.cpp

void compile_node(compiler_t *comp, ox_parse_node_t pn);
// Records a SyntaxError unless one is recorded already (with pn's line if pn is a struct).
void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg);
uint16_t comp_next_label(compiler_t *comp);
// A new scope, child of the current one, appended to the compiler's list.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options);

// Identifier operations: in pass 1 they classify the name, later they emit by its kind.
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// A fast load of a local's own slot: the cell object itself, not its contents.
void compile_load_slot(compiler_t *comp, qstr qst, size_t local_num);
void compile_declare_global_or_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id, bool is_global);

// ---------------------------------------------------------------------------------------------
// py/compile_expr.cpp

// Jumps to label when pn is jump_if; and, or and not become jumps of their own.
void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, size_t label);
// Assigns the top of the stack to the target pn.
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t kind);
// The loop of a comprehension's "for t in it" clause and all clauses after it.
void compile_scope_comp_iter(compiler_t *comp, ox_parse_node_struct_t *pns_comp_for, ox_parse_node_t pn_inner_expr,
                             size_t for_depth);

// Compile functions of the expression rules, for the dispatch table.
void compile_decorated(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_namedexpr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_generic_tuple(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_subscript(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_const_object(compiler_t *comp, ox_parse_node_struct_t *pns);

} // namespace ox_compiler
