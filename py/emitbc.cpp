// The bytecode emitter: writes the code block of one scope (prelude, code information with
// the line table, cell list, instructions) over the compiler's passes, tracking the stack
// depth and choosing the shortest jump forms. Relies on py/bc for the number coding and on
// the compiler's shared state for the module's qstr map, constant list and children.
#include "py/emit.h"

#include "py/bc.h"
#include "py/bc0.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"

// A label that has not been assigned since the stack-size pass began.
static constexpr size_t LABEL_UNASSIGNED = (size_t)-1;

// Room for the longest piece written at once: the signature, the size bytes or an opcode
// with its var-uint operand.
constexpr size_t max_of(size_t a, size_t b) { return a > b ? a : b; }
#define EMIT_SCRATCH_BYTES \
    max_of(OX_BYTECODE_SIGNATURE_MAX_BYTES, max_of(OX_BYTECODE_SIZES_MAX_BYTES, 1 + OX_ENCODE_UINT_MAX_BYTES))

struct _emit_t {
    // Writes that take no room (measuring passes, dead code) land here first.
    byte dummy_data[EMIT_SCRATCH_BYTES];

    pass_kind_t pass;
    bool suppress;     // dead code after an unconditional transfer
    bool overflow;     // an operand did not fit: "bytecode overflow" at the end of the pass
    bool labels_moved; // a label's offset differs from the previous pass
    bool clamped;      // a kept-short jump wrote an estimate it could not hold
    int stack_size;

    ox_emit_common_t *emit_common;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    size_t *label_offsets; // bytecode offset per label, from this pass or the previous one

    size_t code_info_offset;
    size_t code_info_size;
    size_t code_info_start; // where the simple name begins
    size_t bytecode_offset;
    size_t bytecode_size;
    byte *code_base;
    size_t code_alloc; // bytes allocated at code_base

    size_t n_info;
    size_t n_cell;

    // The form each jump took in the previous pass, one bit per jump in emission order
    // (set: short). A jump never gets longer than it was, so offsets only ever shrink.
    byte *jump_short;
    size_t n_jumps;
    size_t jump_index;
};

// ---------------------------------------------------------------------------------------------
// Module tables shared with the compiler

size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst) {
    ox_map_t *map = &emit_common->qstr_map;
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(qst), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == OX_OBJ_NULL) {
        elem->value = OX_OBJ_NEW_SMALL_INT((ox_int_t)map->used - 1);
    }
    return (size_t)OX_OBJ_SMALL_INT_VALUE(elem->value);
}

// Same type and equal, tuples item by item; floats only by their word, so that 0.0 and -0.0
// stay two constants (equal floats share one word).
static bool const_objs_strictly_equal(ox_obj_t a, ox_obj_t b) {
    if (a == b) {
        return true;
    }
    const ox_obj_type_t *type = ox_obj_get_type(a);
    if (type != ox_obj_get_type(b) || type == &ox_type_float) {
        return false;
    }
    if (type == &ox_type_tuple) {
        const ox_obj_tuple_t *ta = (const ox_obj_tuple_t *)a.p;
        const ox_obj_tuple_t *tb = (const ox_obj_tuple_t *)b.p;
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; i++) {
            if (!const_objs_strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    return ox_obj_equal(a, b);
}

size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t obj) {
    ox_obj_list_t *list = &emit_common->const_obj_list;
    for (size_t i = 0; i < list->len; i++) {
        if (const_objs_strictly_equal(list->items[i], obj)) {
            return i;
        }
    }
    if (list->len == list->alloc) {
        size_t alloc = list->alloc == 0 ? 4 : 2 * list->alloc;
        list->items = (ox_obj_t *)m_realloc(list->items, alloc * sizeof(ox_obj_t));
        list->alloc = alloc;
    }
    list->items[list->len] = obj;
    return list->len++;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

emit_t *emit_bc_new(ox_emit_common_t *emit_common) {
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = emit_common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    m_free(emit->label_offsets);
    emit->max_num_labels = max_num_labels;
    // Offsets are plain numbers: a block the collector does not scan.
    emit->label_offsets = (size_t *)m_malloc_without_collect(max_num_labels * sizeof(size_t));
}

static void emit_forget_jump_forms(emit_t *emit) {
    m_free(emit->jump_short);
    emit->jump_short = nullptr;
    emit->n_jumps = 0;
}

void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    emit_forget_jump_forms(emit);
    m_free(emit);
}

// ---------------------------------------------------------------------------------------------
// Writing: code information and instructions

static bool emit_is_recording(const emit_t *emit) { return emit->pass >= OX_PASS_STACK_SIZE; }

static byte *emit_get_cur_to_write_code_info(emit_t *emit, size_t num_bytes) {
    byte *c = emit->dummy_data;
    if (emit->pass == OX_PASS_EMIT) {
        assert(emit->code_info_offset + num_bytes <= emit->code_info_size);
        c = emit->code_base + emit->code_info_offset;
    }
    emit->code_info_offset += num_bytes;
    return c;
}

static void emit_write_code_info_byte(emit_t *emit, byte b) { *emit_get_cur_to_write_code_info(emit, 1) = b; }

static void emit_write_code_info_uint(emit_t *emit, ox_uint_t val) {
    ox_encode_uint(emit_get_cur_to_write_code_info(emit, ox_encode_uint(nullptr, val)), val);
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, ox_emit_common_use_qstr(emit->emit_common, qst));
}

