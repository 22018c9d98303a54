// The bytecode format and emitter, driven directly (no compiler): variable-length numbers,
// signature and size bytes, the line table, every instruction form with its bytes and stack
// effect, the one-byte multi opcodes at their edges, jumps near the short/long boundary and
// jumps whose form changes between passes (targets checked against markers), dead code,
// children, module tables, operand overflows and the bytecode listing. Expected bytes are
// worked out by hand from the format rules (each table says how).
#include "raised_by.h"
#include "gc_fixture.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/showbc.h"
#include "py/vstr.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Body = std::function<void(emit_t *)>;

std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof(buf), "%02x ", x);
        s += buf;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Variable-length numbers

Bytes encode_uint(ox_uint_t v) {
    Bytes b(OX_ENCODE_UINT_MAX_BYTES + 1, 0xee);
    size_t n = ox_encode_uint(b.data(), v);
    EXPECT_EQ(n, ox_encode_uint(nullptr, v)) << "measuring and writing agree";
    EXPECT_EQ(b[n], 0xee) << "nothing written past the reported length";
    b.resize(n);
    return b;
}

Bytes encode_sint(ox_int_t v) {
    Bytes b(OX_ENCODE_UINT_MAX_BYTES + 2, 0xee);
    size_t n = ox_encode_sint(b.data(), v);
    EXPECT_EQ(n, ox_encode_sint(nullptr, v));
    EXPECT_EQ(b[n], 0xee);
    b.resize(n);
    return b;
}

// 7-bit groups, most significant first, bit 7 on all but the last; 200 is the stated example.
TEST(BcNumbers, UnsignedEncodingsAndRoundTrip) {
    const struct {
        ox_uint_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3f}},
        {64, {0x40}},
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {0x7fffffff, {0x87, 0xff, 0xff, 0xff, 0x7f}},
        {0xffffffff, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        Bytes b = encode_uint(c.value);
        EXPECT_EQ(hex(b), hex(c.bytes)) << c.value;
        const byte *p = b.data();
        EXPECT_EQ(ox_decode_uint(&p), c.value);
        EXPECT_EQ(p, b.data() + b.size()) << "decoding consumes exactly the encoding";
        EXPECT_EQ(ox_decode_uint_skip(b.data()), b.data() + b.size());
        EXPECT_EQ(ox_decode_uint_value(b.data()), c.value);
    }
}

// Signed: bit 6 of the first byte is the sign; the stated examples are 64, -65 and 0, and the
// small-integer loads 48, -17 and 100 (operand bytes after 0x22).
TEST(BcNumbers, SignedEncodingsAndRoundTrip) {
    const struct {
        ox_int_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3f}},
        {64, {0x80, 0x40}},
        {-1, {0x7f}},
        {-64, {0x40}},
        {-65, {0xff, 0x3f}},
        {48, {0x30}},
        {-17, {0x6f}},
        {100, {0x80, 0x64}},
        {8191, {0xbf, 0x7f}},
        {8192, {0x80, 0xc0, 0x00}},
        {-8192, {0xc0, 0x00}},
        {-8193, {0xff, 0xbf, 0x7f}},
        {OX_SMALL_INT_MAX, {0x83, 0xff, 0xff, 0xff, 0x7f}},
        {OX_SMALL_INT_MIN, {0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        Bytes b = encode_sint(c.value);
        EXPECT_EQ(hex(b), hex(c.bytes)) << c.value;
        const byte *p = b.data();
        EXPECT_EQ(ox_decode_sint(&p), c.value);
        EXPECT_EQ(p, b.data() + b.size());
    }
}

