// The table-driven parser: one loop and two explicit heap stacks (rules in progress, results
// built so far) walk the grammar of py/grammar.h, so nesting depth costs heap, never machine
// stack. Nodes are built bottom-up with rewrites on the way: parentheses dropped, `or`/`and`
// pruned, constants folded, constant tuples and `const()` declarations applied.
#include "py/parse.h"

#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stackctrl.h"


// ---------------------------------------------------------------------------------------------
// Parser state

typedef struct _rule_stack_t {
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i; // index of the next argument of the rule to try
} rule_stack_t;

typedef struct _parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ox_parse_node_t *result_stack;

    ox_lexer_t *lexer;
    ox_parse_input_kind_t input_kind;

    ox_parse_tree_t tree; // root, and the retired chunks
    ox_parse_chunk_t *cur_chunk;

    ox_map_t consts; // name -> value of const() declarations
} parser_t;

static inline size_t rule_kind(uint8_t rule_id) { return rule_act_table[rule_id] & RULE_ACT_KIND_MASK; }
static inline size_t rule_count(uint8_t rule_id) { return rule_act_table[rule_id] & RULE_ACT_ARG_MASK; }
static inline size_t arg_kind(uint16_t arg) { return arg & RULE_ARG_KIND_MASK; }

// ---------------------------------------------------------------------------------------------
// The two stacks

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t alloc = parser->rule_stack_alloc + OXBEL_ALLOC_PARSE_RULE_INC;
        parser->rule_stack = (rule_stack_t *)m_realloc(parser->rule_stack, alloc * sizeof(rule_stack_t));
        parser->rule_stack_alloc = alloc;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    assert(arg_kind(arg) == RULE_ARG_RULE || arg_kind(arg) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    assert(parser->rule_stack_top > 0);
    const rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

// The rule pos entries below the top of the rule stack (0 is the top).
static uint8_t peek_rule(const parser_t *parser, size_t pos) {
    assert(parser->rule_stack_top > pos);
    return parser->rule_stack[parser->rule_stack_top - 1 - pos].rule_id;
}

static void push_result_node(parser_t *parser, ox_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t alloc = parser->result_stack_alloc + OXBEL_ALLOC_PARSE_RESULT_INC;
        parser->result_stack = (ox_parse_node_t *)m_realloc(parser->result_stack, alloc * sizeof(ox_parse_node_t));
        parser->result_stack_alloc = alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static ox_parse_node_t pop_result(parser_t *parser) {
    assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

static ox_parse_node_t peek_result(const parser_t *parser, size_t pos) {
    assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// The last n results, first child first.
static ox_parse_node_t *top_results(parser_t *parser, size_t n) {
    assert(parser->result_stack_top >= n);
    return &parser->result_stack[parser->result_stack_top - n];
}

// Tries n entries of the given size, halving n after each failure down to 2.
static void *alloc_stack_maybe(size_t *n, size_t entry_size) {
    for (;;) {
        void *p = m_malloc_maybe(*n * entry_size);
        if (p != nullptr || *n <= 3) {
            return p;
        }
        *n /= 2;
    }
}

// ---------------------------------------------------------------------------------------------
// Node storage: nodes are carved out of chunks that grow in place while they can

static void retire_cur_chunk(parser_t *parser) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    // Shrinking in place never moves the block.
    (void)m_realloc_maybe(chunk, sizeof(ox_parse_chunk_t) + chunk->union_.used, false);
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        if (m_realloc_maybe(chunk, sizeof(ox_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            retire_cur_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > OXBEL_ALLOC_PARSE_CHUNK_INIT ? num_bytes : OXBEL_ALLOC_PARSE_CHUNK_INIT;
        chunk = (ox_parse_chunk_t *)m_malloc(sizeof(ox_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

static size_t struct_node_bytes(size_t num_nodes) {
    return sizeof(ox_parse_node_struct_t) + num_nodes * sizeof(ox_parse_node_t);
}

// A node that was the last one carved from the current chunk gives its bytes back.
static void parser_free_parse_node_struct(parser_t *parser, ox_parse_node_struct_t *pns) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t num_bytes = struct_node_bytes(OX_PARSE_NODE_STRUCT_NUM_NODES(pns));
    if ((byte *)pns + num_bytes == chunk->data + chunk->union_.used && (byte *)pns >= chunk->data) {
        chunk->union_.used -= num_bytes;
    }
}

static ox_parse_node_struct_t *new_struct_node(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_nodes) {
    ox_parse_node_struct_t *pns = (ox_parse_node_struct_t *)parser_alloc(parser, struct_node_bytes(num_nodes));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = rule_id | (uint32_t)(num_nodes << 8);
    return pns;
}

static ox_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ox_obj_t obj) {
    ox_parse_node_struct_t *pns = new_struct_node(parser, src_line, RULE_const_object, 1);
    pns->nodes[0] = obj.u;
    return (ox_parse_node_t)pns;
}

// A small integer is a leaf (the same word); any other object needs a constant node.
static ox_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ox_obj_t obj) {
    if (ox_obj_is_small_int(obj)) {
        return (ox_parse_node_t)obj.u;
    }
    return make_node_const_object(parser, src_line, obj);
}

// ---------------------------------------------------------------------------------------------
// Constants as the compiler sees them

static bool is_const_token(uintptr_t tok) {
    return tok == OX_TOKEN_ELLIPSIS || tok == OX_TOKEN_KW_FALSE || tok == OX_TOKEN_KW_NONE || tok == OX_TOKEN_KW_TRUE;
}

static bool is_empty_tuple_node(ox_parse_node_t pn) {
    return OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren) && OX_PARSE_NODE_STRUCT(pn)->nodes[0] == OX_PARSE_NODE_NULL;
}

bool ox_parse_node_is_const(ox_parse_node_t pn) {
    return OX_PARSE_NODE_IS_SMALL_INT(pn) || OX_PARSE_NODE_IS_STRING(pn)
           || (OX_PARSE_NODE_IS_TOKEN(pn) && is_const_token(OX_PARSE_NODE_LEAF_ARG(pn)))
           || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object) || is_empty_tuple_node(pn);
}

ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn) {
    assert(ox_parse_node_is_const(pn));
    if (OX_PARSE_NODE_IS_SMALL_INT(pn) || OX_PARSE_NODE_IS_STRING(pn)) {
        return ox_obj_from_word(pn); // the leaf word is the object word
    }
    if (OX_PARSE_NODE_IS_TOKEN(pn)) {
        switch (OX_PARSE_NODE_LEAF_ARG(pn)) {
            case OX_TOKEN_KW_NONE:
                return ox_const_none;
            case OX_TOKEN_KW_TRUE:
                return ox_const_true;
            case OX_TOKEN_KW_FALSE:
                return ox_const_false;
            default:
                assert(OX_PARSE_NODE_LEAF_ARG(pn) == OX_TOKEN_ELLIPSIS);
                return ox_const_ellipsis;
        }
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return ox_parse_node_extract_const_object(OX_PARSE_NODE_STRUCT(pn));
    }
    return ox_const_empty_tuple;
}

bool ox_parse_node_is_const_false(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && !ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

bool ox_parse_node_is_const_true(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

static bool is_int_obj(ox_obj_t o) { return ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int); }

bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o) {
    if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = ox_obj_from_word(pn);
        return true;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        *o = ox_parse_node_extract_const_object(OX_PARSE_NODE_STRUCT(pn));
        return is_int_obj(*o) || ox_obj_is_float(*o);
    }
    return false;
}

size_t ox_parse_node_extract_list(ox_parse_node_t *pn, size_t pn_kind, ox_parse_node_t **nodes) {
    if (OX_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(*pn, (uint8_t)pn_kind)) {
        ox_parse_node_struct_t *pns = OX_PARSE_NODE_STRUCT(*pn);
        *nodes = pns->nodes;
        return OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    }
    *nodes = pn;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Errors

// Raises exc with the traceback entry of a syntax error: source name and line, no function.
OX_NORETURN static void raise_with_source_line(parser_t *parser, ox_obj_t exc, size_t line) {
    ox_obj_exception_add_traceback(exc, parser->lexer->source_name, line, OX_QSTRnull);
    nlr_raise(exc);
}

// The exception for the current token: lexical error kinds have their own messages.
OX_NORETURN static void raise_syntax_error(parser_t *parser) {
    ox_obj_t exc;
    switch (parser->lexer->tok_kind) {
        case OX_TOKEN_INDENT:
            exc = ox_obj_new_exception_msg(&ox_type_IndentationError, OX_ERROR_TEXT("unexpected indent"));
            break;
        case OX_TOKEN_DEDENT_MISMATCH:
            exc = ox_obj_new_exception_msg(&ox_type_IndentationError,
                                           OX_ERROR_TEXT("unindent doesn't match any outer indent level"));
            break;
        case OX_TOKEN_MALFORMED_FSTRING:
            exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("invalid syntax"));
            break;
    }
    raise_with_source_line(parser, exc, parser->lexer->tok_line);
}

// ---------------------------------------------------------------------------------------------
// Literal conversion

static ox_obj_t convert_integer_literal(parser_t *parser) {
    ox_lexer_t *lex = parser->lexer;
    return ox_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
}

static ox_obj_t convert_float_literal(parser_t *parser) {
    ox_lexer_t *lex = parser->lexer;
    return ox_parse_num_float(lex->vstr.buf, lex->vstr.len, true, lex);
}

// The bytes type comes with the string layer: the call is compiled in once that layer declares
// ox_obj_new_bytes (the check is made when the template is instantiated); until then a bytes
// literal is refused.
template <typename B>
static ox_obj_t convert_bytes_literal(const B *data, size_t len) {
    if constexpr (requires { ox_obj_new_bytes(data, len); }) {
        return ox_obj_new_bytes(data, len);
    } else {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("bytes literals not supported"));
    }
}

// Short strings are interned; longer ones (docstrings, mostly) only if already interned.
static ox_parse_node_t string_literal_node(parser_t *parser) {
    ox_lexer_t *lex = parser->lexer;
    qstr q = lex->vstr.len <= OXBEL_ALLOC_PARSE_INTERN_STRING_LEN ? qstr_from_strn(lex->vstr.buf, lex->vstr.len)
                                                                  : qstr_find_strn(lex->vstr.buf, lex->vstr.len);
    if (q != OX_QSTRnull) {
        return ox_parse_node_new_leaf(OX_PARSE_NODE_STRING, q);
    }
    return make_node_const_object(parser, lex->tok_line, ox_obj_new_str(lex->vstr.buf, lex->vstr.len));
}

// A name is an identifier leaf, or the value of a const() declaration when it stands as an atom.
static ox_parse_node_t name_node(parser_t *parser, uint8_t rule_id) {
    ox_lexer_t *lex = parser->lexer;
    qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
    if (rule_id == RULE_atom) {
        ox_map_elem_t *elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return make_node_const_object_optimised(parser, lex->tok_line, elem->value);
        }
    }
    return ox_parse_node_new_leaf(OX_PARSE_NODE_ID, id);
}

