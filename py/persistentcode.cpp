// Compiled modules: loading .oxb files (header, qstr and constant tables, the raw code tree)
// and writing them from compiled code. The loader trusts nothing in a file: every number,
// size and index is checked while it is read, and every code block is verified (prelude,
// code information, line table, cell list, each instruction and each jump target) before a
// raw code is made of it, so that the interpreter never reads outside a block or a table.
#include "py/persistentcode.h"

#include <string.h>

#include "py/bc.h"
#include "py/emit.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"
#include "py/vm.h"

namespace {

// Deepest nesting of constant tuples and of functions a file may have; the compiler's own
// limits on source nesting stay far below.
constexpr size_t MAX_NESTING = 48;

// The interpreter keeps frame sizes and child counts in 16 bits.
constexpr size_t MAX_N_STATE = 0xffff;
constexpr size_t MAX_N_EXC_STACK = 0xffff;
constexpr size_t MAX_N_CHILDREN = 0xffff;

// Longest signature and size fields the decoders read without shifting past 32 bits (the
// emitter's fields for frames of up to 0xffff words and code blocks below 2^29 bytes fit).
constexpr size_t MAX_SIGNATURE_BYTES = 10;
constexpr size_t MAX_SIZES_BYTES = 5;

// What a code block may index: the module's tables and its own children.
struct code_limits_t {
    size_t n_qstr;
    size_t n_obj;
    size_t n_children;
};

// The highest table entries a code block uses, plus one (for the writer).
struct code_usage_t {
    size_t n_qstr;
    size_t n_obj;
};

} // namespace

OX_NORETURN static void raise_incompatible(void) { ox_raise_ValueError(OX_ERROR_TEXT("incompatible .oxb file")); }

// ---------------------------------------------------------------------------------------------
// Bounded decoding of a code block

// An unsigned number at *p below end that fits 32 bits; false when it does not.
static bool take_uint(const byte **p, const byte *end, size_t *out) {
    size_t value = 0;
    for (size_t i = 0; i < OX_ENCODE_UINT_MAX_BYTES; i++) {
        if (*p >= end || (value >> 25) != 0) {
            return false;
        }
        byte b = *(*p)++;
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            *out = value;
            return true;
        }
    }
    return false;
}

// A signed number (bit 6 of the first byte is the sign) that fits a small integer.
static bool take_small_int(const byte **p, const byte *end) {
    if (*p >= end) {
        return false;
    }
    int64_t value = (**p & 0x40) ? -1 : 0;
    for (size_t i = 0; i < OX_ENCODE_UINT_MAX_BYTES; i++) {
        if (*p >= end) {
            return false;
        }
        byte b = *(*p)++;
        value = value * 128 + (b & 0x7f);
        if ((b & 0x80) == 0) {
            return value >= OX_SMALL_INT_MIN && value <= OX_SMALL_INT_MAX;
        }
    }
    return false;
}

