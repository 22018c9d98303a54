// The compiler, second half: conditions, assignment targets, function, lambda and class
// definitions with their defaults, closures and decorators, operators, calls, trailers,
// displays, yield and comprehensions. Statements and the driver are in py/compile.cpp.
#include "py/compile_internal.h"

#include "py/emit.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/stackctrl.h"

namespace ox_compiler {

// The star bitmap is a small integer: bit 30 and above would not fit in it.
#define STAR_ARG_MAX_POSITION (30)
// Counts that share an operand with another count in 8 bits (CALL_* n_pos, UNPACK_EX n_left).
#define MAX_BYTE_COUNT (255)

// ---------------------------------------------------------------------------------------------
// Conditional jumps

// Jumps to label when pn is jump_if; and, or and not become jumps of their own.
void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, size_t label) {
    // Operands of and, or and not recurse into this function, so the C call depth follows the
    // nesting of the source. The check comes before any work to stop an expression too deep for
    // the C stack.
    ox_cstack_check();
    // A constant condition needs no value on the stack and no test at run time. A false constant
    // with jump_if false becomes a plain jump; with jump_if true it emits nothing and control
    // falls through.
    if (ox_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            ox_emit_bc_jump(E(comp), label);
        }
        return;
    }
    if (ox_parse_node_is_const_true(pn)) {
        if (jump_if) {
            ox_emit_bc_jump(E(comp), label);
        }
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT(pn)) {
        ox_parse_node_struct_t *pns = node_struct(pn);
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
        uint8_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // or jumping on true (and on false) may take each operand's own jump; otherwise
            // all but the last operand skip over the last one's test.
            bool each_operand_jumps = (kind == RULE_or_test) == jump_if;
            if (each_operand_jumps) {
                // For "a or b" with jump_if true, a true value of a jumps at once, otherwise b is
                // tested the same way, and control falls through when both are false. "a and b"
                // with jump_if false is the same with the senses swapped.
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // For "a or b" with jump_if false, a true a settles the result, so it jumps over
                // b's test to l_skip. Only when a is false does b decide, jumping to label when it
                // is false too. l_skip must lie right after the last test, because that is the
                // fall-through path.
                size_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                ox_emit_bc_label_assign(E(comp), l_skip);
            }
            return;
        }
        if (kind == RULE_not_test_2) {
            // No instruction is emitted for the not itself: the operand is tested with the
            // opposite sense, so "not a" with jump_if true jumps when a is false, and a double not
            // cancels out.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Any other condition is evaluated to one value, which the jump pops whether or not it is
    // taken, so both paths go on at the same stack depth.
    compile_node(comp, pn);
    ox_emit_bc_pop_jump_if(E(comp), jump_if, label);
}

// ---------------------------------------------------------------------------------------------
// Assignment targets

// obj[i] = or obj.name = (the subject and all trailers but the last are compiled here).
static void c_assign_atom_expr(compiler_t *comp, ox_parse_node_struct_t *pns, assign_kind_t kind) {
    // In an augmented assignment the load step has already left the subject, and the index if
    // there is one, below the new value. Compiling them again would evaluate them twice: f().x +=
    // 1 must call f once.
    if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    ox_parse_node_struct_t *last = node_struct(pns->nodes[1]);
    if (OX_PARSE_NODE_STRUCT_KIND(last) == RULE_atom_expr_trailers) {
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(last);
        if (kind != ASSIGN_AUG_STORE) {
            // In a.b[0].c = v the trailers .b and [0] are ordinary loads that walk to the object;
            // only the final .c is turned into a store.
            for (size_t i = 0; i + 1 < n; i++) {
                compile_node(comp, last->nodes[i]);
            }
        }
        last = node_struct(last->nodes[n - 1]);
    }
    switch (OX_PARSE_NODE_STRUCT_KIND(last)) {
        case RULE_trailer_bracket:
            if (kind == ASSIGN_AUG_STORE) {
                // The stack holds subject, index, new value, but the store takes value, subject,
                // index, which is the order a plain assignment produces. The rotation moves the
                // value beneath the other two.
                ox_emit_bc_rot_three(E(comp));
                ox_emit_bc_subscr(E(comp), OX_EMIT_SUBSCR_STORE);
            } else {
                compile_node(comp, last->nodes[0]);
                if (kind == ASSIGN_AUG_LOAD) {
                    // The subscript load consumes one subject and index pair; the other pair stays
                    // on the stack for the ASSIGN_AUG_STORE call that follows the operator.
                    ox_emit_bc_dup_top_two(E(comp));
                    ox_emit_bc_subscr(E(comp), OX_EMIT_SUBSCR_LOAD);
                } else {
                    ox_emit_bc_subscr(E(comp), OX_EMIT_SUBSCR_STORE);
                }
            }
            return;
        case RULE_trailer_period: {
            qstr attr = node_id(last->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // One copy of the object is consumed by the attribute load and the other is kept
                // for the later store.
                ox_emit_bc_dup_top(E(comp));
                ox_emit_bc_attr(E(comp), attr, OX_EMIT_ATTR_LOAD);
            } else {
                if (kind == ASSIGN_AUG_STORE) {
                    // The stack is object, new value; swapping gives value, object, the order in
                    // which a plain assignment arrives at the store below.
                    ox_emit_bc_rot_two(E(comp));
                }
                ox_emit_bc_attr(E(comp), attr, OX_EMIT_ATTR_STORE);
            }
            return;
        }
        default:
            // A call (f() = x) cannot be assigned to.
            compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("can't assign to expression"));
            return;
    }
}