// Pushes the result of the current token, met inside rule_id.
static void push_result_token(parser_t *parser, uint8_t rule_id) {
    ox_lexer_t *lex = parser->lexer;
    ox_parse_node_t pn;
    switch (lex->tok_kind) {
        case OX_TOKEN_NAME:
            pn = name_node(parser, rule_id);
            break;
        case OX_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line, convert_integer_literal(parser));
            break;
        case OX_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, convert_float_literal(parser));
            break;
        case OX_TOKEN_STRING:
            pn = string_literal_node(parser);
            break;
        case OX_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line, convert_bytes_literal((const byte *)lex->vstr.buf, lex->vstr.len));
            break;
        default:
            pn = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---------------------------------------------------------------------------------------------
// Rewrites applied while a node is built

// `or` / `and` over n operands: operands that cannot change the result are dropped, and one
// that decides it ends the chain. True when a single operand is left (it is the result).
static bool fold_logical_constants(parser_t *parser, uint8_t rule_id, size_t *n) {
    ox_parse_node_t *operands = top_results(parser, *n);
    bool deciding_value = rule_id == RULE_or_test; // true decides `or`, false decides `and`
    size_t kept = 0;
    for (size_t k = 0; k < *n; k++) {
        ox_parse_node_t pn = operands[k];
        bool last = k + 1 == *n;
        bool decides = deciding_value ? ox_parse_node_is_const_true(pn) : ox_parse_node_is_const_false(pn);
        bool neutral = deciding_value ? ox_parse_node_is_const_false(pn) : ox_parse_node_is_const_true(pn);
        if (last || decides || !neutral) {
            operands[kept++] = pn;
        }
        if (decides) {
            break;
        }
    }
    parser->result_stack_top -= *n - kept;
    *n = kept;
    return kept == 1;
}

