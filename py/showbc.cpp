// The bytecode listing: decodes a code block with the same helpers the interpreter uses and
// prints it, one instruction per line with its offset, source line, raw bytes, name and
// decoded operands, then the children in order.
#include "py/showbc.h"

#include "py/bc.h"
#include "py/bc0.h"

// ---------------------------------------------------------------------------------------------
// Names

struct opcode_name_t {
    // The whole opcode byte; an entry here matches exactly one value, unlike the ranges further
    // down.
    uint8_t op;
    const char *name;
};

// Opcodes that stand for one value each, searched linearly, so the order of entries has no effect.
// An opcode found neither here nor in opcode_ranges is listed as "?" and its operands are not
// decoded, so a new opcode needs an entry in one of the two tables.
static constexpr opcode_name_t opcode_names[] = {
    {OX_BC_LOAD_CONST_STRING, "LOAD_CONST_STRING"},
    {OX_BC_LOAD_NAME, "LOAD_NAME"},
    {OX_BC_LOAD_GLOBAL, "LOAD_GLOBAL"},
    {OX_BC_LOAD_ATTR, "LOAD_ATTR"},
    {OX_BC_LOAD_METHOD, "LOAD_METHOD"},
    {OX_BC_LOAD_SUPER_METHOD, "LOAD_SUPER_METHOD"},
    {OX_BC_STORE_NAME, "STORE_NAME"},
    {OX_BC_STORE_GLOBAL, "STORE_GLOBAL"},
    {OX_BC_STORE_ATTR, "STORE_ATTR"},
    {OX_BC_DELETE_NAME, "DELETE_NAME"},
    {OX_BC_DELETE_GLOBAL, "DELETE_GLOBAL"},
    {OX_BC_IMPORT_NAME, "IMPORT_NAME"},
    {OX_BC_IMPORT_FROM, "IMPORT_FROM"},
    {OX_BC_MAKE_CLOSURE, "MAKE_CLOSURE"},
    {OX_BC_MAKE_CLOSURE_DEFARGS, "MAKE_CLOSURE_DEFARGS"},
    {OX_BC_LOAD_CONST_SMALL_INT, "LOAD_CONST_SMALL_INT"},
    {OX_BC_LOAD_CONST_OBJ, "LOAD_CONST_OBJ"},
    {OX_BC_LOAD_FAST_N, "LOAD_FAST_N"},
    {OX_BC_LOAD_DEREF, "LOAD_DEREF"},
    {OX_BC_STORE_FAST_N, "STORE_FAST_N"},
    {OX_BC_STORE_DEREF, "STORE_DEREF"},
    {OX_BC_DELETE_FAST, "DELETE_FAST"},
    {OX_BC_DELETE_DEREF, "DELETE_DEREF"},
    {OX_BC_BUILD_TUPLE, "BUILD_TUPLE"},
    {OX_BC_BUILD_LIST, "BUILD_LIST"},
    {OX_BC_BUILD_MAP, "BUILD_MAP"},
    {OX_BC_BUILD_SET, "BUILD_SET"},
    {OX_BC_BUILD_SLICE, "BUILD_SLICE"},
    {OX_BC_STORE_COMP, "STORE_COMP"},
    {OX_BC_UNPACK_SEQUENCE, "UNPACK_SEQUENCE"},
    {OX_BC_UNPACK_EX, "UNPACK_EX"},
    {OX_BC_MAKE_FUNCTION, "MAKE_FUNCTION"},
    {OX_BC_MAKE_FUNCTION_DEFARGS, "MAKE_FUNCTION_DEFARGS"},
    {OX_BC_CALL_FUNCTION, "CALL_FUNCTION"},
    {OX_BC_CALL_FUNCTION_VAR_KW, "CALL_FUNCTION_VAR_KW"},
    {OX_BC_CALL_METHOD, "CALL_METHOD"},
    {OX_BC_CALL_METHOD_VAR_KW, "CALL_METHOD_VAR_KW"},
    {OX_BC_UNWIND_JUMP, "UNWIND_JUMP"},
    {OX_BC_JUMP, "JUMP"},
    {OX_BC_POP_JUMP_IF_TRUE, "POP_JUMP_IF_TRUE"},
    {OX_BC_POP_JUMP_IF_FALSE, "POP_JUMP_IF_FALSE"},
    {OX_BC_JUMP_IF_TRUE_OR_POP, "JUMP_IF_TRUE_OR_POP"},
    {OX_BC_JUMP_IF_FALSE_OR_POP, "JUMP_IF_FALSE_OR_POP"},
    {OX_BC_SETUP_WITH, "SETUP_WITH"},
    {OX_BC_SETUP_EXCEPT, "SETUP_EXCEPT"},
    {OX_BC_SETUP_FINALLY, "SETUP_FINALLY"},
    {OX_BC_POP_EXCEPT_JUMP, "POP_EXCEPT_JUMP"},
    {OX_BC_FOR_ITER, "FOR_ITER"},
    {OX_BC_LOAD_CONST_FALSE, "LOAD_CONST_FALSE"},
    {OX_BC_LOAD_CONST_NONE, "LOAD_CONST_NONE"},
    {OX_BC_LOAD_CONST_TRUE, "LOAD_CONST_TRUE"},
    {OX_BC_LOAD_NULL, "LOAD_NULL"},
    {OX_BC_LOAD_BUILD_CLASS, "LOAD_BUILD_CLASS"},
    {OX_BC_LOAD_SUBSCR, "LOAD_SUBSCR"},
    {OX_BC_STORE_SUBSCR, "STORE_SUBSCR"},
    {OX_BC_DUP_TOP, "DUP_TOP"},
    {OX_BC_DUP_TOP_TWO, "DUP_TOP_TWO"},
    {OX_BC_POP_TOP, "POP_TOP"},
    {OX_BC_ROT_TWO, "ROT_TWO"},
    {OX_BC_ROT_THREE, "ROT_THREE"},
    {OX_BC_WITH_CLEANUP, "WITH_CLEANUP"},
    {OX_BC_END_FINALLY, "END_FINALLY"},
    {OX_BC_GET_ITER, "GET_ITER"},
    {OX_BC_GET_ITER_STACK, "GET_ITER_STACK"},
    {OX_BC_STORE_MAP, "STORE_MAP"},
    {OX_BC_RETURN_VALUE, "RETURN_VALUE"},
    {OX_BC_RAISE_LAST, "RAISE_LAST"},
    {OX_BC_RAISE_OBJ, "RAISE_OBJ"},
    {OX_BC_RAISE_FROM, "RAISE_FROM"},
    {OX_BC_YIELD_VALUE, "YIELD_VALUE"},
    {OX_BC_YIELD_FROM, "YIELD_FROM"},
    {OX_BC_IMPORT_STAR, "IMPORT_STAR"},
};