// Unpacks the value on the stack into n targets, at most one of them starred.
static void c_assign_tuple(compiler_t *comp, size_t n, ox_parse_node_t *nodes) {
    // The value n, one past the last index, stands for "no star seen"; the test for a second star,
    // the choice of instruction and the loop at the end all rely on it.
    size_t star_index = n;
    for (size_t i = 0; i < n; i++) {
        if (OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_star_expr)) {
            if (star_index != n) {
                compile_syntax_error(comp, nodes[i], OX_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == n) {
        ox_emit_bc_unpack_sequence(E(comp), n);
    } else {
        // UNPACK_EX counts the targets before and after the star in a byte each.
        if (star_index > MAX_BYTE_COUNT || n - star_index - 1 > MAX_BYTE_COUNT) {
            compile_syntax_error(comp, nodes[star_index], OX_ERROR_TEXT("too many args"));
            return;
        }
        // For a, *b, c = v, star_index is 1 and n is 3, so one item goes before the star and 3 - 1
        // - 1 = 1 after it; whatever is left between them becomes the list for b.
        ox_emit_bc_unpack_ex(E(comp), star_index, n - star_index - 1);
    }
    // The targets are stored in source order, each taking the top of the stack. A target may
    // itself be a tuple or list, in which case c_assign comes back here for the nested items.
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_t target = nodes[i];
        if (i == star_index) {
            target = node_struct(target)->nodes[0]; // receives a list
        }
        c_assign(comp, target, ASSIGN_STORE);
    }
}

// (a, b) = and [a, b] = : the elements of a testlist_comp, which must not be a comprehension.
static void c_assign_testlist_comp(compiler_t *comp, ox_parse_node_t pn_whole, ox_parse_node_struct_t *pns) {
    // A comprehension and a plain element list share one node kind, so they are told apart here,
    // before a comp_for child could be taken for a target.
    if (node_has_comp_for(pns)) {
        compile_syntax_error(comp, pn_whole, OX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    c_assign_tuple(comp, OX_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
}

// Assigns the top of the stack to pn.
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t kind) {
    assert(!OX_PARSE_NODE_IS_NULL(pn));
    if (OX_PARSE_NODE_IS_ID(pn)) {
        // A name leaves nothing but its value on the stack, so ASSIGN_STORE and ASSIGN_AUG_STORE
        // need no different treatment here, unlike subscripts and attributes.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, node_id(pn));
        } else {
            compile_store_id(comp, node_id(pn));
        }
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT(pn)) {
        ox_parse_node_struct_t *pns = node_struct(pn);
        switch (OX_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                // Several targets cannot be read and updated as one, as in a, b += 1. The break
                // leaves the switch for the common error at the end of the function.
                if (kind != ASSIGN_STORE) {
                    break;
                }
                c_assign_tuple(comp, OX_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
                return;
            case RULE_atom_paren:
                // () is not a target; anything else in parentheses is a testlist_comp.
                if (kind != ASSIGN_STORE || OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
                    break;
                }
                c_assign_testlist_comp(comp, pn, node_struct(pns->nodes[0]));
                return;
            case RULE_atom_bracket:
                if (kind != ASSIGN_STORE) {
                    break;
                }
                if (OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
                    // Empty brackets are accepted as a target, unlike empty parentheses: the value
                    // is unpacked into zero names, so it has to be an empty iterable.
                    c_assign_tuple(comp, 0, nullptr);
                } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                    c_assign_testlist_comp(comp, pn, node_struct(pns->nodes[0]));
                } else {
                    // A lone element is not wrapped in a testlist_comp, so the bracket node's own
                    // child array serves as a target list of length one. This also covers [*a] =
                    // v, which unpacks with no fixed targets on either side of the star.
                    c_assign_tuple(comp, 1, pns->nodes);
                }
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't assign to expression"));
}

// ---------------------------------------------------------------------------------------------
// Functions, lambdas and classes: defaults and closures

// Makes the function of this_scope from the defaults already on the stack and the cells of
// the current scope that it closes over.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                     size_t n_kw_defaults) {
    // The defaults are evaluated where the def or lambda stands, so it is the outer code that
    // knows about them and records them on the inner scope.
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= OX_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    // In the order of the current scope, which is the order the inner scope numbered them in.
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // Module-level names are globals, looked up by name and not through cells, so a function made
    // directly in the module has nothing to close over.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            // FREE entries of the current scope count as well as CELL ones, because a middle
            // function passes on cells it does not own. If f owns x and h, nested in g inside f,
            // uses it, then making h inside g loads g's own free x.
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                const id_info_t *inner = &this_scope->id_info[j];
                if (inner->kind == ID_INFO_KIND_FREE && inner->qst == id->qst) {
                    // The slot itself is pushed, meaning the cell and not the value in it, so that
                    // both functions see later assignments to the variable.
                    compile_load_slot(comp, id->qst, id->local_num);
                    n_closed++;
                }
            }
        }
    }
    if (n_closed == 0) {
        ox_emit_bc_make_function(E(comp), this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        // The cells were pushed after the defaults and so lie above them; n_closed tells the
        // instruction how many there are.
        ox_emit_bc_make_closure(E(comp), this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    }
}

// The default value of one parameter of a def or lambda, pushed for the function to take.
static void compile_funcdef_lambdef_param(compiler_t *comp, ox_parse_node_t pn) {
    uint8_t kind = node_kind(pn);
    if (kind == RULE_typedargslist_star || kind == RULE_varargslist_star) {
        // Parameters after the star are keyword-only, so from here on defaults are gathered by
        // name into a dict and a missing default is no longer an error.
        comp->have_star = true;
        return;
    }
    if (kind == RULE_typedargslist_dbl_star || kind == RULE_varargslist_dbl_star) {
        return;
    }
    // A parameter with neither annotation nor default is just a name, so the node itself serves as
    // the id and the default stays null.
    ox_parse_node_t pn_id = pn;
    ox_parse_node_t pn_default = OX_PARSE_NODE_NULL;
    if (kind == RULE_typedargslist_name) {
        pn_id = node_struct(pn)->nodes[0];
        pn_default = node_struct(pn)->nodes[2]; // nodes[1] is the annotation, never compiled
    } else if (kind == RULE_varargslist_name) {
        pn_id = node_struct(pn)->nodes[0];
        pn_default = node_struct(pn)->nodes[1];
    }

    if (OX_PARSE_NODE_IS_NULL(pn_default)) {
        // def f(a=1, b) is rejected, while def f(a=1, *, b) is allowed: positional defaults belong
        // to the last positional parameters, but keyword-only ones are matched by name.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        // Positional defaults stay loose on the stack while they are counted. They are packed by
        // the first keyword-only default, or by compile_funcdef_lambdef when there is none.
        comp->num_default_params++;
        compile_node(comp, pn_default);
        return;
    }
    // Keyword-only defaults go into a dict; the positional ones are packed first.
    comp->num_dict_params++;
    // Only the first keyword-only default sets up the pair of words. For def f(a, b=1, *, c=2,
    // d=3), the 1 is on the stack when c arrives: it is packed into (1,), an empty dict is pushed
    // on top, and c and d are then stored into it. Null stands in for the tuple when no positional
    // default exists.
    if (comp->num_dict_params == 1) {
        if (comp->num_default_params > 0) {
            ox_emit_bc_build(E(comp), comp->num_default_params, OX_EMIT_BUILD_TUPLE);
        } else {
            ox_emit_bc_load_null(E(comp));
        }
        ox_emit_bc_build(E(comp), 0, OX_EMIT_BUILD_MAP);
    }
    // The map store takes the value below its key, so the default is evaluated before the
    // parameter name is pushed.
    compile_node(comp, pn_default);
    ox_emit_bc_load_const_str(E(comp), node_id(pn_id));
    ox_emit_bc_store_map(E(comp));
}

// Pushes the defaults in the current scope and then makes the function for the given scope. The
// defaults end up as no words at all, or as exactly two: a tuple or null, then a dict or null. The
// three counters in comp describe one parameter list at a time, so they are saved, reset and
// restored around it.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ox_parse_node_t pn_params, uint8_t list_kind) {
    // A default may itself hold a lambda, which comes through here again.
    bool orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;

    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    ox_parse_node_t *params;
    size_t n = node_extract_list(pn_params, list_kind, &params);
    for (size_t i = 0; i < n; i++) {
        compile_funcdef_lambdef_param(comp, params[i]);
    }

    // After an error the emitted values need not match the counters, so no function is made; the
    // saved counters are still put back below.
    if (!compile_has_error(comp)) {
        // With positional defaults only, nothing has packed them yet. For def f(a, b=1, c=2) this
        // builds (1, 2) and pushes null where the keyword dict would be.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            ox_emit_bc_build(E(comp), comp->num_default_params, OX_EMIT_BUILD_TUPLE);
            ox_emit_bc_load_null(E(comp));
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// def: the function object is left on the stack; returns the function's name.
static qstr compile_funcdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    // The inner scope is created once, in the scope pass, and kept in a child of the tree node.
    // Later passes fetch it from there, so they all work on the same scope and the identifiers
    // gathered in it.
    if (comp->pass == OX_PASS_SCOPE) {
        pns->nodes[4] = (ox_parse_node_t)scope_new_and_link(comp, SCOPE_FUNCTION, (ox_parse_node_t)pns, emit_options);
    }
    scope_t *fscope = node_scope(pns->nodes[4]);
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return fscope->simple_name;
}

static void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra);

// A class statement is compiled as a call of the class builder: the body, made like a function
// without defaults, and the name are its first two arguments, and the bases and keywords follow as
// in any call. The class object is left on the stack for the caller to store or decorate.
static qstr compile_classdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == OX_PASS_SCOPE) {
        pns->nodes[3] = (ox_parse_node_t)scope_new_and_link(comp, SCOPE_CLASS, (ox_parse_node_t)pns, emit_options);
    }
    scope_t *cscope = node_scope(pns->nodes[3]);
    ox_emit_bc_load_build_class(E(comp));
    close_over_variables_etc(comp, cscope, 0, 0);
    ox_emit_bc_load_const_str(E(comp), cscope->simple_name);
    // The base list; "class C():" leaves an empty classdef_2 node, which means no arguments.
    ox_parse_node_t bases = pns->nodes[1];
    if (OX_PARSE_NODE_IS_STRUCT_KIND(bases, RULE_classdef_2)) {
        bases = OX_PARSE_NODE_NULL;
    }
    // The 2 counts the body function and the name already pushed. It also shifts the star bitmap:
    // in class C(*b) the star argument is at position 2.
    compile_trailer_paren_helper(comp, bases, false, 2);
    return cscope->simple_name;
}

