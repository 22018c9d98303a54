// The grammar of the language as read-only data for the table-driven parser (py/parse.cpp):
// the rule ids, and per rule its action byte and its arguments (tokens or other rules).
// Rules 0..55 are the ones the compiler dispatches on, 56 is the constant-object node (no
// grammar entry), 57 and up are rules the compiler never sees as nodes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/lexer.h"
#include "py/misc.h"

// ---------------------------------------------------------------------------------------------
// Encoding of the tables

// Action byte: argument count (or list form) in bits 0..3, kind in bits 4..5, two flags.
#define RULE_ACT_ARG_MASK (0x0f)
// The kind is a two-bit value, not two flags: LIST (0x30) has the bits of both OR (0x10) and AND
// (0x20). Mask with this and compare for equality, because testing the OR or AND bit alone would
// also match a LIST rule.
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
// For a LIST rule the low four bits hold one of the list forms below instead of an argument count,
// so 0x33 means a list with an optional trailing separator, not a rule with three arguments.
#define RULE_ACT_LIST (0x30)
// Set by and_ident only, so no OR or LIST rule in the tables carries it.
#define RULE_ACT_ALLOW_IDENT (0x40) // a node with exactly one non-null child is that child
// The blank slot is neither counted in the low bits nor listed as an argument: funcdef declares 8
// and lists 8, and the extra child comes on top of those.
#define RULE_ACT_ADD_BLANK (0x80)   // an extra null child, a slot the compiler fills with a scope

// Argument entry: kind in bits 12..15, token kind or rule id below.
#define RULE_ARG_KIND_MASK (0xf000)
// Twelve bits leave ample room for rule ids, which end at 171.
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
// Only a rule can be optional; there is no optional form for a token. An optional token therefore
// needs a small rule of its own, as eval_input_2 does for NEWLINE and comp_op_is_not does for
// KW_NOT.
#define RULE_ARG_OPT_RULE (0x3000)

// List forms, held in the count bits of a LIST rule.
#define RULE_LIST_FORM_LIST (1)          // item (separator item)*
// The only form without a separator, so its rules list one argument where the other two forms list
// two.
#define RULE_LIST_FORM_ONE_OR_MORE (2)   // item item*
// In both separated forms the first argument is the item and the second the separator. A separator
// may itself be a rule: comparison takes R(comp_op) between its operands.
#define RULE_LIST_FORM_LIST_WITH_END (3) // item (separator item)* [separator]

// ---------------------------------------------------------------------------------------------
// The rules, in id order. Each entry: name, action, arguments. T(x) is the token OX_TOKEN_x,
// R(x) the rule x, O(x) the optional rule x.