// A field of bytes chained by bit 7 (signature, sizes) must end inside the block.
static bool chained_field_ends(const byte *p, const byte *end, size_t max_bytes) {
    for (size_t i = 0; i < max_bytes && p < end; i++) {
        if ((*p++ & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// Opcode values the instruction set leaves unused.
static constexpr bool opcode_is_unused(unsigned op) {
    return op <= 0x0f || (op >= 0x1d && op <= 0x1f) || (op >= 0x38 && op <= 0x3f) || op == 0x41 ||
           (op >= 0x4c && op <= 0x4f) || op == 0x60 || op == 0x61 || (op >= 0x6a && op <= 0x6f) ||
           (op >= 0xd4 && op <= 0xd6) || op >= 0xfa;
}

// Instructions after which execution never falls through to the next byte.
static constexpr bool opcode_ends_block(unsigned op) {
    return op == OX_BC_RETURN_VALUE || op == OX_BC_JUMP || op == OX_BC_RAISE_LAST || op == OX_BC_RAISE_OBJ ||
           op == OX_BC_RAISE_FROM || op == OX_BC_POP_EXCEPT_JUMP || op == OX_BC_UNWIND_JUMP;
}

// The frame a code block declares: its state words and handler entries.
struct frame_t {
    size_t n_state;
    size_t n_exc_stack;
};

// Checks the operand of a var-uint instruction against what it indexes, and counts of stack
// words against the frame (an instruction can never take more words than the frame holds).
static bool var_uint_operand_ok(unsigned op, size_t value, const frame_t *frame, const code_limits_t *limits,
                                code_usage_t *usage) {
    size_t n_state = frame->n_state;
    switch (op) {
        case OX_BC_LOAD_CONST_OBJ:
            usage->n_obj = value + 1 > usage->n_obj ? value + 1 : usage->n_obj;
            return value < limits->n_obj;
        case OX_BC_LOAD_FAST_N:
        case OX_BC_LOAD_DEREF:
        case OX_BC_STORE_FAST_N:
        case OX_BC_STORE_DEREF:
        case OX_BC_DELETE_FAST:
        case OX_BC_DELETE_DEREF:
            return value < n_state;
        case OX_BC_MAKE_FUNCTION:
        case OX_BC_MAKE_FUNCTION_DEFARGS:
        case OX_BC_MAKE_CLOSURE:
        case OX_BC_MAKE_CLOSURE_DEFARGS:
            return value < limits->n_children;
        case OX_BC_BUILD_SLICE:
            return value == 2 || value == 3;
        case OX_BC_BUILD_TUPLE:
        case OX_BC_BUILD_LIST:
        case OX_BC_BUILD_SET:
        case OX_BC_UNPACK_SEQUENCE:
            return value <= n_state;
        case OX_BC_UNPACK_EX:
            return (value & 0xff) + (value >> 8) + 1 <= n_state;
        case OX_BC_STORE_COMP:
            return (value >> 2) < n_state;
        case OX_BC_CALL_FUNCTION:
        case OX_BC_CALL_FUNCTION_VAR_KW:
        case OX_BC_CALL_METHOD:
        case OX_BC_CALL_METHOD_VAR_KW:
            return (value & 0xff) + 2 * (value >> 8) + 1 <= n_state; // arguments and the callee
        default:
            return true;
    }
}

// The byte after the operand: cells a closure takes, handlers an unwind jump leaves.
static bool extra_byte_ok(unsigned op, byte value, const frame_t *frame) {
    if (op == OX_BC_UNWIND_JUMP) {
        return (value & 0x7fu) <= frame->n_exc_stack;
    }
    return value <= frame->n_state;
}

static void note_qstr(code_usage_t *usage, size_t index) {
    usage->n_qstr = index + 1 > usage->n_qstr ? index + 1 : usage->n_qstr;
}

// Walks the instructions from opcodes to end, checking each operand; marks the first byte of
// every instruction in `starts` (when given). False at the first fault.
static bool check_instructions(const byte *opcodes, const byte *end, const frame_t *frame, const code_limits_t *limits,
                               code_usage_t *usage, byte *starts) {
    const byte *ip = opcodes;
    unsigned last = 0;
    while (ip < end) {
        if (starts != nullptr) {
            size_t at = (size_t)(ip - opcodes);
            starts[at >> 3] |= (byte)(1u << (at & 7));
        }
        unsigned op = *ip++;
        last = op;
        if (opcode_is_unused(op)) {
            return false;
        }
        size_t value;
        switch (OX_BC_FORMAT(op)) {
            case OX_BC_FORMAT_QSTR:
                if (!take_uint(&ip, end, &value) || value >= limits->n_qstr) {
                    return false;
                }
                note_qstr(usage, value);
                break;
            case OX_BC_FORMAT_VAR_UINT:
                if (op == OX_BC_LOAD_CONST_SMALL_INT) {
                    if (!take_small_int(&ip, end)) {
                        return false;
                    }
                } else if (!take_uint(&ip, end, &value) || !var_uint_operand_ok(op, value, frame, limits, usage)) {
                    return false;
                }
                break;
            case OX_BC_FORMAT_OFFSET:
                ip += (ip < end && (*ip & 0x80)) ? 2 : 1;
                break;
            default:
                if ((op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + 16) ||
                    (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + 16)) {
                    if ((op & 0x0f) >= frame->n_state) {
                        return false;
                    }
                }
                break;
        }
        if (OX_BC_HAS_EXTRA_BYTE(op)) {
            if (ip < end && !extra_byte_ok(op, *ip, frame)) {
                return false;
            }
            ip++;
        }
    }
    return ip == end && opcode_ends_block(last);
}

// Every jump lands on the first byte of an instruction of the same block.
static bool check_jump_targets(const byte *opcodes, const byte *end, const byte *starts) {
    for (const byte *ip = opcodes; ip < end; ip += ox_opcode_size(ip)) {
        if (OX_BC_FORMAT(*ip) != OX_BC_FORMAT_OFFSET) {
            continue;
        }
        const byte *target = ox_bytecode_jump_target(ip);
        if (target < opcodes || target >= end) {
            return false;
        }
        size_t at = (size_t)(target - opcodes);
        if ((starts[at >> 3] & (1u << (at & 7))) == 0) {
            return false;
        }
    }
    return true;
}

// Verifies a whole code block of len bytes; returns its scope flags through *scope_flags.
// With verify_jumps false (the writer, over code of our own compiler) the jump targets are
// not checked. False at the first fault.
static bool check_code_block(const byte *code, size_t len, const code_limits_t *limits, code_usage_t *usage,
                             bool verify_jumps, size_t *scope_flags) {
    const byte *end = code + len;
    const byte *ip = code;
    if (!chained_field_ends(ip, end, MAX_SIGNATURE_BYTES)) {
        return false;
    }
    ox_bytecode_signature_t sig;
    ox_bytecode_decode_signature(&ip, &sig);
    *scope_flags = sig.scope_flags;
    size_t n_state = sig.n_state;
    const frame_t frame = {n_state, sig.n_exc_stack};
    size_t n_arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & OX_SCOPE_FLAG_VARARGS) != 0) +
                         ((sig.scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) != 0);
    if (n_state > MAX_N_STATE || sig.n_exc_stack > MAX_N_EXC_STACK || n_arg_slots > n_state ||
        sig.n_def_pos_args > sig.n_pos_args) {
        return false;
    }
    if (!chained_field_ends(ip, end, MAX_SIZES_BYTES)) {
        return false;
    }
    size_t n_info, n_cell;
    ox_bytecode_decode_sizes(&ip, &n_info, &n_cell);
    if (n_info > (size_t)(end - ip) || n_cell > (size_t)(end - ip) - n_info) {
        return false;
    }
    const byte *info_end = ip + n_info;

    // Code information: the name, one name per parameter, then the line table.
    size_t value;
    for (size_t i = 0; i < 1 + sig.n_pos_args + sig.n_kwonly_args; i++) {
        if (!take_uint(&ip, info_end, &value) || value >= limits->n_qstr) {
            return false;
        }
        note_qstr(usage, value);
    }
    for (ox_line_entry_t entry; ip < info_end;) {
        if (!ox_bytecode_decode_line_entry(&ip, info_end, &entry)) {
            return false;
        }
    }

    // Cell list: local numbers of the frame.
    for (const byte *cell = info_end; cell < info_end + n_cell; cell++) {
        if (*cell >= n_state) {
            return false;
        }
    }
    const byte *opcodes = info_end + n_cell;
    if (opcodes >= end) {
        return false;
    }

    if (!verify_jumps) {
        return check_instructions(opcodes, end, &frame, limits, usage, nullptr);
    }
    size_t n_code = (size_t)(end - opcodes);
    byte *starts = (byte *)m_malloc_without_collect(n_code / 8 + 1);
    memset(starts, 0, n_code / 8 + 1);
    bool ok = check_instructions(opcodes, end, &frame, limits, usage, starts) &&
              check_jump_targets(opcodes, end, starts);
    m_free(starts);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Reading a file

namespace {

struct loader_t {
    ox_reader_t *reader;
    code_limits_t limits; // n_children is set per raw code
};

} // namespace

static byte read_byte(loader_t *ld) {
    uintptr_t b = ld->reader->readbyte(ld->reader->data);
    if (b == OX_READER_EOF) {
        raise_incompatible(); // the file ends early
    }
    return (byte)b;
}

static size_t read_uint(loader_t *ld) {
    size_t value = 0;
    for (size_t i = 0; i < OX_ENCODE_UINT_MAX_BYTES; i++) {
        if ((value >> 25) != 0) {
            break;
        }
        byte b = read_byte(ld);
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    raise_incompatible();
}

static void read_bytes(loader_t *ld, byte *buf, size_t len) {
    for (size_t i = 0; i < len; i++) {
        buf[i] = read_byte(ld);
    }
}

// len bytes of text and the terminating byte, in a temporary heap buffer (the caller frees).
static byte *read_text(loader_t *ld, size_t len) {
    if (len >= SIZE_MAX / 2) {
        m_malloc_fail(len); // no heap holds it (and len + 1 must not wrap)
    }
    byte *buf = (byte *)m_malloc_without_collect(len + 1);
    read_bytes(ld, buf, len);
    read_byte(ld); // the terminator, ignored
    return buf;
}

static qstr load_qstr(loader_t *ld) {
    size_t entry = read_uint(ld);
    if (entry & 1) {
        // Only the fixed part of the static pool is numbered alike by every build.
        qstr id = entry >> 1;
        if (id == OX_QSTRnull || id >= OX_QSTRnumber_of_static) {
            raise_incompatible();
        }
        return id;
    }
    size_t len = entry >> 1;
    if (len > 255) {
        raise_incompatible(); // longer than any interned name
    }
    byte *text = read_text(ld, len);
    if (!utf8_check(text, len)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn((const char *)text, len);
    m_free(text);
    return q;
}

// A number constant: its text parsed by the parsers of int and float literals.
static ox_obj_t load_number(loader_t *ld, byte type) {
    size_t len = read_uint(ld);
    if (len > 0xffff) {
        raise_incompatible();
    }
    byte *text = read_text(ld, len);
    ox_obj_t value;
    if (type == OX_PERSISTENT_OBJ_INT) {
        value = ox_parse_num_integer((const char *)text, len, 10, nullptr);
    } else {
        value = ox_parse_num_float((const char *)text, len, type == OX_PERSISTENT_OBJ_COMPLEX, nullptr);
    }
    m_free(text);
    return value;
}

static ox_obj_t load_obj(loader_t *ld, size_t depth) {
    byte type = read_byte(ld);
    switch (type) {
        case OX_PERSISTENT_OBJ_NONE:
            return ox_const_none;
        case OX_PERSISTENT_OBJ_FALSE:
            return ox_const_false;
        case OX_PERSISTENT_OBJ_TRUE:
            return ox_const_true;
        case OX_PERSISTENT_OBJ_ELLIPSIS:
            return ox_const_ellipsis;
        case OX_PERSISTENT_OBJ_STR:
        case OX_PERSISTENT_OBJ_BYTES: {
            size_t len = read_uint(ld);
            if (len == 0 && type == OX_PERSISTENT_OBJ_BYTES) {
                read_byte(ld);
                return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
            }
            byte *text = read_text(ld, len);
            if (type == OX_PERSISTENT_OBJ_STR && !utf8_check(text, len)) {
                raise_incompatible();
            }
            ox_obj_t o = type == OX_PERSISTENT_OBJ_STR ? ox_obj_new_str((const char *)text, len)
                                                       : ox_obj_new_bytes(text, len);
            m_free(text);
            return o;
        }
        case OX_PERSISTENT_OBJ_INT:
        case OX_PERSISTENT_OBJ_FLOAT:
        case OX_PERSISTENT_OBJ_COMPLEX:
            return load_number(ld, type);
        case OX_PERSISTENT_OBJ_TUPLE: {
            if (depth >= MAX_NESTING) {
                raise_incompatible();
            }
            ox_cstack_check();
            size_t n = read_uint(ld);
            if (n > 0xffff) {
                raise_incompatible(); // more items than any literal the compiler folds
            }
            ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
            if (n == 0) {
                return tuple;
            }
            // Zeroed first: the collector may see the tuple while its items are read.
            ox_obj_tuple_t *t = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(tuple);
            memset(t->items, 0, n * sizeof(ox_obj_t));
            for (size_t i = 0; i < n; i++) {
                t->items[i] = load_obj(ld, depth + 1);
            }
            return tuple;
        }
        default:
            raise_incompatible(); // function tables (native code) and unknown types
    }
}

static ox_raw_code_t *load_raw_code(loader_t *ld, size_t depth) {
    if (depth >= MAX_NESTING) {
        raise_incompatible();
    }
    ox_cstack_check();
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_incompatible(); // native code
    }
    size_t len = kind_len >> 3;
    byte *code = (byte *)m_malloc_without_collect(len == 0 ? 1 : len);
    read_bytes(ld, code, len);

    // The raw code is made first, so that the collector reaches the code and the children
    // (through it) while they are read.
    ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
    rc->fun_data = code;
    size_t n_children = 0;
    ox_raw_code_t **children = nullptr;
    if (kind_len & 4) {
        n_children = read_uint(ld);
        if (n_children > MAX_N_CHILDREN) {
            raise_incompatible();
        }
        children = m_new0(ox_raw_code_t *, n_children == 0 ? 1 : n_children);
        rc->children = children;
        for (size_t i = 0; i < n_children; i++) {
            children[i] = load_raw_code(ld, depth + 1);
        }
    }

    code_limits_t limits = ld->limits;
    limits.n_children = n_children;
    code_usage_t usage = {0, 0};
    size_t scope_flags;
    if (!check_code_block(code, len, &limits, &usage, true, &scope_flags)) {
        raise_incompatible();
    }
    ox_emit_glue_assign_bytecode(rc, code, len, children, n_children, (uint16_t)scope_flags);
    return rc;
}

static void check_header(const byte header[4]) {
    if (header[0] == OX_PERSISTENT_MAGIC_FOREIGN) {
        ox_raise_ValueError(OX_ERROR_TEXT("Oxbel .oxb file; use Verdil oxb-cross"));
    }
    unsigned arch = OX_PERSISTENT_FEATURES_ARCH(header[2]);
    if (header[0] != OX_PERSISTENT_MAGIC || header[1] != OX_PERSISTENT_VERSION ||
        (arch != 0 && (header[2] & 3) != OX_PERSISTENT_SUB_VERSION) || header[3] > 31) {
        raise_incompatible();
    }
    if (arch != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("native code in .oxb unsupported"));
    }
    if (header[2] & OX_PERSISTENT_FEATURE_ARCH_FLAGS) {
        raise_incompatible();
    }
}

static void close_reader(void *reader_in) {
    ox_reader_t *reader = (ox_reader_t *)reader_in;
    reader->close(reader->data);
}

void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm) {
    nlr_jump_callback_node_call_function_1_t closer;
    closer.func = close_reader;
    closer.arg = reader;
    nlr_push_jump_callback(&closer.callback, nlr_jump_callback_call_function_1);

    loader_t ld = {reader, {0, 0, 0}};
    byte header[4];
    read_bytes(&ld, header, sizeof(header));
    check_header(header);

    size_t n_qstr = read_uint(&ld);
    size_t n_obj = read_uint(&ld);
    // Entry 0 names the source file (tracebacks read it); the tables must fit the address space.
    if (n_qstr == 0 || n_qstr > 0xffff || n_obj > 0xffff) {
        raise_incompatible();
    }
    size_t qstr_bytes = ((n_qstr + 1) & ~(size_t)1) * sizeof(uint16_t);
    byte *tables = (byte *)m_malloc0(qstr_bytes + n_obj * sizeof(ox_obj_t));
    ox_module_constants_t *constants = &cm->context->constants;
    constants->qstr_table = (uint16_t *)tables;
    constants->obj_table = (ox_obj_t *)(tables + qstr_bytes);
    for (size_t i = 0; i < n_qstr; i++) {
        constants->qstr_table[i] = (uint16_t)load_qstr(&ld);
    }
    for (size_t i = 0; i < n_obj; i++) {
        constants->obj_table[i] = load_obj(&ld, 0);
    }
    ld.limits.n_qstr = n_qstr;
    ld.limits.n_obj = n_obj;
    cm->rc = load_raw_code(&ld, 0);

    nlr_pop_jump_callback(true);
}

void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    ox_raw_code_load(&reader, cm);
}

void ox_raw_code_load_mem(const byte *buf, size_t len, ox_compiled_module_t *cm) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, buf, len, 0);
    ox_raw_code_load(&reader, cm);
}