// The function inherits the emit options of the scope it is defined in; compile_decorated is the
// path that can pass others. Binding the name goes through the usual store, as for any assigned
// name.
void compile_funcdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

void compile_classdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// Works like a def without the final store: the function stays on the stack as the value of the
// expression. The body's scope is created in the scope pass and found again in the tree later.
void compile_lambdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (comp->pass == OX_PASS_SCOPE) {
        pns->nodes[2] = (ox_parse_node_t)scope_new_and_link(comp, SCOPE_LAMBDA, (ox_parse_node_t)pns,
                                                            comp->scope_cur->emit_options);
    }
    compile_funcdef_lambdef(comp, node_scope(pns->nodes[2]), pns->nodes[0], RULE_varargslist);
}

// @oxbel.<option> selects an emit option at compile time; true when the decorator is one.
static bool compile_built_in_decorator(compiler_t *comp, ox_parse_node_t pn_decorator, size_t name_len,
                                       ox_parse_node_t *name_nodes, uint16_t *emit_options) {
    if (node_id(name_nodes[0]) != OX_QSTR_oxbel) {
        return false;
    }
    if (name_len != 2 || node_id(name_nodes[1]) != OX_QSTR_bytecode) {
        compile_syntax_error(comp, pn_decorator, OX_ERROR_TEXT("invalid oxbel decorator"));
        // The result is true even though the name is wrong, so the caller does not also compile it
        // as an ordinary decorator expression.
        return true;
    }
    *emit_options = OX_EMIT_OPT_BYTECODE;
    return true;
}