// The multi opcodes: a range of values per name.
struct opcode_range_t {
    // Lowest opcode value of the range. It is also the key on which print_multi_operand chooses
    // how to show the operand.
    uint8_t first;
    // Number of consecutive values, so the range ends just before first + count.
    uint8_t count;
    const char *name;
};

// These opcodes carry their operand inside the opcode byte: the distance from first is the
// operand. A range added here without a case in print_multi_operand shows that distance as a plain
// number.
static constexpr opcode_range_t opcode_ranges[] = {
    {OX_BC_LOAD_CONST_SMALL_INT_MULTI, OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM, "LOAD_CONST_SMALL_INT_MULTI"},
    {OX_BC_LOAD_FAST_MULTI, OX_BC_LOAD_FAST_MULTI_NUM, "LOAD_FAST_MULTI"},
    {OX_BC_STORE_FAST_MULTI, OX_BC_STORE_FAST_MULTI_NUM, "STORE_FAST_MULTI"},
    {OX_BC_UNARY_OP_MULTI, OX_BC_UNARY_OP_MULTI_NUM, "UNARY_OP_MULTI"},
    {OX_BC_BINARY_OP_MULTI, OX_BC_BINARY_OP_MULTI_NUM, "BINARY_OP_MULTI"},
};

// Indexed by the distance from OX_BC_UNARY_OP_MULTI, so the order must follow the operator
// numbering. Too many names fail to compile, but a missing one would leave a null pointer at the
// end.
static constexpr const char *unary_op_names[OX_BC_UNARY_OP_MULTI_NUM] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};

