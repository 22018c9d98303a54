// Raw code objects: made empty with their scope, then given the code block the emitter (or
// the compiled-module loader) produced.
#include "py/emitglue.h"

#include "py/emit.h"
#include "py/objmodule.h"

// A module context is also a module object: the same header and globals at the same places.
static_assert(offsetof(ox_module_context_t, base) == offsetof(ox_obj_module_t, base));
static_assert(offsetof(ox_module_context_t, globals) == offsetof(ox_obj_module_t, globals));

ox_raw_code_t *ox_emit_glue_new_raw_code(void) {
    // Zeroed memory already gives the two zero indicator bytes and no children.
    ox_raw_code_t *rc = m_new0(ox_raw_code_t, 1);
    rc->kind = OX_CODE_RESERVED;
    return rc;
}

void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, size_t len, ox_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = OX_CODE_BYTECODE;
    rc->is_generator = (scope_flags & OX_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & OX_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}