// Decorator expressions are evaluated from top to bottom before the function or class is made, and
// applied from bottom to top afterwards. The name is bound only once, to the final result.
void compile_decorated(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *decorators;
    size_t n = node_extract_list(pns->nodes[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;

    size_t n_called = 0;
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_struct_t *pns_decorator = node_struct(decorators[i]);
        ox_parse_node_t *name_nodes;
        size_t name_len = node_extract_list(pns_decorator->nodes[0], RULE_dotted_name, &name_nodes);
        if (compile_built_in_decorator(comp, decorators[i], name_len, name_nodes, &emit_options)) {
            // An option decorator acts on the compiler alone: it leaves nothing on the stack, so
            // it must not be counted among the calls made at the end.
            continue;
        }
        // In @a.b.c only a is looked up as a variable; b and c are attribute loads on the result.
        compile_node(comp, name_nodes[0]);
        for (size_t j = 1; j < name_len; j++) {
            ox_emit_bc_attr(E(comp), node_id(name_nodes[j]), OX_EMIT_ATTR_LOAD);
        }
        // @f(args): the call makes the decorator.
        compile_node(comp, pns_decorator->nodes[1]);
        n_called++;
    }

    ox_parse_node_struct_t *pns_body = node_struct(pns->nodes[1]);
    qstr name;
    if (OX_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_funcdef) {
        name = compile_funcdef_helper(comp, pns_body, emit_options);
    } else {
        assert(OX_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_classdef);
        name = compile_classdef_helper(comp, pns_body, emit_options);
    }
    // The innermost decorator is on top of the stack: it is applied first.
    for (size_t i = 0; i < n_called; i++) {
        // Each call consumes the object on top and the decorator below it and leaves the result
        // for the next one. For @f over @g on h, the stack f, g, h becomes f, g(h) and then
        // f(g(h)).
        ox_emit_bc_call_function(E(comp), 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------------------------
// Operators

static void compile_namedexpr_helper(compiler_t *comp, ox_parse_node_t pn_name, ox_parse_node_t pn_expr) {
    // Unlike an = assignment, this form takes a plain name only, so (a.b := 1) and (a[0] := 1) end
    // here.
    if (!OX_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, OX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // One copy goes to the store at the end and the other remains as the value of the whole
    // expression.
    ox_emit_bc_dup_top(E(comp));
    qstr target = node_id(pn_name);

    // In a comprehension the name binds in the enclosing scope, honouring its declarations.
    scope_t *cur = comp->scope_cur;
    // Where the name lives is settled in the scope pass alone; the later passes read the decision
    // back from the identifier tables when they reach the store.
    if (comp->pass == OX_PASS_SCOPE && SCOPE_IS_COMP_LIKE(cur->kind)) {
        // The name is treated as assigned in the enclosing scope, not in the comprehension, so
        // that it is still bound there after the comprehension ends.
        id_info_t *outer = scope_get_id_for_modification(cur->parent, target);
        if (outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(cur, target, ID_INFO_KIND_GLOBAL_EXPLICIT);
        } else {
            id_info_t *id = scope_find_or_add_id(cur, target, ID_INFO_KIND_UNDECIDED);
            // A parent that has no parent of its own is the module, where the name is a global. In
            // any other parent it has to be reached as a nonlocal.
            bool is_global = cur->parent->parent == nullptr;
            if (!is_global && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Read before: make it undecided again so that it is closed over now.
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            compile_declare_global_or_nonlocal(comp, pn_name, id, is_global);
        }
    }
    compile_store_id(comp, target);
}

void compile_namedexpr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// For "x if c else y" the tree holds x first and then c and y, but c is tested first. One branch
// runs, and both leave exactly one value at l_end.
void compile_test_if_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_struct_t *pns_else = node_struct(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_jump(E(comp), l_end);
    ox_emit_bc_label_assign(E(comp), l_fail);
    ox_emit_bc_adjust_stack_size(E(comp), -1); // the value of the other branch is not there
    compile_node(comp, pns_else->nodes[1]);
    ox_emit_bc_label_assign(E(comp), l_end);
}

// The result is the value of the deciding operand, not a bool: 0 or "a" gives "a", and 0 and f()
// gives 0 without calling f. When only truth matters, c_if_cond emits plain jumps instead.
void compile_or_and_test(compiler_t *comp, ox_parse_node_struct_t *pns) {
    bool jump_if = OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            // When the jump is taken the operand stays on the stack as the result; otherwise it is
            // popped to make room for the next one. The last operand needs no test, since its
            // value is the result either way.
            ox_emit_bc_jump_if_or_pop(E(comp), jump_if, l_end);
        }
    }
    ox_emit_bc_label_assign(E(comp), l_end);
}

void compile_not_test_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_unary_op(E(comp), OX_UNARY_OP_NOT);
}

static ox_binary_op_t comparison_op(ox_parse_node_t pn_op) {
    if (OX_PARSE_NODE_IS_TOKEN(pn_op)) {
        uintptr_t tok = OX_PARSE_NODE_LEAF_ARG(pn_op);
        if (tok == OX_TOKEN_KW_IN) {
            return OX_BINARY_OP_IN;
        }
        // The remaining comparison tokens are mapped by their distance from OX_TOKEN_OP_LESS, so
        // the tokens and the binary operators must be listed in the same order. Reordering one
        // list alone would silently swap comparisons.
        return (ox_binary_op_t)(OX_BINARY_OP_LESS + (tok - OX_TOKEN_OP_LESS));
    }
    ox_parse_node_struct_t *pns = node_struct(pn_op);
    if (OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_comp_op_not_in) {
        return OX_BINARY_OP_NOT_IN;
    }
    assert(OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_comp_op_is);
    // The child of the "is" node is null for a plain "is" and set when "not" follows.
    return OX_PARSE_NODE_IS_NULL(pns->nodes[0]) ? OX_BINARY_OP_IS : OX_BINARY_OP_IS_NOT;
}

// a < b < c: b is evaluated once; a false link ends the chain with that false value.
void compile_comparison(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands and operators alternate, so a < b has 3 nodes and a < b < c has 5. Only a chain
    // needs the extra copies and labels.
    bool is_chain = n > 3;
    size_t l_fail = is_chain ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        bool is_last = i + 2 >= n;
        compile_node(comp, pns->nodes[i + 1]);
        if (!is_last) {
            // Keeps the shared operand for the next link. With a, b on the stack, duplicating
            // gives a, b, b and rotating gives b, a, b; the comparison eats the upper two and
            // leaves b below its result.
            ox_emit_bc_dup_top(E(comp));
            ox_emit_bc_rot_three(E(comp));
        }
        ox_emit_bc_binary_op(E(comp), comparison_op(pns->nodes[i]));
        if (!is_last) {
            ox_emit_bc_jump_if_or_pop(E(comp), false, l_fail);
        }
    }
    if (is_chain) {
        size_t l_end = comp_next_label(comp);
        // The success path has just the final result on the stack and must skip the cleanup, which
        // removes a word that only the failing path has.
        ox_emit_bc_jump(E(comp), l_end);
        ox_emit_bc_label_assign(E(comp), l_fail);
        ox_emit_bc_adjust_stack_size(E(comp), 1); // the operand kept for the next link
        // A failed link arrives with the kept operand below the false result. Swapping and popping
        // discards the operand, so both paths reach l_end with one value.
        ox_emit_bc_rot_two(E(comp));
        ox_emit_bc_pop_top(E(comp));
        ox_emit_bc_label_assign(E(comp), l_end);
    }
}

void compile_star_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Assignment targets and call arguments handle their stars themselves without compiling the
    // star node, so one that arrives here stands where no star is allowed.
    compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("*x must be assignment target"));
}