// Indexed by the distance from OX_BC_BINARY_OP_MULTI, in operator order: distance 0 is LESS, 9 is
// INPLACE_OR, 22 is OR and 27 is ADD. Inserting a name in the middle shifts the meaning of those
// after it.
static constexpr const char *binary_op_names[OX_BC_BINARY_OP_MULTI_NUM] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD",
    "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};

// Indexed by the low two bits of the STORE_COMP operand. The fourth entry keeps the index inside
// the array when both bits are set.
static constexpr const char *comp_kind_names[] = {"list", "dict", "set", "?"};

static const opcode_range_t *opcode_range(unsigned int op) {
    for (const opcode_range_t &r : opcode_ranges) {
        // The sum is computed wider than uint8_t, so a range that reaches the top of the byte does
        // not wrap: first 0xf0 with count 16 ends at 256, not at 0.
        if (op >= r.first && op < (unsigned int)r.first + r.count) {
            return &r;
        }
    }
    return nullptr;
}

// Exact names are tried first, then the ranges, where every value of a range shares one name.
// Returns null for an unknown opcode, which callers must handle before printing.
const char *ox_bytecode_opcode_name(unsigned int op) {
    for (const opcode_name_t &n : opcode_names) {
        if (n.op == op) {
            return n.name;
        }
    }
    const opcode_range_t *r = opcode_range(op);
    return r != nullptr ? r->name : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Operands

static void print_qstr_index(const ox_print_t *print, size_t index, const ox_module_constants_t *cm) {
    // The bytecode stores an index into the module's qstr table, not the qstr itself. Without the
    // constants the name cannot be resolved, so index 3 is shown as "#3".
    if (cm != nullptr) {
        ox_printf(print, "%q", (qstr)cm->qstr_table[index]);
    } else {
        ox_printf(print, "#%u", (uint)index);
    }
}

// The operand of a one-byte multi opcode.
static void print_multi_operand(const ox_print_t *print, unsigned int op, const opcode_range_t *r) {
    // Stays below r->count because the caller obtained r from opcode_range(op); the name tables
    // below rely on that.
    unsigned int k = op - r->first;
    switch (r->first) {
        case OX_BC_LOAD_CONST_SMALL_INT_MULTI:
            // The stored value is biased so that negative integers fit: distance 0 means minus the
            // excess, and a distance equal to the excess means 0. The cast to int comes before the
            // subtraction, so that small distances give negative numbers instead of wrapping.
            ox_printf(print, " %d", (int)k - OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS);
            break;
        case OX_BC_UNARY_OP_MULTI:
            ox_printf(print, " %s", unary_op_names[k]);
            break;
        case OX_BC_BINARY_OP_MULTI:
            ox_printf(print, " %s", binary_op_names[k]);
            break;
        // For the fast load and store ranges the distance itself is the number of the local.
        default:
            ox_printf(print, " %u", k);
            break;
    }
}

// The operand of a var-uint opcode (p points after the opcode).
static void print_var_uint_operand(const ox_print_t *print, unsigned int op, const byte *p,
                                   const ox_module_constants_t *cm) {
    // Handled before the common decoding because this operand is signed and has its own encoding;
    // reading it with ox_decode_uint would give a wrong value.
    if (op == OX_BC_LOAD_CONST_SMALL_INT) {
        ox_printf(print, " %d", (int)ox_decode_sint(&p));
        return;
    }
    // Advances only this function's copy of p, past the operand. The closure cases below read the
    // byte that follows, while the listing loop steps by ox_opcode_size on its own.
    ox_uint_t n = ox_decode_uint(&p);
    switch (op) {
        case OX_BC_LOAD_CONST_OBJ:
            // The index is shown in either case; the object's repr needs the constant table.
            ox_printf(print, " #%u", (uint)n);
            if (cm != nullptr) {
                ox_print_str(print, " ");
                ox_obj_print_helper(print, cm->obj_table[n], PRINT_REPR);
            }
            break;
        case OX_BC_MAKE_CLOSURE:
        case OX_BC_MAKE_CLOSURE_DEFARGS:
            // After the child index, p stands on a single extra byte that holds the number of
            // cells closed over.
            ox_printf(print, " child %u, %u cells", (uint)n, (uint)*p);
            break;
        case OX_BC_MAKE_FUNCTION:
        case OX_BC_MAKE_FUNCTION_DEFARGS:
            ox_printf(print, " child %u", (uint)n);
            break;
        case OX_BC_CALL_FUNCTION:
        case OX_BC_CALL_FUNCTION_VAR_KW:
        case OX_BC_CALL_METHOD:
        case OX_BC_CALL_METHOD_VAR_KW:
            // Two counts are packed in one operand, positional in the low byte and keyword above
            // it: n = 0x0102 shows n_pos 2, n_kw 1.
            ox_printf(print, " n_pos %u, n_kw %u", (uint)(n & 0xff), (uint)(n >> 8));
            break;
        case OX_BC_UNPACK_EX:
            ox_printf(print, " n_left %u, n_right %u", (uint)(n & 0xff), (uint)(n >> 8));
            break;
        case OX_BC_STORE_COMP:
            // The low two bits select the collection and the rest is the position: n = 9 gives 9 &
            // 3 = 1 and 9 >> 2 = 2, shown as "dict at 2".
            ox_printf(print, " %s at %u", comp_kind_names[n & 3], (uint)(n >> 2));
            break;
        default:
            ox_printf(print, " %u", (uint)n);
            break;
    }
}

// Operands of the instruction at ip; code_start is the first instruction.
static void print_operand(const ox_print_t *print, const byte *ip, const byte *code_start,
                          const ox_module_constants_t *cm) {
    unsigned int op = *ip;
    // Ranges are checked before the format, since a multi opcode has its operand in the opcode
    // byte and nothing after it to decode.
    const opcode_range_t *r = opcode_range(op);
    if (r != nullptr) {
        print_multi_operand(print, op, r);
        return;
    }
    switch (OX_BC_FORMAT(op)) {
        case OX_BC_FORMAT_QSTR: {
            const byte *p = ip + 1;
            ox_print_str(print, " ");
            print_qstr_index(print, ox_decode_uint(&p), cm);
            break;
        }
        case OX_BC_FORMAT_VAR_UINT:
            print_var_uint_operand(print, op, ip + 1, cm);
            break;
        case OX_BC_FORMAT_OFFSET: {
            // The target is printed relative to the first instruction, the same base as the offset
            // column, so it can be looked up directly in the listing.
            ox_printf(print, " -> %u", (uint)(ox_bytecode_jump_target(ip) - code_start));
            if (op == OX_BC_UNWIND_JUMP) {
                // The last byte of UNWIND_JUMP follows the jump offset. Its low seven bits count
                // the handlers to unwind, and a separate flag tells whether the jump leaves a for
                // loop.
                byte count = ip[ox_opcode_size(ip) - 1];
                ox_printf(print, ", %u handlers%s", (uint)(count & 0x7f),
                          (count & OX_BC_UNWIND_JUMP_FROM_FOR) ? ", from for" : "");
            }
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// The listing

static void print_prelude(const ox_print_t *print, const ox_bytecode_prelude_t *pre, const ox_module_constants_t *cm) {
    const ox_bytecode_signature_t *sig = &pre->sig;
    ox_printf(print, "  signature: n_state %u, n_exc_stack %u, flags 0x%02x, n_pos_args %u, n_kwonly_args %u, "
                     "n_def_pos_args %u\n",
              (uint)sig->n_state, (uint)sig->n_exc_stack, (uint)sig->scope_flags, (uint)sig->n_pos_args,
              (uint)sig->n_kwonly_args, (uint)sig->n_def_pos_args);
    ox_printf(print, "  sizes: n_info %u, n_cell %u\n", (uint)pre->n_info, (uint)pre->n_cell);
    ox_print_str(print, "  args:");
    const byte *p = pre->arg_names;
    // The names are consecutive var-uints, so they can only be read in sequence; p moves on with
    // each one. Two positional and one keyword-only argument give three names.
    for (size_t i = 0; i < sig->n_pos_args + sig->n_kwonly_args; i++) {
        ox_print_str(print, " ");
        print_qstr_index(print, ox_decode_uint(&p), cm);
    }
    ox_print_str(print, "\n  cells:");
    for (size_t i = 0; i < pre->n_cell; i++) {
        ox_printf(print, " %u", (uint)pre->cells[i]);
    }
    ox_print_str(print, "\n  line table:");
    size_t offset = 0;
    size_t line = 1;
    const byte *li = pre->line_info;
    ox_line_entry_t entry;
    // The decoder advances li itself; the loop ends at the top of the table or as soon as no
    // further entry can be decoded.
    while (li < pre->line_info_top && ox_bytecode_decode_line_entry(&li, pre->line_info_top, &entry)) {
        offset += entry.bytes;
        line += entry.lines;
        ox_printf(print, " %u->%u", (uint)offset, (uint)line);
    }
    ox_print_str(print, "\n");
}

// One instruction: offset, source line, raw bytes, name, operands.
static void print_instruction(const ox_print_t *print, const ox_bytecode_prelude_t *pre, const byte *ip,
                              size_t size, const ox_module_constants_t *cm) {
    size_t offset = (size_t)(ip - pre->opcodes);
    size_t line = ox_bytecode_get_source_line(pre->line_info, pre->line_info_top, offset);
    ox_printf(print, "  %5u %4u ", (uint)offset, (uint)line);
    // The raw bytes fill a fixed field of four columns. Shorter instructions are padded with three
    // blanks per missing byte, the width of " %02x", so that the names line up.
    for (size_t i = 0; i < 4; i++) {
        if (i < size) {
            ox_printf(print, " %02x", ip[i]);
        } else {
            ox_print_str(print, "   ");
        }
    }
    const char *name = ox_bytecode_opcode_name(*ip);
    // A "+" marks an instruction longer than the four bytes shown. An unknown opcode prints "?"
    // and skips the operands, because their layout is not known.
    ox_printf(print, "%s %s", size > 4 ? "+" : " ", name != nullptr ? name : "?");
    if (name != nullptr) {
        print_operand(print, ip, pre->opcodes, cm);
    }
    ox_print_str(print, "\n");
}

// Prints the header, the prelude and the instructions, then calls itself for each child, so nested
// functions appear depth first after their parent's code. The same cm serves the whole tree, and
// passing null still gives a listing, with indexes in place of names and constants.
void ox_bytecode_print(const ox_print_t *print, const ox_raw_code_t *rc, const ox_module_constants_t *cm) {
    // Must come before the prelude is decoded: fun_data is read as bytecode only for this kind.
    if (rc->kind != OX_CODE_BYTECODE) {
        ox_printf(print, "raw code of kind %u: no bytecode\n", (uint)rc->kind);
        return;
    }
    ox_bytecode_prelude_t pre;
    ox_bytecode_prelude_decode(rc->fun_data, &pre);
    const byte *end = rc->fun_data + rc->fun_data_len;
    ox_print_str(print, "code ");
    print_qstr_index(print, pre.qstr_block_name_idx, cm);
    // The first count covers the whole block including its prelude, the second only what follows
    // it: 30 bytes with the opcodes starting at 12 give 18 instruction bytes.
    ox_printf(print, " (%u bytes, %u instruction bytes, %u children%s)\n", (uint)rc->fun_data_len,
              (uint)(end - pre.opcodes), (uint)rc->n_children, rc->is_generator ? ", generator" : "");
    print_prelude(print, &pre, cm);
    for (const byte *ip = pre.opcodes; ip < end;) {
        // A truncated last instruction is shown as far as it goes.
        size_t size = ox_opcode_size(ip);
        // Compares against the bytes left rather than forming ip + size, which could point beyond
        // the end of the data.
        if (size > (size_t)(end - ip)) {
            ox_printf(print, "  %5u  truncated instruction 0x%02x\n", (uint)(ip - pre.opcodes), *ip);
            // Ends only this block's instructions; the children are still listed.
            break;
        }
        print_instruction(print, &pre, ip, size, cm);
        ip += size;
    }
    // Children are numbered by their position in rc->children, matching the "child" operand shown
    // for the MAKE_FUNCTION and MAKE_CLOSURE opcodes.
    for (size_t i = 0; i < rc->n_children; i++) {
        ox_printf(print, "child %u of ", (uint)i);
        print_qstr_index(print, pre.qstr_block_name_idx, cm);
        ox_print_str(print, ":\n");
        ox_bytecode_print(print, rc->children[i], cm);
    }
}