// Every value comes back, and the length is the fewest groups that hold it: n groups hold
// -2^(7n-1) .. 2^(7n-1)-1 signed, below 2^(7n) unsigned.
TEST(BcNumbers, RoundTripsAreMinimalOverEdges) {
    std::vector<int64_t> values;
    for (int64_t v = -70000; v <= 70000; v++) {
        values.push_back(v);
    }
    for (int k = 0; k <= 31; k++) {
        for (int64_t d = -2; d <= 2; d++) {
            values.push_back((INT64_C(1) << k) + d);
            values.push_back(-(INT64_C(1) << k) + d);
        }
    }
    for (int64_t v : values) {
        if (v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX) {
            Bytes b = encode_sint((ox_int_t)v);
            const byte *p = b.data();
            ASSERT_EQ(ox_decode_sint(&p), v);
            size_t n = 1;
            while (!(v >= -(INT64_C(1) << (7 * n - 1)) && v < (INT64_C(1) << (7 * n - 1)))) {
                n++;
            }
            ASSERT_EQ(b.size(), n) << v;
        }
        if (v >= 0 && v <= (int64_t)UINT32_MAX) {
            Bytes b = encode_uint((ox_uint_t)v);
            ASSERT_EQ(ox_decode_uint_value(b.data()), (ox_uint_t)v);
            size_t n = 1;
            while (v >= (INT64_C(1) << (7 * n))) {
                n++;
            }
            ASSERT_EQ(b.size(), n) << v;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Signature and size bytes

Bytes encode_sig(const ox_bytecode_signature_t &sig) {
    Bytes b(OX_BYTECODE_SIGNATURE_MAX_BYTES);
    b.resize(ox_bytecode_encode_signature(b.data(), &sig));
    EXPECT_EQ(b.size(), ox_bytecode_encode_signature(nullptr, &sig));
    return b;
}

// First byte (S & 0xf) << 3 | (E & 1) << 2 | (A & 3), then while anything is left a byte
// (F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1).
TEST(BcPrelude, SignatureEncodingsAndRoundTrip) {
    const struct {
        ox_bytecode_signature_t sig; // n_state, n_exc_stack, flags, pos, kwonly, def_pos
        Bytes bytes;
    } cases[] = {
        {{1, 0, 0, 0, 0, 0}, {0x00}},
        {{3, 1, 0, 2, 0, 0}, {0x16}},                   // S 2, E 1, A 2: all in the first byte
        {{16, 0, 0, 0, 0, 0}, {0x78}},                  // S 15 still fits
        {{17, 0, 0, 0, 0, 0}, {0x80, 0x10}},            // S 16 does not
        {{5, 0, 0, 5, 0, 0}, {0xa1, 0x04}},             // five positional parameters: a second byte
        {{2, 0, OX_SCOPE_FLAG_GENERATOR, 0, 0, 0}, {0x88, 0x40}},
        {{300, 0, 0, 0, 0, 0}, {0xd8, 0xa0, 0x80, 0x10}}, // S 299 = 0x12b
        {{1, 2, 0, 0, 1, 1}, {0x80, 0x0b}},
    };
    for (const auto &c : cases) {
        Bytes b = encode_sig(c.sig);
        EXPECT_EQ(hex(b), hex(c.bytes)) << "n_state " << c.sig.n_state;
        const byte *p = b.data();
        ox_bytecode_signature_t got;
        ox_bytecode_decode_signature(&p, &got);
        EXPECT_EQ(p, b.data() + b.size());
        EXPECT_EQ(memcmp(&got, &c.sig, sizeof(got)), 0) << hex(b);
    }
    // Every combination of small values survives the trip.
    for (size_t s = 1; s <= 70; s += 3) {
        for (size_t e = 0; e <= 5; e++) {
            for (size_t f = 0; f <= OX_SCOPE_FLAG_ALL_SIG; f += 5) {
                for (size_t a = 0; a <= 9; a += 2) {
                    for (size_t k = 0; k <= 3; k++) {
                        ox_bytecode_signature_t sig = {s, e, f, a, k, a / 2};
                        Bytes b = encode_sig(sig);
                        const byte *p = b.data();
                        ox_bytecode_signature_t got;
                        ox_bytecode_decode_signature(&p, &got);
                        ASSERT_EQ(memcmp(&got, &sig, sizeof(got)), 0) << hex(b);
                        ASSERT_EQ(p, b.data() + b.size());
                    }
                }
            }
        }
    }
}

// The emitter's scratch space and the frame set-up rely on these bounds: every value at the
// 16-bit limit takes exactly the longest signature, and a corrupt signature that runs on for
// more bytes than a value has bits decodes without shifting past the word.
TEST(BcPrelude, SignatureAtTheLimitsAndBeyond) {
    const size_t m = OX_BYTECODE_SIGNATURE_MAX_VALUE;
    const ox_bytecode_signature_t limits[] = {
        {m, m, OX_SCOPE_FLAG_ALL_SIG, m, m, m},
        {1, 0, 0, 0, m, 0},
        {1, 0, 0, 0, 0, m},
        {m, 0, 0, 0, 0, 0},
    };
    for (const auto &sig : limits) {
        Bytes b = encode_sig(sig);
        EXPECT_LE(b.size(), (size_t)OX_BYTECODE_SIGNATURE_MAX_BYTES);
        const byte *p = b.data();
        ox_bytecode_signature_t got;
        ox_bytecode_decode_signature(&p, &got);
        EXPECT_EQ(memcmp(&got, &sig, sizeof(got)), 0) << hex(b);
    }
    EXPECT_EQ(encode_sig(limits[0]).size(), (size_t)OX_BYTECODE_SIGNATURE_MAX_BYTES);

    Bytes endless(100, 0xff);
    endless.back() = 0x7f;
    const byte *p = endless.data();
    ox_bytecode_signature_t got;
    ox_bytecode_decode_signature(&p, &got);
    EXPECT_EQ(p, endless.data() + endless.size());
    p = endless.data();
    size_t n_info, n_cell;
    ox_bytecode_decode_sizes(&p, &n_info, &n_cell);
    EXPECT_EQ(p, endless.data() + endless.size());
}

// Per byte (n_info & 0x3f) << 1 | (n_cell & 1), bit 7 while either has bits left.
TEST(BcPrelude, SizeEncodingsAndRoundTrip) {
    const struct {
        size_t n_info, n_cell;
        Bytes bytes;
    } cases[] = {
        {0, 0, {0x00}},      {5, 0, {0x0a}},        {5, 1, {0x0b}},          {63, 1, {0x7f}},
        {64, 0, {0x80, 0x02}}, {0, 2, {0x80, 0x01}}, {4095, 3, {0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        Bytes b(8);
        b.resize(ox_bytecode_encode_sizes(b.data(), c.n_info, c.n_cell));
        EXPECT_EQ(hex(b), hex(c.bytes)) << c.n_info << "/" << c.n_cell;
        const byte *p = b.data();
        size_t i, n;
        ox_bytecode_decode_sizes(&p, &i, &n);
        EXPECT_EQ(i, c.n_info);
        EXPECT_EQ(n, c.n_cell);
        EXPECT_EQ(p, b.data() + b.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Line table

Bytes line_entries(size_t bytes, size_t lines) {
    Bytes b(64);
    b.resize(ox_bytecode_encode_line_entries(b.data(), bytes, lines));
    EXPECT_EQ(b.size(), ox_bytecode_encode_line_entries(nullptr, bytes, lines));
    return b;
}

// One byte b | l << 5 (b up to 31, l up to 3; l 0 when b is over 31) when l <= 6 or b > 15,
// else 0x80 | b | ((l >> 4) & 0x70), l & 0xff with l up to 2047; repeated until both are 0.
TEST(BcLineTable, EntryEncodings) {
    const struct {
        size_t bytes, lines;
        Bytes encoded;
    } cases[] = {
        {0, 1, {0x20}},
        {5, 2, {0x45}},
        {0, 3, {0x60}},
        {0, 6, {0x60, 0x60}},
        {2, 5, {0x62, 0x40}},
        {3, 10, {0x83, 0x0a}}, // the stated example: 10 lines down, 3 bytes between
        {0, 7, {0x80, 0x07}},
        {15, 7, {0x8f, 0x07}},
        {16, 7, {0x70, 0x60, 0x20}},
        {31, 1, {0x3f}},
        {32, 1, {0x1f, 0x21}},
        {40, 1, {0x1f, 0x29}},
        {20, 8, {0x74, 0x60, 0x40}},
        {1, 300, {0x91, 0x2c}},
        {0, 3000, {0xf0, 0xff, 0xb0, 0xb9}},
        {100, 1, {0x1f, 0x1f, 0x1f, 0x27}},
    };
    for (const auto &c : cases) {
        Bytes b = line_entries(c.bytes, c.lines);
        EXPECT_EQ(hex(b), hex(c.encoded)) << c.bytes << " bytes, " << c.lines << " lines";
        // An instruction before the skipped bytes keeps line 1; one at them gets the new line.
        const byte *top = b.data() + b.size();
        if (c.bytes > 0) {
            EXPECT_EQ(ox_bytecode_get_source_line(b.data(), top, c.bytes - 1), 1u);
        }
        EXPECT_EQ(ox_bytecode_get_source_line(b.data(), top, c.bytes), 1 + c.lines);
        EXPECT_EQ(ox_bytecode_get_source_line(b.data(), top, c.bytes + 1000), 1 + c.lines);
    }
}

// Entries always add up to the step, and fewer bytes to skip never take more entry bytes:
// so when jumps shrink between passes, the line table cannot grow.
TEST(BcLineTable, EntriesSumUpAndNeverGrowWhenBytesShrink) {
    for (size_t lines = 1; lines <= 4200; lines += (lines < 40 ? 1 : 37)) {
        size_t prev_len = 0;
        for (size_t bytes = 0; bytes <= 90; bytes++) {
            Bytes b = line_entries(bytes, lines);
            ASSERT_GE(b.size(), prev_len) << bytes << " bytes, " << lines << " lines";
            prev_len = b.size();
            size_t sum_bytes = 0, sum_lines = 0;
            const byte *p = b.data();
            ox_line_entry_t e;
            while (p < b.data() + b.size()) {
                ASSERT_TRUE(ox_bytecode_decode_line_entry(&p, b.data() + b.size(), &e));
                sum_bytes += e.bytes;
                sum_lines += e.lines;
            }
            ASSERT_EQ(sum_bytes, bytes);
            ASSERT_EQ(sum_lines, lines);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The emitter rig: one compilation's state, kept on the test's stack where the collector
// finds it, and the compiler's pass sequence

constexpr size_t kMaxLabels = 32;

struct Rig {
    ox_emit_common_t common;
    emit_t *emit;
    scope_t scope;

    explicit Rig(const char *name = "x") {
        memset(&common, 0, sizeof(common));
        ox_map_init(&common.qstr_map, 0);
        emit = emit_bc_new(&common);
        emit_bc_set_max_num_labels(emit, kMaxLabels);
        init_scope(&scope, name, nullptr, 0);
    }

    static void init_scope(scope_t *s, const char *name, id_info_t *ids, size_t n_ids) {
        memset(s, 0, sizeof(*s));
        s->kind = SCOPE_FUNCTION;
        s->simple_name = qstr_from_str(name);
        s->raw_code = ox_emit_glue_new_raw_code();
        s->id_info = ids;
        s->id_info_len = (uint16_t)n_ids;
        s->id_info_alloc = (uint16_t)n_ids;
    }

    // Passes 1 to 3 once, then the emit pass until it reports final, as the compiler does.
    // Returns the number of emit passes.
    int compile(scope_t *s, const Body &body) {
        s->stack_size = 0;
        common.children = nullptr;
        size_t n_children = 0;
        for (int p = OX_PASS_SCOPE; p <= OX_PASS_CODE_SIZE; p++) {
            common.pass = (pass_kind_t)p;
            if (p == OX_PASS_CODE_SIZE && n_children > 0) {
                common.children = m_new0(ox_raw_code_t *, n_children);
            }
            common.ct_cur_child = 0;
            ox_emit_bc_start_pass(emit, (pass_kind_t)p, s);
            body(emit);
            EXPECT_TRUE(ox_emit_bc_end_pass(emit));
            if (p == OX_PASS_STACK_SIZE) {
                n_children = common.ct_cur_child;
            }
        }
        int rounds = 0;
        bool final = false;
        while (!final && rounds < 50) {
            common.pass = OX_PASS_EMIT;
            common.ct_cur_child = 0;
            ox_emit_bc_start_pass(emit, OX_PASS_EMIT, s);
            body(emit);
            rounds++;
            final = ox_emit_bc_end_pass(emit);
        }
        EXPECT_TRUE(final) << "the emit pass settles";
        return rounds;
    }

    int compile(const Body &body) { return compile(&scope, body); }

    size_t qstr_index(qstr q) { return ox_emit_common_use_qstr(&common, q); }
};

ox_bytecode_prelude_t prelude_of(const ox_raw_code_t *rc) {
    ox_bytecode_prelude_t pre;
    ox_bytecode_prelude_decode(rc->fun_data, &pre);
    return pre;
}

Bytes whole_block(const ox_raw_code_t *rc) { return Bytes(rc->fun_data, rc->fun_data + rc->fun_data_len); }

Bytes instructions(const ox_raw_code_t *rc) {
    return Bytes(prelude_of(rc).opcodes, rc->fun_data + rc->fun_data_len);
}

// Instruction length by the format rule: the group's operand, plus the extra byte of the
// opcodes with none of the bits 0x9e set.
size_t rule_size(const uint8_t *p) {
    uint8_t op = p[0];
    size_t n = 1;
    unsigned int format = (0x3a4u >> (2 * (op >> 4))) & 3;
    if (format == 1 || format == 2) {
        while (p[n++] & 0x80) {
        }
    } else if (format == 3) {
        n += (p[1] & 0x80) ? 2 : 1;
    }
    if ((op & 0x9e) == 0) {
        n++;
    }
    return n;
}

// A jump's target offset by the offset rule, relative to the end of the offset bytes.
size_t rule_jump_target(const Bytes &code, size_t at) {
    uint8_t op = code[at];
    bool is_signed = op <= 0x44;
    long offset;
    size_t after;
    if ((code[at + 1] & 0x80) == 0) {
        offset = code[at + 1] - (is_signed ? 0x40 : 0);
        after = at + 2;
    } else {
        offset = ((code[at + 1] & 0x7f) | (code[at + 2] << 7)) - (is_signed ? 0x4000 : 0);
        after = at + 3;
    }
    return (size_t)((long)after + offset);
}

bool is_jump(uint8_t op) { return op >= 0x40 && op <= 0x4b; }


std::string printed(ox_obj_t o, ox_print_kind_t kind) {
    vstr_t v;
    ox_print_t p;
    vstr_init_print(&v, 16, &p);
    ox_obj_print_helper(&p, o, kind);
    return std::string(v.buf, v.len);
}

class EmitBc : public GcRuntimeTest {};

// ---------------------------------------------------------------------------------------------
// Prelude through the emitter

// Signature 0x00 (n_state 1), sizes 0x02 (n_info 1: the name), name index 0, then
// LOAD_NULL, RETURN_VALUE.
TEST_F(EmitBc, SmallestCodeBlock) {
    Rig rig;
    EXPECT_EQ(rig.compile([](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    }),
              1);
    const ox_raw_code_t *rc = rig.scope.raw_code;
    EXPECT_EQ(rc->kind, OX_CODE_BYTECODE);
    EXPECT_EQ(rc->proto_fun_indicator[0], 0);
    EXPECT_EQ(rc->proto_fun_indicator[1], 0);
    EXPECT_FALSE(rc->is_generator);
    EXPECT_EQ(rc->n_children, 0u);
    EXPECT_EQ(hex(whole_block(rc)), hex({0x00, 0x02, 0x00, 0x53, 0x63}));
    EXPECT_EQ(rig.qstr_index(rig.scope.simple_name), 0u) << "the name is the first qstr used";
}

// A function f(z free, a, b, *, c) with defaults, a cell y and two handler entries:
// S 6 (5 locals + depth 2 - 1), E 2, F DEFKWARGS (8), A 3, K 1, D 1 give b3 8b 80 80 40;
// n_info 6 (name, four slot names, one line entry) and one cell give 0x0d; the names are
// f, "*" (z is no parameter), a, b, c at indices 0..4; line 2 from offset 0 is 0x20; cell 4.
TEST_F(EmitBc, PreludeOfAClosureWithCellsAndKeywordOnlyParameter) {
    Rig rig("f");
    qstr z = qstr_from_str("z"), a = qstr_from_str("a"), b = qstr_from_str("b"), c = qstr_from_str("c"),
         y = qstr_from_str("y");
    id_info_t ids[] = {
        {ID_INFO_KIND_FREE, 0, 0, z},
        {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1, a},
        {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 2, b},
        {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 3, c},
        {ID_INFO_KIND_CELL, 0, 4, y},
    };
    Rig::init_scope(&rig.scope, "f", ids, 5);
    rig.scope.num_pos_args = 3;
    rig.scope.num_kwonly_args = 1;
    rig.scope.num_def_pos_args = 1;
    rig.scope.num_locals = 5;
    rig.scope.exc_stack_size = 2;
    rig.scope.scope_flags = OX_SCOPE_FLAG_DEFKWARGS;
    rig.compile([&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 2);
        ox_emit_bc_load_local(e, z, 0, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_load_local(e, a, 1, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_ADD);
        ox_emit_bc_return_value(e);
    });
    const ox_raw_code_t *rc = rig.scope.raw_code;
    EXPECT_EQ(hex(whole_block(rc)), hex({0xb3, 0x8b, 0x80, 0x80, 0x40, 0x0d, 0x00, 0x01, 0x02, 0x03, 0x04, 0x20,
                                         0x04, 0x25, 0x00, 0xb1, 0xf2, 0x63}));
    EXPECT_EQ(rig.scope.stack_size, 2u);
    ox_bytecode_prelude_t pre = prelude_of(rc);
    EXPECT_EQ(pre.sig.n_state, 7u);
    EXPECT_EQ(pre.sig.n_exc_stack, 2u);
    EXPECT_EQ(pre.sig.scope_flags, (size_t)OX_SCOPE_FLAG_DEFKWARGS);
    EXPECT_EQ(pre.sig.n_pos_args, 3u);
    EXPECT_EQ(pre.sig.n_kwonly_args, 1u);
    EXPECT_EQ(pre.sig.n_def_pos_args, 1u);
    EXPECT_EQ(pre.n_info, 6u);
    EXPECT_EQ(pre.n_cell, 1u);
    EXPECT_EQ(pre.cells[0], 4);
    EXPECT_EQ(pre.line_info_top - pre.line_info, 1);
    EXPECT_EQ(rig.qstr_index(OX_QSTR__star_), 1u);
    EXPECT_EQ(rig.qstr_index(a), 2u);
    EXPECT_EQ(rig.qstr_index(c), 4u);
}

// Lines are recorded only upwards; 5 from offset 0 is (0, 4) = 60 20, then 10 further lines
// after 3 bytes is the two-byte 83 0a. Dead code takes no bytes but keeps its line entries.
TEST_F(EmitBc, LineTableFromSourceLines) {
    Rig rig;
    rig.compile([](emit_t *e) {
        ox_emit_bc_set_source_line(e, 5);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_set_source_line(e, 15);
        ox_emit_bc_set_source_line(e, 12); // not greater: nothing
        ox_emit_bc_set_source_line(e, 15); // not greater: nothing
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_return_value(e);
        ox_emit_bc_set_source_line(e, 16); // in dead code, still recorded: (3, 1) is 0x23
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_top(e);
    });
    ox_bytecode_prelude_t pre = prelude_of(rig.scope.raw_code);
    EXPECT_EQ(hex(Bytes(pre.line_info, pre.line_info_top)), hex({0x60, 0x20, 0x83, 0x0a, 0x23}));
    EXPECT_EQ(ox_bytecode_get_source_line(pre.line_info, pre.line_info_top, 0), 5u);
    EXPECT_EQ(ox_bytecode_get_source_line(pre.line_info, pre.line_info_top, 2), 5u);
    EXPECT_EQ(ox_bytecode_get_source_line(pre.line_info, pre.line_info_top, 3), 15u);
    EXPECT_EQ(ox_bytecode_get_source_line(pre.line_info, pre.line_info_top, 5), 15u);
    EXPECT_EQ(ox_bytecode_get_source_line(pre.line_info, pre.line_info_top, 6), 16u);
}

TEST_F(EmitBc, NoLineTableAtOptimisationLevelThree) {
    Rig rig;
    OX_STATE_VM(ox_optimise_value) = 3;
    rig.compile([](emit_t *e) {
        ox_emit_bc_set_source_line(e, 7);
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    });
    OX_STATE_VM(ox_optimise_value) = 0;
    ox_bytecode_prelude_t pre = prelude_of(rig.scope.raw_code);
    EXPECT_EQ(pre.line_info, pre.line_info_top);
}

// ---------------------------------------------------------------------------------------------
// Instruction forms: bytes and stack effects

struct FormCase {
    const char *what;
    int need;   // words the instruction finds on the stack
    int effect; // the table's depth change on the fall-through path
    std::function<void(emit_t *)> op;
    Bytes bytes;
};

// Depth added after an instruction so that the stack-size pass's maximum tells the depth
// the instruction left (it exceeds every depth an instruction here needs).
constexpr int kAbove = 1000;

// Emits c alone (the depth supplied and balanced with stack adjustments, which take no
// bytes); returns the effect measured as the stack-size pass's maximum.
int emit_form(Rig &rig, const FormCase &c) {
    int effect = 0;
    rig.compile([&](emit_t *e) {
        ox_emit_bc_adjust_stack_size(e, c.need);
        c.op(e);
        ox_emit_bc_adjust_stack_size(e, kAbove);
        effect = (int)rig.scope.stack_size - kAbove - c.need;
        ox_emit_bc_adjust_stack_size(e, -(kAbove + c.need + effect));
    });
    return effect;
}

// The operand bytes follow the format rules; the qstr x is the scope's own name (index 0),
// the first constant is index 0, labels sit right after their jump (distance 0).
TEST_F(EmitBc, EveryInstructionFormWithItsBytesAndStackEffect) {
    const qstr x = qstr_from_str("x");
    scope_t child;
    Rig::init_scope(&child, "g", nullptr, 0);
    auto with_label = [](std::function<void(emit_t *)> f) {
        return [f](emit_t *e) {
            f(e);
            ox_emit_bc_label_assign(e, 0);
        };
    };
    const FormCase cases[] = {
        {"False", 0, 1, [](emit_t *e) { ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_FALSE); }, {0x50}},
        {"None", 0, 1, [](emit_t *e) { ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE); }, {0x51}},
        {"True", 0, 1, [](emit_t *e) { ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE); }, {0x52}},
        {"...", 0, 1, [](emit_t *e) { ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS); }, {0x23, 0x00}},
        {"str", 0, 1, [&](emit_t *e) { ox_emit_bc_load_const_str(e, x); }, {0x10, 0x00}},
        {"obj", 0, 1, [](emit_t *e) { ox_emit_bc_load_const_obj(e, ox_obj_new_float(1.5f)); }, {0x23, 0x00}},
        {"null", 0, 1, [](emit_t *e) { ox_emit_bc_load_null(e); }, {0x53}},
        {"dup_top", 1, 1, [](emit_t *e) { ox_emit_bc_dup_top(e); }, {0x57}},
        {"dup_top_two", 2, 2, [](emit_t *e) { ox_emit_bc_dup_top_two(e); }, {0x58}},
        {"pop_top", 1, -1, [](emit_t *e) { ox_emit_bc_pop_top(e); }, {0x59}},
        {"rot_two", 2, 0, [](emit_t *e) { ox_emit_bc_rot_two(e); }, {0x5a}},
        {"rot_three", 3, 0, [](emit_t *e) { ox_emit_bc_rot_three(e); }, {0x5b}},
        {"load name", 0, 1, [&](emit_t *e) { ox_emit_bc_load_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME); }, {0x11, 0x00}},
        {"load global", 0, 1, [&](emit_t *e) { ox_emit_bc_load_global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL); }, {0x12, 0x00}},
        {"store name", 1, -1, [&](emit_t *e) { ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME); }, {0x16, 0x00}},
        {"store global", 1, -1, [&](emit_t *e) { ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL); },
         {0x17, 0x00}},
        {"delete name", 0, 0, [&](emit_t *e) { ox_emit_bc_delete_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME); }, {0x19, 0x00}},
        {"delete global", 0, 0, [&](emit_t *e) { ox_emit_bc_delete_global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL); },
         {0x1a, 0x00}},
        {"load deref", 0, 1, [&](emit_t *e) { ox_emit_bc_load_local(e, x, 2, OX_EMIT_IDOP_LOCAL_DEREF); }, {0x25, 0x02}},
        {"store deref", 1, -1, [&](emit_t *e) { ox_emit_bc_store_local(e, x, 2, OX_EMIT_IDOP_LOCAL_DEREF); },
         {0x27, 0x02}},
        {"delete fast", 0, 0, [&](emit_t *e) { ox_emit_bc_delete_local(e, x, 3, OX_EMIT_IDOP_LOCAL_FAST); }, {0x28, 0x03}},
        {"delete fast 16", 0, 0, [&](emit_t *e) { ox_emit_bc_delete_local(e, x, 16, OX_EMIT_IDOP_LOCAL_FAST); },
         {0x28, 0x10}},
        {"delete deref", 0, 0, [&](emit_t *e) { ox_emit_bc_delete_local(e, x, 3, OX_EMIT_IDOP_LOCAL_DEREF); },
         {0x29, 0x03}},
        {"load attr", 1, 0, [&](emit_t *e) { ox_emit_bc_attr(e, x, OX_EMIT_ATTR_LOAD); }, {0x13, 0x00}},
        {"store attr", 2, -2, [&](emit_t *e) { ox_emit_bc_attr(e, x, OX_EMIT_ATTR_STORE); }, {0x18, 0x00}},
        {"delete attr", 1, -1, [&](emit_t *e) { ox_emit_bc_attr(e, x, OX_EMIT_ATTR_DELETE); }, {0x53, 0x5a, 0x18, 0x00}},
        {"load subscr", 2, -1, [](emit_t *e) { ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_LOAD); }, {0x55}},
        {"store subscr", 3, -3, [](emit_t *e) { ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_STORE); }, {0x56}},
        {"delete subscr", 2, -2, [](emit_t *e) { ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_DELETE); }, {0x53, 0x5b, 0x56}},
        {"load method", 1, 1, [&](emit_t *e) { ox_emit_bc_load_method(e, x, false); }, {0x14, 0x00}},
        {"load super method", 3, -1, [&](emit_t *e) { ox_emit_bc_load_method(e, x, true); }, {0x15, 0x00}},
        {"build class", 0, 1, [](emit_t *e) { ox_emit_bc_load_build_class(e); }, {0x54}},
        {"end finally", 1, -1, [](emit_t *e) { ox_emit_bc_end_finally(e); }, {0x5d}},
        {"get iter", 1, 0, [](emit_t *e) { ox_emit_bc_get_iter(e, false); }, {0x5e}},
        {"get iter stack", 1, 3, [](emit_t *e) { ox_emit_bc_get_iter(e, true); }, {0x5f}},
        {"for iter end", 4, -4, [](emit_t *e) { ox_emit_bc_for_iter_end(e); }, {}},
        {"start except handler", 0, 4, [](emit_t *e) { ox_emit_bc_start_except_handler(e); }, {}},
        {"end except handler", 3, -3, [](emit_t *e) { ox_emit_bc_end_except_handler(e); }, {}},
        {"positive", 1, 0, [](emit_t *e) { ox_emit_bc_unary_op(e, OX_UNARY_OP_POSITIVE); }, {0xd0}},
        {"not", 1, 0, [](emit_t *e) { ox_emit_bc_unary_op(e, OX_UNARY_OP_NOT); }, {0xd3}},
        {"less", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_LESS); }, {0xd7}},
        {"exception match", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_EXCEPTION_MATCH); }, {0xdf}},
        {"inplace or", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_INPLACE_OR); }, {0xe0}},
        {"inplace power", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_INPLACE_POWER); }, {0xec}},
        {"or", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_OR); }, {0xed}},
        {"add", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_ADD); }, {0xf2}},
        {"power", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_POWER); }, {0xf9}},
        {"not in", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_NOT_IN); }, {0xdd, 0xd3}},
        {"is not", 2, -1, [](emit_t *e) { ox_emit_bc_binary_op(e, OX_BINARY_OP_IS_NOT); }, {0xde, 0xd3}},
        {"tuple 3", 3, -2, [](emit_t *e) { ox_emit_bc_build(e, 3, OX_EMIT_BUILD_TUPLE); }, {0x2a, 0x03}},
        {"tuple 200", 200, -199, [](emit_t *e) { ox_emit_bc_build(e, 200, OX_EMIT_BUILD_TUPLE); }, {0x2a, 0x81, 0x48}},
        {"list 0", 0, 1, [](emit_t *e) { ox_emit_bc_build(e, 0, OX_EMIT_BUILD_LIST); }, {0x2b, 0x00}},
        {"map 5", 0, 1, [](emit_t *e) { ox_emit_bc_build(e, 5, OX_EMIT_BUILD_MAP); }, {0x2c, 0x05}},
        {"set 2", 2, -1, [](emit_t *e) { ox_emit_bc_build(e, 2, OX_EMIT_BUILD_SET); }, {0x2d, 0x02}},
        {"slice 3", 3, -2, [](emit_t *e) { ox_emit_bc_build(e, 3, OX_EMIT_BUILD_SLICE); }, {0x2e, 0x03}},
        {"store map", 3, -2, [](emit_t *e) { ox_emit_bc_store_map(e); }, {0x62}},
        // (position << 2) | kind; a dict's position counts one more.
        {"list comp", 6, -1, [](emit_t *e) { ox_emit_bc_store_comp(e, SCOPE_LIST_COMP, 5); }, {0x2f, 0x14}},
        {"dict comp", 7, -2, [](emit_t *e) { ox_emit_bc_store_comp(e, SCOPE_DICT_COMP, 5); }, {0x2f, 0x19}},
        {"set comp", 6, -1, [](emit_t *e) { ox_emit_bc_store_comp(e, SCOPE_SET_COMP, 5); }, {0x2f, 0x16}},
        {"list comp deep", 41, -1, [](emit_t *e) { ox_emit_bc_store_comp(e, SCOPE_LIST_COMP, 40); }, {0x2f, 0x81, 0x20}},
        {"unpack 3", 1, 2, [](emit_t *e) { ox_emit_bc_unpack_sequence(e, 3); }, {0x30, 0x03}},
        {"unpack ex 2,1", 1, 3, [](emit_t *e) { ox_emit_bc_unpack_ex(e, 2, 1); }, {0x31, 0x82, 0x02}},
        {"call 2,1", 5, -4, [](emit_t *e) { ox_emit_bc_call_function(e, 2, 1, 0); }, {0x34, 0x82, 0x02}},
        {"call 2,1 star", 6, -5, [](emit_t *e) { ox_emit_bc_call_function(e, 2, 1, OX_EMIT_STAR_FLAG_SINGLE); },
         {0x35, 0x82, 0x02}},
        {"call 255,255", 766, -765, [](emit_t *e) { ox_emit_bc_call_function(e, 255, 255, 0); }, {0x34, 0x83, 0xff, 0x7f}},
        {"method 1", 3, -2, [](emit_t *e) { ox_emit_bc_call_method(e, 1, 0, 0); }, {0x36, 0x01}},
        {"method 1 star", 4, -3, [](emit_t *e) { ox_emit_bc_call_method(e, 1, 0, OX_EMIT_STAR_FLAG_DOUBLE); },
         {0x37, 0x01}},
        {"return", 1, -1, [](emit_t *e) { ox_emit_bc_return_value(e); }, {0x63}},
        {"raise last", 0, 0, [](emit_t *e) { ox_emit_bc_raise_varargs(e, 0); }, {0x64}},
        {"raise obj", 1, -1, [](emit_t *e) { ox_emit_bc_raise_varargs(e, 1); }, {0x65}},
        {"raise from", 2, -2, [](emit_t *e) { ox_emit_bc_raise_varargs(e, 2); }, {0x66}},
        {"yield", 1, 0, [](emit_t *e) { ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE); }, {0x67}},
        {"yield from", 2, -1, [](emit_t *e) { ox_emit_bc_yield(e, OX_EMIT_YIELD_FROM); }, {0x68}},
        {"import name", 2, -1, [&](emit_t *e) { ox_emit_bc_import(e, x, OX_EMIT_IMPORT_NAME); }, {0x1b, 0x00}},
        {"import from", 1, 1, [&](emit_t *e) { ox_emit_bc_import(e, x, OX_EMIT_IMPORT_FROM); }, {0x1c, 0x00}},
        {"import star", 1, -1, [&](emit_t *e) { ox_emit_bc_import(e, x, OX_EMIT_IMPORT_STAR); }, {0x69}},
        {"make function", 0, 1, [&](emit_t *e) { ox_emit_bc_make_function(e, &child, 0, 0); }, {0x32, 0x00}},
        {"make function defargs", 2, -1, [&](emit_t *e) { ox_emit_bc_make_function(e, &child, 1, 0); }, {0x33, 0x00}},
        {"make closure", 2, -1, [&](emit_t *e) { ox_emit_bc_make_closure(e, &child, 2, 0, 0); }, {0x20, 0x00, 0x02}},
        {"make closure defargs", 4, -3, [&](emit_t *e) { ox_emit_bc_make_closure(e, &child, 2, 0, 1); },
         {0x21, 0x00, 0x02}},
        // Jumps to a label right after them: signed 0 is 0x40, unsigned 0 is 0x00. UNWIND_JUMP's
        // offset counts from before its handler-count byte, so its label is 1 away.
        {"jump", 0, 0, with_label([](emit_t *e) { ox_emit_bc_jump(e, 0); }), {0x42, 0x40}},
        {"pop jump if true", 1, -1, with_label([](emit_t *e) { ox_emit_bc_pop_jump_if(e, true, 0); }), {0x43, 0x40}},
        {"pop jump if false", 1, -1, with_label([](emit_t *e) { ox_emit_bc_pop_jump_if(e, false, 0); }), {0x44, 0x40}},
        {"jump if true or pop", 1, -1, with_label([](emit_t *e) { ox_emit_bc_jump_if_or_pop(e, true, 0); }),
         {0x45, 0x00}},
        {"jump if false or pop", 1, -1, with_label([](emit_t *e) { ox_emit_bc_jump_if_or_pop(e, false, 0); }),
         {0x46, 0x00}},
        {"setup with", 1, 2, with_label([](emit_t *e) { ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_WITH); }),
         {0x47, 0x00}},
        {"setup except", 0, 0, with_label([](emit_t *e) { ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_EXCEPT); }),
         {0x48, 0x00}},
        {"setup finally", 0, 0,
         with_label([](emit_t *e) { ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_FINALLY); }), {0x49, 0x00}},
        {"pop except jump", 0, 0, with_label([](emit_t *e) { ox_emit_bc_pop_except_jump(e, 0); }), {0x4a, 0x00}},
        {"for iter", 4, 1, with_label([](emit_t *e) { ox_emit_bc_for_iter(e, 0); }), {0x4b, 0x00}},
        {"unwind 2", 0, 0, with_label([](emit_t *e) { ox_emit_bc_unwind_jump(e, 0, 2); }), {0x40, 0x41, 0x02}},
        {"unwind for 1", 0, 0, with_label([](emit_t *e) { ox_emit_bc_unwind_jump(e, 0 | OX_EMIT_BREAK_FROM_FOR, 1); }),
         {0x40, 0x41, 0x81}},
        {"break for", 0, 0, with_label([](emit_t *e) { ox_emit_bc_unwind_jump(e, 0 | OX_EMIT_BREAK_FROM_FOR, 0); }),
         {0x59, 0x59, 0x59, 0x59, 0x42, 0x40}},
        {"break", 0, 0, with_label([](emit_t *e) { ox_emit_bc_unwind_jump(e, 0, 0); }), {0x42, 0x40}},
        // LOAD_CONST_NONE, the label, WITH_CLEANUP: +1, +2, -4.
        {"with cleanup", 3, -1, [](emit_t *e) { ox_emit_bc_with_cleanup(e, 0); }, {0x51, 0x5c}},
    };
    for (const FormCase &c : cases) {
        Rig rig;
        int effect = emit_form(rig, c);
        Bytes got = instructions(rig.scope.raw_code);
        EXPECT_EQ(hex(got), hex(c.bytes)) << c.what;
        EXPECT_EQ(effect, c.effect) << c.what;
        size_t walked = 0;
        while (walked < got.size()) {
            EXPECT_EQ(ox_opcode_size(got.data() + walked), rule_size(got.data() + walked)) << c.what;
            walked += rule_size(got.data() + walked);
        }
        EXPECT_EQ(walked, got.size()) << c.what;
    }
}