// | ^ & between every pair of operands.
void compile_binary_op(compiler_t *comp, ox_parse_node_struct_t *pns) {
    static_assert(OX_BINARY_OP_OR + (RULE_xor_expr - RULE_expr) == OX_BINARY_OP_XOR);
    static_assert(OX_BINARY_OP_OR + (RULE_and_expr - RULE_expr) == OX_BINARY_OP_AND);
    // The operator follows from the distance between grammar rules: RULE_expr gives OR, and the
    // rules for ^ and & give XOR and AND. The assertions above stop the build if either list is
    // reordered.
    ox_binary_op_t op = (ox_binary_op_t)(OX_BINARY_OP_OR + (OX_PARSE_NODE_STRUCT_KIND(pns) - RULE_expr));
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Applying the operator after each further operand makes it group to the left: a | b | c
    // becomes (a | b) | c.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        ox_emit_bc_binary_op(E(comp), op);
    }
}

// shift_expr, arith_expr, term: operand (operator operand)*, the operator a token.
void compile_term(compiler_t *comp, ox_parse_node_struct_t *pns) {
    static_assert(OX_BINARY_OP_LSHIFT + (OX_TOKEN_OP_PERCENT - OX_TOKEN_OP_DBL_LESS) == OX_BINARY_OP_MODULO);
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        uintptr_t tok = OX_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // The token's distance from << picks the operator. The assertion compares only the two
        // ends of the range, so the tokens in between must be kept in step with the operators by
        // hand.
        ox_emit_bc_binary_op(E(comp), (ox_binary_op_t)(OX_BINARY_OP_LSHIFT + (tok - OX_TOKEN_OP_DBL_LESS)));
    }
}

void compile_factor_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    uintptr_t tok = OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    // The rule admits three signs, so whatever is neither ~ nor - is a plus. It still emits an
    // operation, because a type may define its own unary plus.
    ox_unary_op_t op = tok == OX_TOKEN_OP_TILDE ? OX_UNARY_OP_INVERT
                       : tok == OX_TOKEN_OP_MINUS ? OX_UNARY_OP_NEGATIVE
                                                  : OX_UNARY_OP_POSITIVE;
    ox_emit_bc_unary_op(E(comp), op);
}

void compile_power(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    ox_emit_bc_binary_op(E(comp), OX_BINARY_OP_POWER);
}

// ---------------------------------------------------------------------------------------------
// Calls

enum class arg_kind_t { POSITIONAL, STAR, DBL_STAR, KEYWORD, NAMEDEXPR, GENEXPR };

// Classifies an argument by the shape of its node. Both loops of compile_trailer_paren_helper use
// it, so they agree on which arguments are positional and which are keywords.
static arg_kind_t argument_kind(ox_parse_node_t pn) {
    if (!OX_PARSE_NODE_IS_STRUCT(pn)) {
        return arg_kind_t::POSITIONAL;
    }
    ox_parse_node_struct_t *pns = node_struct(pn);
    switch (OX_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_arglist_star:
            return arg_kind_t::STAR;
        case RULE_arglist_dbl_star:
            return arg_kind_t::DBL_STAR;
        case RULE_argument:
            // Three forms share the argument node and differ in the second child: name := value,
            // an unparenthesised generator as in f(x for x in y), and otherwise name=value.
            if (OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_argument_3)) {
                return arg_kind_t::NAMEDEXPR;
            }
            if (OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
                return arg_kind_t::GENEXPR;
            }
            return arg_kind_t::KEYWORD;
        default:
            return arg_kind_t::POSITIONAL;
    }
}

static void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind);