#define OX_GRAMMAR_COMPILED_RULES(DEF) \
    DEF(file_input, and_ident(1), O(file_input_2)) \
    DEF(file_input_2, one_or_more, R(file_input_3)) \
    DEF(decorated, and_ident(2), R(decorators), R(decorated_body)) \
    DEF(funcdef, and_blank(8), T(KW_DEF), T(NAME), T(DEL_PAREN_OPEN), O(typedargslist), T(DEL_PAREN_CLOSE), \
        O(funcdefrettype), T(DEL_COLON), R(suite)) \
    DEF(simple_stmt_2, list_with_end, R(small_stmt), T(DEL_SEMICOLON)) \
    DEF(expr_stmt, and_(2), R(testlist_star_expr), O(expr_stmt_2)) \
    DEF(testlist_star_expr, list_with_end, R(testlist_star_expr_2), T(DEL_COMMA)) \
    DEF(del_stmt, and_(2), T(KW_DEL), R(exprlist)) \
    DEF(pass_stmt, and_(1), T(KW_PASS)) \
    DEF(break_stmt, and_(1), T(KW_BREAK)) \
    DEF(continue_stmt, and_(1), T(KW_CONTINUE)) \
    DEF(return_stmt, and_(2), T(KW_RETURN), O(testlist)) \
    DEF(yield_stmt, and_(1), R(yield_expr)) \
    DEF(raise_stmt, and_(2), T(KW_RAISE), O(raise_stmt_arg)) \
    DEF(import_name, and_(2), T(KW_IMPORT), R(dotted_as_names)) \
    DEF(import_from, and_(4), T(KW_FROM), R(import_from_2), T(KW_IMPORT), R(import_from_3)) \
    DEF(global_stmt, and_(2), T(KW_GLOBAL), R(name_list)) \
    DEF(nonlocal_stmt, and_(2), T(KW_NONLOCAL), R(name_list)) \
    DEF(assert_stmt, and_(3), T(KW_ASSERT), R(test), O(assert_stmt_extra)) \
    DEF(if_stmt, and_(6), T(KW_IF), R(namedexpr_test), T(DEL_COLON), R(suite), O(if_stmt_elif_list), O(else_stmt)) \
    DEF(while_stmt, and_(5), T(KW_WHILE), R(namedexpr_test), T(DEL_COLON), R(suite), O(else_stmt)) \
    DEF(for_stmt, and_(7), T(KW_FOR), R(exprlist), T(KW_IN), R(testlist), T(DEL_COLON), R(suite), O(else_stmt)) \
    DEF(try_stmt, and_(4), T(KW_TRY), T(DEL_COLON), R(suite), R(try_stmt_2)) \
    DEF(with_stmt, and_(4), T(KW_WITH), R(with_stmt_list), T(DEL_COLON), R(suite)) \
    DEF(suite_block_stmts, one_or_more, R(stmt)) \
    DEF(namedexpr_test, and_ident(2), R(test), O(namedexpr_test_2)) \
    DEF(test_if_expr, and_ident(2), R(or_test), O(test_if_else)) \
    DEF(lambdef, and_blank(4), T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test)) \
    DEF(lambdef_nocond, and_blank(4), T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test_nocond)) \
    DEF(or_test, list, R(and_test), T(KW_OR)) \
    DEF(and_test, list, R(not_test), T(KW_AND)) \
    DEF(not_test_2, and_(2), T(KW_NOT), R(not_test)) \
    DEF(comparison, list, R(expr), R(comp_op)) \
    DEF(star_expr, and_(2), T(OP_STAR), R(expr)) \
    DEF(expr, list, R(xor_expr), T(OP_PIPE)) \
    DEF(xor_expr, list, R(and_expr), T(OP_CARET)) \
    DEF(and_expr, list, R(shift_expr), T(OP_AMPERSAND)) \
    DEF(shift_expr, list, R(arith_expr), R(shift_op)) \
    DEF(arith_expr, list, R(term), R(arith_op)) \
    DEF(term, list, R(factor), R(term_op)) \
    DEF(factor_2, and_ident(2), R(factor_op), R(factor)) \
    DEF(power, and_ident(2), R(atom_expr), O(power_dbl_star)) \
    DEF(atom_expr_normal, and_ident(2), R(atom), O(atom_expr_trailers)) \
    DEF(atom_paren, and_(3), T(DEL_PAREN_OPEN), O(atom_2b), T(DEL_PAREN_CLOSE)) \
    DEF(atom_bracket, and_(3), T(DEL_BRACKET_OPEN), O(testlist_comp), T(DEL_BRACKET_CLOSE)) \
    DEF(atom_brace, and_(3), T(DEL_BRACE_OPEN), O(dictorsetmaker), T(DEL_BRACE_CLOSE)) \
    DEF(trailer_paren, and_(3), T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)) \
    DEF(trailer_bracket, and_(3), T(DEL_BRACKET_OPEN), R(subscriptlist), T(DEL_BRACKET_CLOSE)) \
    DEF(trailer_period, and_(2), T(DEL_PERIOD), T(NAME)) \
    DEF(subscriptlist, list_with_end, R(subscript), T(DEL_COMMA)) \
    DEF(subscript_2, and_ident(2), R(test), O(subscript_3)) \
    DEF(subscript_3, and_(2), T(DEL_COLON), O(subscript_3b)) \
    DEF(testlist, list_with_end, R(test), T(DEL_COMMA)) \
    DEF(dictorsetmaker_item, and_ident(2), R(test), O(generic_colon_test)) \
    DEF(classdef, and_blank(5), T(KW_CLASS), T(NAME), O(classdef_2), T(DEL_COLON), R(suite)) \
    DEF(yield_expr, and_(2), T(KW_YIELD), O(yield_arg))

