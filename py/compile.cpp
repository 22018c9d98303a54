// The compiler, first half: the driver over all scopes and passes, the scope bodies, the
// identifier operations with global and nonlocal, and the code of every statement. The
// expressions are in py/compile_expr.cpp; the emitter (py/emitbc) writes the instructions and
// the scope records (py/scope) hold the identifiers.
#include "py/compile.h"

#include "py/compile_internal.h"
#include "py/emit.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace ox_compiler {

// No enclosing loop: break and continue have nowhere to go.
#define INVALID_LABEL (0xffff)

// ---------------------------------------------------------------------------------------------
// Errors and small helpers

static void compile_error_set_line(compiler_t *comp, ox_parse_node_t pn) {
    // Leaf nodes carry no line, so for them the line stays 0 and a caller further out can still
    // supply one: first the enclosing node list, at last the driver with the scope's own node.
    // Once a line is set, later calls change nothing.
    if (comp->compile_error_line == 0 && OX_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = OX_PARSE_NODE_STRUCT(pn)->source_line;
    }
}

// Only the first error is kept; compilation goes on and the driver stops after the pass.
void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg) {
    if (comp->compile_error == OX_OBJ_NULL) {
        // The exception is only stored here. ox_compile_to_raw_code raises it after the pass has
        // ended and the compiler's memory has been released.
        comp->compile_error = ox_obj_new_exception_msg(&ox_type_SyntaxError, msg);
        compile_error_set_line(comp, pn);
    }
}

// A limit of the code format that is not about arguments (a frame slot or a handler count
// that does not fit its field) is the emitter's own error, found before anything is written.
static void compile_overflow_error(compiler_t *comp, ox_parse_node_t pn) {
    if (comp->compile_error == OX_OBJ_NULL) {
        comp->compile_error = ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("bytecode overflow"));
        compile_error_set_line(comp, pn);
    }
}

// compile_scope restarts the numbering at 0 for each pass, so a statement must ask for its labels
// in the same order in every pass to get the same numbers again. The highest count seen in the
// first pass is what the emitter is later given as its label limit.
uint16_t comp_next_label(compiler_t *comp) {
    // Bit 15 of a label is the break-from-for flag.
    assert(comp->next_label < OX_EMIT_BREAK_FROM_FOR);
    return comp->next_label++;
}