// Dead code is written to the scratch bytes and takes no room.
static byte *emit_get_cur_to_write_bytecode(emit_t *emit, size_t num_bytes) {
    if (emit->suppress) {
        return emit->dummy_data;
    }
    byte *c = emit->dummy_data;
    if (emit->pass == OX_PASS_EMIT) {
        assert(emit->bytecode_offset + num_bytes <= emit->bytecode_size);
        c = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += num_bytes;
    return c;
}

static void emit_adjust_stack(emit_t *emit, int delta) {
    if (!emit_is_recording(emit)) {
        return;
    }
    assert(emit->stack_size + delta >= 0);
    emit->stack_size += delta;
    if (emit->stack_size > 0xffff) {
        emit->overflow = true; // a frame counts its words in 16 bits
        return;
    }
    if (emit->pass == OX_PASS_STACK_SIZE && emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

static void emit_write_bytecode_raw_byte(emit_t *emit, byte b) { *emit_get_cur_to_write_bytecode(emit, 1) = b; }

static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, byte b) {
    emit_adjust_stack(emit, stack_adj);
    emit_write_bytecode_raw_byte(emit, b);
}

static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, byte b, ox_uint_t val) {
    emit_write_bytecode_byte(emit, stack_adj, b);
    ox_encode_uint(emit_get_cur_to_write_bytecode(emit, ox_encode_uint(nullptr, val)), val);
}

static void emit_write_bytecode_byte_sint(emit_t *emit, int stack_adj, byte b, ox_int_t val) {
    emit_write_bytecode_byte(emit, stack_adj, b);
    ox_encode_sint(emit_get_cur_to_write_bytecode(emit, ox_encode_sint(nullptr, val)), val);
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, byte b, qstr qst) {
    size_t index = emit_is_recording(emit) ? ox_emit_common_use_qstr(emit->emit_common, qst) : 0;
    emit_write_bytecode_byte_uint(emit, stack_adj, b, index);
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, byte b, ox_obj_t obj) {
    size_t index = emit_is_recording(emit) ? ox_emit_common_use_const_obj(emit->emit_common, obj) : 0;
    emit_write_bytecode_byte_uint(emit, stack_adj, b, index);
}

// The child's index in the scope's children table, entered there once the table exists.
static size_t emit_use_child(emit_t *emit, scope_t *child) {
    if (!emit_is_recording(emit)) {
        return 0;
    }
    ox_emit_common_t *common = emit->emit_common;
    size_t index = common->ct_cur_child++;
    if (common->children != nullptr) {
        common->children[index] = child->raw_code;
    }
    return index;
}

// An operand that must fit its field; a larger one is remembered as an overflow.
static ox_uint_t emit_checked_operand(emit_t *emit, size_t value, size_t max) {
    if (value > max) {
        emit->overflow = true;
        return max;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Jumps

static bool jump_was_short(const emit_t *emit, size_t jump) {
    return emit->jump_short != nullptr && (emit->jump_short[jump >> 3] >> (jump & 7)) & 1;
}

static void record_jump_form(emit_t *emit, size_t jump, bool is_short) {
    if (emit->jump_short == nullptr) {
        return;
    }
    byte bit = (byte)(1u << (jump & 7));
    emit->jump_short[jump >> 3] = is_short ? (emit->jump_short[jump >> 3] | bit) : (emit->jump_short[jump >> 3] & ~bit);
}

static ox_int_t clamp(ox_int_t v, ox_int_t lo, ox_int_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A jump to label: the short form (opcode, one byte) when the distance fits, else the long
// form (opcode, two bytes). Before the code-size pass every jump is measured long. Forward
// distances use the label's offset from the previous pass; since a jump that was short stays
// short, every offset is at or before its previous value, and a pass in which no label moves
// has written every distance exactly.
static void emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, byte op, size_t label) {
    emit_adjust_stack(emit, stack_adj);
    if (emit->suppress || !emit_is_recording(emit)) {
        return;
    }
    assert(label < emit->max_num_labels);
    size_t jump = emit->jump_index++;
    if (emit->pass == OX_PASS_STACK_SIZE) {
        emit_get_cur_to_write_bytecode(emit, 3);
        return;
    }
    assert(emit->label_offsets[label] != LABEL_UNASSIGNED);
    bool is_signed = OX_BC_JUMP_IS_SIGNED(op);
    ox_int_t d = (ox_int_t)emit->label_offsets[label] - (ox_int_t)(emit->bytecode_offset + 2);
    ox_int_t lo = is_signed ? -64 : 0;
    ox_int_t hi = is_signed ? 63 : 127;
    bool fits_short = d >= lo && d <= hi;
    bool use_short = fits_short || jump_was_short(emit, jump);
    record_jump_form(emit, jump, use_short);
    if (use_short) {
        // An estimate that does not fit comes from a label that moved: this pass is not final.
        emit->clamped |= !fits_short;
        byte *c = emit_get_cur_to_write_bytecode(emit, 2);
        c[0] = op;
        c[1] = (byte)(clamp(d, lo, hi) + (is_signed ? 0x40 : 0));
        return;
    }
    // The long form is one byte longer than the distance was measured with.
    ox_int_t v = d - 1 + (is_signed ? 0x4000 : 0);
    assert(is_signed || v >= 0);
    if (v < 0 || v > 0x7fff) {
        emit->overflow = true;
        v = 0;
    }
    byte *c = emit_get_cur_to_write_bytecode(emit, 3);
    c[0] = op;
    c[1] = (byte)(0x80 | (v & 0x7f));
    c[2] = (byte)(v >> 7);
}

// ---------------------------------------------------------------------------------------------
// Passes

static void emit_write_prelude(emit_t *emit) {
    scope_t *scope = emit->scope;
    size_t n_state = (size_t)scope->num_locals + scope->stack_size;
    ox_bytecode_signature_t sig = {
        .n_state = n_state == 0 ? 1 : n_state,
        .n_exc_stack = scope->exc_stack_size,
        .scope_flags = (size_t)(scope->scope_flags & OX_SCOPE_FLAG_ALL_SIG),
        .n_pos_args = scope->num_pos_args,
        .n_kwonly_args = scope->num_kwonly_args,
        .n_def_pos_args = scope->num_def_pos_args,
    };
    // A frame counts its words in 16 bits; the compiler keeps the other values within that.
    sig.n_state = emit_checked_operand(emit, sig.n_state, OX_BYTECODE_SIGNATURE_MAX_VALUE);
    ox_bytecode_encode_signature(emit_get_cur_to_write_code_info(emit, ox_bytecode_encode_signature(nullptr, &sig)),
                                 &sig);
    if (emit->pass >= OX_PASS_CODE_SIZE) {
        size_t n = ox_bytecode_encode_sizes(nullptr, emit->n_info, emit->n_cell);
        ox_bytecode_encode_sizes(emit_get_cur_to_write_code_info(emit, n), emit->n_info, emit->n_cell);
    }
}

// One name per positional and keyword-only slot, "*" for slots that are not named
// parameters (closed-over variables passed first).
static void emit_write_arg_names(emit_t *emit) {
    scope_t *scope = emit->scope;
    size_t n_args = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    for (size_t i = 0; i < n_args; i++) {
        qstr qst = OX_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; j++) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->labels_moved = false;
    emit->clamped = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->jump_index = 0;
    if (pass == OX_PASS_SCOPE) {
        return;
    }
    if (pass == OX_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; i++) {
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
        emit_forget_jump_forms(emit);
        emit->n_info = 0;
        emit->n_cell = 0;
        emit->code_base = nullptr;
    }
    emit_write_prelude(emit);
    emit->code_info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    emit_write_arg_names(emit);
}

// The cell list: the local number of every identifier that starts as a cell.
static size_t emit_write_cells(emit_t *emit) {
    size_t n_cell = 0;
    for (size_t i = 0; i < emit->scope->id_info_len; i++) {
        const id_info_t *id = &emit->scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            emit_write_code_info_byte(emit, (byte)emit_checked_operand(emit, id->local_num, 255));
            n_cell++;
        }
    }
    return n_cell;
}

// After the stack-size pass: one bit per jump for the forms of the following passes.
static void emit_prepare_jump_forms(emit_t *emit) {
    emit_forget_jump_forms(emit);
    emit->n_jumps = emit->jump_index;
    if (emit->n_jumps > 0) {
        size_t n = (emit->n_jumps + 7) / 8;
        emit->jump_short = (byte *)m_malloc_without_collect(n);
        memset(emit->jump_short, 0, n); // all long, as measured so far
    }
}

// After the code-size pass: the block that the emit pass writes into.
static void emit_allocate_code(emit_t *emit) {
    emit->code_info_size = emit->code_info_offset;
    emit->bytecode_size = emit->bytecode_offset;
    emit->code_alloc = emit->code_info_size + emit->bytecode_size;
    emit->code_base = (byte *)m_malloc_without_collect(emit->code_alloc);
}

// After a stable emit pass: hands the block (trimmed to its final size) to the raw code.
static void emit_assign_code(emit_t *emit) {
    if (emit->overflow) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("bytecode overflow"));
    }
    size_t len = emit->code_info_size + emit->bytecode_size;
    byte *code = emit->code_base;
    if (len < emit->code_alloc) {
        byte *trimmed = (byte *)m_realloc_maybe(code, len, false);
        if (trimmed != nullptr) {
            code = trimmed;
        }
    }
    ox_emit_common_t *common = emit->emit_common;
    ox_emit_glue_assign_bytecode(emit->scope->raw_code, code, len, common->children, common->ct_cur_child,
                                 emit->scope->scope_flags);
    emit->code_base = nullptr;
    emit_forget_jump_forms(emit);
}