// ---------------------------------------------------------------------------------------------
// Writing a file

static void write_byte(const ox_print_t *print, byte b) { print->print_strn(print->data, (const char *)&b, 1); }

static void write_uint(const ox_print_t *print, size_t value) {
    byte buf[OX_ENCODE_UINT_MAX_BYTES];
    size_t n = ox_encode_uint(buf, value);
    print->print_strn(print->data, (const char *)buf, n);
}

static void write_text(const ox_print_t *print, const byte *data, size_t len) {
    write_uint(print, len);
    print->print_strn(print->data, (const char *)data, len);
    write_byte(print, 0);
}

// The table entries the whole tree uses (entry 0, the source file, always).
static void measure_tree(const ox_raw_code_t *rc, code_usage_t *usage) {
    code_limits_t unlimited = {SIZE_MAX, SIZE_MAX, rc->n_children};
    size_t scope_flags;
    check_code_block(rc->fun_data, rc->fun_data_len, &unlimited, usage, false, &scope_flags);
    for (size_t i = 0; i < rc->n_children; i++) {
        measure_tree(rc->children[i], usage);
    }
}

static void save_qstr(const ox_print_t *print, qstr q) {
    if (q != OX_QSTRnull && q < OX_QSTRnumber_of_static) {
        write_uint(print, (q << 1) | 1);
        return;
    }
    size_t len;
    const byte *text = qstr_data(q, &len);
    write_uint(print, len << 1);
    print->print_strn(print->data, (const char *)text, len);
    write_byte(print, 0);
}

