// Raw code: the compiled code of one function or comprehension (its code block and the raw
// codes of its inner functions), and the module context whose tables that code indexes.
// Made by the emitter and by the compiled-module loader; turned into functions later.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct _ox_obj_dict_t;

// ---------------------------------------------------------------------------------------------
// Module constants and context

// The tables a module's code indexes: names by 16-bit qstr id, constants by object word.
typedef struct _ox_module_constants_t {
    uint16_t *qstr_table;
    ox_obj_t *obj_table;
} ox_module_constants_t;

// A module's globals with its constant tables. The first two fields are the module object's
// layout (type header, globals dict), so a context is also a module object.
typedef struct _ox_module_context_t {
    ox_obj_base_t base;
    struct _ox_obj_dict_t *globals;
    ox_module_constants_t constants;
} ox_module_context_t;

// ---------------------------------------------------------------------------------------------
// Raw code

typedef enum : uint8_t {
    OX_CODE_UNUSED = 0,
    OX_CODE_RESERVED = 1, // made with its scope; the code is not assigned yet
    OX_CODE_BYTECODE = 2,
    // 3..5 are native kinds: never produced or accepted.
} ox_raw_code_kind_t;

typedef struct _ox_raw_code_t {
    // Both 0, so a raw code can never be mistaken for the start of a code block.
    uint8_t proto_fun_indicator[2];
    ox_raw_code_kind_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    uint16_t n_children;
    const uint8_t *fun_data;              // the code block (prelude, code information, instructions)
    struct _ox_raw_code_t **children;     // indexed by the MAKE_* operands, or null
    size_t fun_data_len;                  // bytes of the code block
} ox_raw_code_t;

// A zeroed raw code of kind RESERVED.
ox_raw_code_t *ox_emit_glue_new_raw_code(void);

// Makes rc a bytecode raw code over the code block of len bytes and its n_children children;
// the generator and async bits come from the scope flags (OX_SCOPE_FLAG_GENERATOR, _ASYNC).
void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, size_t len, ox_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);