bool ox_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == OX_PASS_SCOPE) {
        return true;
    }
    assert(emit->stack_size == 0);
    size_t n_info = emit->code_info_offset - emit->code_info_start;
    size_t n_cell = emit_write_cells(emit);

    if (emit->pass == OX_PASS_STACK_SIZE) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit_prepare_jump_forms(emit);
        return true;
    }
    if (emit->pass == OX_PASS_CODE_SIZE) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit_allocate_code(emit);
        return true;
    }

    bool stable = !emit->labels_moved && n_info == emit->n_info && emit->code_info_offset == emit->code_info_size &&
                  emit->bytecode_offset == emit->bytecode_size;
    if (!stable) {
        // Offsets only shrink: write again with the new sizes into the same block.
        assert(emit->code_info_offset <= emit->code_info_size && emit->bytecode_offset <= emit->bytecode_size);
        emit->n_info = n_info;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        return false;
    }
    assert(!emit->clamped);
    emit_assign_code(emit);
    return true;
}

void ox_emit_bc_adjust_stack_size(emit_t *emit, ox_int_t delta) { emit_adjust_stack(emit, (int)delta); }

void ox_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    if (!emit_is_recording(emit) || OX_STATE_VM(ox_optimise_value) >= 3) {
        return;
    }
    if (source_line <= emit->last_source_line) {
        return;
    }
    size_t bytes_to_skip = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines_to_skip = source_line - emit->last_source_line;
    size_t n = ox_bytecode_encode_line_entries(nullptr, bytes_to_skip, lines_to_skip);
    byte *dest = emit_get_cur_to_write_code_info(emit, n);
    if (emit->pass == OX_PASS_EMIT) {
        // A run of entries can be longer than the scratch bytes: measuring passes only count.
        ox_bytecode_encode_line_entries(dest, bytes_to_skip, lines_to_skip);
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = source_line;
}