// `not` of a constant is the opposite keyword constant.
static bool fold_not_constant(parser_t *parser) {
    ox_parse_node_t pn = peek_result(parser, 0);
    uintptr_t tok;
    if (ox_parse_node_is_const_false(pn)) {
        tok = OX_TOKEN_KW_TRUE;
    } else if (ox_parse_node_is_const_true(pn)) {
        tok = OX_TOKEN_KW_FALSE;
    } else {
        return false;
    }
    pop_result(parser);
    push_result_node(parser, ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, tok));
    return true;
}

// Lets an exception of an operation that can be left for run time pass; anything that is
// not an Exception (a pending reload, an interrupt) must still reach its handler.
static void discard_exception_or_reraise(ox_obj_t exc) {
    if (!ox_obj_exception_match(exc, &ox_type_Exception)) {
        nlr_raise(exc);
    }
}

static bool fold_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs, ox_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = ox_binary_op(op, lhs, rhs);
        nlr_pop();
        return true;
    }
    discard_exception_or_reraise(nlr.ret_val);
    return false;
}

static bool fold_unary_op(ox_unary_op_t op, ox_obj_t arg, ox_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = ox_unary_op(op, arg);
        nlr_pop();
        return true;
    }
    discard_exception_or_reraise(nlr.ret_val);
    return false;
}

