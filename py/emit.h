// The bytecode emitter's interface: the compiler's passes, the scope and identifier records
// the emitter reads, the emitter state shared with the compiler (module qstr map, constant
// list, children table), and one operation per instruction form the compiler generates.
// Implemented in py/emitbc.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emitglue.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objlist.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime0.h"

// ---------------------------------------------------------------------------------------------
// Passes

typedef enum {
    OX_PASS_SCOPE = 1,      // find scopes and identifiers; the emitter records nothing
    OX_PASS_STACK_SIZE = 2, // measure the value stack; jumps take their long form
    OX_PASS_CODE_SIZE = 3,  // measure the code; jumps take their short form where it fits
    OX_PASS_EMIT = 4,       // write the code; repeated until no offset changes
} pass_kind_t;

// ---------------------------------------------------------------------------------------------
// Scopes and identifiers, as the compiler builds them and the emitter reads them

typedef enum {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
} scope_kind_t;

// Scope flags; the low five bits (ALL_SIG) go into the code's signature.
#define OX_SCOPE_FLAG_GENERATOR (0x01)
#define OX_SCOPE_FLAG_VARKEYWORDS (0x02)
#define OX_SCOPE_FLAG_VARARGS (0x04)
#define OX_SCOPE_FLAG_DEFKWARGS (0x08)
#define OX_SCOPE_FLAG_ASYNC (0x10)
#define OX_SCOPE_FLAG_ALL_SIG (0x1f)

// Identifier kinds.
#define ID_INFO_KIND_UNDECIDED (0)
#define ID_INFO_KIND_GLOBAL_IMPLICIT (1)          // read but never bound here
#define ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED (2) // bound in a module or class body
#define ID_INFO_KIND_GLOBAL_EXPLICIT (3)          // declared global (or unbound in a function)
#define ID_INFO_KIND_LOCAL (4)
#define ID_INFO_KIND_CELL (5)                     // local closed over by an inner scope
#define ID_INFO_KIND_FREE (6)                     // belongs to an enclosing scope

// Identifier flags.
#define ID_FLAG_IS_PARAM (0x01)
#define ID_FLAG_IS_STAR_PARAM (0x02)
#define ID_FLAG_IS_DBL_STAR_PARAM (0x04)

typedef struct _id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
} id_info_t;

typedef struct _scope_t {
    scope_kind_t kind;
    struct _scope_t *parent;
    struct _scope_t *next;
    ox_parse_node_t pn;
    ox_raw_code_t *raw_code;
    qstr simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;     // set by the emitter in the stack-size pass
    uint16_t exc_stack_size; // set by the compiler
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
} scope_t;

// ---------------------------------------------------------------------------------------------
// State shared by the compiler and the emitter

typedef struct _ox_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;     // children made so far in this pass of the scope
    ox_raw_code_t **children;  // the scope's children table (allocated by the compiler)
    ox_map_t qstr_map;         // qstr word -> small-int index into the module's qstr table
    ox_obj_list_t const_obj_list; // the module's constants in index order
} ox_emit_common_t;

// The index of qst in the module's qstr table, adding it at the next index if new.
size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst);
// The index of obj in the module's constant list, reusing a strictly equal constant (same
// type and equal; tuples item by item; a float zero only matches the same sign).
size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t obj);

// ---------------------------------------------------------------------------------------------
// Operation arguments

#define OX_EMIT_STAR_FLAG_SINGLE (0x01)
#define OX_EMIT_STAR_FLAG_DOUBLE (0x02)

// Carried by a break label: the break also drops the for loop's four iterator slots.
#define OX_EMIT_BREAK_FROM_FOR (0x8000)

#define OX_EMIT_IDOP_LOCAL_FAST (0)
#define OX_EMIT_IDOP_LOCAL_DEREF (1)
#define OX_EMIT_IDOP_GLOBAL_NAME (0)
#define OX_EMIT_IDOP_GLOBAL_GLOBAL (1)

#define OX_EMIT_ATTR_LOAD (0)
#define OX_EMIT_ATTR_STORE (1)
#define OX_EMIT_ATTR_DELETE (2)

#define OX_EMIT_SUBSCR_LOAD (0)
#define OX_EMIT_SUBSCR_STORE (1)
#define OX_EMIT_SUBSCR_DELETE (2)

#define OX_EMIT_BUILD_TUPLE (0)
#define OX_EMIT_BUILD_LIST (1)
#define OX_EMIT_BUILD_MAP (2)
#define OX_EMIT_BUILD_SET (3)
#define OX_EMIT_BUILD_SLICE (4)

#define OX_EMIT_YIELD_VALUE (0)
#define OX_EMIT_YIELD_FROM (1)

#define OX_EMIT_SETUP_BLOCK_WITH (0)
#define OX_EMIT_SETUP_BLOCK_EXCEPT (1)
#define OX_EMIT_SETUP_BLOCK_FINALLY (2)