void ox_emit_bc_label_assign(emit_t *emit, size_t label) {
    if (!emit_is_recording(emit)) {
        return;
    }
    emit->suppress = false;
    assert(label < emit->max_num_labels);
    size_t previous = emit->label_offsets[label];
    if (emit->pass > OX_PASS_STACK_SIZE) {
        // Offsets never grow from one pass to the next.
        assert(previous != LABEL_UNASSIGNED && emit->bytecode_offset <= previous);
        emit->labels_moved |= emit->bytecode_offset != previous;
    }
    emit->label_offsets[label] = emit->bytecode_offset;
}

// ---------------------------------------------------------------------------------------------
// Names

void ox_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == OX_EMIT_IDOP_LOCAL_DEREF) {
        emit_write_bytecode_byte_uint(emit, 1, OX_BC_LOAD_DEREF, local_num);
    } else if (local_num < OX_BC_LOAD_FAST_MULTI_NUM) {
        emit_write_bytecode_byte(emit, 1, (byte)(OX_BC_LOAD_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, 1, OX_BC_LOAD_FAST_N, local_num);
    }
}

void ox_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == OX_EMIT_IDOP_LOCAL_DEREF) {
        emit_write_bytecode_byte_uint(emit, -1, OX_BC_STORE_DEREF, local_num);
    } else if (local_num < OX_BC_STORE_FAST_MULTI_NUM) {
        emit_write_bytecode_byte(emit, -1, (byte)(OX_BC_STORE_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, -1, OX_BC_STORE_FAST_N, local_num);
    }
}