// The operator tokens << >> + - * @ // / % run parallel to the binary operators.
static_assert(OX_TOKEN_OP_PERCENT - OX_TOKEN_OP_DBL_LESS == OX_BINARY_OP_MODULO - OX_BINARY_OP_LSHIFT);
static ox_binary_op_t binary_op_of_token(ox_parse_node_t tok) {
    return (ox_binary_op_t)(OX_PARSE_NODE_LEAF_ARG(tok) - OX_TOKEN_OP_DBL_LESS + OX_BINARY_OP_LSHIFT);
}

// Operands only (| ^ & and **): one operator between all of them.
static bool fold_uniform_operands(ox_binary_op_t op, const ox_parse_node_t *c, size_t n, ox_obj_t *acc) {
    if (!ox_parse_node_get_number_maybe(c[0], acc)) {
        return false;
    }
    for (size_t k = 1; k < n; k++) {
        ox_obj_t rhs;
        if (!ox_parse_node_get_number_maybe(c[k], &rhs) || !fold_binary_op(op, *acc, rhs, acc)) {
            return false;
        }
    }
    return true;
}

// Operand, operator token, operand, ... (shifts, + -, * @ / // %).
static bool fold_operator_chain(const ox_parse_node_t *c, size_t n, ox_obj_t *acc) {
    if (!ox_parse_node_get_number_maybe(c[0], acc)) {
        return false;
    }
    for (size_t k = 1; k + 1 < n; k += 2) {
        ox_obj_t rhs;
        if (!ox_parse_node_get_number_maybe(c[k + 1], &rhs) || !fold_binary_op(binary_op_of_token(c[k]), *acc, rhs, acc)) {
            return false;
        }
    }
    return true;
}

// Unary + - ~ (operator token, operand); ~ only applies to integers.
static bool fold_factor(const ox_parse_node_t *c, ox_obj_t *acc) {
    ox_obj_t arg;
    if (!ox_parse_node_get_number_maybe(c[1], &arg)) {
        return false;
    }
    switch (OX_PARSE_NODE_LEAF_ARG(c[0])) {
        case OX_TOKEN_OP_TILDE:
            return is_int_obj(arg) && fold_unary_op(OX_UNARY_OP_INVERT, arg, acc);
        case OX_TOKEN_OP_MINUS:
            return fold_unary_op(OX_UNARY_OP_NEGATIVE, arg, acc);
        default:
            assert(OX_PARSE_NODE_IS_TOKEN_KIND(c[0], OX_TOKEN_OP_PLUS));
            return fold_unary_op(OX_UNARY_OP_POSITIVE, arg, acc);
    }
}