// A number in its repr text, which the parsers read back to the same value.
static void save_number(const ox_print_t *print, byte type, ox_obj_t o) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    ox_print_t into = {&vstr, [](void *data, const char *str, size_t n) { vstr_add_strn((vstr_t *)data, str, n); }};
    ox_obj_print_helper(&into, o, PRINT_REPR);
    write_byte(print, type);
    write_text(print, (const byte *)vstr.buf, vstr.len);
    vstr_clear(&vstr);
}

static void save_obj(const ox_print_t *print, ox_obj_t o) {
    if (o == ox_const_none || o == ox_const_false || o == ox_const_true || o == ox_const_ellipsis) {
        write_byte(print, o == ox_const_none    ? OX_PERSISTENT_OBJ_NONE
                          : o == ox_const_false ? OX_PERSISTENT_OBJ_FALSE
                          : o == ox_const_true  ? OX_PERSISTENT_OBJ_TRUE
                                                : OX_PERSISTENT_OBJ_ELLIPSIS);
    } else if (ox_obj_is_str(o) || ox_obj_is_type(o, &ox_type_bytes)) {
        size_t len;
        const byte *data = ox_obj_str_get_data(o, &len);
        write_byte(print, ox_obj_is_str(o) ? OX_PERSISTENT_OBJ_STR : OX_PERSISTENT_OBJ_BYTES);
        write_text(print, data, len);
    } else if (ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int)) {
        save_number(print, OX_PERSISTENT_OBJ_INT, o);
    } else if (ox_obj_is_float(o)) {
        save_number(print, OX_PERSISTENT_OBJ_FLOAT, o);
    } else if (ox_obj_is_type(o, &ox_type_tuple)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_tuple_get(o, &len, &items);
        write_byte(print, OX_PERSISTENT_OBJ_TUPLE);
        write_uint(print, len);
        for (size_t i = 0; i < len; i++) {
            save_obj(print, items[i]);
        }
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("can't save constant"));
    }
}