void ox_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    byte op = kind == OX_EMIT_IDOP_LOCAL_DEREF ? OX_BC_DELETE_DEREF : OX_BC_DELETE_FAST;
    emit_write_bytecode_byte_uint(emit, 0, op, local_num);
}

void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    byte op = kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_LOAD_GLOBAL : OX_BC_LOAD_NAME;
    emit_write_bytecode_byte_qstr(emit, 1, op, qst);
}

void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    byte op = kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_STORE_GLOBAL : OX_BC_STORE_NAME;
    emit_write_bytecode_byte_qstr(emit, -1, op, qst);
}

void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    byte op = kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_DELETE_GLOBAL : OX_BC_DELETE_NAME;
    emit_write_bytecode_byte_qstr(emit, 0, op, qst);
}

constinit const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops = {
    ox_emit_bc_load_local,
    ox_emit_bc_load_global,
};
constinit const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops = {
    ox_emit_bc_store_local,
    ox_emit_bc_store_global,
};
constinit const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops = {
    ox_emit_bc_delete_local,
    ox_emit_bc_delete_global,
};

// ---------------------------------------------------------------------------------------------
// Constants and stack

void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok) {
    switch (tok) {
        case OX_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_FALSE);
            break;
        case OX_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_NONE);
            break;
        case OX_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_TRUE);
            break;
        default:
            assert(tok == OX_TOKEN_ELLIPSIS);
            emit_write_bytecode_byte_obj(emit, 1, OX_BC_LOAD_CONST_OBJ, ox_const_ellipsis);
            break;
    }
}