// New scopes go to the end of the list, because compile_find_scopes is walking that list while
// inner scopes are being found: appending makes the same loop reach them later. It also means an
// enclosing scope comes before the scopes inside it. The module scope is made while scope_cur is
// still null and so has no parent.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// Compiles the children in source order and gives up at the first one that leaves an error, so
// that the line recorded belongs to the statement at fault and not to a later one.
static void compile_generic_all_nodes(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (compile_has_error(comp)) {
            // The statement gives the line when the faulty node was a leaf.
            compile_error_set_line(comp, pns->nodes[i]);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Identifiers

// Later passes pick the instruction form from the identifier's kind.
static void compile_id_op(compiler_t *comp, const ox_emit_method_table_id_ops_t *ops, qstr qst) {
    // The first pass has entered each name that a later pass can ask for. If a statement touched a
    // name only in later passes, this lookup would find nothing and the assert would fire.
    id_info_t *id = scope_find(comp->scope_cur, qst);
    assert(id != nullptr);
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            ops->global(E(comp), qst, OX_EMIT_IDOP_GLOBAL_NAME);
            break;
        // A name declared global gets the GLOBAL form of the instruction, while names that merely
        // turned out to have no local binding get the NAME form above.
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            ops->global(E(comp), qst, OX_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            ops->local(E(comp), qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
            break;
        default:
            // What remains are variables shared between scopes, which live in a cell: the DEREF
            // form goes through the cell to the value. compile_load_slot is the way to get at the
            // cell itself.
            assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
            ops->local(E(comp), qst, id->local_num, OX_EMIT_IDOP_LOCAL_DEREF);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    // A name that is read before anything else is known about it starts as an implicit global.
    // After the scope's first pass, compile_find_scopes tries to tie such names to an enclosing
    // scope, so this kind is provisional.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_load_id_ops, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    // The first pass just registers that this scope changes the name. The choice of instruction
    // waits until the kind is final, since an inner scope compiled later may still close over the
    // name.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_store_id_ops, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        scope_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_delete_id_ops, qst);
    }
}

// A fast load of a local's own slot: the cell object itself, not its contents.
void compile_load_slot(compiler_t *comp, qstr qst, size_t local_num) {
    ox_emit_bc_load_local(E(comp), qst, local_num, OX_EMIT_IDOP_LOCAL_FAST);
}

// ---------------------------------------------------------------------------------------------
// global and nonlocal

static void compile_declare_global(compiler_t *comp, ox_parse_node_t pn, id_info_t *id) {
    // UNDECIDED means that the global statement itself has just created the entry. A parameter or
    // a name already used further up has some other kind and is refused, as in "print(x)" followed
    // by "global x". Declaring the same name global twice is accepted.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // If the module scope already knows the name, its entry becomes explicit too, so module code
    // and function code reach the variable by the same form of instruction. A name the module has
    // not mentioned is left without an entry there.
    id_info_t *module_id = scope_find_global(comp->scope_cur, id->qst);
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_declare_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id) {
    // The new entry is made an implicit global first, the same state from which
    // compile_find_scopes starts a search for an enclosing binding. If the search leaves the kind
    // unchanged, no enclosing scope binds the name and the declaration is an error.
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

void compile_declare_global_or_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id, bool is_global) {
    if (is_global) {
        compile_declare_global(comp, pn, id);
    } else {
        compile_declare_nonlocal(comp, pn, id);
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The declarations write no instructions. Their whole effect is on the identifier kinds, which
    // the later passes read in compile_id_op.
    if (comp->pass != OX_PASS_SCOPE) {
        return;
    }
    bool is_global = OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_global_stmt;
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    ox_parse_node_t *names;
    size_t n = node_extract_list(pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        // UNDECIDED applies only to an entry created by this call. An existing entry comes back
        // with the kind it has, which is how the declare functions notice an earlier use.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, node_id(names[i]), ID_INFO_KIND_UNDECIDED);
        compile_declare_global_or_nonlocal(comp, (ox_parse_node_t)pns, id, is_global);
    }
}

// ---------------------------------------------------------------------------------------------
// Exception levels and loops

static void compile_increase_except_level(compiler_t *comp, size_t label, int kind) {
    // Opens an exception block and keeps the deepest nesting seen in exc_stack_size. A try/except
    // inside a try/finally raises the level to 1 and then 2, so the scope gets an exception stack
    // of 2. Each call needs a matching compile_decrease_except_level, or the assert at the end of
    // compile_scope fails.
    ox_emit_bc_setup_block(E(comp), label, kind);
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the innermost block and writes the instruction that ends it. Paths that give up on a
// syntax error have to come through here as well, because the level must be back at 0 when the
// pass ends.
static void compile_decrease_except_level(compiler_t *comp) {
    assert(comp->cur_except_level > 0);
    comp->cur_except_level--;
    ox_emit_bc_end_finally(E(comp));
}

// The break and continue targets of the enclosing loop, saved around each loop.
struct loop_labels_t {
    // May carry the OX_EMIT_BREAK_FROM_FOR bit in addition to the label number.
    uint16_t break_label;
    uint16_t continue_label;
    // The exception nesting at the point where the loop was entered. The difference from the
    // current level is the number of blocks a break or continue has to leave.
    uint16_t except_level;
};

// The outer loop's values are returned to the caller, which keeps them in its own stack frame, so
// loops nest to any depth without a separate stack of labels.
static loop_labels_t compile_begin_loop(compiler_t *comp, uint16_t break_label, uint16_t continue_label) {
    loop_labels_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = break_label;
    comp->continue_label = continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

// Has to run before the loop's else suite is compiled. After the outermost loop the labels are
// INVALID_LABEL again, and since a def inside a loop body is compiled later as a scope of its own,
// a break in that def does not see the surrounding loop.
static void compile_end_loop(compiler_t *comp, const loop_labels_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

// ---------------------------------------------------------------------------------------------
// Simple statements

static void compile_pass_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    (void)comp;
    (void)pns;
}

// A leaf other than a name, or a constant node: a statement of its own that does nothing.
static bool node_is_lonely_constant(ox_parse_node_t pn) {
    // Covers docstrings, numbers and tokens such as None standing alone. A name is excluded
    // because loading it can raise a NameError, so it must still be evaluated.
    return (OX_PARSE_NODE_IS_LEAF(pn) && !OX_PARSE_NODE_IS_ID(pn)) || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object);
}

static void compile_expr_statement_only(compiler_t *comp, ox_parse_node_t pn) {
    if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
        // The prompt prints every value, constants included.
        compile_load_id(comp, OX_QSTR___repl_print__);
        // The printing function was loaded first because a call expects the function below its
        // arguments on the stack. The call's own result is then dropped. Expression statements
        // inside a def typed at the prompt are not printed, since their scope is not the module.
        compile_node(comp, pn);
        ox_emit_bc_call_function(E(comp), 1, 0, 0);
        ox_emit_bc_pop_top(E(comp));
        return;
    }
    if (node_is_lonely_constant(pn)) {
        return;
    }
    compile_node(comp, pn);
    ox_emit_bc_pop_top(E(comp));
}

// target = value, with a, b = c, d as a swap on the stack instead of a tuple.
static void compile_plain_assign(compiler_t *comp, ox_parse_node_t pn_target, ox_parse_node_t pn_value) {
    // The shortcut needs an unparenthesised list on both sides; other shapes take the general
    // route below.
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_testlist_star_expr)
        && OX_PARSE_NODE_IS_STRUCT_KIND(pn_target, RULE_testlist_star_expr)) {
        ox_parse_node_struct_t *targets = node_struct(pn_target);
        ox_parse_node_struct_t *values = node_struct(pn_value);
        // Exactly two items on each side and no starred target, which would have to collect a
        // list. Three or more items are built into a tuple and unpacked.
        if (OX_PARSE_NODE_STRUCT_NUM_NODES(targets) == 2 && OX_PARSE_NODE_STRUCT_NUM_NODES(values) == 2
            && !OX_PARSE_NODE_IS_STRUCT_KIND(targets->nodes[0], RULE_star_expr)
            && !OX_PARSE_NODE_IS_STRUCT_KIND(targets->nodes[1], RULE_star_expr)) {
            compile_node(comp, values->nodes[0]);
            compile_node(comp, values->nodes[1]);
            // For a, b = c, d the stack is c d, and d c after the rotation, so the first store
            // puts c in a and the second puts d in b. Both values are computed before either
            // store, which is what makes a, b = b, a work.
            ox_emit_bc_rot_two(E(comp));
            c_assign(comp, targets->nodes[0], ASSIGN_STORE);
            c_assign(comp, targets->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // The value is compiled before the target, so any object or index expressions within the
    // target are evaluated after it.
    compile_node(comp, pn_value);
    c_assign(comp, pn_target, ASSIGN_STORE);
}

static void compile_annassign(compiler_t *comp, ox_parse_node_t pn_target, ox_parse_node_struct_t *pns_ann) {
    // pns_ann->nodes[0] is the annotation, never evaluated.
    if (!OX_PARSE_NODE_IS_NULL(pns_ann->nodes[1])) {
        compile_plain_assign(comp, pn_target, pns_ann->nodes[1]);
        return;
    }
    // "x: T" alone binds nothing, but makes x a local of a function.
    if (comp->scope_cur->kind == SCOPE_FUNCTION && OX_PARSE_NODE_IS_ID(pn_target)) {
        // Without this entry a read of x elsewhere in the function would be taken for a global. In
        // a module or class body nothing is recorded, and for a target such as self.x no code is
        // written, so self is not evaluated.
        scope_find_or_add_id(comp->scope_cur, node_id(pn_target), ID_INFO_KIND_LOCAL);
    }
}

static void compile_augassign(compiler_t *comp, ox_parse_node_t pn_target, ox_parse_node_struct_t *pns_aug) {
    // The target is visited twice, once to load its present value and once to store the result,
    // with the right-hand side compiled between the two.
    c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
    compile_node(comp, pns_aug->nodes[1]);
    uintptr_t tok = OX_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]);
    // The operator is found by its distance from |=, so the augmented-assignment tokens and the
    // in-place operators must be declared in the same order. The token two places after |= selects
    // the operator two places after OX_BINARY_OP_INPLACE_OR.
    ox_emit_bc_binary_op(E(comp), (ox_binary_op_t)(OX_BINARY_OP_INPLACE_OR + (tok - OX_TOKEN_DEL_PIPE_EQUAL)));
    c_assign(comp, pn_target, ASSIGN_AUG_STORE);
}

// a = b = v: the value once, stored left to right.
static void compile_assign_chain(compiler_t *comp, ox_parse_node_t pn_first, ox_parse_node_struct_t *pns_list) {
    // The last node is the value and the ones before it are the further targets. For a = b = c = v
    // the list holds b, c and v, so n_more is 2.
    size_t n_more = OX_PARSE_NODE_STRUCT_NUM_NODES(pns_list) - 1;
    compile_node(comp, pns_list->nodes[n_more]);
    ox_emit_bc_dup_top(E(comp));
    c_assign(comp, pn_first, ASSIGN_STORE);
    for (size_t i = 0; i < n_more; i++) {
        // Every store uses up one copy of the value, so it is duplicated before each store but the
        // last. With a = b = c = v there are two duplications for three stores, and the stack ends
        // as it began.
        if (i + 1 < n_more) {
            ox_emit_bc_dup_top(E(comp));
        }
        c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
    }
}

static void compile_expr_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_rhs = pns->nodes[1];
    // With nothing on the right this is a bare expression, to be printed, evaluated for its
    // effects or skipped.
    if (OX_PARSE_NODE_IS_NULL(pn_rhs)) {
        compile_expr_statement_only(comp, pns->nodes[0]);
        return;
    }
    switch (node_kind(pn_rhs)) {
        case RULE_annassign:
            compile_annassign(comp, pns->nodes[0], node_struct(pn_rhs));
            break;
        case RULE_expr_stmt_augassign:
            compile_augassign(comp, pns->nodes[0], node_struct(pn_rhs));
            break;
        case RULE_expr_stmt_assign_list:
            compile_assign_chain(comp, pns->nodes[0], node_struct(pn_rhs));
            break;
        // A simple x = v has the value itself as the second node, so whatever is not one of the
        // three special forms above is the value.
        default:
            compile_plain_assign(comp, pns->nodes[0], pn_rhs);
            break;
    }
}

static void c_del_stmt(compiler_t *comp, ox_parse_node_t pn) {
    if (OX_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, node_id(pn));
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_expr_normal)) {
        ox_parse_node_struct_t *pns = node_struct(pn);
        // The object is loaded and all trailers but the last are applied to it as ordinary loads;
        // just the last one becomes a delete. For del a.b[0] that is: load a, load attribute b,
        // load 0, delete the subscript.
        compile_node(comp, pns->nodes[0]);
        ox_parse_node_struct_t *last = node_struct(pns->nodes[1]);
        // A single trailer is stored directly as the second node, and a list node appears when
        // there are several.
        if (OX_PARSE_NODE_STRUCT_KIND(last) == RULE_atom_expr_trailers) {
            size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(last);
            for (size_t i = 0; i + 1 < n; i++) {
                compile_node(comp, last->nodes[i]);
            }
            last = node_struct(last->nodes[n - 1]);
        }
        if (OX_PARSE_NODE_STRUCT_KIND(last) == RULE_trailer_bracket) {
            compile_node(comp, last->nodes[0]);
            ox_emit_bc_subscr(E(comp), OX_EMIT_SUBSCR_DELETE);
            return;
        }
        // A call as the last trailer, as in del f(), matches neither a subscript nor an attribute
        // and falls through to the syntax error at the end.
        if (OX_PARSE_NODE_STRUCT_KIND(last) == RULE_trailer_period) {
            ox_emit_bc_attr(E(comp), node_id(last->nodes[0]), OX_EMIT_ATTR_DELETE);
            return;
        }
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        ox_parse_node_t inner = node_struct(pn)->nodes[0];
        // A parenthesised list of targets is deleted item by item from left to right, and inner
        // parentheses recurse. A generator expression has the same outer shape and must be kept
        // out.
        if (OX_PARSE_NODE_IS_STRUCT_KIND(inner, RULE_testlist_comp) && !node_has_comp_for(node_struct(inner))) {
            ox_parse_node_struct_t *pns = node_struct(inner);
            for (size_t i = 0; i < OX_PARSE_NODE_STRUCT_NUM_NODES(pns); i++) {
                c_del_stmt(comp, pns->nodes[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't delete expression"));
}

static void compile_del_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *targets;
    size_t n = node_extract_list(pns->nodes[0], RULE_exprlist, &targets);
    for (size_t i = 0; i < n; i++) {
        c_del_stmt(comp, targets[i]);
    }
}

static void compile_break_cont_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    uint16_t label = OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_break_stmt ? comp->break_label : comp->continue_label;
    // Each loop statement sets both labels together, so either one being invalid means there is no
    // loop around this statement in the current scope.
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    assert(comp->cur_except_level >= comp->break_continue_except_level);
    // The number of try and with blocks between the statement and its loop. For a break inside a
    // try inside a while at the top of a function, the current level is 1 and the loop's level 0,
    // so one block is unwound and its finally suite gets its turn.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (depth > MAX_UNWIND_DEPTH) {
        compile_overflow_error(comp, (ox_parse_node_t)pns);
        return;
    }
    // For an iterator loop the break label still has its flag bit here, which tells the emitter
    // that the iterator must leave the stack as well.
    ox_emit_bc_unwind_jump(E(comp), label, depth);
}

static void compile_return_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // A class body is code of its own, but not a function: its value is the class cell.
    if (comp->scope_cur->kind == SCOPE_CLASS) {
        compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    ox_emit_bc_return_value(E(comp));
}

static void compile_yield_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The yield expression leaves the value sent in by the caller on the stack. As a statement it
    // has no use for that value and drops it.
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_pop_top(E(comp));
}

static void compile_raise_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        // The operand counts are 0 for a bare raise, which re-raises the current exception, 1 for
        // an exception, and 2 for "raise E from C", with E pushed before C.
        ox_emit_bc_raise_varargs(E(comp), 0);
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_raise_stmt_arg)) {
        compile_node(comp, node_struct(pn)->nodes[0]);
        compile_node(comp, node_struct(pn)->nodes[1]);
        ox_emit_bc_raise_varargs(E(comp), 2);
    } else {
        compile_node(comp, pn);
        ox_emit_bc_raise_varargs(E(comp), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// import

// a.b.c as one interned name, assembled in a short-lived buffer on the Python stack.
static qstr compile_join_dotted_name(ox_parse_node_struct_t *pns) {
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // Starts from the number of dots. For a.bc.d there are 3 parts, so 2 dots plus 4 letters give
    // a length of 6. No terminator is stored, because the length is passed on with the text.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(node_id(pns->nodes[i]));
    }
    char *buf = (char *)ox_pystack_alloc(len);
    char *dest = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *dest++ = '.';
        }
        size_t part_len;
        const byte *part = qstr_data(node_id(pns->nodes[i]), &part_len);
        memcpy(dest, part, part_len);
        dest += part_len;
    }
    // The name has to be interned before the buffer is given back, since the bytes are no longer
    // ours after that.
    qstr q_full = qstr_from_strn(buf, len);
    ox_pystack_free(buf);
    return q_full;
}