// The position in this list sets the id, counting on from 57. A rule added or removed here shifts
// the id of each later rule, so the fixed ids asserted below, and possibly the rule named by
// RULE_FIRST_WITH_ARG_OFFSET_ABOVE_255, have to be updated with it.
#define OX_GRAMMAR_OTHER_RULES(DEF) \
    DEF(generic_colon_test, and_ident(2), T(DEL_COLON), R(test)) \
    DEF(generic_equal_test, and_ident(2), T(DEL_EQUAL), R(test)) \
    DEF(single_input, or_(3), T(NEWLINE), R(simple_stmt), R(compound_stmt)) \
    DEF(file_input_3, or_(2), T(NEWLINE), R(stmt)) \
    DEF(eval_input, and_ident(2), R(testlist), O(eval_input_2)) \
    DEF(eval_input_2, and_(1), T(NEWLINE)) \
    DEF(decorator, and_(4), T(OP_AT), R(dotted_name), O(trailer_paren), T(NEWLINE)) \
    DEF(decorators, one_or_more, R(decorator)) \
    DEF(decorated_body, or_(2), R(classdef), R(funcdef)) \
    DEF(funcdefrettype, and_ident(2), T(DEL_MINUS_MORE), R(test)) \
    DEF(typedargslist, list_with_end, R(typedargslist_item), T(DEL_COMMA)) \
    DEF(typedargslist_item, or_(3), R(typedargslist_name), R(typedargslist_star), R(typedargslist_dbl_star)) \
    DEF(typedargslist_name, and_ident(3), T(NAME), O(generic_colon_test), O(generic_equal_test)) \
    DEF(typedargslist_star, and_(2), T(OP_STAR), O(tfpdef)) \
    DEF(typedargslist_dbl_star, and_(3), T(OP_DBL_STAR), T(NAME), O(generic_colon_test)) \
    DEF(tfpdef, and_(2), T(NAME), O(generic_colon_test)) \
    DEF(varargslist, list_with_end, R(varargslist_item), T(DEL_COMMA)) \
    DEF(varargslist_item, or_(3), R(varargslist_name), R(varargslist_star), R(varargslist_dbl_star)) \
    DEF(varargslist_name, and_ident(2), T(NAME), O(generic_equal_test)) \
    DEF(varargslist_star, and_(2), T(OP_STAR), O(vfpdef)) \
    DEF(varargslist_dbl_star, and_(2), T(OP_DBL_STAR), T(NAME)) \
    DEF(vfpdef, and_ident(1), T(NAME)) \
    DEF(stmt, or_(2), R(compound_stmt), R(simple_stmt)) \
    DEF(simple_stmt, and_ident(2), R(simple_stmt_2), T(NEWLINE)) \
    DEF(small_stmt, or_(8), R(del_stmt), R(pass_stmt), R(flow_stmt), R(import_stmt), R(global_stmt), \
        R(nonlocal_stmt), R(assert_stmt), R(expr_stmt)) \
    DEF(expr_stmt_2, or_(3), R(annassign), R(expr_stmt_augassign), R(expr_stmt_assign_list)) \
    DEF(expr_stmt_augassign, and_ident(2), R(augassign), R(expr_stmt_6)) \
    DEF(expr_stmt_assign_list, one_or_more, R(expr_stmt_assign)) \
    DEF(expr_stmt_assign, and_ident(2), T(DEL_EQUAL), R(expr_stmt_6)) \
    DEF(expr_stmt_6, or_(2), R(yield_expr), R(testlist_star_expr)) \
    DEF(testlist_star_expr_2, or_(2), R(star_expr), R(test)) \
    DEF(annassign, and_(3), T(DEL_COLON), R(test), O(expr_stmt_assign)) \
    DEF(augassign, or_(13), T(DEL_PLUS_EQUAL), T(DEL_MINUS_EQUAL), T(DEL_STAR_EQUAL), T(DEL_AT_EQUAL), \
        T(DEL_SLASH_EQUAL), T(DEL_PERCENT_EQUAL), T(DEL_AMPERSAND_EQUAL), T(DEL_PIPE_EQUAL), T(DEL_CARET_EQUAL), \
        T(DEL_DBL_LESS_EQUAL), T(DEL_DBL_MORE_EQUAL), T(DEL_DBL_STAR_EQUAL), T(DEL_DBL_SLASH_EQUAL)) \
    DEF(flow_stmt, or_(5), R(break_stmt), R(continue_stmt), R(return_stmt), R(raise_stmt), R(yield_stmt)) \
    DEF(raise_stmt_arg, and_ident(2), R(test), O(raise_stmt_from)) \
    DEF(raise_stmt_from, and_ident(2), T(KW_FROM), R(test)) \
    DEF(import_stmt, or_(2), R(import_name), R(import_from)) \
    DEF(import_from_2, or_(2), R(dotted_name), R(import_from_2b)) \
    DEF(import_from_2b, and_ident(2), R(one_or_more_period_or_ellipsis), O(dotted_name)) \
    DEF(import_from_3, or_(3), T(OP_STAR), R(import_as_names_paren), R(import_as_names)) \
    DEF(import_as_names_paren, and_ident(3), T(DEL_PAREN_OPEN), R(import_as_names), T(DEL_PAREN_CLOSE)) \
    DEF(one_or_more_period_or_ellipsis, one_or_more, R(period_or_ellipsis)) \
    DEF(period_or_ellipsis, or_(2), T(DEL_PERIOD), T(ELLIPSIS)) \
    DEF(import_as_name, and_(2), T(NAME), O(as_name)) \
    DEF(dotted_as_name, and_ident(2), R(dotted_name), O(as_name)) \
    DEF(as_name, and_ident(2), T(KW_AS), T(NAME)) \
    DEF(import_as_names, list_with_end, R(import_as_name), T(DEL_COMMA)) \
    DEF(dotted_as_names, list, R(dotted_as_name), T(DEL_COMMA)) \
    DEF(dotted_name, list, T(NAME), T(DEL_PERIOD)) \
    DEF(name_list, list, T(NAME), T(DEL_COMMA)) \
    DEF(assert_stmt_extra, and_ident(2), T(DEL_COMMA), R(test)) \
    DEF(compound_stmt, or_(8), R(if_stmt), R(while_stmt), R(for_stmt), R(try_stmt), R(with_stmt), R(funcdef), \
        R(classdef), R(decorated)) \
    DEF(if_stmt_elif_list, one_or_more, R(if_stmt_elif)) \
    DEF(if_stmt_elif, and_(4), T(KW_ELIF), R(namedexpr_test), T(DEL_COLON), R(suite)) \
    DEF(try_stmt_2, or_(2), R(try_stmt_except_and_more), R(try_stmt_finally)) \
    DEF(try_stmt_except_and_more, and_ident(3), R(try_stmt_except_list), O(else_stmt), O(try_stmt_finally)) \
    DEF(try_stmt_except, and_(4), T(KW_EXCEPT), O(try_stmt_as_name), T(DEL_COLON), R(suite)) \
    DEF(try_stmt_as_name, and_ident(2), R(test), O(as_name)) \
    DEF(try_stmt_except_list, one_or_more, R(try_stmt_except)) \
    DEF(try_stmt_finally, and_(3), T(KW_FINALLY), T(DEL_COLON), R(suite)) \
    DEF(else_stmt, and_ident(3), T(KW_ELSE), T(DEL_COLON), R(suite)) \
    DEF(with_stmt_list, list, R(with_item), T(DEL_COMMA)) \
    DEF(with_item, and_ident(2), R(test), O(with_item_as)) \
    DEF(with_item_as, and_ident(2), T(KW_AS), R(expr)) \
    DEF(suite, or_(2), R(suite_block), R(simple_stmt)) \
    DEF(suite_block, and_ident(4), T(NEWLINE), T(INDENT), R(suite_block_stmts), T(DEDENT)) \
    DEF(namedexpr_test_2, and_ident(2), T(OP_ASSIGN), R(test)) \
    DEF(test, or_(2), R(lambdef), R(test_if_expr)) \
    DEF(test_if_else, and_(4), T(KW_IF), R(or_test), T(KW_ELSE), R(test)) \
    DEF(test_nocond, or_(2), R(lambdef_nocond), R(or_test)) \
    DEF(not_test, or_(2), R(not_test_2), R(comparison)) \
    DEF(comp_op, or_(9), T(OP_LESS), T(OP_MORE), T(OP_DBL_EQUAL), T(OP_LESS_EQUAL), T(OP_MORE_EQUAL), \
        T(OP_NOT_EQUAL), T(KW_IN), R(comp_op_not_in), R(comp_op_is)) \
    DEF(comp_op_not_in, and_(2), T(KW_NOT), T(KW_IN)) \
    DEF(comp_op_is, and_(2), T(KW_IS), O(comp_op_is_not)) \
    DEF(comp_op_is_not, and_(1), T(KW_NOT)) \
    DEF(shift_op, or_(2), T(OP_DBL_LESS), T(OP_DBL_MORE)) \
    DEF(arith_op, or_(2), T(OP_PLUS), T(OP_MINUS)) \
    DEF(term_op, or_(5), T(OP_STAR), T(OP_AT), T(OP_SLASH), T(OP_PERCENT), T(OP_DBL_SLASH)) \
    DEF(factor, or_(2), R(factor_2), R(power)) \
    DEF(factor_op, or_(3), T(OP_PLUS), T(OP_MINUS), T(OP_TILDE)) \
    DEF(atom_expr, or_(1), R(atom_expr_normal)) \
    DEF(atom_expr_trailers, one_or_more, R(trailer)) \
    DEF(power_dbl_star, and_ident(2), T(OP_DBL_STAR), R(factor)) \
    DEF(atom, or_(12), T(NAME), T(INTEGER), T(FLOAT_OR_IMAG), T(STRING), T(BYTES), T(ELLIPSIS), T(KW_NONE), \
        T(KW_TRUE), T(KW_FALSE), R(atom_paren), R(atom_bracket), R(atom_brace)) \
    DEF(atom_2b, or_(2), R(yield_expr), R(testlist_comp)) \
    DEF(testlist_comp, and_ident(2), R(testlist_comp_2), O(testlist_comp_3)) \
    DEF(testlist_comp_2, or_(2), R(star_expr), R(namedexpr_test)) \
    DEF(testlist_comp_3, or_(2), R(comp_for), R(testlist_comp_3b)) \
    DEF(testlist_comp_3b, and_ident(2), T(DEL_COMMA), O(testlist_comp_3c)) \
    DEF(testlist_comp_3c, list_with_end, R(testlist_comp_2), T(DEL_COMMA)) \
    DEF(trailer, or_(3), R(trailer_paren), R(trailer_bracket), R(trailer_period)) \
    DEF(subscript, or_(2), R(subscript_3), R(subscript_2)) \
    DEF(subscript_3b, or_(2), R(subscript_3c), R(subscript_3d)) \
    DEF(subscript_3c, and_(2), T(DEL_COLON), O(test)) \
    DEF(subscript_3d, and_ident(2), R(test), O(sliceop)) \
    DEF(sliceop, and_(2), T(DEL_COLON), O(test)) \
    DEF(exprlist, list_with_end, R(exprlist_2), T(DEL_COMMA)) \
    DEF(exprlist_2, or_(2), R(star_expr), R(expr)) \
    DEF(dictorsetmaker, and_ident(2), R(dictorsetmaker_item), O(dictorsetmaker_tail)) \
    DEF(dictorsetmaker_tail, or_(2), R(comp_for), R(dictorsetmaker_list)) \
    DEF(dictorsetmaker_list, and_(2), T(DEL_COMMA), O(dictorsetmaker_list2)) \
    DEF(dictorsetmaker_list2, list_with_end, R(dictorsetmaker_item), T(DEL_COMMA)) \
    DEF(classdef_2, and_ident(3), T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)) \
    DEF(arglist, list_with_end, R(arglist_2), T(DEL_COMMA)) \
    DEF(arglist_2, or_(3), R(arglist_star), R(arglist_dbl_star), R(argument)) \
    DEF(arglist_star, and_(2), T(OP_STAR), R(test)) \
    DEF(arglist_dbl_star, and_(2), T(OP_DBL_STAR), R(test)) \
    DEF(argument, and_ident(2), R(test), O(argument_2)) \
    DEF(argument_2, or_(3), R(comp_for), R(generic_equal_test), R(argument_3)) \
    DEF(argument_3, and_(2), T(OP_ASSIGN), R(test)) \
    DEF(comp_iter, or_(2), R(comp_for), R(comp_if)) \
    DEF(comp_for, and_blank(5), T(KW_FOR), R(exprlist), T(KW_IN), R(or_test), O(comp_iter)) \
    DEF(comp_if, and_(3), T(KW_IF), R(test_nocond), O(comp_iter)) \
    DEF(yield_arg, or_(2), R(yield_arg_from), R(testlist)) \
    DEF(yield_arg_from, and_(2), T(KW_FROM), R(test))