// Folds a numeric expression whose operands are all numbers into one constant. No partial
// folding: if any operand is not a number or a step raises, the node stays for run time.
static bool fold_constants(parser_t *parser, size_t src_line, uint8_t rule_id, size_t n) {
    const ox_parse_node_t *c = top_results(parser, n);
    ox_obj_t value;
    bool folded;
    switch (rule_id) {
        case RULE_expr:
            folded = fold_uniform_operands(OX_BINARY_OP_OR, c, n, &value);
            break;
        case RULE_xor_expr:
            folded = fold_uniform_operands(OX_BINARY_OP_XOR, c, n, &value);
            break;
        case RULE_and_expr:
            folded = fold_uniform_operands(OX_BINARY_OP_AND, c, n, &value);
            break;
        case RULE_power:
            folded = fold_uniform_operands(OX_BINARY_OP_POWER, c, n, &value);
            break;
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            folded = fold_operator_chain(c, n, &value);
            break;
        case RULE_factor_2:
            folded = fold_factor(c, &value);
            break;
        default:
            return false;
    }
    if (!folded) {
        return false;
    }
    parser->result_stack_top -= n;
    push_result_node(parser, make_node_const_object_optimised(parser, src_line, value));
    return true;
}

// `NAME = const(value)`: the value must be constant; it is recorded for later uses of the
// name as an atom. A name starting with `_` exists only at compile time, so the statement is
// dropped; otherwise it becomes `NAME = value`. True when the statement was dropped.
static bool apply_const_declaration(parser_t *parser, size_t src_line) {
    ox_parse_node_t target = peek_result(parser, 1);
    ox_parse_node_t value = peek_result(parser, 0);
    if (!OX_PARSE_NODE_IS_ID(target) || !OX_PARSE_NODE_IS_STRUCT_KIND(value, RULE_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *call = OX_PARSE_NODE_STRUCT(value);
    if (!(OX_PARSE_NODE_IS_ID(call->nodes[0]) && OX_PARSE_NODE_LEAF_ARG(call->nodes[0]) == OX_QSTR_const)
        || !OX_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ox_parse_node_t arg = OX_PARSE_NODE_STRUCT(call->nodes[1])->nodes[0];
    if (!ox_parse_node_is_const(arg)) {
        raise_with_source_line(parser, ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("not a constant")),
                               src_line);
    }
    qstr id = OX_PARSE_NODE_LEAF_ARG(target);
    ox_map_elem_t *elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    assert(elem->value == OX_OBJ_NULL); // a known name is replaced by its value as a target
    elem->value = ox_parse_node_convert_to_obj(arg);

    pop_result(parser);
    if (qstr_str(id)[0] == '_') {
        pop_result(parser);
        push_result_node(parser, (ox_parse_node_t)new_struct_node(parser, 0, RULE_pass_stmt, 0));
        return true;
    }
    push_result_node(parser, arg);
    return false;
}

// Replaces the top n results by one constant tuple if all of them are constants.
static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t n) {
    const ox_parse_node_t *c = top_results(parser, n);
    for (size_t k = 0; k < n; k++) {
        if (!ox_parse_node_is_const(c[k])) {
            return false;
        }
    }
    ox_obj_tuple_t *tuple = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(ox_obj_new_tuple(n, nullptr));
    for (size_t k = n; k > 0; k--) {
        ox_parse_node_t pn = pop_result(parser);
        tuple->items[k - 1] = ox_parse_node_convert_to_obj(pn);
        if (OX_PARSE_NODE_IS_STRUCT(pn)) {
            parser_free_parse_node_struct(parser, OX_PARSE_NODE_STRUCT(pn));
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, OX_OBJ_FROM_PTR(tuple)));
    return true;
}

// Tuples written as `a, b` (and subscripts `x[a, b]`), or as `(a,)` / `(a, b)` in parentheses.
static bool build_tuple(parser_t *parser, size_t src_line, uint8_t rule_id, size_t n) {
    bool tuple_form = rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist
                      || (rule_id == RULE_testlist_comp && peek_rule(parser, 0) == RULE_atom_paren);
    return tuple_form && build_tuple_from_stack(parser, src_line, n);
}

// Builds the node of rule_id from the top n results, after the rewrites that may replace it.
static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t n) {
    if (rule_id == RULE_atom_paren) {
        // A parenthesised expression is the expression itself; () and (a, ...) keep the node.
        ox_parse_node_t pn = peek_result(parser, 0);
        if (!OX_PARSE_NODE_IS_NULL(pn) && !OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        // Children: the first element and the tail.
        assert(n == 2);
        ox_parse_node_t pn = peek_result(parser, 0);
        if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3b)) {
            pop_result(parser); // a lone trailing comma: a tuple of one element
            n = 1;
        } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3c)) {
            // The elements after the first comma already took in the first element and
            // were pushed twice: the node below is the same one, renamed.
            pop_result(parser);
            assert(pn == peek_result(parser, 0));
            ox_parse_node_struct_t *pns = OX_PARSE_NODE_STRUCT(pn);
            pns->kind_num_nodes = RULE_testlist_comp | (uint32_t)(OX_PARSE_NODE_STRUCT_NUM_NODES(pns) << 8);
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        n += 1; // take in the first element, which lies below
        assert(peek_rule(parser, 0) == RULE_testlist_comp_3b && peek_rule(parser, 1) == RULE_testlist_comp);
        if (peek_rule(parser, 2) == RULE_atom_paren && build_tuple_from_stack(parser, src_line, n)) {
            parser->rule_stack_top -= 2; // testlist_comp_3b and testlist_comp have nothing left to do
            return;
        }
    } else if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        if (fold_logical_constants(parser, rule_id, &n)) {
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        if (fold_not_constant(parser)) {
            return;
        }
    } else if (rule_id == RULE_expr_stmt) {
        if (apply_const_declaration(parser, src_line)) {
            return;
        }
    }

    if (fold_constants(parser, src_line, rule_id, n) || build_tuple(parser, src_line, rule_id, n)) {
        return;
    }

    ox_parse_node_struct_t *pns = new_struct_node(parser, src_line, rule_id, n);
    for (size_t k = n; k > 0; k--) {
        pns->nodes[k - 1] = pop_result(parser);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // Once for the first element it took, once for itself.
        push_result_node(parser, (ox_parse_node_t)pns);
    }
    push_result_node(parser, (ox_parse_node_t)pns);
}