// The arguments of a call whose callable (and, for a method, the object) is on the stack,
// after n_positional_extra arguments already pushed. Positional and * arguments come first,
// in order, then keyword and ** arguments: the call reads its positional words before the
// keyword pairs, even when f(k=1, *a) wrote a star argument after a keyword.
static void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra) {
    ox_parse_node_t *args;
    size_t n_args = node_extract_list(pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    unsigned int star_flags = 0;
    ox_uint_t star_args = 0; // bit k: positional argument k is an iterable to expand

    // The first loop checks and counts all arguments but emits code only for positional ones;
    // keyword and ** arguments wait for the second loop.
    for (size_t i = 0; i < n_args; i++) {
        ox_parse_node_t pn = args[i];
        ox_parse_node_struct_t *pns = OX_PARSE_NODE_IS_STRUCT(pn) ? node_struct(pn) : nullptr;
        arg_kind_t kind = argument_kind(pn);
        switch (kind) {
            case arg_kind_t::POSITIONAL:
                if (star_flags & OX_EMIT_STAR_FLAG_DOUBLE) {
                    compile_syntax_error(comp, pn, OX_ERROR_TEXT("positional arg after **"));
                    return;
                }
                // A plain positional argument may not follow a keyword, yet a star argument may,
                // which is why the star case has no such test.
                if (n_keyword > 0) {
                    compile_syntax_error(comp, pn, OX_ERROR_TEXT("positional arg after keyword arg"));
                    return;
                }
                compile_node(comp, pn);
                break;
            case arg_kind_t::STAR:
                if (star_flags & OX_EMIT_STAR_FLAG_DOUBLE) {
                    compile_syntax_error(comp, pn, OX_ERROR_TEXT("* arg after **"));
                    return;
                }
                // The limit applies to the position of a starred argument, not to the number of
                // arguments: plain ones may go on past it, up to the byte limit below.
                if (n_positional >= STAR_ARG_MAX_POSITION) {
                    compile_syntax_error(comp, pn, OX_ERROR_TEXT("too many args"));
                    return;
                }
                star_flags |= OX_EMIT_STAR_FLAG_SINGLE;
                // For f(a, *b, c, *d) bits 1 and 3 are set, giving 2 + 8 = 10. Arguments pushed
                // beforehand by the caller count as positions too.
                star_args |= (ox_uint_t)1 << n_positional;
                compile_node(comp, pns->nodes[0]);
                break;
            case arg_kind_t::NAMEDEXPR:
                compile_namedexpr_helper(comp, pns->nodes[0], node_struct(pns->nodes[1])->nodes[0]);
                break;
            case arg_kind_t::GENEXPR:
                // An argument node has the element first and the comp_for second, the same layout
                // as a bracketed comprehension, so it can be passed on as it is.
                compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
                break;
            case arg_kind_t::DBL_STAR:
                star_flags |= OX_EMIT_STAR_FLAG_DOUBLE;
                break;
            case arg_kind_t::KEYWORD:
                // The name has to become a string constant in the second loop, so forms such as
                // f(a.b=1) are refused here.
                if (!OX_PARSE_NODE_IS_ID(pns->nodes[0])) {
                    compile_syntax_error(comp, pn, OX_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return;
                }
                break;
        }
        // The call counts its positional arguments and its keyword pairs in a byte each.
        bool is_keyword = kind == arg_kind_t::DBL_STAR || kind == arg_kind_t::KEYWORD;
        // The count is raised before the test, so 255 is accepted and the next one fails. For a
        // class the two extra words are included, which leaves room for 253 positional bases.
        if (++(is_keyword ? n_keyword : n_positional) > MAX_BYTE_COUNT) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("too many args"));
            return;
        }
    }

    // The keyword pairs: name and value, or null and a mapping to merge for **.
    for (size_t i = 0; i < n_args; i++) {
        arg_kind_t kind = argument_kind(args[i]);
        if (kind == arg_kind_t::DBL_STAR) {
            // Null in the place of the name marks the pair as a mapping to merge, so a ** argument
            // takes two words and counts as one pair like any keyword.
            ox_emit_bc_load_null(E(comp));
            compile_node(comp, node_struct(args[i])->nodes[0]);
        } else if (kind == arg_kind_t::KEYWORD) {
            ox_emit_bc_load_const_str(E(comp), node_id(node_struct(args[i])->nodes[0]));
            compile_node(comp, node_struct(args[i])->nodes[1]);
        }
    }

    // The bitmap goes on top of all the arguments whenever either star form is present. With **
    // alone it is 0, but it must still be pushed because the flags tell the call to expect it.
    if (star_flags != 0) {
        ox_emit_bc_load_const_small_int(E(comp), (ox_int_t)star_args);
    }
    if (is_method_call) {
        ox_emit_bc_call_method(E(comp), n_positional, n_keyword, star_flags);
    } else {
        ox_emit_bc_call_function(E(comp), n_positional, n_keyword, star_flags);
    }
}

// ---------------------------------------------------------------------------------------------
// Trailers: calls, subscripts, attributes

// super() in a method: the class cell and the first parameter make the two arguments.
// Returns the number of trailers it compiled (0 when this is not such a call).
static size_t compile_super_call(compiler_t *comp, ox_parse_node_t pn_subject, size_t num_trail,
                                 ox_parse_node_struct_t **trail) {
    // The short form is recognised by the name super and an empty argument list, and only directly
    // in a def. In a lambda or comprehension, super() compiles as an ordinary call without
    // arguments.
    if (comp->scope_cur->kind != SCOPE_FUNCTION || !OX_PARSE_NODE_IS_ID(pn_subject)
        || node_id(pn_subject) != OX_QSTR_super || OX_PARSE_NODE_STRUCT_KIND(trail[0]) != RULE_trailer_paren
        || !OX_PARSE_NODE_IS_NULL(trail[0]->nodes[0])) {
        return 0;
    }
    compile_load_id(comp, OX_QSTR___class__);
    const id_info_t *self = nullptr;
    // The first identifier flagged as a parameter is used, whatever its name, so the first
    // argument need not be called self.
    for (size_t i = 0; i < comp->scope_cur->id_info_len; i++) {
        if (comp->scope_cur->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self = &comp->scope_cur->id_info[i];
            break;
        }
    }
    if (self == nullptr) {
        compile_syntax_error(comp, (ox_parse_node_t)trail[0], OX_ERROR_TEXT("super() can't find self"));
        // Claiming every trailer ends the caller's loop at once, so nothing more is compiled for
        // this expression after the error.
        return num_trail;
    }
    compile_load_id(comp, self->qst);

    // Handles three trailers together: the empty call, the attribute and its call. The super,
    // class and object words are then all taken by the method load, marked as a super lookup by
    // its last argument.
    if (num_trail >= 3 && OX_PARSE_NODE_STRUCT_KIND(trail[1]) == RULE_trailer_period
        && OX_PARSE_NODE_STRUCT_KIND(trail[2]) == RULE_trailer_paren) {
        // super().f(...) looks the method up without making a super object.
        ox_emit_bc_load_method(E(comp), node_id(trail[1]->nodes[0]), true);
        compile_trailer_paren_helper(comp, trail[2]->nodes[0], true, 0);
        return 3;
    }
    // Used for forms such as super().x: the two words make it super(__class__, self), and the
    // caller goes on with the remaining trailers from index 1.
    ox_emit_bc_call_function(E(comp), 2, 0, 0);
    return 1;
}