TEST_F(EmitBc, YieldMarksTheScopeAGeneratorFromTheFirstPass) {
    Rig rig;
    bool flag_seen_in_stack_pass = false;
    rig.compile([&](emit_t *e) {
        flag_seen_in_stack_pass |= (rig.scope.scope_flags & OX_SCOPE_FLAG_GENERATOR) != 0;
        ox_emit_bc_load_null(e);
        ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE);
        ox_emit_bc_return_value(e);
    });
    EXPECT_TRUE(flag_seen_in_stack_pass) << "set in pass 1, so the signature of every later pass has it";
    EXPECT_TRUE(rig.scope.raw_code->is_generator);
    EXPECT_EQ(prelude_of(rig.scope.raw_code).sig.scope_flags, (size_t)OX_SCOPE_FLAG_GENERATOR);
}

// ---------------------------------------------------------------------------------------------
// The one-byte forms at their edges

TEST_F(EmitBc, SmallIntegersTakeOneByteFromMinus16To47) {
    const struct {
        ox_int_t value;
        Bytes bytes;
    } cases[] = {
        {-16, {0x70}},
        {0, {0x80}},
        {47, {0xaf}},
        {48, {0x22, 0x30}},
        {-17, {0x22, 0x6f}},
        {100, {0x22, 0x80, 0x64}},
        {OX_SMALL_INT_MAX, {0x22, 0x83, 0xff, 0xff, 0xff, 0x7f}},
        {OX_SMALL_INT_MIN, {0x22, 0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.compile([&](emit_t *e) {
            ox_emit_bc_load_const_small_int(e, c.value);
            ox_emit_bc_pop_top(e);
        });
        Bytes want = c.bytes;
        want.push_back(0x59);
        EXPECT_EQ(hex(instructions(rig.scope.raw_code)), hex(want)) << c.value;
    }
}

// Locals 0..15 load and store in one byte (0xb0 + n, 0xc0 + n); 16 and above, and every
// dereference, use the numbered forms.
TEST_F(EmitBc, LocalsUseTheMultiOpcodesUpTo15) {
    const qstr q = qstr_from_str("v");
    const struct {
        size_t local;
        Bytes load, store;
    } cases[] = {
        {0, {0xb0}, {0xc0}},
        {1, {0xb1}, {0xc1}},
        {15, {0xbf}, {0xcf}},
        {16, {0x24, 0x10}, {0x26, 0x10}},
        {127, {0x24, 0x7f}, {0x26, 0x7f}},
        {200, {0x24, 0x81, 0x48}, {0x26, 0x81, 0x48}},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.compile([&](emit_t *e) {
            ox_emit_bc_method_table_load_id_ops.local(e, q, c.local, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_method_table_store_id_ops.local(e, q, c.local, OX_EMIT_IDOP_LOCAL_FAST);
        });
        Bytes want = c.load;
        want.insert(want.end(), c.store.begin(), c.store.end());
        EXPECT_EQ(hex(instructions(rig.scope.raw_code)), hex(want)) << "local " << c.local;
    }
}

TEST_F(EmitBc, MethodTablesPairTheLocalAndGlobalForms) {
    Rig rig("x");
    const qstr x = rig.scope.simple_name;
    rig.compile([&](emit_t *e) {
        ox_emit_bc_method_table_load_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL);
        ox_emit_bc_method_table_store_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_method_table_delete_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_method_table_delete_id_ops.local(e, x, 5, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_method_table_load_id_ops.local(e, x, 5, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_method_table_store_id_ops.local(e, x, 5, OX_EMIT_IDOP_LOCAL_DEREF);
    });
    EXPECT_EQ(hex(instructions(rig.scope.raw_code)),
              hex({0x12, 0x00, 0x16, 0x00, 0x19, 0x00, 0x29, 0x05, 0x25, 0x05, 0x27, 0x05}));
}

// ---------------------------------------------------------------------------------------------
// Dead code

// After RETURN_VALUE nothing takes room until the next label (not even a jump), while the
// depth is still tracked.
TEST_F(EmitBc, CodeAfterAnUnconditionalTransferTakesNoBytes) {
    Rig rig;
    int rounds = rig.compile([](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
        ox_emit_bc_load_const_small_int(e, 1000);
        ox_emit_bc_pop_jump_if(e, true, 1);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_load_null(e);
        ox_emit_bc_raise_varargs(e, 1);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_label_assign(e, 1);
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(hex(instructions(rig.scope.raw_code)), hex({0x53, 0x63, 0x53, 0x65, 0x53, 0x63}));
}

// ---------------------------------------------------------------------------------------------
// Jumps: the short/long boundary and forms that change between passes

// A marker at each label: LOAD_CONST_SMALL_INT 1000 + label, POP_TOP (4 bytes, depth 0).
void emit_label_with_marker(emit_t *e, size_t label) {
    ox_emit_bc_label_assign(e, label);
    ox_emit_bc_load_const_small_int(e, 1000 + (ox_int_t)label);
    ox_emit_bc_pop_top(e);
}

// n one-byte instructions of no depth change (the two words they rotate are supplied apart).
void emit_filler(emit_t *e, size_t n) {
    ox_emit_bc_adjust_stack_size(e, 2);
    for (size_t i = 0; i < n; i++) {
        ox_emit_bc_rot_two(e);
    }
    ox_emit_bc_adjust_stack_size(e, -2);
}

struct Listing {
    std::vector<size_t> jump_at;   // offsets of the jumps, in order
    std::vector<size_t> marker_of; // offset of each label's marker (SIZE_MAX if none)
};

// Walks the instructions by the format rule and notes jumps and markers.
Listing walk(const Bytes &code) {
    Listing l;
    l.marker_of.assign(kMaxLabels, SIZE_MAX);
    for (size_t at = 0; at < code.size(); at += rule_size(&code[at])) {
        if (is_jump(code[at])) {
            l.jump_at.push_back(at);
        } else if (code[at] == OX_BC_LOAD_CONST_SMALL_INT) {
            const byte *p = &code[at + 1];
            ox_int_t v = ox_decode_sint(&p);
            if (v >= 1000 && v < 1000 + (ox_int_t)kMaxLabels) {
                l.marker_of[v - 1000] = at;
            }
        }
    }
    return l;
}

// LOAD_NULL, the jump over n filler bytes, the label. The distance is measured against the
// label's offset of the pass before, when the jump still had its long form: a forward jump
// is short when n + 1 fits (signed up to 63, unsigned up to 127). A backward jump sees the
// label of its own pass: short down to -64. Long forms hold distance - 1 (+0x4000 signed).
TEST_F(EmitBc, JumpFormsAtTheShortLongBoundary) {
    enum Kind { FORWARD_SIGNED, FORWARD_UNSIGNED, BACKWARD_SIGNED };
    const struct {
        Kind kind;
        size_t filler;
        Bytes jump;
    } cases[] = {
        {FORWARD_SIGNED, 0, {0x44, 0x40}},
        {FORWARD_SIGNED, 62, {0x44, 0x7e}},
        {FORWARD_SIGNED, 63, {0x44, 0xbf, 0x80}},  // 0x4000 + 63
        {FORWARD_SIGNED, 200, {0x44, 0xc8, 0x81}}, // 0x4000 + 200
        {FORWARD_UNSIGNED, 126, {0x45, 0x7e}},
        {FORWARD_UNSIGNED, 127, {0x45, 0xff, 0x00}},
        {FORWARD_UNSIGNED, 1000, {0x45, 0xe8, 0x07}},
        // Backward from the jump at 4 + n + 1: distance -(n + 7) to the label at 0.
        {BACKWARD_SIGNED, 0, {0x43, 0x39}},
        {BACKWARD_SIGNED, 57, {0x43, 0x00}},       // -64
        {BACKWARD_SIGNED, 58, {0x43, 0xbe, 0x7f}}, // 0x4000 - 66
        {BACKWARD_SIGNED, 300, {0x43, 0xcc, 0x7d}}, // 0x4000 - 308
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.compile([&](emit_t *e) {
            if (c.kind == BACKWARD_SIGNED) {
                emit_label_with_marker(e, 0);
                emit_filler(e, c.filler);
                ox_emit_bc_load_null(e);
                ox_emit_bc_pop_jump_if(e, true, 0);
            } else {
                ox_emit_bc_load_null(e);
                if (c.kind == FORWARD_SIGNED) {
                    ox_emit_bc_pop_jump_if(e, false, 0);
                } else {
                    ox_emit_bc_jump_if_or_pop(e, true, 0);
                }
                emit_filler(e, c.filler);
                emit_label_with_marker(e, 0);
            }
        });
        Bytes code = instructions(rig.scope.raw_code);
        Listing l = walk(code);
        ASSERT_EQ(l.jump_at.size(), 1u);
        size_t at = l.jump_at[0];
        Bytes jump(code.begin() + at, code.begin() + at + rule_size(&code[at]));
        EXPECT_EQ(hex(jump), hex(c.jump)) << "kind " << c.kind << ", filler " << c.filler;
        EXPECT_EQ(rule_jump_target(code, at), l.marker_of[0]);
        EXPECT_EQ(ox_bytecode_jump_target(&code[at]), &code[l.marker_of[0]]);
    }
}

// A jump J over a short inner jump K and 55 filler bytes: long in the code-size pass (the
// label still had its first offset, distance 64), short in the first emit pass (distance
// 63 after K shrank), which moves the label once more (true distance 62). Two code-size
// passes alone would have left J one byte past its label; the emit pass runs again.
TEST_F(EmitBc, AJumpThatShrinksBetweenPassesGetsItsFinalTarget) {
    Rig rig;
    int rounds = rig.compile([](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, false, 1); // J
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, true, 0); // K
        emit_label_with_marker(e, 0);
        emit_filler(e, 55);
        emit_label_with_marker(e, 1);
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(rounds, 2) << "the first emit pass moved a label";
    Bytes code = instructions(rig.scope.raw_code);
    Listing l = walk(code);
    ASSERT_EQ(l.jump_at.size(), 2u);
    EXPECT_EQ(hex(Bytes(code.begin() + l.jump_at[0], code.begin() + l.jump_at[0] + 2)), hex({0x44, 0x7e}));
    EXPECT_EQ(rule_jump_target(code, l.jump_at[0]), l.marker_of[1]);
    EXPECT_EQ(rule_jump_target(code, l.jump_at[1]), l.marker_of[0]);
}

// Two long unsigned jumps J1, J2 that shrink in the first emit pass pull the short jump A
// two bytes closer to the start while its label moved only one byte (A's own shrink): A's
// estimate becomes 64. A stays short because it was short, so one more emit pass settles
// the code; letting A grow would take a third pass (it shrinks back there).
TEST_F(EmitBc, AShortJumpNeverGrowsBack) {
    Rig rig;
    int rounds = rig.compile([](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_jump_if_or_pop(e, true, 0); // J1
        ox_emit_bc_load_null(e);
        ox_emit_bc_jump_if_or_pop(e, true, 1); // J2
        emit_filler(e, 5);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, true, 2); // A
        emit_filler(e, 62);
        emit_label_with_marker(e, 2);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, true, 3);
        emit_label_with_marker(e, 3);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, true, 4);
        emit_label_with_marker(e, 4);
        emit_filler(e, 32);
        emit_label_with_marker(e, 0);
        emit_label_with_marker(e, 1);
    });
    EXPECT_EQ(rounds, 2);
    Bytes code = instructions(rig.scope.raw_code);
    Listing l = walk(code);
    const size_t label_of_jump[] = {0, 1, 2, 3, 4};
    ASSERT_EQ(l.jump_at.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(rule_size(&code[l.jump_at[i]]), 2u) << "jump " << i << " ends short";
        EXPECT_EQ(rule_jump_target(code, l.jump_at[i]), l.marker_of[label_of_jump[i]]) << "jump " << i;
    }
}

// Random programs of conditional, unconditional and unsigned jumps (forward and backward),
// labels and fillers with distances around the boundaries: every emitted jump lands on its
// label's marker, and the emit pass always settles.
TEST_F(EmitBc, RandomJumpLayoutsAlwaysHitTheirLabels) {
    uint32_t state = 0x9e3779b9u;
    auto next = [&state](uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    };
    static const size_t fillers[] = {1, 2, 5, 30, 55, 58, 60, 61, 62, 63, 64, 120, 124, 125, 126, 127, 128};
    enum Kind { COND_SIGNED, COND_UNSIGNED, UNCOND, LABEL, FILL };
    struct Item {
        Kind kind;
        size_t arg;
    };
    for (int program = 0; program < 400; program++) {
        size_t n_labels = 1 + next(6);
        std::vector<Item> items;
        for (size_t i = 0, n = 2 + next(12); i < n; i++) {
            uint32_t k = next(10);
            items.push_back({k < 5 ? COND_SIGNED : k < 8 ? COND_UNSIGNED : UNCOND, next((uint32_t)n_labels)});
        }
        for (size_t i = 0; i < n_labels; i++) {
            items.push_back({LABEL, i});
        }
        for (size_t i = 0, n = 1 + next(6); i < n; i++) {
            items.push_back({FILL, fillers[next(OX_ARRAY_SIZE(fillers))]});
        }
        for (size_t i = items.size() - 1; i > 0; i--) {
            std::swap(items[i], items[next((uint32_t)i + 1)]);
        }
        // Unsigned jumps only go forward.
        std::vector<size_t> label_pos(n_labels);
        for (size_t i = 0; i < items.size(); i++) {
            if (items[i].kind == LABEL) {
                label_pos[items[i].arg] = i;
            }
        }
        std::vector<size_t> expected; // label of each live jump, in order
        bool dead = false;
        for (size_t i = 0; i < items.size(); i++) {
            if (items[i].kind == COND_UNSIGNED && label_pos[items[i].arg] < i) {
                items[i].kind = COND_SIGNED;
            }
            if (items[i].kind == LABEL) {
                dead = false;
            } else if (items[i].kind != FILL && !dead) {
                expected.push_back(items[i].arg);
                dead = items[i].kind == UNCOND;
            }
        }
        Rig rig;
        rig.compile([&](emit_t *e) {
            for (const Item &it : items) {
                switch (it.kind) {
                    case COND_SIGNED:
                        ox_emit_bc_load_null(e);
                        ox_emit_bc_pop_jump_if(e, true, it.arg);
                        break;
                    case COND_UNSIGNED:
                        ox_emit_bc_load_null(e);
                        ox_emit_bc_jump_if_or_pop(e, false, it.arg);
                        break;
                    case UNCOND:
                        ox_emit_bc_jump(e, it.arg);
                        break;
                    case LABEL:
                        emit_label_with_marker(e, it.arg);
                        break;
                    case FILL:
                        emit_filler(e, it.arg);
                        break;
                }
            }
        });
        Bytes code = instructions(rig.scope.raw_code);
        Listing l = walk(code);
        ASSERT_EQ(l.jump_at.size(), expected.size()) << "program " << program;
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(rule_jump_target(code, l.jump_at[i]), l.marker_of[expected[i]])
                << "program " << program << ", jump " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Children and module tables

TEST_F(EmitBc, ChildrenAreIndexedInOrderAndStoredInTheTable) {
    Rig rig;
    scope_t f, g;
    Rig::init_scope(&f, "f", nullptr, 0);
    Rig::init_scope(&g, "g", nullptr, 0);
    rig.compile([&](emit_t *e) {
        ox_emit_bc_make_function(e, &f, 0, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_make_closure(e, &g, 1, 0, 0);
        ox_emit_bc_pop_top(e);
    });
    const ox_raw_code_t *rc = rig.scope.raw_code;
    EXPECT_EQ(hex(instructions(rc)), hex({0x32, 0x00, 0x59, 0x53, 0x20, 0x01, 0x01, 0x59}));
    ASSERT_EQ(rc->n_children, 2u);
    EXPECT_EQ(rc->children[0], f.raw_code);
    EXPECT_EQ(rc->children[1], g.raw_code);
    EXPECT_EQ(f.raw_code->kind, OX_CODE_RESERVED) << "a child gets its code from its own passes";
}

// Constants are reused only when strictly equal: same type and equal, tuples item by item,
// and 0.0 apart from -0.0.
TEST_F(EmitBc, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    Rig rig;
    ox_emit_common_t *c = &rig.common;
    ox_obj_t one_two[] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)};
    ox_obj_t one_two_float[] = {OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_float(2.0f)};
    ox_obj_t zero[] = {ox_obj_new_float(0.0f)};
    ox_obj_t minus_zero[] = {ox_obj_new_float(-0.0f)};
    ox_obj_t t1 = ox_obj_new_tuple(2, one_two);
    ox_obj_t t1_again = ox_obj_new_tuple(2, one_two);
    ox_obj_t t2 = ox_obj_new_tuple(2, one_two_float);
    ox_obj_t tz = ox_obj_new_tuple(1, zero);
    ox_obj_t tmz = ox_obj_new_tuple(1, minus_zero);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_obj_new_float(1.5f)), 0u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_obj_new_float(0.0f)), 1u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_obj_new_float(-0.0f)), 2u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_obj_new_float(1.5f)), 0u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, t1), 3u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, t1_again), 3u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, t2), 4u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, tz), 5u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, tmz), 6u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_const_true), 7u);
    EXPECT_EQ(ox_emit_common_use_const_obj(c, OX_OBJ_NEW_SMALL_INT(1)), 8u) << "1 is not True";
    EXPECT_EQ(ox_emit_common_use_const_obj(c, ox_const_ellipsis), 9u);
    ASSERT_EQ(c->const_obj_list.len, 10u);
    EXPECT_EQ(c->const_obj_list.items[3], t1);
}