// IMPORT_NAME of a module name (null for "from . import"); *q_base is the name to bind for
// "import a.b.c" (a) or "import a.b.c as d" (d, reached through the attributes).
static void do_import_name(compiler_t *comp, ox_parse_node_t pn, qstr *q_base) {
    bool is_as = false;
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_as_name)) {
        *q_base = node_id(node_struct(pn)->nodes[1]);
        pn = node_struct(pn)->nodes[0];
        is_as = true;
    }
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        *q_base = OX_QSTR_;
        // The empty name goes with "from . import x". The level pushed earlier says how far up to
        // go, and the importer then resolves to the package itself.
        ox_emit_bc_import(E(comp), OX_QSTR_, OX_EMIT_IMPORT_NAME);
        return;
    }
    if (OX_PARSE_NODE_IS_ID(pn)) {
        if (!is_as) {
            *q_base = node_id(pn);
        }
        ox_emit_bc_import(E(comp), node_id(pn), OX_EMIT_IMPORT_NAME);
        return;
    }
    assert(OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_name));
    ox_parse_node_struct_t *pns = node_struct(pn);
    if (!is_as) {
        *q_base = node_id(pns->nodes[0]);
    }
    ox_emit_bc_import(E(comp), compile_join_dotted_name(pns), OX_EMIT_IMPORT_NAME);
    // With no from-list the importer returns the first component, so after "import a.b.c" the
    // stack holds a, which is just what gets bound. For "import a.b.c as d" the attributes b and c
    // are loaded in turn to reach the innermost module.
    if (is_as) {
        for (size_t i = 1; i < OX_PARSE_NODE_STRUCT_NUM_NODES(pns); i++) {
            ox_emit_bc_attr(E(comp), node_id(pns->nodes[i]), OX_EMIT_ATTR_LOAD);
        }
    }
}

static void compile_import_name(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *names;
    // "import a, b" is compiled as separate imports: each module is stored under its name before
    // the next one is imported, so if b fails, a is already bound.
    size_t n = node_extract_list(pns->nodes[0], RULE_dotted_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        ox_emit_bc_load_const_small_int(E(comp), 0); // absolute import
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE); // no from-list
        qstr q_base;
        do_import_name(comp, names[i], &q_base);
        compile_store_id(comp, q_base);
    }
}

// The leading dots of "from ..m import x": 1 per "." and 3 per "..."; *pn_module becomes the
// module name after them (null when there is none).
static size_t compile_import_level(ox_parse_node_t *pn_module) {
    ox_parse_node_t pn_dots;
    ox_parse_node_t pn = *pn_module;
    // Three shapes are told apart: dots alone, dots followed by a module name, and a plain module
    // name, which is an absolute import of level 0.
    if (OX_PARSE_NODE_IS_TOKEN(pn) || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_one_or_more_period_or_ellipsis)) {
        pn_dots = pn;
        *pn_module = OX_PARSE_NODE_NULL;
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_import_from_2b)) {
        pn_dots = node_struct(pn)->nodes[0];
        *pn_module = node_struct(pn)->nodes[1];
    } else {
        return 0;
    }
    ox_parse_node_t *dots;
    size_t n = node_extract_list(pn_dots, RULE_one_or_more_period_or_ellipsis, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        // The lexer joins three dots into one ellipsis token, so "from ....m" arrives as an
        // ellipsis and a period and gives 3 + 1 = 4.
        level += OX_PARSE_NODE_IS_TOKEN_KIND(dots[i], OX_TOKEN_DEL_PERIOD) ? 1 : 3;
    }
    return level;
}

static void compile_import_from(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_module = pns->nodes[0];
    size_t level = compile_import_level(&pn_module);
    // The import instruction expects the level and then the from-list on the stack, so the level
    // is pushed before the tuple is built.
    ox_emit_bc_load_const_small_int(E(comp), (ox_int_t)level);
    qstr unused_base;

    if (OX_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], OX_TOKEN_OP_STAR)) {
        // The star travels as a from-list of one string. The from-list must not be None, as the
        // importer would then return the first component of a dotted name instead of the last.
        ox_emit_bc_load_const_str(E(comp), OX_QSTR__star_);
        ox_emit_bc_build(E(comp), 1, OX_EMIT_BUILD_TUPLE);
        do_import_name(comp, pn_module, &unused_base);
        ox_emit_bc_import(E(comp), OX_QSTRnull, OX_EMIT_IMPORT_STAR);
        return;
    }

    ox_parse_node_t *names;
    size_t n = node_extract_list(pns->nodes[1], RULE_import_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        ox_emit_bc_load_const_str(E(comp), node_id(node_struct(names[i])->nodes[0]));
    }
    // The importer gets all the wanted names together as one tuple, ahead of the single
    // IMPORT_NAME.
    ox_emit_bc_build(E(comp), n, OX_EMIT_BUILD_TUPLE);
    do_import_name(comp, pn_module, &unused_base);
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_struct_t *pns_name = node_struct(names[i]);
        qstr name = node_id(pns_name->nodes[0]);
        // Each IMPORT_FROM leaves the module on the stack below the value it fetched, so the next
        // name can use it again. For "from m import x as y, z" this fetches x and stores y, then
        // fetches z and stores z, and the pop after the loop removes the module.
        ox_emit_bc_import(E(comp), name, OX_EMIT_IMPORT_FROM);
        compile_store_id(comp, OX_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : node_id(pns_name->nodes[1]));
    }
    ox_emit_bc_pop_top(E(comp));
}