#define OX_EMIT_IMPORT_NAME (0)
#define OX_EMIT_IMPORT_FROM (1)
#define OX_EMIT_IMPORT_STAR (2)

// ---------------------------------------------------------------------------------------------
// The emitter
//
// Every operation adjusts the tracked stack depth by its instruction's effect and writes the
// instruction (measures it before the emit pass). After JUMP, POP_EXCEPT_JUMP, RETURN_VALUE,
// a raise or UNWIND_JUMP, further instructions take no room until the next label. Operand
// overflows (a jump too long for two bytes, a count too big for its byte) are remembered and
// raise RuntimeError "bytecode overflow" at the end of the emit pass.

typedef struct _emit_t emit_t;

// Life cycle: one emitter serves every scope of one compilation.
emit_t *emit_bc_new(ox_emit_common_t *emit_common);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// True when the pass is final. A false answer from the emit pass means an offset moved (a
// jump got shorter): run the emit pass again. The last emit pass assigns the code to the
// scope's raw code (or raises "bytecode overflow").
bool ox_emit_bc_end_pass(emit_t *emit);
void ox_emit_bc_adjust_stack_size(emit_t *emit, ox_int_t delta);
void ox_emit_bc_set_source_line(emit_t *emit, size_t line);
void ox_emit_bc_label_assign(emit_t *emit, size_t label);

// Names. Locals: kind OX_EMIT_IDOP_LOCAL_FAST (locals 0..15 load and store in one byte) or
// _DEREF (the cell in the local). Globals: kind OX_EMIT_IDOP_GLOBAL_NAME (locals dict, then
// globals, then builtins) or _GLOBAL (globals, then builtins).
void ox_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

// The compiler's identifier operations pick the local or global form through these pairs.
typedef struct _ox_emit_method_table_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, size_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
} ox_emit_method_table_id_ops_t;

extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops;

// Constants. tok is OX_TOKEN_KW_FALSE, _KW_NONE, _KW_TRUE or OX_TOKEN_ELLIPSIS (a constant).
// A small int must fit the small-integer range; -16..47 take one byte.
void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok);
void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t value);
void ox_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj);
void ox_emit_bc_load_null(emit_t *emit);

// Stack.
void ox_emit_bc_dup_top(emit_t *emit);
void ox_emit_bc_dup_top_two(emit_t *emit);
void ox_emit_bc_pop_top(emit_t *emit);
void ox_emit_bc_rot_two(emit_t *emit);
void ox_emit_bc_rot_three(emit_t *emit);

// Attributes and subscripts (kind OX_EMIT_ATTR_* / OX_EMIT_SUBSCR_*; delete stores null).
void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_subscr(emit_t *emit, int kind);
void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ox_emit_bc_load_build_class(emit_t *emit);

// Control. Labels are the compiler's numbers, below the count given to
// emit_bc_set_max_num_labels; a break label may carry OX_EMIT_BREAK_FROM_FOR.
void ox_emit_bc_jump(emit_t *emit, size_t label);
void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// A break or continue across except_depth handlers (at most 127).
void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
// SETUP_WITH (+2: exit method, manager, __enter__ result), SETUP_EXCEPT, SETUP_FINALLY.
void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
// End of a with body: LOAD_CONST_NONE, the label (the with block's handler), WITH_CLEANUP;
// the depth goes +1, +2, then -4 for the call room and the three words SETUP_WITH left.
void ox_emit_bc_with_cleanup(emit_t *emit, size_t label);
void ox_emit_bc_end_finally(emit_t *emit);
// GET_ITER_STACK (the iterator in 4 stack slots) when use_stack, else GET_ITER.
void ox_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ox_emit_bc_for_iter(emit_t *emit, size_t label);
// At a for loop's exhausted label: the 4 iterator slots are gone (no code).
void ox_emit_bc_for_iter_end(emit_t *emit);
void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label);
// At an exception handler's label: the exception and 3 words of unwind state (+4, no code).
void ox_emit_bc_start_except_handler(emit_t *emit);
// After the handler's END_FINALLY: drops the unwind-state room (-3, no code).
void ox_emit_bc_end_except_handler(emit_t *emit);

// Operators and builders. NOT_IN and IS_NOT become IN / IS followed by NOT.
void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op);
void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op);
void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ox_emit_bc_store_map(emit_t *emit);
// Adds to the collection of a list, dict or set comprehension (scope_kind), which lies
// position slots below the top (for a dict, below the value and key).
void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t scope_kind, size_t position);
void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

// Functions and calls. The child index comes from emit_common->ct_cur_child; the DEFARGS
// forms are chosen when either default count is non-zero.
void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags);
void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags);
void ox_emit_bc_return_value(emit_t *emit);
// n_args 0, 1, 2: RAISE_LAST, RAISE_OBJ, RAISE_FROM.
void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
// Also marks the scope as a generator (in every pass, the first included).
void ox_emit_bc_yield(emit_t *emit, int kind);
void ox_emit_bc_import(emit_t *emit, qstr qst, int kind);