TEST_F(EmitBc, QstrIndicesFollowFirstUse) {
    Rig rig("m");
    const qstr a = qstr_from_str("a"), b = qstr_from_str("b");
    rig.compile([&](emit_t *e) {
        ox_emit_bc_load_global(e, b, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_attr(e, a, OX_EMIT_ATTR_LOAD);
        ox_emit_bc_store_global(e, b, OX_EMIT_IDOP_GLOBAL_NAME);
    });
    EXPECT_EQ(rig.common.qstr_map.used, 3u) << "the name, b, a; nothing from the scope pass twice";
    EXPECT_EQ(rig.qstr_index(rig.scope.simple_name), 0u);
    EXPECT_EQ(rig.qstr_index(b), 1u);
    EXPECT_EQ(rig.qstr_index(a), 2u);
    EXPECT_EQ(hex(instructions(rig.scope.raw_code)), hex({0x11, 0x01, 0x13, 0x02, 0x16, 0x01}));
}

// ---------------------------------------------------------------------------------------------
// Operand overflows

std::string overflow_text(Rig &rig, const Body &body) {
    ox_obj_t exc = raised_by([&] { rig.compile(body); });
    if (exc == OX_OBJ_NULL) {
        return "(nothing raised)";
    }
    return printed(exc, PRINT_EXC);
}

const char *const kOverflow = "RuntimeError: bytecode overflow";

// Long forms hold unsigned forward distances up to 32767 and signed ones -16384..16383
// (relative to the end of the three-byte jump).
TEST_F(EmitBc, JumpsAtTheLongFormLimits) {
    const struct {
        const char *what;
        bool backward;
        bool is_signed;
        size_t filler;
        bool fits;
    } cases[] = {
        {"unsigned +32767", false, false, 32767, true},
        {"unsigned +32768", false, false, 32768, false},
        {"signed +16383", false, true, 16383, true},
        {"signed +16384", false, true, 16384, false},
        // Backward from after the jump over the marker, filler, LOAD_NULL and the jump itself.
        {"signed -16384", true, true, 16384 - 8, true},
        {"signed -16385", true, true, 16385 - 8, false},
    };
    for (const auto &c : cases) {
        Rig rig;
        Body body = [&](emit_t *e) {
            if (c.backward) {
                emit_label_with_marker(e, 0);
                emit_filler(e, c.filler);
                ox_emit_bc_load_null(e);
                ox_emit_bc_pop_jump_if(e, true, 0);
            } else {
                ox_emit_bc_load_null(e);
                if (c.is_signed) {
                    ox_emit_bc_pop_jump_if(e, true, 0);
                } else {
                    ox_emit_bc_jump_if_or_pop(e, true, 0);
                }
                emit_filler(e, c.filler);
                emit_label_with_marker(e, 0);
            }
        };
        if (!c.fits) {
            EXPECT_EQ(overflow_text(rig, body), kOverflow) << c.what;
            EXPECT_EQ(rig.scope.raw_code->kind, OX_CODE_RESERVED) << "no code assigned: " << c.what;
            continue;
        }
        rig.compile(body);
        Bytes code = instructions(rig.scope.raw_code);
        Listing l = walk(code);
        ASSERT_EQ(l.jump_at.size(), 1u) << c.what;
        EXPECT_EQ(rule_jump_target(code, l.jump_at[0]), l.marker_of[0]) << c.what;
        long distance = (long)l.marker_of[0] - (long)(l.jump_at[0] + 3);
        EXPECT_EQ(labs(distance), c.backward ? 16384 : (long)c.filler) << c.what;
    }
}

// Counts that do not fit their field raise instead of writing wrong code.
TEST_F(EmitBc, OperandsTooBigForTheirFieldRaiseBytecodeOverflow) {
    scope_t child;
    Rig::init_scope(&child, "g", nullptr, 0);
    const struct {
        const char *what;
        int need;
        std::function<void(emit_t *)> op;
    } cases[] = {
        {"256 keyword arguments", 513, [](emit_t *e) { ox_emit_bc_call_function(e, 0, 256, 0); }},
        {"256 positional arguments", 257, [](emit_t *e) { ox_emit_bc_call_function(e, 256, 0, 0); }},
        {"method with 256 keywords", 514, [](emit_t *e) { ox_emit_bc_call_method(e, 0, 256, 0); }},
        {"256 cells", 256, [&](emit_t *e) { ox_emit_bc_make_closure(e, &child, 256, 0, 0); }},
        {"256 names before the star", 1, [](emit_t *e) { ox_emit_bc_unpack_ex(e, 256, 0); }},
        {"128 handlers", 0,
         [](emit_t *e) {
             ox_emit_bc_unwind_jump(e, 0, 128);
             ox_emit_bc_label_assign(e, 0);
         }},
    };
    for (const auto &c : cases) {
        Rig rig;
        EXPECT_EQ(overflow_text(rig,
                                [&](emit_t *e) {
                                    ox_emit_bc_adjust_stack_size(e, c.need);
                                    c.op(e);
                                    ox_emit_bc_adjust_stack_size(e, kAbove);
                                    int depth = (int)rig.scope.stack_size - kAbove;
                                    ox_emit_bc_adjust_stack_size(e, -(kAbove + depth));
                                }),
                  kOverflow)
            << c.what;
    }
    // One below each limit is fine.
    Rig rig;
    rig.compile([&](emit_t *e) {
        ox_emit_bc_adjust_stack_size(e, 255);
        ox_emit_bc_make_closure(e, &child, 255, 0, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_unwind_jump(e, 0, 127);
        ox_emit_bc_label_assign(e, 0);
    });
    EXPECT_EQ(hex(instructions(rig.scope.raw_code)), hex({0x20, 0x00, 0xff, 0x59, 0x40, 0x41, 0x7f}));
}

TEST_F(EmitBc, ACellBeyondLocal255RaisesBytecodeOverflow) {
    Rig rig;
    id_info_t ids[] = {{ID_INFO_KIND_CELL, 0, 256, qstr_from_str("c")}};
    Rig::init_scope(&rig.scope, "f", ids, 1);
    rig.scope.num_locals = 257;
    EXPECT_EQ(overflow_text(rig, [](emit_t *) {}), kOverflow);
    ids[0].local_num = 255;
    Rig ok;
    Rig::init_scope(&ok.scope, "f", ids, 1);
    ok.scope.num_locals = 256;
    ok.compile([](emit_t *) {});
    ox_bytecode_prelude_t pre = prelude_of(ok.scope.raw_code);
    ASSERT_EQ(pre.n_cell, 1u);
    EXPECT_EQ(pre.cells[0], 255);
}

// ---------------------------------------------------------------------------------------------
// The listing

TEST_F(EmitBc, ListingShowsPreludeInstructionsTargetsAndChildren) {
    Rig rig("<module>");
    qstr x = qstr_from_str("x"), f = qstr_from_str("f"), a = qstr_from_str("a");
    id_info_t f_ids[] = {{ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0, a}};
    scope_t child;
    Rig::init_scope(&child, "f", f_ids, 1);
    child.num_pos_args = 1;
    child.num_locals = 1;
    rig.compile(&child, [&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 3);
        ox_emit_bc_load_local(e, a, 0, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_load_const_small_int(e, 100);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_ADD);
        ox_emit_bc_return_value(e);
    });
    // 0: 0x81 STORE_NAME x at 1..2, label 0 at 3, LOAD_NULL at 3, jump at 4.
    rig.compile([&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 2);
        ox_emit_bc_load_const_small_int(e, 1);
        ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_jump_if(e, true, 0);
        ox_emit_bc_set_source_line(e, 5);
        ox_emit_bc_load_const_obj(e, ox_obj_new_float(1.5f));
        ox_emit_bc_pop_top(e);
        ox_emit_bc_make_function(e, &child, 0, 0);
        ox_emit_bc_store_global(e, f, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    // The module's tables, as the compiler builds them from the shared state.
    std::vector<uint16_t> qstrs(rig.common.qstr_map.used);
    for (size_t i = 0; i < rig.common.qstr_map.alloc; i++) {
        if (ox_map_slot_is_filled(&rig.common.qstr_map, i)) {
            const ox_map_elem_t &el = rig.common.qstr_map.table[i];
            qstrs[OX_OBJ_SMALL_INT_VALUE(el.value)] = (uint16_t)OX_OBJ_QSTR_VALUE(el.key);
        }
    }
    ox_module_constants_t cm = {qstrs.data(), rig.common.const_obj_list.items};
    vstr_t v;
    ox_print_t p;
    vstr_init_print(&v, 64, &p);
    ox_bytecode_print(&p, rig.scope.raw_code, &cm);
    std::string text(v.buf, v.len);
    const char *expected[] = {
        "code <module> (",
        "1 children",
        "line table: 0->2 6->5",
        "LOAD_CONST_SMALL_INT_MULTI 1",
        "STORE_NAME x",
        "POP_JUMP_IF_TRUE -> 3",
        "LOAD_CONST_OBJ #0 1.5",
        "MAKE_FUNCTION child 0",
        "LOAD_CONST_NONE",
        "child 0 of <module>:",
        "code f (",
        "args: a",
        "line table: 0->3",
        "LOAD_FAST_MULTI 0",
        "LOAD_CONST_SMALL_INT 100",
        "BINARY_OP_MULTI ADD",
        "RETURN_VALUE",
    };
    size_t from = 0;
    for (const char *want : expected) {
        size_t at = text.find(want, from);
        EXPECT_NE(at, std::string::npos) << "missing (in order) \"" << want << "\" in:\n" << text;
        if (at != std::string::npos) {
            from = at;
        }
    }
    // The line column: the jump at offset 4 is on line 2, the constant at 6 on line 5.
    EXPECT_NE(text.find("      4    2  43 3d"), std::string::npos) << text;
    EXPECT_NE(text.find("      6    5  23 00"), std::string::npos) << text;
}

TEST(BcNames, EveryUsedOpcodeHasANameAndUnusedOnesNone) {
    const uint8_t unused_ranges[][2] = {{0x00, 0x0f}, {0x1d, 0x1f}, {0x38, 0x3f}, {0x41, 0x41}, {0x4c, 0x4f},
                                        {0x60, 0x61}, {0x6a, 0x6f}, {0xd4, 0xd6}, {0xfa, 0xff}};
    for (unsigned int op = 0; op < 256; op++) {
        bool unused = false;
        for (const auto &r : unused_ranges) {
            unused |= op >= r[0] && op <= r[1];
        }
        EXPECT_EQ(ox_bytecode_opcode_name(op) == nullptr, unused) << "opcode 0x" << std::hex << op;
    }
}

} // namespace