// ---------------------------------------------------------------------------------------------
// The three kinds of rule. Each acts on one popped rule-stack entry and returns whether the
// rule failed (the parent then backtracks).

static bool token_matches(const parser_t *parser, uint16_t arg) {
    return (size_t)parser->lexer->tok_kind == (size_t)(arg & RULE_ARG_ARG_MASK);
}

// First alternative that matches; the rule makes no node of its own.
static bool parse_or_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool backtrack) {
    if (i > 0 && !backtrack) {
        return false; // an alternative succeeded
    }
    const uint16_t *args = ox_grammar_rule_args(rule_id);
    size_t n = rule_count(rule_id);
    for (; i < n; i++) {
        uint16_t arg = args[i];
        if (arg_kind(arg) == RULE_ARG_TOK) {
            if (token_matches(parser, arg)) {
                push_result_token(parser, rule_id);
                ox_lexer_to_next(parser->lexer);
                return false;
            }
        } else {
            assert(arg_kind(arg) == RULE_ARG_RULE);
            if (i + 1 < n) {
                push_rule(parser, src_line, rule_id, i + 1);
            }
            push_rule_from_arg(parser, arg);
            return false;
        }
    }
    return true;
}

// Number of results an AND rule leaves: one per rule argument and per NAME token.
static size_t and_rule_result_count(uint8_t rule_id) {
    const uint16_t *args = ox_grammar_rule_args(rule_id);
    size_t count = 0;
    for (size_t k = 0; k < rule_count(rule_id); k++) {
        count += arg_kind(args[k]) != RULE_ARG_TOK || (args[k] & RULE_ARG_ARG_MASK) == OX_TOKEN_NAME;
    }
    return count;
}

// An expression statement that is a bare constant (a docstring, a number) does nothing,
// except at the prompt, which prints it.
static bool is_constant_statement(const parser_t *parser, uint8_t rule_id) {
    if (parser->input_kind == OX_PARSE_SINGLE_INPUT || rule_id != RULE_expr_stmt
        || peek_result(parser, 0) != OX_PARSE_NODE_NULL) {
        return false;
    }
    ox_parse_node_t pn = peek_result(parser, 1);
    return (OX_PARSE_NODE_IS_LEAF(pn) && !OX_PARSE_NODE_IS_ID(pn)) || OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object);
}