// ---------------------------------------------------------------------------------------------
// Rule ids

enum : uint8_t {
// Expands each list entry to one enumerator and drops its action and arguments, so ids follow list
// order. The tables below are built from the same lists in the same order, which is what lets a
// rule id serve directly as a table index.
#define OX_GRAMMAR_ID(name, ...) RULE_##name,
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_ID)
    RULE_const_object,
    // Starts at 57 because RULE_const_object takes 56 between the two lists. Each table indexed by
    // rule id needs a filler entry at that same place.
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_ID)
#undef OX_GRAMMAR_ID
    RULE_NUMBER_OF,
};

// Pins both ends of the first block: adding or removing a compiled rule moves yield_expr off 55
// and stops the build. Swapping two rules in the middle leaves these three values unchanged and is
// not caught here, so keep the order when editing.
static_assert(RULE_yield_expr == 55 && RULE_const_object == 56 && RULE_generic_colon_test == 57);
// Id 101 is also where argument offsets reach 256, so a change to this number is a cue to look at
// the offset boundary below as well. The total of 172 fits the enum's uint8_t type.
static_assert(RULE_dotted_as_name == 101 && RULE_yield_arg_from == 171 && RULE_NUMBER_OF == 172);

// ---------------------------------------------------------------------------------------------
// The tables