// The subject is pushed first and each trailer replaces the top of the stack with its own result,
// from left to right. This is for reading; as an assignment target, the last trailer is handled by
// c_assign_atom_expr.
void compile_atom_expr_normal(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);

    size_t num_trail = 1;
    ox_parse_node_struct_t **trail = (ox_parse_node_struct_t **)&pns->nodes[1];
    // A single trailer is stored directly as the second child, while several are wrapped in a node
    // of their own. Both are viewed as one array here so that the loop need not care.
    if (OX_PARSE_NODE_STRUCT_KIND(trail[0]) == RULE_atom_expr_trailers) {
        num_trail = OX_PARSE_NODE_STRUCT_NUM_NODES(trail[0]);
        trail = (ox_parse_node_struct_t **)&trail[0]->nodes[0];
    }

    // The result is the index of the first trailer still to do: 0 when super() was not recognised,
    // so that everything goes through the loop.
    size_t i = compile_super_call(comp, pns->nodes[0], num_trail, trail);
    for (; i < num_trail; i++) {
        if (i + 1 < num_trail && OX_PARSE_NODE_STRUCT_KIND(trail[i]) == RULE_trailer_period
            && OX_PARSE_NODE_STRUCT_KIND(trail[i + 1]) == RULE_trailer_paren) {
            // a.f(...) calls the method without making a bound method.
            ox_emit_bc_load_method(E(comp), node_id(trail[i]->nodes[0]), false);
            compile_trailer_paren_helper(comp, trail[i + 1]->nodes[0], true, 0);
            // The call was consumed together with its attribute, so it is skipped here as well. In
            // a.f(x).g the loop handles .f and (x) in one step and then .g as a plain load.
            i++;
        } else {
            compile_node(comp, (ox_parse_node_t)trail[i]);
        }
    }
}

void compile_trailer_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_subscr(E(comp), OX_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_emit_bc_attr(E(comp), node_id(pns->nodes[0]), OX_EMIT_ATTR_LOAD);
}

// A slice: start (or None), stop (or None), and the step when one is written.
void compile_subscript(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The start is a separate wrapper around the rest of the slice. When it is missing, None is
    // pushed in its place so that the stop is always the second word.
    if (OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        pns = node_struct(pns->nodes[1]);
    } else {
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    }
    assert(OX_PARSE_NODE_STRUCT_KIND(pns) == RULE_subscript_3);

    ox_parse_node_t pn_stop = pns->nodes[0];
    ox_parse_node_t pn_step = OX_PARSE_NODE_NULL;
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_stop, RULE_subscript_3c)) {
        // [start::step]
        pn_step = node_struct(pn_stop)->nodes[0];
        pn_stop = OX_PARSE_NODE_NULL;
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_stop, RULE_subscript_3d)) {
        // [start:stop:step]
        ox_parse_node_struct_t *pns_3d = node_struct(pn_stop);
        pn_stop = pns_3d->nodes[0];
        pn_step = node_struct(pns_3d->nodes[1])->nodes[0];
    }
    if (OX_PARSE_NODE_IS_NULL(pn_stop)) {
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pn_stop);
    }
    // With no step the slice is built from two words and with one from three: x[1:8:2] pushes 1, 8
    // and 2, while x[:] pushes None twice. An empty step, as in x[1:8:], counts as none.
    if (OX_PARSE_NODE_IS_NULL(pn_step)) {
        ox_emit_bc_build(E(comp), 2, OX_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        ox_emit_bc_build(E(comp), 3, OX_EMIT_BUILD_SLICE);
    }
}

// ---------------------------------------------------------------------------------------------
// Atoms and displays

void compile_generic_tuple(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    ox_emit_bc_build(E(comp), n, OX_EMIT_BUILD_TUPLE);
}

void compile_atom_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Empty parentheses have no child to look at, so they must be dealt with before the child is
    // used as a node.
    if (OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        ox_emit_bc_build(E(comp), 0, OX_EMIT_BUILD_TUPLE);
        return;
    }
    ox_parse_node_struct_t *pns_list = node_struct(pns->nodes[0]);
    assert(OX_PARSE_NODE_STRUCT_KIND(pns_list) == RULE_testlist_comp);
    if (node_has_comp_for(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns_list);
    }
}

// A null child is an empty list, a child that is not a testlist_comp is a single element, and a
// testlist_comp is either a comprehension or several elements. The checks must come in this order,
// as each later one relies on the earlier ones having failed.
void compile_atom_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        ox_emit_bc_build(E(comp), 0, OX_EMIT_BUILD_LIST);
        return;
    }
    if (!OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
        compile_node(comp, pn);
        ox_emit_bc_build(E(comp), 1, OX_EMIT_BUILD_LIST);
        return;
    }
    ox_parse_node_struct_t *pns_list = node_struct(pn);
    if (node_has_comp_for(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
        return;
    }
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns_list);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns_list->nodes[i]);
    }
    ox_emit_bc_build(E(comp), n, OX_EMIT_BUILD_LIST);
}

// {a: b, ...} or {a, ...}: the first item decides, and every other item must agree.
static void compile_dict_or_set_display(compiler_t *comp, ox_parse_node_struct_t *pns, ox_parse_node_struct_t *pns_list) {
    ox_parse_node_t *tail;
    size_t n = node_extract_list(pns_list->nodes[0], RULE_dictorsetmaker_list2, &tail);
    bool is_dict = OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_dictorsetmaker_item);
    if (is_dict) {
        // The map is created first and each pair is stored into it as it is compiled, so the stack
        // does not grow with the number of items. The count is the first item plus the n in the
        // tail.
        ox_emit_bc_build(E(comp), 1 + n, OX_EMIT_BUILD_MAP);
        compile_node(comp, pns->nodes[0]);
        ox_emit_bc_store_map(E(comp));
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    for (size_t i = 0; i < n; i++) {
        bool is_key_value = OX_PARSE_NODE_IS_STRUCT_KIND(tail[i], RULE_dictorsetmaker_item);
        compile_node(comp, tail[i]);
        // Mixing the two forms, as in {a: 1, b} or {a, b: 1}, is an error: a pair pushes two words
        // where an element pushes one, so the stack would no longer match.
        if (is_key_value != is_dict) {
            compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("invalid syntax"));
            return;
        }
        if (is_dict) {
            ox_emit_bc_store_map(E(comp));
        }
    }
    if (!is_dict) {
        // Set elements are all left on the stack and collected at the end, in contrast to the map,
        // which is filled step by step.
        ox_emit_bc_build(E(comp), 1 + n, OX_EMIT_BUILD_SET);
    }
}