static void compile_assert_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // With optimisation on, the condition and the message are not compiled in any pass, so they
    // are not evaluated and the names in them are not recorded. The setting has to stay the same
    // through all passes of a compilation.
    if (OX_STATE_VM(ox_optimise_value) != 0) {
        return;
    }
    size_t l_end = comp_next_label(comp);
    // Jumps past the raise when the condition holds, so the message expression is evaluated only
    // for a failed assertion.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // The name is loaded directly and not through compile_load_id, so it adds no identifier to the
    // scope and a local variable of the same name does not get in the way.
    ox_emit_bc_load_global(E(comp), OX_QSTR_AssertionError, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!OX_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        ox_emit_bc_call_function(E(comp), 1, 0, 0);
    }
    // Without a message the class itself is raised; with one it is the instance made by the call.
    ox_emit_bc_raise_varargs(E(comp), 1);
    ox_emit_bc_label_assign(E(comp), l_end);
}

// ---------------------------------------------------------------------------------------------
// Compound statements

static void compile_if_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t l_end = comp_next_label(comp);

    // A branch whose condition is known to be false is left out of every pass, so the names it
    // mentions do not reach the scope either.
    if (!ox_parse_node_is_const_false(pns->nodes[0])) {
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        // When the condition is known to be true, the elif and else branches cannot run and are
        // not compiled.
        if (ox_parse_node_is_const_true(pns->nodes[0])) {
            ox_emit_bc_label_assign(E(comp), l_end);
            return;
        }
        // The jump over the remaining branches is needed only if there are any. For a lone if,
        // both labels fall on the same spot.
        if (!OX_PARSE_NODE_IS_NULL(pns->nodes[2]) || !OX_PARSE_NODE_IS_NULL(pns->nodes[3])) {
            ox_emit_bc_jump(E(comp), l_end);
        }
        ox_emit_bc_label_assign(E(comp), l_fail);
    }

    ox_parse_node_t *elifs;
    size_t n_elif = node_extract_list(pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    for (size_t i = 0; i < n_elif; i++) {
        ox_parse_node_struct_t *pns_elif = node_struct(elifs[i]);
        if (ox_parse_node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (ox_parse_node_is_const_true(pns_elif->nodes[0])) {
            ox_emit_bc_label_assign(E(comp), l_end);
            return;
        }
        // Once a branch has run, control must skip all the later conditions and the else suite.
        ox_emit_bc_jump(E(comp), l_end);
        ox_emit_bc_label_assign(E(comp), l_fail);
    }

    compile_node(comp, pns->nodes[3]);
    ox_emit_bc_label_assign(E(comp), l_end);
}

static void compile_while_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_labels_t saved = compile_begin_loop(comp, l_break, l_continue);

    // A condition known to be false drops the loop body, but the else suite below is still
    // compiled, because it runs when the loop ends without a break.
    if (!ox_parse_node_is_const_false(pns->nodes[0])) {
        size_t l_top = comp_next_label(comp);
        // The test sits at the bottom of the loop, so each round costs one conditional jump, and
        // the loop is entered by jumping to it. When the condition is known to be true there is
        // nothing to test first and the code runs straight into the body.
        if (!ox_parse_node_is_const_true(pns->nodes[0])) {
            ox_emit_bc_jump(E(comp), l_continue);
        }
        ox_emit_bc_label_assign(E(comp), l_top);
        compile_node(comp, pns->nodes[1]);
        ox_emit_bc_label_assign(E(comp), l_continue);
        c_if_cond(comp, pns->nodes[0], true, l_top);
    }

    // break and continue in the else suite belong to the enclosing loop.
    compile_end_loop(comp, saved);
    compile_node(comp, pns->nodes[2]);
    // The break label lies after the else suite, so a break skips it, while a condition that turns
    // false falls into it.
    ox_emit_bc_label_assign(E(comp), l_break);
}

// An argument that a call could take only in its own way (*x, **x, k=v, x for ..., x := v).
static bool node_is_special_argument(ox_parse_node_t pn) {
    return OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_star) || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_dbl_star)
           || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument);
}

// for i in range(...) counted on the stack: the counter (and the end when it is not a
// constant) stay on the stack, the loop variable receives a copy.
static void compile_for_stmt_optimised_range(compiler_t *comp, ox_parse_node_t pn_var, ox_parse_node_t pn_start,
                                             ox_parse_node_t pn_end, ox_parse_node_t pn_step, ox_parse_node_t pn_body,
                                             ox_parse_node_t pn_else) {
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_labels_t saved = compile_begin_loop(comp, l_break, l_continue);
    size_t l_top = comp_next_label(comp);
    size_t l_test = comp_next_label(comp);

    // A constant end is loaded afresh for each comparison. Any other end expression is evaluated
    // once and kept below the counter, so changes made in the body to the variables it uses do not
    // affect the loop.
    bool end_on_stack = !OX_PARSE_NODE_IS_SMALL_INT(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    ox_emit_bc_jump(E(comp), l_test);

    ox_emit_bc_label_assign(E(comp), l_top);
    // The variable gets a copy of the counter, so assigning to it in the body does not change the
    // number of rounds. The store happens only after a test has passed: range(3) leaves it at 2,
    // and an empty range leaves it untouched.
    ox_emit_bc_dup_top(E(comp));
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);

    ox_emit_bc_label_assign(E(comp), l_continue);
    // Continue lands here and not at the test, as the counter would otherwise not move and the
    // same round would repeat for ever.
    compile_node(comp, pn_step);
    ox_emit_bc_binary_op(E(comp), OX_BINARY_OP_INPLACE_ADD);

    ox_emit_bc_label_assign(E(comp), l_test);
    if (end_on_stack) {
        // With the stack at end, i the duplication gives end, i, end, i and the rotation end, i,
        // i, end. The comparison uses up the upper two in the order i, end, and the originals stay
        // for the next round.
        ox_emit_bc_dup_top_two(E(comp));
        ox_emit_bc_rot_two(E(comp));
    } else {
        ox_emit_bc_dup_top(E(comp));
        compile_node(comp, pn_end);
    }
    // The sign of the step chooses the comparison. range(10, 0, -3) tests i > 0 and runs with 10,
    // 7, 4 and 1, then stops at -2.
    bool counts_down = OX_PARSE_NODE_LEAF_SMALL_INT(pn_step) < 0;
    ox_emit_bc_binary_op(E(comp), counts_down ? OX_BINARY_OP_MORE : OX_BINARY_OP_LESS);
    ox_emit_bc_pop_jump_if(E(comp), true, l_top);

    compile_end_loop(comp, saved);

    // The else suite runs without the counter, since it may break or continue an outer loop.
    int n_stacked = end_on_stack ? 2 : 1;
    size_t l_end = 0;
    bool has_else = !OX_PARSE_NODE_IS_NULL(pn_else);
    if (has_else) {
        // This is the way out when the range is used up: drop the counter, run the else suite,
        // then jump over the second set of pops, which serves a break. Without an else suite both
        // ways out share the pops after the break label.
        for (int i = 0; i < n_stacked; i++) {
            ox_emit_bc_pop_top(E(comp));
        }
        compile_node(comp, pn_else);
        l_end = comp_next_label(comp);
        ox_emit_bc_jump(E(comp), l_end);
        // A break arrives with the counter still on the stack.
        ox_emit_bc_adjust_stack_size(E(comp), n_stacked);
    }
    ox_emit_bc_label_assign(E(comp), l_break);
    for (int i = 0; i < n_stacked; i++) {
        ox_emit_bc_pop_top(E(comp));
    }
    if (has_else) {
        ox_emit_bc_label_assign(E(comp), l_end);
    }
}