void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t value) {
    assert(OX_SMALL_INT_FITS(value));
    ox_int_t first = -OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS;
    if (value >= first && value < first + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        emit_write_bytecode_byte(emit, 1, (byte)(0x80 + value));
    } else {
        emit_write_bytecode_byte_sint(emit, 1, OX_BC_LOAD_CONST_SMALL_INT, value);
    }
}

void ox_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, 1, OX_BC_LOAD_CONST_STRING, qst);
}

void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj) {
    emit_write_bytecode_byte_obj(emit, 1, OX_BC_LOAD_CONST_OBJ, obj);
}

void ox_emit_bc_load_null(emit_t *emit) { emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_NULL); }
void ox_emit_bc_dup_top(emit_t *emit) { emit_write_bytecode_byte(emit, 1, OX_BC_DUP_TOP); }
void ox_emit_bc_dup_top_two(emit_t *emit) { emit_write_bytecode_byte(emit, 2, OX_BC_DUP_TOP_TWO); }
void ox_emit_bc_pop_top(emit_t *emit) { emit_write_bytecode_byte(emit, -1, OX_BC_POP_TOP); }
void ox_emit_bc_rot_two(emit_t *emit) { emit_write_bytecode_byte(emit, 0, OX_BC_ROT_TWO); }
void ox_emit_bc_rot_three(emit_t *emit) { emit_write_bytecode_byte(emit, 0, OX_BC_ROT_THREE); }

// ---------------------------------------------------------------------------------------------
// Attributes and subscripts

void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == OX_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, 0, OX_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == OX_EMIT_ATTR_DELETE) {
        // Storing null deletes; the null goes below the object.
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_two(emit);
    }
    emit_write_bytecode_byte_qstr(emit, -2, OX_BC_STORE_ATTR, qst);
}

void ox_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == OX_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, -1, OX_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == OX_EMIT_SUBSCR_DELETE) {
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_three(emit);
    }
    emit_write_bytecode_byte(emit, -3, OX_BC_STORE_SUBSCR);
}

void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    if (is_super) {
        emit_write_bytecode_byte_qstr(emit, -1, OX_BC_LOAD_SUPER_METHOD, qst);
    } else {
        emit_write_bytecode_byte_qstr(emit, 1, OX_BC_LOAD_METHOD, qst);
    }
}

void ox_emit_bc_load_build_class(emit_t *emit) { emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_BUILD_CLASS); }

// ---------------------------------------------------------------------------------------------
// Control

void ox_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 0, OX_BC_JUMP, label);
    emit->suppress = true;
}

void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_POP_JUMP_IF_TRUE : OX_BC_POP_JUMP_IF_FALSE, label);
}

void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_JUMP_IF_TRUE_OR_POP : OX_BC_JUMP_IF_FALSE_OR_POP, label);
}

void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & OX_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~(size_t)OX_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for) {
            // The for loop's iterator slots, dropped without changing the tracked depth.
            for (int i = 0; i < 4; i++) {
                emit_write_bytecode_byte(emit, 0, OX_BC_POP_TOP);
            }
        }
        emit_write_bytecode_byte_label(emit, 0, OX_BC_JUMP, label);
    } else {
        // The jump pushes its destination and handler count while it unwinds.
        emit_adjust_stack(emit, 2);
        emit_write_bytecode_byte_label(emit, 0, OX_BC_UNWIND_JUMP, label);
        // Bit 7 of the count is the for-loop flag, so the count itself has 7 bits.
        byte count = (byte)emit_checked_operand(emit, except_depth, 0x7f);
        emit_write_bytecode_raw_byte(emit, count | (from_for ? OX_BC_UNWIND_JUMP_FROM_FOR : 0));
        emit_adjust_stack(emit, -2);
    }
    emit->suppress = true;
}