static void save_raw_code(const ox_print_t *print, const ox_raw_code_t *rc) {
    write_uint(print, (rc->fun_data_len << 3) | (rc->n_children != 0 ? 4 : 0));
    print->print_strn(print->data, (const char *)rc->fun_data, rc->fun_data_len);
    if (rc->n_children != 0) {
        write_uint(print, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            save_raw_code(print, rc->children[i]);
        }
    }
}

void ox_raw_code_save(const ox_compiled_module_t *cm, const ox_print_t *print) {
    code_usage_t usage = {1, 0};
    measure_tree(cm->rc, &usage);
    const ox_module_constants_t *constants = &cm->context->constants;
    const byte header[4] = {OX_PERSISTENT_MAGIC, OX_PERSISTENT_VERSION, OX_PERSISTENT_SUB_VERSION, 31};
    print->print_strn(print->data, (const char *)header, sizeof(header));
    write_uint(print, usage.n_qstr);
    write_uint(print, usage.n_obj);
    for (size_t i = 0; i < usage.n_qstr; i++) {
        save_qstr(print, constants->qstr_table[i]);
    }
    for (size_t i = 0; i < usage.n_obj; i++) {
        save_obj(print, constants->obj_table[i]);
    }
    save_raw_code(print, cm->rc);
}