// Argument encoders used by the rule list; defined only while the tables are built.
#define T(tok) (uint16_t)(RULE_ARG_TOK | OX_TOKEN_##tok)
// The id goes into the low twelve bits: R(file_input_3), with id 60, encodes as 0x203c.
#define R(rule) (uint16_t)(RULE_ARG_RULE | RULE_##rule)
// Same id field as R with the other kind: O(file_input_2), with id 1, encodes as 0x3001.
#define O(rule) (uint16_t)(RULE_ARG_OPT_RULE | RULE_##rule)

namespace ox_grammar {

// The trailing underscore is needed because "and" and "or" are operator tokens in C++. The count
// is not masked, so it must stay at 15 or below; 16 would spill into the kind bits. The largest in
// use is 13, for augassign, giving 0x1d.
constexpr uint8_t and_(uint8_t n) { return RULE_ACT_AND | n; }
// For example and_ident(2) is 0x20 + 0x40 + 2 = 0x62.
constexpr uint8_t and_ident(uint8_t n) { return RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | n; }
// For example funcdef's and_blank(8) is 0x20 + 0x80 + 8 = 0xa8.
constexpr uint8_t and_blank(uint8_t n) { return RULE_ACT_AND | RULE_ACT_ADD_BLANK | n; }
constexpr uint8_t or_(uint8_t n) { return RULE_ACT_OR | n; }
// The three list forms are constants rather than functions because they take no count; the rule
// lists name them without parentheses.
constexpr uint8_t list = RULE_ACT_LIST | RULE_LIST_FORM_LIST;
constexpr uint8_t one_or_more = RULE_ACT_LIST | RULE_LIST_FORM_ONE_OR_MORE;
constexpr uint8_t list_with_end = RULE_ACT_LIST | RULE_LIST_FORM_LIST_WITH_END;

// Counts the arguments by the size of the parameter pack and ignores their values. The macro
// arguments still have to be valid expressions, so this must be used while T, R and O are defined.
template <typename... A>
constexpr size_t count(A...) { return sizeof...(A); }

// Number of argument entries each rule has (the constant-object rule has none).
inline constexpr uint8_t arg_count[] = {
#define OX_GRAMMAR_COUNT(name, act, ...) (uint8_t)count(__VA_ARGS__),
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_COUNT)
    0,
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_COUNT)
#undef OX_GRAMMAR_COUNT
};