static void finish_and_rule(parser_t *parser, uint8_t rule_id, size_t src_line) {
    if (is_constant_statement(parser, rule_id)) {
        parser->result_stack_top -= 2;
        push_result_rule(parser, src_line, RULE_pass_stmt, 0);
        return;
    }
    size_t n = and_rule_result_count(rule_id);
    const ox_parse_node_t *c = top_results(parser, n);
    size_t num_not_null = 0;
    ox_parse_node_t only = OX_PARSE_NODE_NULL;
    for (size_t k = 0; k < n; k++) {
        if (c[k] != OX_PARSE_NODE_NULL) {
            num_not_null++;
            only = c[k];
        }
    }
    if (num_not_null == 1 && (rule_act_table[rule_id] & RULE_ACT_ALLOW_IDENT)) {
        parser->result_stack_top -= n;
        push_result_node(parser, only);
        return;
    }
    if (rule_act_table[rule_id] & RULE_ACT_ADD_BLANK) {
        push_result_node(parser, OX_PARSE_NODE_NULL);
        n += 1;
    }
    push_result_rule(parser, src_line, rule_id, n);
}

// A sequence. Once anything past the first argument matched, a failure is a syntax error:
// a partly matched sequence is never undone.
static bool parse_and_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool backtrack) {
    const uint16_t *args = ox_grammar_rule_args(rule_id);
    size_t n = rule_count(rule_id);
    if (backtrack) {
        assert(i > 0);
        if (arg_kind(args[i - 1]) == RULE_ARG_OPT_RULE) {
            push_result_node(parser, OX_PARSE_NODE_NULL);
        } else if (i > 1) {
            raise_syntax_error(parser);
        } else {
            return true;
        }
    }
    for (; i < n; i++) {
        uint16_t arg = args[i];
        if (arg_kind(arg) != RULE_ARG_TOK) {
            push_rule(parser, src_line, rule_id, i + 1);
            push_rule_from_arg(parser, arg);
            return false;
        }
        if (!token_matches(parser, arg)) {
            if (i > 0) {
                raise_syntax_error(parser);
            }
            return true;
        }
        if ((arg & RULE_ARG_ARG_MASK) == OX_TOKEN_NAME) {
            push_result_token(parser, rule_id); // other tokens of a sequence leave no trace
        }
        ox_lexer_to_next(parser->lexer);
    }
    finish_and_rule(parser, rule_id, src_line);
    return false;
}

// A repetition: i counts the items and separators consumed; in the separated forms the odd
// positions hold the separator.
static bool parse_list_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool backtrack) {
    const uint16_t *args = ox_grammar_rule_args(rule_id);
    size_t form = rule_count(rule_id);
    size_t separated = form & 1; // forms 1 and 3
    if (!backtrack) {
        for (;;) {
            bool at_separator = i & separated;
            uint16_t arg = args[at_separator];
            if (arg_kind(arg) != RULE_ARG_TOK) {
                push_rule(parser, src_line, rule_id, i + 1);
                push_rule_from_arg(parser, arg);
                return false;
            }
            i += 1;
            if (!token_matches(parser, arg)) {
                break;
            }
            if (!at_separator) {
                push_result_token(parser, rule_id);
            }
            ox_lexer_to_next(parser->lexer);
        }
    }

    // The position i (1-based) failed.
    if (i == 1) {
        return true;
    }
    bool had_trailing_sep = false;
    if (separated && (i & 1) == 1) {
        // An item after a separator is missing.
        if (form != RULE_LIST_FORM_LIST_WITH_END) {
            raise_syntax_error(parser);
        }
        had_trailing_sep = true;
    }
    size_t consumed = i - 1;
    size_t n = (separated && arg_kind(args[1]) == RULE_ARG_TOK) ? (consumed + 1) / 2 : consumed;
    if (n > 1 || had_trailing_sep) {
        push_result_rule(parser, src_line, rule_id, n);
    }
    // A single item with no trailing separator stays on the result stack as it is.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Entry points

static uint8_t top_level_rule(ox_parse_input_kind_t input_kind) {
    switch (input_kind) {
        case OX_PARSE_SINGLE_INPUT:
            return RULE_single_input;
        case OX_PARSE_EVAL_INPUT:
            return RULE_eval_input;
        default:
            return RULE_file_input;
    }
}

static void lexer_free_on_unwind(void *lex) { ox_lexer_free((ox_lexer_t *)lex); }

static void parser_init(parser_t *parser, ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    parser->rule_stack_alloc = OXBEL_ALLOC_PARSE_RULE_INIT;
    parser->rule_stack_top = 0;
    parser->rule_stack = (rule_stack_t *)alloc_stack_maybe(&parser->rule_stack_alloc, sizeof(rule_stack_t));
    parser->result_stack_alloc = OXBEL_ALLOC_PARSE_RESULT_INIT;
    parser->result_stack_top = 0;
    parser->result_stack = (ox_parse_node_t *)alloc_stack_maybe(&parser->result_stack_alloc, sizeof(ox_parse_node_t));
    if (parser->rule_stack == nullptr || parser->result_stack == nullptr) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("Unable to init parser"));
    }
    parser->lexer = lex;
    parser->input_kind = input_kind;
    parser->tree.root = OX_PARSE_NODE_NULL;
    parser->tree.chunk = nullptr;
    parser->cur_chunk = nullptr;
    ox_map_init(&parser->consts, 0);
}

ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    // The parser owns the lexer: it is freed on every way out, including an exception.
    nlr_jump_callback_node_call_function_1_t lexer_cleanup;
    lexer_cleanup.func = lexer_free_on_unwind;
    lexer_cleanup.arg = lex;
    nlr_push_jump_callback(&lexer_cleanup.callback, nlr_jump_callback_call_function_1);

    parser_t parser;
    parser_init(&parser, lex, input_kind);
    push_rule(&parser, lex->tok_line, top_level_rule(input_kind), 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t arg_i;
        size_t src_line;
        uint8_t rule_id = pop_rule(&parser, &arg_i, &src_line);
        switch (rule_kind(rule_id)) {
            case RULE_ACT_OR:
                backtrack = parse_or_rule(&parser, rule_id, arg_i, src_line, backtrack);
                break;
            case RULE_ACT_AND:
                backtrack = parse_and_rule(&parser, rule_id, arg_i, src_line, backtrack);
                break;
            default:
                assert(rule_kind(rule_id) == RULE_ACT_LIST);
                backtrack = parse_list_rule(&parser, rule_id, arg_i, src_line, backtrack);
                break;
        }
    }

    ox_map_deinit(&parser.consts);
    if (parser.cur_chunk != nullptr) {
        retire_cur_chunk(&parser);
    }
    if (lex->tok_kind != OX_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    assert(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];

    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    nlr_pop_jump_callback(true);
    return parser.tree;
}