// The start, end and step of "for name in range(...)" when the counted form applies.
static bool for_stmt_range_args(ox_parse_node_struct_t *pns, ox_parse_node_t range_args[3]) {
    // The counted form applies to a plain name as the loop variable; a tuple, attribute or
    // subscript target goes through the general loop.
    if (!OX_PARSE_NODE_IS_ID(pns->nodes[0]) || !OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *pns_it = node_struct(pns->nodes[1]);
    if (!OX_PARSE_NODE_IS_ID(pns_it->nodes[0]) || node_id(pns_it->nodes[0]) != OX_QSTR_range
        || !OX_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ox_parse_node_t *args;
    size_t n_args = node_extract_list(node_struct(pns_it->nodes[1])->nodes[0], RULE_arglist, &args);
    // No arguments or more than three are left to the general loop, where the call to range itself
    // meets them at run time.
    if (n_args < 1 || n_args > 3) {
        return false;
    }
    for (size_t i = 0; i < n_args; i++) {
        if (node_is_special_argument(args[i])) {
            return false;
        }
    }
    // Fills in the defaults: range(n) becomes 0, n, 1 and range(a, b) becomes a, b, 1.
    range_args[0] = n_args == 1 ? ox_parse_node_new_small_int(0) : args[0];
    range_args[1] = n_args == 1 ? args[0] : args[1];
    range_args[2] = n_args == 3 ? args[2] : ox_parse_node_new_small_int(1);
    // The step decides the comparison, so it must be a known non-zero integer.
    return OX_PARSE_NODE_IS_SMALL_INT(range_args[2]) && OX_PARSE_NODE_LEAF_SMALL_INT(range_args[2]) != 0;
}

static void compile_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t range_args[3];
    if (for_stmt_range_args(pns, range_args)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], range_args[0], range_args[1], range_args[2],
                                         pns->nodes[2], pns->nodes[3]);
        return;
    }

    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    // A break also drops the iterator's stack slots.
    loop_labels_t saved = compile_begin_loop(comp, l_break | OX_EMIT_BREAK_FROM_FOR, l_continue);
    // Separate from the break label because only a loop that runs out of items goes on to the else
    // suite; a break lands after it.
    size_t l_exhausted = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    ox_emit_bc_get_iter(E(comp), true);
    // Continue returns to the instruction that fetches the next item. The iterator was set up on
    // the stack just before and must not be created again.
    ox_emit_bc_label_assign(E(comp), l_continue);
    ox_emit_bc_for_iter(E(comp), l_exhausted);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ox_emit_bc_jump(E(comp), l_continue);
    ox_emit_bc_label_assign(E(comp), l_exhausted);
    ox_emit_bc_for_iter_end(E(comp));

    // Restored before the else suite, where a break or continue refers to the loop outside this
    // one.
    compile_end_loop(comp, saved);
    compile_node(comp, pns->nodes[3]);
    ox_emit_bc_label_assign(E(comp), l_break);
}

// One "except [E [as n]]:" clause; the exception is on the stack.
static bool compile_except_clause(compiler_t *comp, ox_parse_node_struct_t *pns_except, bool is_last, size_t l_end) {
    qstr exc_name = OX_QSTRnull;
    size_t l_next = comp_next_label(comp);
    ox_parse_node_t pn_match = pns_except->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn_match)) {
        // A bare except catches everything, so a clause after it could never run. On this error
        // the caller still has to close the exception block.
        if (!is_last) {
            compile_syntax_error(comp, (ox_parse_node_t)pns_except, OX_ERROR_TEXT("default 'except' must be last"));
            return false;
        }
    } else {
        if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_match, RULE_try_stmt_as_name)) {
            exc_name = node_id(node_struct(pn_match)->nodes[1]);
            pn_match = node_struct(pn_match)->nodes[0];
        }
        // The comparison uses up one copy of the exception. The other one must survive a failed
        // match, since the next clause, or the re-raise at the end, needs it.
        ox_emit_bc_dup_top(E(comp));
        compile_node(comp, pn_match);
        ox_emit_bc_binary_op(E(comp), OX_BINARY_OP_EXCEPTION_MATCH);
        ox_emit_bc_pop_jump_if(E(comp), false, l_next);
    }

    if (exc_name == OX_QSTRnull) {
        // Nobody asked for the exception object, so it is dropped before the handler body runs.
        ox_emit_bc_pop_top(E(comp));
        compile_node(comp, pns_except->nodes[1]);
    } else {
        // The name is unbound after the handler, however the handler is left: the body runs
        // under a finally that sets it to None and deletes it.
        compile_store_id(comp, exc_name);
        size_t l_cleanup = comp_next_label(comp);
        // The hidden finally is an exception level of its own: a handler with "as" in an otherwise
        // plain function needs a depth of 2 where one without it needs 1.
        compile_increase_except_level(comp, l_cleanup, OX_EMIT_SETUP_BLOCK_FINALLY);
        compile_node(comp, pns_except->nodes[1]);
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
        ox_emit_bc_label_assign(E(comp), l_cleanup);
        // A return or jump passing through leaves one more word (value and marker).
        ox_emit_bc_adjust_stack_size(E(comp), 1);
        // Storing None first makes sure that the delete finds a bound name, even if the handler
        // has already deleted it with "del e".
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
        compile_store_id(comp, exc_name);
        compile_delete_id(comp, exc_name);
        ox_emit_bc_adjust_stack_size(E(comp), -1);
        compile_decrease_except_level(comp);
    }
    // A handler that ends normally closes the except block and skips both the later clauses and
    // the else suite.
    ox_emit_bc_pop_except_jump(E(comp), l_end);
    ox_emit_bc_label_assign(E(comp), l_next);
    // The next clause starts with the exception on the stack again.
    ox_emit_bc_adjust_stack_size(E(comp), 1);
    return true;
}

static void compile_try_except(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except, ox_parse_node_t *pn_excepts,
                               ox_parse_node_t pn_else) {
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);

    // The layout is body, handlers, else suite, end. A body that completes jumps to the else
    // suite, and a raise in the body arrives at the handler label.
    compile_increase_except_level(comp, l_handler, OX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    ox_emit_bc_pop_except_jump(E(comp), l_else);

    ox_emit_bc_label_assign(E(comp), l_handler);
    ox_emit_bc_start_except_handler(E(comp));
    for (size_t i = 0; i < n_except; i++) {
        if (!compile_except_clause(comp, node_struct(pn_excepts[i]), i + 1 == n_except, l_end)) {
            // Balances the level opened above, as the pass runs to its end even after an error and
            // checks that the level is 0.
            compile_decrease_except_level(comp);
            return;
        }
    }
    // No clause matched: re-raise.
    compile_decrease_except_level(comp);
    ox_emit_bc_end_except_handler(E(comp));

    ox_emit_bc_label_assign(E(comp), l_else);
    // The else suite comes after the block has been closed, so an exception raised in it is not
    // offered to the clauses of this same try.
    compile_node(comp, pn_else);
    ox_emit_bc_label_assign(E(comp), l_end);
}