// Sums the argument counts of the rules before this one, which is where its arguments begin in the
// combined table. Rule 0 gives 0, decorated (id 2) gives 1 + 1 = 2 and funcdef (id 3) gives 4.
// Passing RULE_NUMBER_OF is allowed and gives the total, 439.
constexpr size_t arg_offset(size_t rule) {
    size_t offset = 0;
    for (size_t r = 0; r < rule; r++) {
        // Reads entries below the given rule only, so an argument of RULE_NUMBER_OF stays inside
        // the array.
        offset += arg_count[r];
    }
    return offset;
}

} // namespace ox_grammar

// One action byte per rule id. The macro puts the namespace in front of the action, which is why
// the rule lists can write plain and_(2) or list. The 0 fills slot 56; without it the entry of
// each later rule would sit one place too low.
inline constexpr uint8_t rule_act_table[] = {
#define OX_GRAMMAR_ACT(name, act, ...) ox_grammar::act,
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_ACT)
    0,
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_ACT)
#undef OX_GRAMMAR_ACT
};

// The arguments of all rules, end to end in id order with no terminator or length; a reader takes
// the extent from the action byte. The constant-object rule needs no filler here because it adds
// no arguments, so generic_colon_test follows directly on yield_expr, at offset 142.
inline constexpr uint16_t rule_arg_combined_table[] = {
#define OX_GRAMMAR_ARGS(name, act, ...) __VA_ARGS__,
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_ARGS)
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_ARGS)
#undef OX_GRAMMAR_ARGS
};