void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    static_assert(OX_BC_SETUP_WITH + OX_EMIT_SETUP_BLOCK_EXCEPT == OX_BC_SETUP_EXCEPT);
    static_assert(OX_BC_SETUP_WITH + OX_EMIT_SETUP_BLOCK_FINALLY == OX_BC_SETUP_FINALLY);
    int stack_adj = kind == OX_EMIT_SETUP_BLOCK_WITH ? 2 : 0;
    emit_write_bytecode_byte_label(emit, stack_adj, (byte)(OX_BC_SETUP_WITH + kind), label);
}

void ox_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_NONE);
    ox_emit_bc_label_assign(emit, label);
    // Room for the __exit__ call's arguments, then back below the with block's three words.
    emit_write_bytecode_byte(emit, 2, OX_BC_WITH_CLEANUP);
    emit_adjust_stack(emit, -4);
}

void ox_emit_bc_end_finally(emit_t *emit) { emit_write_bytecode_byte(emit, -1, OX_BC_END_FINALLY); }

void ox_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_write_bytecode_byte(emit, (int)OX_OBJ_ITER_BUF_NSLOTS - 1, OX_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, 0, OX_BC_GET_ITER);
    }
}

void ox_emit_bc_for_iter(emit_t *emit, size_t label) { emit_write_bytecode_byte_label(emit, 1, OX_BC_FOR_ITER, label); }

void ox_emit_bc_for_iter_end(emit_t *emit) { emit_adjust_stack(emit, -(int)OX_OBJ_ITER_BUF_NSLOTS); }

void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 0, OX_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

void ox_emit_bc_start_except_handler(emit_t *emit) { emit_adjust_stack(emit, 4); }
void ox_emit_bc_end_except_handler(emit_t *emit) { emit_adjust_stack(emit, -3); }

// ---------------------------------------------------------------------------------------------
// Operators and builders

void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op) {
    assert(op < OX_BC_UNARY_OP_MULTI_NUM);
    emit_write_bytecode_byte(emit, 0, (byte)(OX_BC_UNARY_OP_MULTI + op));
}

void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op) {
    bool invert = op == OX_BINARY_OP_NOT_IN || op == OX_BINARY_OP_IS_NOT;
    if (op == OX_BINARY_OP_NOT_IN) {
        op = OX_BINARY_OP_IN;
    } else if (op == OX_BINARY_OP_IS_NOT) {
        op = OX_BINARY_OP_IS;
    }
    assert(op < OX_BC_BINARY_OP_MULTI_NUM);
    emit_write_bytecode_byte(emit, -1, (byte)(OX_BC_BINARY_OP_MULTI + op));
    if (invert) {
        emit_write_bytecode_byte(emit, 0, (byte)(OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NOT));
    }
}

void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    static constexpr byte build_ops[] = {
        OX_BC_BUILD_TUPLE, OX_BC_BUILD_LIST, OX_BC_BUILD_MAP, OX_BC_BUILD_SET, OX_BC_BUILD_SLICE,
    };
    assert(kind >= 0 && (size_t)kind < OX_ARRAY_SIZE(build_ops));
    // A map is built empty with n_args as its size hint; the others take n_args items.
    int stack_adj = kind == OX_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    emit_write_bytecode_byte_uint(emit, stack_adj, build_ops[kind], n_args);
}

void ox_emit_bc_store_map(emit_t *emit) { emit_write_bytecode_byte(emit, -2, OX_BC_STORE_MAP); }

void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t scope_kind, size_t position) {
    // Collection kind in the low two bits: 0 list, 1 dict, 2 set. A dict takes key and value,
    // so its collection lies one slot deeper.
    size_t kind = 0;
    size_t extra = 0;
    if (scope_kind == SCOPE_DICT_COMP) {
        kind = 1;
        extra = 1;
    } else if (scope_kind == SCOPE_SET_COMP) {
        kind = 2;
    } else {
        assert(scope_kind == SCOPE_LIST_COMP);
    }
    emit_write_bytecode_byte_uint(emit, -1 - (int)extra, OX_BC_STORE_COMP, ((position + extra) << 2) | kind);
}

