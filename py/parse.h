// The parser: turns the lexer's tokens into a parse tree for the compiler, folding constant
// expressions on the way. Leaves are packed into one word; interior nodes are carved out of
// chunks that the tree owns. The grammar itself is data (py/grammar.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

struct _ox_print_t;

// Rule stack: first size, and growth when full.
#define OXBEL_ALLOC_PARSE_RULE_INIT (64)
#define OXBEL_ALLOC_PARSE_RULE_INC (16)
// Result stack: first size, and growth when full.
#define OXBEL_ALLOC_PARSE_RESULT_INIT (32)
#define OXBEL_ALLOC_PARSE_RESULT_INC (16)
// Smallest chunk of node storage: a few nodes per heap block.
#define OXBEL_ALLOC_PARSE_CHUNK_INIT (16)
// String literals up to this length are interned; longer ones (docstrings) usually are not
// worth a permanent entry.
#define OXBEL_ALLOC_PARSE_INTERN_STRING_LEN (10)

// ---------------------------------------------------------------------------------------------
// Parse nodes
//
// One word: null; a leaf (small integer with bit 0 set; an identifier, string or token with
// its kind in the low 4 bits and the value above); or a pointer to a struct node.

typedef uintptr_t ox_parse_node_t;

#define OX_PARSE_NODE_NULL (0)
#define OX_PARSE_NODE_SMALL_INT (0x1)
#define OX_PARSE_NODE_ID (0x02)
#define OX_PARSE_NODE_STRING (0x06)
#define OX_PARSE_NODE_TOKEN (0x0a)

typedef struct _ox_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes; // rule id in bits 0..7, child count above
    ox_parse_node_t nodes[];
} ox_parse_node_struct_t;

constexpr bool OX_PARSE_NODE_IS_NULL(ox_parse_node_t pn) { return pn == OX_PARSE_NODE_NULL; }
constexpr bool OX_PARSE_NODE_IS_LEAF(ox_parse_node_t pn) { return (pn & 3) != 0; }
constexpr bool OX_PARSE_NODE_IS_STRUCT(ox_parse_node_t pn) { return pn != OX_PARSE_NODE_NULL && (pn & 3) == 0; }
constexpr bool OX_PARSE_NODE_IS_SMALL_INT(ox_parse_node_t pn) { return (pn & 1) == OX_PARSE_NODE_SMALL_INT; }
constexpr bool OX_PARSE_NODE_IS_ID(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_ID; }
constexpr bool OX_PARSE_NODE_IS_STRING(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_STRING; }
constexpr bool OX_PARSE_NODE_IS_TOKEN(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_TOKEN; }
constexpr bool OX_PARSE_NODE_IS_TOKEN_KIND(ox_parse_node_t pn, uintptr_t tok) {
    return pn == ((tok << 4) | OX_PARSE_NODE_TOKEN);
}
// Kind of a leaf that is not a small integer, and its value (qstr or token kind).
constexpr uintptr_t OX_PARSE_NODE_LEAF_KIND(ox_parse_node_t pn) { return pn & 0x0f; }
constexpr uintptr_t OX_PARSE_NODE_LEAF_ARG(ox_parse_node_t pn) { return pn >> 4; }
constexpr ox_int_t OX_PARSE_NODE_LEAF_SMALL_INT(ox_parse_node_t pn) { return ((ox_int_t)pn) >> 1; }

constexpr ox_parse_node_t ox_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) { return (arg << 4) | kind; }
// The value must lie in the small-integer range; the leaf is then the small-integer word.
constexpr ox_parse_node_t ox_parse_node_new_small_int(ox_int_t val) {
    return ((uintptr_t)val << 1) | OX_PARSE_NODE_SMALL_INT;
}

inline ox_parse_node_struct_t *OX_PARSE_NODE_STRUCT(ox_parse_node_t pn) { return (ox_parse_node_struct_t *)pn; }
inline uint8_t OX_PARSE_NODE_STRUCT_KIND(const ox_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t OX_PARSE_NODE_STRUCT_NUM_NODES(const ox_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool OX_PARSE_NODE_IS_STRUCT_KIND(ox_parse_node_t pn, uint8_t kind) {
    return OX_PARSE_NODE_IS_STRUCT(pn) && OX_PARSE_NODE_STRUCT_KIND(OX_PARSE_NODE_STRUCT(pn)) == kind;
}

// Constants as the compiler sees them (leaves of numbers, strings and keyword constants,
// constant-object nodes, and "()").
bool ox_parse_node_is_const(ox_parse_node_t pn);
bool ox_parse_node_is_const_false(ox_parse_node_t pn);
bool ox_parse_node_is_const_true(ox_parse_node_t pn);
// The object of a constant node; pn must satisfy ox_parse_node_is_const.
ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn);
// True, with the value, for an integer or float constant.
bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o);
// The children of a node of the given kind; any other node is a list of itself; null is empty.
size_t ox_parse_node_extract_list(ox_parse_node_t *pn, size_t pn_kind, ox_parse_node_t **nodes);
// The object held by a RULE_const_object node.
inline ox_obj_t ox_parse_node_extract_const_object(const ox_parse_node_struct_t *pns) {
    return ox_obj_from_word(pns->nodes[0]);
}

// Debug listing of a tree: one node per line, children indented by two spaces under their
// parent. Struct nodes show their rule name and source line.
void ox_parse_node_print(const struct _ox_print_t *print, ox_parse_node_t pn, size_t indent);
// The name of a rule, for listings.
const char *ox_parse_rule_name(uint8_t rule_id);

// ---------------------------------------------------------------------------------------------
// Parsing

typedef enum {
    OX_PARSE_SINGLE_INPUT = 0, // one interactive statement
    OX_PARSE_FILE_INPUT = 1,   // a module
    OX_PARSE_EVAL_INPUT = 2,   // an expression
} ox_parse_input_kind_t;

// A chunk of node storage: `used` while being filled, `next` once retired to the tree.
typedef struct _ox_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        struct _ox_parse_chunk_t *next;
    } union_;
    byte data[];
} ox_parse_chunk_t;

typedef struct _ox_parse_tree_t {
    ox_parse_node_t root;
    ox_parse_chunk_t *chunk;
} ox_parse_tree_t;

// Parses the whole input. Takes ownership of the lexer and frees it, also when raising.
ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind);
// Releases every chunk of the tree.
void ox_parse_tree_clear(ox_parse_tree_t *tree);