#undef T
#undef R
#undef O

// The first rule whose arguments start at 256 or later: the byte table holds the offset
// less 256 from there on.
#define RULE_FIRST_WITH_ARG_OFFSET_ABOVE_255 (RULE_dotted_as_name)

// Only the low eight bits of each offset are kept, to hold the table to one byte per rule.
// dotted_as_name starts at 256 and is stored as 0, as_name at 258 and is stored as 2, so an entry
// means nothing without the rule id that tells which half it belongs to.
inline constexpr uint8_t rule_arg_offset_table[] = {
#define OX_GRAMMAR_OFFSET(name, ...) (uint8_t)(ox_grammar::arg_offset(RULE_##name) & 0xff),
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_OFFSET)
    0,
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_OFFSET)
#undef OX_GRAMMAR_OFFSET
};

// Both tables have one-byte elements, so sizeof is their entry count. This fails if a filler entry
// for the constant-object rule is left out.
static_assert(sizeof(rule_act_table) == RULE_NUMBER_OF && sizeof(rule_arg_offset_table) == RULE_NUMBER_OF);
// Offsets never decrease with the id, so checking the boundary rule and its neighbour proves the
// split for all rules. Two more arguments in an earlier rule would start import_as_name at 256 and
// fail the second condition; one argument fewer would start dotted_as_name at 255 and fail the
// first. In either case the boundary macro has to name a different rule.
static_assert(ox_grammar::arg_offset(RULE_FIRST_WITH_ARG_OFFSET_ABOVE_255) >= 256
              && ox_grammar::arg_offset(RULE_FIRST_WITH_ARG_OFFSET_ABOVE_255 - 1) < 256
              && ox_grammar::arg_offset(RULE_NUMBER_OF) < 512,
              "the offset byte plus the fixed 256 must reach every rule's arguments");