static void compile_try_finally(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except, ox_parse_node_t *pn_except,
                                ox_parse_node_t pn_else, ox_parse_node_struct_t *pns_finally) {
    size_t l_finally = comp_next_label(comp);
    // A try with both except and finally is compiled as a try/except nested within the finally
    // block. In this way the finally suite also runs when a handler or the else suite raises or
    // returns.
    compile_increase_except_level(comp, l_finally, OX_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_except, pn_else);
    }
    // On the normal way out None is pushed where an exception or a pending jump would otherwise
    // be, so the instruction that ends the block finds nothing to carry on with.
    ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    ox_emit_bc_label_assign(E(comp), l_finally);
    // A return or jump passing through runs the suite with two words where None is one.
    ox_emit_bc_adjust_stack_size(E(comp), 1);
    compile_node(comp, pns_finally->nodes[0]);
    ox_emit_bc_adjust_stack_size(E(comp), -1);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_body = pns->nodes[0];
    ox_parse_node_t pn_rest = pns->nodes[1];
    ox_parse_node_t *excepts;
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, OX_PARSE_NODE_NULL, node_struct(pn_rest));
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_except_and_more)) {
        ox_parse_node_struct_t *pns_more = node_struct(pn_rest);
        size_t n_except = node_extract_list(pns_more->nodes[0], RULE_try_stmt_except_list, &excepts);
        // The nodes are the except clauses, the else suite and the finally suite. The last two may
        // be absent, and an absent else is passed on as a null node, which compiles to nothing.
        if (OX_PARSE_NODE_IS_NULL(pns_more->nodes[2])) {
            compile_try_except(comp, pn_body, n_except, excepts, pns_more->nodes[1]);
        } else {
            compile_try_finally(comp, pn_body, n_except, excepts, pns_more->nodes[1], node_struct(pns_more->nodes[2]));
        }
    } else {
        size_t n_except = node_extract_list(pn_rest, RULE_try_stmt_except_list, &excepts);
        compile_try_except(comp, pn_body, n_except, excepts, OX_PARSE_NODE_NULL);
    }
}

// The items of "with a as b, c:" nest: the first item's block encloses the others.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, ox_parse_node_t *items, ox_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    size_t l_end = comp_next_label(comp);
    if (OX_PARSE_NODE_IS_STRUCT_KIND(items[0], RULE_with_item)) {
        ox_parse_node_struct_t *pns = node_struct(items[0]);
        // The context expression is evaluated before the block is opened, so an error in it does
        // not reach the exit method. The assignment comes after the opening, so a failing "as"
        // target is covered by it.
        compile_node(comp, pns->nodes[0]);
        compile_increase_except_level(comp, l_end, OX_EMIT_SETUP_BLOCK_WITH);
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, items[0]);
        compile_increase_except_level(comp, l_end, OX_EMIT_SETUP_BLOCK_WITH);
        // Without an "as" part the value returned on entry is not wanted.
        ox_emit_bc_pop_top(E(comp));
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, body);
    // The cleanups are written as the recursion returns, so for "with a, c:" the exit of c runs
    // before the exit of a, and an exception from c's exit is still seen by a.
    ox_emit_bc_with_cleanup(E(comp), l_end);
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *items;
    size_t n = node_extract_list(pns->nodes[0], RULE_with_stmt_list, &items);
    assert(n > 0);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

static constinit const compile_function_t compile_function[] = {
    compile_generic_all_nodes,    // file_input
    compile_generic_all_nodes,    // file_input_2
    compile_decorated,            // decorated
    compile_funcdef,              // funcdef
    compile_generic_all_nodes,    // simple_stmt_2
    compile_expr_stmt,            // expr_stmt
    compile_generic_tuple,        // testlist_star_expr
    compile_del_stmt,             // del_stmt
    compile_pass_stmt,            // pass_stmt
    compile_break_cont_stmt,      // break_stmt
    compile_break_cont_stmt,      // continue_stmt
    compile_return_stmt,          // return_stmt
    compile_yield_stmt,           // yield_stmt
    compile_raise_stmt,           // raise_stmt
    compile_import_name,          // import_name
    compile_import_from,          // import_from
    compile_global_nonlocal_stmt, // global_stmt
    compile_global_nonlocal_stmt, // nonlocal_stmt
    compile_assert_stmt,          // assert_stmt
    compile_if_stmt,              // if_stmt
    compile_while_stmt,           // while_stmt
    compile_for_stmt,             // for_stmt
    compile_try_stmt,             // try_stmt
    compile_with_stmt,            // with_stmt
    compile_generic_all_nodes,    // suite_block_stmts
    compile_namedexpr,            // namedexpr_test
    compile_test_if_expr,         // test_if_expr
    compile_lambdef,              // lambdef
    compile_lambdef,              // lambdef_nocond
    compile_or_and_test,          // or_test
    compile_or_and_test,          // and_test
    compile_not_test_2,           // not_test_2
    compile_comparison,           // comparison
    compile_star_expr,            // star_expr
    compile_binary_op,            // expr
    compile_binary_op,            // xor_expr
    compile_binary_op,            // and_expr
    compile_term,                 // shift_expr
    compile_term,                 // arith_expr
    compile_term,                 // term
    compile_factor_2,             // factor_2
    compile_power,                // power
    compile_atom_expr_normal,     // atom_expr_normal
    compile_atom_paren,           // atom_paren
    compile_atom_bracket,         // atom_bracket
    compile_atom_brace,           // atom_brace
    compile_trailer_paren,        // trailer_paren
    compile_trailer_bracket,      // trailer_bracket
    compile_trailer_period,       // trailer_period
    compile_generic_tuple,        // subscriptlist
    compile_subscript,            // subscript_2
    compile_subscript,            // subscript_3
    compile_generic_tuple,        // testlist
    compile_dictorsetmaker_item,  // dictorsetmaker_item
    compile_classdef,             // classdef
    compile_yield_expr,           // yield_expr
    compile_const_object,         // const_object
};
// Rows are chosen by rule number, so a new rule needs its row at the same position as in the rule
// list. The check catches a missing or extra row at the end count, but not two rows that have
// changed places.
static_assert(OX_ARRAY_SIZE(compile_function) == RULE_const_object + 1);
static_assert(RULE_lambdef_nocond == RULE_lambdef + 1 && RULE_continue_stmt == RULE_break_stmt + 1);

void compile_node(compiler_t *comp, ox_parse_node_t pn) {
    // Deeply nested source recurses here: stop with a RuntimeError before the stack runs out.
    ox_cstack_check();
    // An optional part that is absent, such as a missing else suite, is a null node. Callers pass
    // these on without testing them first.
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        ox_emit_bc_load_const_small_int(E(comp), OX_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (OX_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = OX_PARSE_NODE_LEAF_ARG(pn);
        switch (OX_PARSE_NODE_LEAF_KIND(pn)) {
            case OX_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case OX_PARSE_NODE_STRING:
                ox_emit_bc_load_const_str(E(comp), arg);
                break;
            default:
                // A NEWLINE leaf is a blank line of the prompt or a file's leading newline.
                if (arg != OX_TOKEN_NEWLINE) {
                    ox_emit_bc_load_const_tok(E(comp), (ox_token_kind_t)arg);
                }
                break;
        }
        return;
    }
    ox_parse_node_struct_t *pns = node_struct(pn);
    // Line information is attached to struct nodes only. Code for a leaf belongs to the line of
    // the node around it.
    ox_emit_bc_set_source_line(E(comp), pns->source_line);
    uint8_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
    if (kind >= OX_ARRAY_SIZE(compile_function)) {
        // The parser never hands such a node to the compiler on its own.
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
}

// ---------------------------------------------------------------------------------------------
// Scopes

static void compile_scope_func_lambda_param(compiler_t *comp, ox_parse_node_t pn, uint8_t kind_name, uint8_t kind_star,
                                            uint8_t kind_dbl_star) {
    scope_t *scope = comp->scope_cur;
    // Nothing may follow **kwargs.
    if (scope->scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name = OX_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    uint8_t kind = node_kind(pn);
    if (OX_PARSE_NODE_IS_ID(pn) || kind == kind_name) {
        name = OX_PARSE_NODE_IS_ID(pn) ? node_id(pn) : node_id(node_struct(pn)->nodes[0]);
        // Positional and keyword-only parameters share one limit; *args and **kwargs do not count
        // towards it.
        if ((size_t)scope->num_pos_args + scope->num_kwonly_args >= MAX_PARAMS) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("too many args"));
            return;
        }
        // Parameters after a star can be passed by keyword only. For "def f(a, *, b)" one
        // positional and one keyword-only parameter are counted.
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    } else if (kind == kind_star) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
            return;
        }
        // Set for a bare star as well as for *args, so a second star of either form is rejected.
        comp->have_star = true;
        ox_parse_node_t pn_name = node_struct(pn)->nodes[0];
        if (!OX_PARSE_NODE_IS_NULL(pn_name)) {
            // *args, or in a def *args with an annotation (a tfpdef node).
            name = OX_PARSE_NODE_IS_ID(pn_name) ? node_id(pn_name) : node_id(node_struct(pn_name)->nodes[0]);
            scope->scope_flags |= OX_SCOPE_FLAG_VARARGS;
            flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
        }
    } else {
        assert(kind == kind_dbl_star);
        name = node_id(node_struct(pn)->nodes[0]);
        scope->scope_flags |= OX_SCOPE_FLAG_VARKEYWORDS;
        flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
    }
    if (name == OX_QSTRnull) {
        return; // a bare * only starts the keyword-only parameters
    }
    // The parameters are the first names entered in the scope, so an entry that already has a kind
    // can only be an earlier parameter with the same name, as in "def f(a, a)".
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, ox_parse_node_t pn_params, uint8_t list_kind, uint8_t kind_name,
                                 uint8_t kind_star, uint8_t kind_dbl_star) {
    // The flag belongs to one parameter list and would otherwise carry over from the function
    // compiled before.
    comp->have_star = false;
    ox_parse_node_t *params;
    size_t n = node_extract_list(pn_params, list_kind, &params);
    for (size_t i = 0; i < n; i++) {
        compile_scope_func_lambda_param(comp, params[i], kind_name, kind_star, kind_dbl_star);
    }
}