void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, (int)n_args - 1, OX_BC_UNPACK_SEQUENCE, n_args);
}

void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    ox_uint_t left = emit_checked_operand(emit, n_left, 0xff);
    emit_write_bytecode_byte_uint(emit, (int)n_left + (int)n_right, OX_BC_UNPACK_EX, left | n_right << 8);
}

// ---------------------------------------------------------------------------------------------
// Functions and calls

void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t child = emit_use_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_uint(emit, 1, OX_BC_MAKE_FUNCTION, child);
    } else {
        emit_write_bytecode_byte_uint(emit, -1, OX_BC_MAKE_FUNCTION_DEFARGS, child);
    }
}

void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    size_t child = emit_use_child(emit, scope);
    byte n_cells = (byte)emit_checked_operand(emit, n_closed_over, 0xff);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_uint(emit, 1 - (int)n_closed_over, OX_BC_MAKE_CLOSURE, child);
    } else {
        emit_write_bytecode_byte_uint(emit, -1 - (int)n_closed_over, OX_BC_MAKE_CLOSURE_DEFARGS, child);
    }
    emit_write_bytecode_raw_byte(emit, n_cells);
}

// The callable (and for a method the self slot) and the arguments make way for the result;
// the star forms also pop the star bitmap.
static void emit_bc_call_function_method(emit_t *emit, int stack_adj, byte op, size_t n_positional,
                                         size_t n_keyword, unsigned int star_flags) {
    ox_uint_t n_pos = emit_checked_operand(emit, n_positional, 0xff);
    ox_uint_t n_kw = emit_checked_operand(emit, n_keyword, 0xff);
    stack_adj -= (int)n_positional + 2 * (int)n_keyword;
    if (star_flags != 0) {
        stack_adj -= 1;
        op += 1; // the _VAR_KW form follows its plain form
    }
    emit_write_bytecode_byte_uint(emit, stack_adj, op, n_pos | n_kw << 8);
}

void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags) {
    static_assert(OX_BC_CALL_FUNCTION + 1 == OX_BC_CALL_FUNCTION_VAR_KW);
    emit_bc_call_function_method(emit, 0, OX_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags) {
    static_assert(OX_BC_CALL_METHOD + 1 == OX_BC_CALL_METHOD_VAR_KW);
    emit_bc_call_function_method(emit, -1, OX_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, OX_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    assert(n_args <= 2);
    static_assert(OX_BC_RAISE_LAST + 1 == OX_BC_RAISE_OBJ && OX_BC_RAISE_LAST + 2 == OX_BC_RAISE_FROM);
    emit_write_bytecode_byte(emit, -(int)n_args, (byte)(OX_BC_RAISE_LAST + n_args));
    emit->suppress = true;
}

void ox_emit_bc_yield(emit_t *emit, int kind) {
    static_assert(OX_BC_YIELD_VALUE + OX_EMIT_YIELD_FROM == OX_BC_YIELD_FROM);
    emit->scope->scope_flags |= OX_SCOPE_FLAG_GENERATOR;
    emit_write_bytecode_byte(emit, -kind, (byte)(OX_BC_YIELD_VALUE + kind));
}

void ox_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    switch (kind) {
        case OX_EMIT_IMPORT_NAME:
            emit_write_bytecode_byte_qstr(emit, -1, OX_BC_IMPORT_NAME, qst);
            break;
        case OX_EMIT_IMPORT_FROM:
            emit_write_bytecode_byte_qstr(emit, 1, OX_BC_IMPORT_FROM, qst);
            break;
        default:
            assert(kind == OX_EMIT_IMPORT_STAR);
            emit_write_bytecode_byte(emit, -1, OX_BC_IMPORT_STAR);
            break;
    }
}