void ox_parse_tree_clear(ox_parse_tree_t *tree) {
    ox_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        ox_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Debug listing

static const char *const rule_names[] = {
#define OX_GRAMMAR_NAME(name, ...) #name,
    OX_GRAMMAR_COMPILED_RULES(OX_GRAMMAR_NAME)
    "const_object",
    OX_GRAMMAR_OTHER_RULES(OX_GRAMMAR_NAME)
#undef OX_GRAMMAR_NAME
};
static_assert(OX_ARRAY_SIZE(rule_names) == RULE_NUMBER_OF);

const char *ox_parse_rule_name(uint8_t rule_id) {
    return rule_id < RULE_NUMBER_OF ? rule_names[rule_id] : "?";
}

void ox_parse_node_print(const ox_print_t *print, ox_parse_node_t pn, size_t indent) {
    ox_cstack_check(); // a listing recurses over the tree's depth
    for (size_t k = 0; k < indent; k++) {
        ox_print_str(print, " ");
    }
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        ox_print_str(print, "null\n");
    } else if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        ox_printf(print, "int(%d)\n", (int)OX_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (OX_PARSE_NODE_IS_ID(pn)) {
        ox_printf(print, "id(%s)\n", qstr_str(OX_PARSE_NODE_LEAF_ARG(pn)));
    } else if (OX_PARSE_NODE_IS_STRING(pn)) {
        ox_printf(print, "str(%s)\n", qstr_str(OX_PARSE_NODE_LEAF_ARG(pn)));
    } else if (OX_PARSE_NODE_IS_TOKEN(pn)) {
        ox_printf(print, "tok(%u)\n", (unsigned)OX_PARSE_NODE_LEAF_ARG(pn));
    } else {
        ox_parse_node_struct_t *pns = OX_PARSE_NODE_STRUCT(pn);
        uint8_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == RULE_const_object) {
            ox_print_str(print, "const(");
            ox_obj_print_helper(print, ox_parse_node_extract_const_object(pns), PRINT_REPR);
            ox_print_str(print, ")\n");
            return;
        }
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
        ox_printf(print, "%s (line %u)\n", ox_parse_rule_name(kind), (unsigned)pns->source_line);
        for (size_t k = 0; k < n; k++) {
            ox_parse_node_print(print, pns->nodes[k], indent + 2);
        }
    }
}