static void compile_scope_module(compiler_t *comp, scope_t *scope) {
    // For eval the value of the expression is the result of the code. A file or prompt input runs
    // its statements and returns None.
    if (OX_PARSE_NODE_IS_STRUCT_KIND(scope->pn, RULE_eval_input)) {
        compile_node(comp, node_struct(scope->pn)->nodes[0]);
    } else {
        compile_node(comp, scope->pn);
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    }
    ox_emit_bc_return_value(E(comp));
}

static void compile_scope_function(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = node_struct(scope->pn);
    assert(OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_funcdef);
    // Parameters first, so that they are the first identifiers and get the first slots.
    if (comp->pass == OX_PASS_SCOPE) {
        compile_scope_params(comp, pns->nodes[1], RULE_typedargslist, RULE_typedargslist_name, RULE_typedargslist_star,
                             RULE_typedargslist_dbl_star);
    }
    // nodes[2], the return annotation, is never compiled.
    compile_node(comp, pns->nodes[3]);
    // Reached when the body runs off its end without a return statement.
    ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    ox_emit_bc_return_value(E(comp));
}

static void compile_scope_lambda(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = node_struct(scope->pn);
    // Set here because the body may be a single leaf, such as a name, and compile_node records a
    // line only for struct nodes.
    ox_emit_bc_set_source_line(E(comp), pns->source_line);
    if (comp->pass == OX_PASS_SCOPE) {
        compile_scope_params(comp, pns->nodes[0], RULE_varargslist, RULE_varargslist_name, RULE_varargslist_star,
                             RULE_varargslist_dbl_star);
    }
    compile_node(comp, pns->nodes[1]);
    // A lambda that yields is a generator: its value is not the result.
    if (scope->scope_flags & OX_SCOPE_FLAG_GENERATOR) {
        ox_emit_bc_pop_top(E(comp));
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    }
    ox_emit_bc_return_value(E(comp));
}

static void compile_scope_comprehension(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = node_struct(scope->pn);
    assert(node_has_comp_for(pns));
    ox_parse_node_struct_t *pns_comp_for = node_struct(pns->nodes[1]);

    // The iterable arrives as the one parameter, named so that no identifier can clash.
    qstr qstr_arg = OX_QSTR_;
    if (comp->pass == OX_PASS_SCOPE) {
        scope_find_or_add_id(scope, qstr_arg, ID_INFO_KIND_LOCAL);
        // Comprehension code is called like a function of one argument, with the outermost
        // iterable supplied from outside.
        scope->num_pos_args = 1;
    }
    ox_emit_bc_set_source_line(E(comp), pns->source_line);

    static constexpr int build_kind[] = {OX_EMIT_BUILD_LIST, OX_EMIT_BUILD_MAP, OX_EMIT_BUILD_SET};
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The iterator object in the 4 slots of a stack iterator: null, iterator, null, null.
        static_assert(OX_OBJ_ITER_BUF_NSLOTS == 4);
        ox_emit_bc_load_null(E(comp));
        compile_load_id(comp, qstr_arg);
        ox_emit_bc_load_null(E(comp));
        ox_emit_bc_load_null(E(comp));
    } else {
        // The collection is created first so that it lies below the iterator; it is on top again
        // when the loops are finished and becomes the return value. The table is indexed from
        // SCOPE_LIST_COMP, so the scope kinds for list, dict and set must follow one another in
        // that order.
        ox_emit_bc_build(E(comp), 0, build_kind[scope->kind - SCOPE_LIST_COMP]);
        compile_load_id(comp, qstr_arg);
        ox_emit_bc_get_iter(E(comp), true);
    }

    compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);

    if (scope->kind == SCOPE_GEN_EXPR) {
        // A generator expression hands out its values by yielding, so its code has no collection
        // to return.
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    }
    ox_emit_bc_return_value(E(comp));
}

static void compile_scope_class(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = node_struct(scope->pn);
    assert(OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_classdef);
    if (comp->pass == OX_PASS_SCOPE) {
        // The entry must exist before any method is compiled, because methods that refer to
        // __class__ look for it in this enclosing scope.
        scope_find_or_add_id(scope, OX_QSTR___class__, ID_INFO_KIND_LOCAL);
    }
    // Every class body begins by copying the surrounding __name__ to __module__ and setting
    // __qualname__ to the class's own name, without a prefix for outer classes.
    compile_load_id(comp, OX_QSTR___name__);
    compile_store_id(comp, OX_QSTR___module__);
    ox_emit_bc_load_const_str(E(comp), node_id(pns->nodes[0]));
    compile_store_id(comp, OX_QSTR___qualname__);

    compile_node(comp, pns->nodes[2]);

    // The class-building code fills the __class__ cell that methods closed over.
    const id_info_t *id = scope_find(scope, OX_QSTR___class__);
    assert(id != nullptr);
    // Still a plain local means that no method closed over __class__, so there is no cell to fill
    // and None is returned. Otherwise the cell object itself is returned, not what it holds.
    if (id->kind == ID_INFO_KIND_LOCAL) {
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    } else {
        compile_load_slot(comp, OX_QSTR___class__, id->local_num);
    }
    ox_emit_bc_return_value(E(comp));
}

// One pass over one scope; true when the emitter's pass is final.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;

    ox_emit_common_t *common = &comp->emit_common;
    common->pass = pass;
    // The table is sized by the number of child code objects counted in the pass just before,
    // which is the stack-size pass of the same scope. So the counter may be cleared only after
    // this, and the emit passes keep the table made here.
    if (pass == OX_PASS_CODE_SIZE) {
        common->children = common->ct_cur_child == 0 ? nullptr : m_new0(ox_raw_code_t *, common->ct_cur_child);
    } else if (pass < OX_PASS_CODE_SIZE) {
        // The previous scope's table belongs to its raw code now.
        common->children = nullptr;
    }
    common->ct_cur_child = 0;

    ox_emit_bc_start_pass(E(comp), pass, scope);
    if (pass == OX_PASS_SCOPE) {
        // Cleared in the first pass only. The later passes add to the maximum found so far, and
        // the emitter needs these figures while writing the code.
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    switch (scope->kind) {
        case SCOPE_MODULE:
            compile_scope_module(comp, scope);
            break;
        case SCOPE_FUNCTION:
            compile_scope_function(comp, scope);
            break;
        case SCOPE_LAMBDA:
            compile_scope_lambda(comp, scope);
            break;
        case SCOPE_CLASS:
            compile_scope_class(comp, scope);
            break;
        default:
            compile_scope_comprehension(comp, scope);
            break;
    }

    // Each exception block opened in this pass has been closed, including on the paths that
    // stopped at a syntax error.
    assert(comp->cur_except_level == 0);
    return ox_emit_bc_end_pass(E(comp));
}