void compile_atom_brace(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn = pns->nodes[0];
    // Empty braces are a dict, as Python has no literal for an empty set.
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        ox_emit_bc_build(E(comp), 0, OX_EMIT_BUILD_MAP);
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
        ox_emit_bc_build(E(comp), 1, OX_EMIT_BUILD_MAP);
        compile_node(comp, pn);
        ox_emit_bc_store_map(E(comp));
        return;
    }
    if (!OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker)) {
        compile_node(comp, pn);
        ox_emit_bc_build(E(comp), 1, OX_EMIT_BUILD_SET);
        return;
    }
    ox_parse_node_struct_t *pns_maker = node_struct(pn);
    ox_parse_node_struct_t *pns_tail = node_struct(pns_maker->nodes[1]);
    if (OX_PARSE_NODE_STRUCT_KIND(pns_tail) == RULE_dictorsetmaker_list) {
        compile_dict_or_set_display(comp, pns_maker, pns_tail);
        return;
    }
    assert(OX_PARSE_NODE_STRUCT_KIND(pns_tail) == RULE_comp_for);
    // The element alone tells {k: v for ...} from {v for ...}; the chosen kind of scope later
    // decides how each item is stored.
    bool is_dict = OX_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], RULE_dictorsetmaker_item);
    compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
}

// A dict item: the value is compiled before its key.
void compile_dictorsetmaker_item(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Every map store takes the key from the top with the value below it, both in displays and for
    // keyword-only defaults, so this order must not be turned round.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

void compile_const_object(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_emit_bc_load_const_obj(E(comp), ox_parse_node_extract_const_object(pns));
}

// ---------------------------------------------------------------------------------------------
// yield

void compile_yield_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // A yield directly in a module, a class body or a comprehension is refused; only the code of a
    // def or lambda may become a generator this way.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (ox_parse_node_t)pns, OX_ERROR_TEXT("'yield' outside function"));
        return;
    }
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
        ox_emit_bc_yield(E(comp), OX_EMIT_YIELD_VALUE);
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_yield_arg_from)) {
        compile_node(comp, node_struct(pn)->nodes[0]);
        // The subgenerator must stay on the stack as one iterator object between resumptions. The
        // None pushed next is the first value sent into it.
        ox_emit_bc_get_iter(E(comp), false);
        ox_emit_bc_load_const_tok(E(comp), OX_TOKEN_KW_NONE);
        ox_emit_bc_yield(E(comp), OX_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        ox_emit_bc_yield(E(comp), OX_EMIT_YIELD_VALUE);
    }
}

// ---------------------------------------------------------------------------------------------
// Comprehensions

// In the enclosing scope: the comprehension becomes a function called with the first
// iterable (as an iterator object for a generator expression).
static void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind) {
    assert(node_has_comp_for(pns));
    ox_parse_node_struct_t *pns_comp_for = node_struct(pns->nodes[1]);
    // As with functions, the scope is created in the scope pass and kept in the tree, here in the
    // comp_for node, for the later passes to find.
    if (comp->pass == OX_PASS_SCOPE) {
        pns_comp_for->nodes[3] =
            (ox_parse_node_t)scope_new_and_link(comp, kind, (ox_parse_node_t)pns, comp->scope_cur->emit_options);
    }
    close_over_variables_etc(comp, node_scope(pns_comp_for->nodes[3]), 0, 0);
    // The first iterable is evaluated out here, so it sees the names of the enclosing scope and
    // not the loop variable: in [x for x in x] the last x is the outer one.
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        // Taking the iterator now makes a first iterable that cannot be iterated fail where the
        // generator expression is written, not at its first use.
        ox_emit_bc_get_iter(E(comp), false);
    }
    ox_emit_bc_call_function(E(comp), 1, 0, 0);
}

// The loop of one "for t in it" clause and everything after it, at nesting depth for_depth.
void compile_scope_comp_iter(compiler_t *comp, ox_parse_node_struct_t *pns_comp_for, ox_parse_node_t pn_inner_expr,
                                    size_t for_depth) {
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    ox_emit_bc_label_assign(E(comp), l_top);
    // When the iterator is exhausted this jumps to l_end; otherwise it pushes the next item, which
    // the assignment below pops into the target, possibly unpacking it.
    ox_emit_bc_for_iter(E(comp), l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);

    ox_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Several conditions may follow one for. Each is tested in turn, and a false one goes straight
    // back to l_top for the next item, so "if p if q" acts like "if p and q".
    while (OX_PARSE_NODE_IS_STRUCT_KIND(pn_iter, RULE_comp_if)) {
        ox_parse_node_struct_t *pns_if = node_struct(pn_iter);
        c_if_cond(comp, pns_if->nodes[0], false, l_top);
        pn_iter = pns_if->nodes[1];
    }
    if (OX_PARSE_NODE_IS_NULL(pn_iter)) {
        compile_node(comp, pn_inner_expr);
        if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
            ox_emit_bc_yield(E(comp), OX_EMIT_YIELD_VALUE);
            // A resumed yield leaves the value sent in on the stack. Without the pop it would pile
            // up with each item.
            ox_emit_bc_pop_top(E(comp));
        } else {
            // The collection lies below the 4 iterator slots of every loop and the item.
            ox_emit_bc_store_comp(E(comp), comp->scope_cur->kind, 4 * for_depth + 5);
        }
    } else {
        ox_parse_node_struct_t *pns_inner_for = node_struct(pn_iter);
        assert(OX_PARSE_NODE_STRUCT_KIND(pns_inner_for) == RULE_comp_for);
        // The inner iterable is evaluated anew for each outer item and may use the outer target,
        // as in [x for row in m for x in row]. Its iterator is kept in stack slots, which is what
        // the offset above counts.
        compile_node(comp, pns_inner_for->nodes[1]);
        ox_emit_bc_get_iter(E(comp), true);
        compile_scope_comp_iter(comp, pns_inner_for, pn_inner_expr, for_depth + 1);
    }

    // Reached after an item has been stored or yielded, or after an inner loop has run out, with
    // the stack back at the depth that l_top expects.
    ox_emit_bc_jump(E(comp), l_top);
    ox_emit_bc_label_assign(E(comp), l_end);
    // Settles the stack once the loop is over, since the iterator's slots are no longer in use
    // from here on.
    ox_emit_bc_for_iter_end(E(comp));
}

} // namespace ox_compiler