// Ties the offsets to the table they index: both must come to 439 entries. A rule list expanded in
// one but not the other would show up here.
static_assert(OX_ARRAY_SIZE(rule_arg_combined_table) == ox_grammar::arg_offset(RULE_NUMBER_OF));

// The arguments of a rule.
inline const uint16_t *ox_grammar_rule_args(uint8_t rule_id) {
    // Widened to size_t before the addition below, since the sum does not fit the stored byte. The
    // id must be below RULE_NUMBER_OF, and RULE_const_object has only a filler offset, so the
    // pointer returned for it does not lead to arguments of its own.
    size_t offset = rule_arg_offset_table[rule_id];
    if (rule_id >= RULE_FIRST_WITH_ARG_OFFSET_ABOVE_255) {
        // Restores the bit dropped from the table: as_name (id 102) has 2 stored and gets 258.
        offset += 256;
    }
    // Points into the shared table, so reading past the rule's own arguments runs silently into
    // those of the next rule.
    return &rule_arg_combined_table[offset];
}

// Consistency of the declared counts with the listed arguments: an AND or OR rule lists
// exactly its count of arguments; a LIST rule lists its item, plus the separator unless it is
// one_or_more.
constexpr bool ox_grammar_counts_agree(void) {
    // Runs at compile time only through the assertion below, and returns at the first rule that
    // disagrees.
    for (size_t r = 0; r < RULE_NUMBER_OF; r++) {
        uint8_t act = rule_act_table[r];
        // An argument count for AND and OR rules, but the list form for LIST rules, so the two
        // cases are compared differently below.
        size_t n = act & RULE_ACT_ARG_MASK;
        size_t listed = ox_grammar::arg_count[r];
        // Its action byte and count are both filler zeros, with no argument list to compare.
        if (r == RULE_const_object) {
            continue;
        }
        if ((act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST) {
            // simple_stmt_2 has form 3 and must list two entries, an item and a separator;
            // decorators has form 2 and must list one.
            if (listed != (n == RULE_LIST_FORM_ONE_OR_MORE ? 1u : 2u)) {
                return false;
            }
        } else if (listed != n) {
            // Reached for AND and OR rules: if_stmt declares and_(6) and has to list six entries,
            // with optional rules counted like the others.
            return false;
        }
    }
    return true;
}
// The count in an action is written by hand, while offsets come from the arguments actually
// listed. A change to a rule has to alter both, and this stops the build when only one was
// changed. It compares numbers only, not which tokens or rules are listed.
static_assert(ox_grammar_counts_agree(), "a rule's action count differs from its argument list");