// ---------------------------------------------------------------------------------------------
// Driver

// Releases what a compilation holds, on success, on a compile error and when an exception
// (out of memory, recursion depth, bytecode overflow) passes through.
typedef struct _compile_cleanup_t {
    // Must stay the first member, since compile_cleanup turns the pointer to this node into a
    // pointer to the whole record.
    nlr_jump_callback_node_t callback;
    compiler_t *comp;
    ox_parse_tree_t *tree;
} compile_cleanup_t;

static void compile_cleanup(nlr_jump_callback_node_t *node) {
    compile_cleanup_t *cleanup = (compile_cleanup_t *)node;
    compiler_t *comp = cleanup->comp;
    // Still null if something raised before the emitter was created.
    if (comp->emit != nullptr) {
        emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    // The compiler takes over the parse tree: once the compile call has returned or raised, the
    // caller may not use its nodes.
    ox_parse_tree_clear(cleanup->tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    comp->scope_cur = nullptr;
    // The list of constants is not released here, because after a successful compilation the
    // module context points at its items.
    ox_map_deinit(&comp->emit_common.qstr_map);
}

// What the code of a scope can hold, checked once its names are known and before any of
// its code is written. Closed-over variables come in as the code's first arguments and
// MAKE_CLOSURE counts them in a byte; the cell list names each cell's local in a byte.
static void compile_check_scope_limits(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_has_error(comp); s = s->next) {
        // Keeps the scope at fault as the current one, from which the driver takes the name and,
        // if need be, the line for the traceback.
        comp->scope_cur = s;
        size_t n_free = 0;
        for (size_t i = 0; i < s->id_info_len; i++) {
            n_free += s->id_info[i].kind == ID_INFO_KIND_FREE;
        }
        if (n_free > MAX_CLOSED_OVER) {
            compile_syntax_error(comp, s->pn, OX_ERROR_TEXT("too many args"));
        }
    }
}

static void compile_check_cell_slots(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_has_error(comp); s = s->next) {
        comp->scope_cur = s;
        for (size_t i = 0; i < s->id_info_len; i++) {
            const id_info_t *id = &s->id_info[i];
            // Only cells are bound by this limit; an ordinary local may lie in a higher slot. The
            // slot numbers come from scope_compute_things, so this check cannot run before it.
            if (id->kind != ID_INFO_KIND_CELL || id->local_num <= MAX_CELL_SLOT) {
                continue;
            }
            // A parameter this far up means that there are too many parameters, which is a
            // SyntaxError. For any other variable the limit of the code format is reported.
            if (id->flags & ID_FLAG_IS_PARAM) {
                compile_syntax_error(comp, s->pn, OX_ERROR_TEXT("too many args"));
            } else {
                compile_overflow_error(comp, s->pn);
            }
            break;
        }
    }
}

// Pass 1 over every scope (the list grows as inner scopes are found), then the closures of
// names that were only read. Returns the most labels any scope needs.
static size_t compile_find_scopes(compiler_t *comp) {
    size_t max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_has_error(comp); s = s->next) {
        compile_scope(comp, s, OX_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            id_info_t *id = &s->id_info[i];
            // By now every enclosing scope has been through its whole first pass, since it stands
            // earlier in the list. A variable that the outer function assigns below the inner def
            // is therefore found as well.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    return max_num_labels;
}

// Starts only when all scopes have had their first pass, because an inner scope can still turn a
// local of an outer one into a cell, and that changes the instructions the outer scope needs.
static void compile_emit_scopes(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_has_error(comp); s = s->next) {
        compile_scope(comp, s, OX_PASS_STACK_SIZE);
        if (!compile_has_error(comp)) {
            // Relies on the stack-size pass having run directly before on the same scope, as it
            // takes the number of child code objects from it.
            compile_scope(comp, s, OX_PASS_CODE_SIZE);
        }
        if (!compile_has_error(comp)) {
            // A jump that got shorter moves what follows it: emit again until nothing moves.
            while (!compile_scope(comp, s, OX_PASS_EMIT)) {
            }
        }
    }
}

// The module's qstr table (each qstr at the index the map gave it) and constant table.
static void compile_build_module_tables(compiler_t *comp, ox_module_context_t *context) {
    ox_map_t *map = &comp->emit_common.qstr_map;
    // The map gives out the indices 0 to used - 1, so a table of that many entries is filled
    // without gaps. The walk below covers alloc slots because the filled ones lie scattered among
    // empty ones.
    uint16_t *qstr_table = m_new(uint16_t, map->used);
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        size_t index = (size_t)OX_OBJ_SMALL_INT_VALUE(map->table[i].value);
        qstr q = OX_OBJ_QSTR_VALUE(map->table[i].key);
        assert(index < map->used && q <= 0xffff);
        qstr_table[index] = (uint16_t)q;
    }
    context->constants.qstr_table = qstr_table;
    // The context takes the list's own storage and does not copy it.
    context->constants.obj_table = comp->emit_common.const_obj_list.items;
}

} // namespace ox_compiler

using namespace ox_compiler;

ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context) {
    compiler_t comp_state;
    // Zeroing leaves the emitter and the scope list null, which the clean-up depends on if
    // something raises early. The loop labels need a value of their own, as 0 is a valid label
    // number.
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    compile_cleanup_t cleanup;
    cleanup.comp = comp;
    cleanup.tree = parse_tree;
    // Registered before the first allocation, so whatever is made from here on is released when an
    // exception passes through.
    nlr_push_jump_callback(&cleanup.callback, compile_cleanup);

    ox_map_init(&comp->emit_common.qstr_map, 1);
    // The source file is always entry 0 of the qstr table: tracebacks read it there.
    ox_emit_common_use_qstr(&comp->emit_common, source_file);
    // The list is embedded in the compiler state and not created as an object of its own, so its
    // type has to be set by hand.
    comp->emit_common.const_obj_list.base.type = &ox_type_list;

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, OX_EMIT_OPT_NONE);
    comp->emit = emit_bc_new(&comp->emit_common);

    // The order is fixed: the first pass finds the names, the count of closed-over names is
    // checked, slots are assigned, the cell slots are checked, and only then is code written. Any
    // error skips the remaining steps.
    size_t max_num_labels = compile_find_scopes(comp);
    if (!compile_has_error(comp)) {
        compile_check_scope_limits(comp);
    }
    if (!compile_has_error(comp)) {
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_things(s);
        }
        compile_check_cell_slots(comp);
    }
    if (!compile_has_error(comp)) {
        emit_bc_set_max_num_labels(comp->emit, max_num_labels);
        compile_emit_scopes(comp);
    }

    if (compile_has_error(comp)) {
        // Has an effect only if no line is known yet; the error is then placed at the start of the
        // scope.
        compile_error_set_line(comp, comp->scope_cur->pn);
        ox_obj_t error = comp->compile_error;
        ox_obj_exception_add_traceback(error, source_file, comp->compile_error_line, comp->scope_cur->simple_name);
        // The traceback took its function name from the scope, so it had to be added before this
        // frees the scopes. The callback is also off the list before the raise and so does not run
        // twice.
        nlr_pop_jump_callback(true);
        nlr_raise(error);
    }

    compile_build_module_tables(comp, context);
    // Read before the clean-up, which frees the scope that holds the pointer.
    ox_raw_code_t *rc = module_scope->raw_code;
    nlr_pop_jump_callback(true);
    return rc;
}

ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    ox_module_context_t *context = m_new0(ox_module_context_t, 1);
    // The function is bound to the globals in force now, so a caller that wants other globals must
    // set them before compiling, as ox_parse_compile_execute does. The importer calls
    // ox_compile_to_raw_code instead and passes the context of the new module.
    context->globals = ox_globals_get();
    ox_raw_code_t *rc = ox_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    // The module's code is only wrapped in a function here; it runs when the caller calls it.
    return ox_make_function_from_proto_fun(rc, context, nullptr);
}
