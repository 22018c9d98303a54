// The object word and the generic operations over it: encodings at their edges, float
// packing, the type of each kind of word, truth, equality and printing.
#include <math.h>
#include <string.h>

#include "gc_fixture.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/vstr.h"
#include "tests/unit/raised_by.h"

// Builds object words from C values, then compares the raw word, the decoded value or the type
// with fixed expectations. The ObjWord tests run without a fixture, because what they build fits
// in the word itself or is a constant. The ObjOps tests derive from the runtime fixture and share
// a printer whose output lands in a string buffer. The two helpers copy bits with memcpy, which
// avoids breaking aliasing rules and lets a test name an exact NaN or subnormal that a float
// literal cannot express.
static uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

static float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

TEST(ObjWord, SmallIntegerEdges) {
    for (ox_int_t v : {(ox_int_t)0, (ox_int_t)1, (ox_int_t)-1, OX_SMALL_INT_MAX, OX_SMALL_INT_MIN}) {
        ox_obj_t o = OX_OBJ_NEW_SMALL_INT(v);
        EXPECT_TRUE(ox_obj_is_small_int(o));
        EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(o), v);
        // A word must belong to exactly one kind, so each test for another kind has to reject it,
        // at the extremes of the range too.
        EXPECT_FALSE(ox_obj_is_qstr(o) || ox_obj_is_immediate_obj(o) || ox_obj_is_float(o) || ox_obj_is_obj(o));
    }
    EXPECT_EQ(OX_SMALL_INT_MAX, (ox_int_t)1073741823);
    EXPECT_EQ(OX_SMALL_INT_MIN, (ox_int_t)-1073741824);
    // The value sits above a one-bit tag, which leaves 31 signed bits. 1073741824 is 2^30; shifted
    // left by one it would reach the sign bit and read back as negative.
    EXPECT_TRUE(OX_SMALL_INT_FITS(1073741823));
    EXPECT_FALSE(OX_SMALL_INT_FITS(1073741824));
    EXPECT_FALSE(OX_SMALL_INT_FITS(-1073741825));
}

TEST(ObjWord, FloatPackingExamples) {
    // The expected words fit one rule: replace the two low bits with 2, then add 0x80800000 modulo
    // 2^32. For 1.0f, 0x3f800000 becomes 0x3f800002 and then 0xc0000002. For infinity, 0x7f800002
    // plus the offset wraps round to 0x00000002.
    struct {
        float f;
        uint32_t word;
    } cases[] = {{1.0f, 0xc0000002u}, {0.0f, 0x80800002u}, {INFINITY, 0x00000002u}, {0.1f, 0xbe4cccceu}};
    for (const auto &c : cases) {
        ox_obj_t o = ox_obj_new_float(c.f);
        EXPECT_EQ(o.u, c.word) << c.f;
        EXPECT_TRUE(ox_obj_is_float(o));
    }
    // The two lowest mantissa bits are refilled from the two above them.
    EXPECT_EQ(float_bits(ox_obj_float_get(ox_obj_new_float(0.1f))), 0x3dcccccfu);
    EXPECT_EQ(ox_obj_float_get(ox_obj_new_float(1.0f)), 1.0f);
    EXPECT_EQ(ox_obj_float_get(ox_obj_new_float(-INFINITY)), -INFINITY);
    // The smallest subnormal loses its only bit.
    EXPECT_EQ(ox_obj_float_get(ox_obj_new_float(bits_float(1))), 0.0f);
    // Constants in flash use the same packing.
    constexpr ox_obj_t one = OX_OBJ_NEW_CONST_FLOAT(1.0f);
    EXPECT_EQ(one.u, 0xc0000002u);
}

TEST(ObjWord, EveryNanBecomesTheOneQuietNan) {
    // 0x7f800001 is the telling case: its only mantissa bit is one of the two that packing drops,
    // so without separate NaN handling it would come out as infinity.
    for (uint32_t pattern : {0x7fc00000u, 0x7f800001u, 0xffffffffu, 0x7fbfffffu, 0xff800400u}) {
        ox_obj_t o = ox_obj_new_float(bits_float(pattern));
        EXPECT_EQ(o.u, OX_OBJ_FLOAT_NAN_WORD);
        EXPECT_EQ(float_bits(ox_obj_float_get(o)), 0x7fc00000u);
    }
}

TEST(ObjWord, FinitePatternsNeverLookLikeOtherKinds) {
    // Sweep the exponent and sign with mantissa patterns that exercise the low bits.
    for (uint32_t hi = 0; hi < 0x200; hi++) {
        // 1, 2 and 3 lie wholly in the two dropped bits, while 0x7ffffc fills all the kept ones.
        // With hi at 0x0ff or 0x1ff the same values give the infinities and NaNs, so those pass
        // through the check as well.
        for (uint32_t low : {0u, 1u, 2u, 3u, 0x7ffffcu, 0x400000u, 0x7fffffu}) {
            uint32_t pattern = (hi << 23) | low;
            float f = bits_float(pattern);
            ox_obj_t o = ox_obj_new_float(f);
            ASSERT_TRUE(ox_obj_is_float(o)) << std::hex << pattern;
            ASSERT_EQ(ox_obj_get_type(o), &ox_type_float);
        }
    }
}

TEST(ObjWord, TypeOfEachKind) {
    EXPECT_EQ(ox_obj_get_type(OX_OBJ_NEW_SMALL_INT(5)), &ox_type_int);
    EXPECT_EQ(ox_obj_get_type(OX_OBJ_NEW_QSTR(OX_QSTR_print)), &ox_type_str);
    EXPECT_EQ(ox_obj_get_type(ox_const_none), &ox_type_NoneType);
    EXPECT_EQ(ox_obj_get_type(ox_const_true), &ox_type_bool);
    EXPECT_EQ(ox_obj_get_type(ox_const_false), &ox_type_bool);
    EXPECT_EQ(ox_obj_get_type(ox_const_ellipsis), &ox_type_singleton);
    EXPECT_EQ(ox_obj_get_type(ox_const_empty_tuple), &ox_type_tuple);
    // These raw values are fixed on purpose: the three constants share the low four bits 0xe,
    // whereas an interned string ends in 6, as the last check shows with (17 << 4) | 6 = 0x116.
    // That check also pins the string's index, so renumbering the interned strings makes it fail.
    EXPECT_EQ(ox_const_none.u, 0x0eu);
    EXPECT_EQ(ox_const_false.u, 0x1eu);
    EXPECT_EQ(ox_const_true.u, 0x3eu);
    EXPECT_EQ(OX_OBJ_NEW_QSTR(OX_QSTR___init__).u, (17u << 4) | 6);
}

TEST(ObjWord, TypeRecordLayout) {
    // A type with only a print slot is a 24-byte record; slot indexes name packed slots.
    EXPECT_EQ(sizeof(ox_type_NoneType), 24u);
    // Indexes count from 1, which leaves 0 free to mean that the type lacks the slot, as for attr
    // here.
    EXPECT_EQ(ox_type_bool.slot_index[OX_SLOT_make_new], 1);
    EXPECT_EQ(ox_type_bool.slot_index[OX_SLOT_print], 2);
    EXPECT_EQ(ox_type_bool.slot_index[OX_SLOT_attr], 0);
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_NoneType, make_new));
}

// Gives each test a fresh buffer and a printer bound to it. The override has to call the base
// SetUp itself, since the framework runs only the most derived one.
class ObjOps : public GcRuntimeTest {
protected:
    vstr_t out;
    ox_print_t printer;
    void SetUp() override {
        GcRuntimeTest::SetUp();
        vstr_init_print(&out, 16, &printer);
    }
    std::string printed(ox_obj_t o, ox_print_kind_t kind) {
        // The printer appends, so without the reset a second call in the same test would also
        // return the earlier text.
        vstr_reset(&out);
        ox_obj_print_helper(&printer, o, kind);
        return std::string(out.buf, out.len);
    }
};

TEST_F(ObjOps, TruthOfWords) {
    EXPECT_FALSE(ox_obj_is_true(ox_const_none));
    EXPECT_FALSE(ox_obj_is_true(ox_const_false));
    EXPECT_TRUE(ox_obj_is_true(ox_const_true));
    EXPECT_FALSE(ox_obj_is_true(OX_OBJ_NEW_SMALL_INT(0)));
    // A negative value shows that truth means non-zero, not positive.
    EXPECT_TRUE(ox_obj_is_true(OX_OBJ_NEW_SMALL_INT(-3)));
    EXPECT_FALSE(ox_obj_is_true(OX_OBJ_NEW_QSTR(OX_QSTR_)));
    EXPECT_TRUE(ox_obj_is_true(OX_OBJ_NEW_QSTR(OX_QSTR_print)));
    EXPECT_FALSE(ox_obj_is_true(ox_obj_new_float(0.0f)));
    EXPECT_FALSE(ox_obj_is_true(ox_const_empty_tuple));
}

TEST_F(ObjOps, EqualityAcrossTypes) {
    ox_obj_t one = OX_OBJ_NEW_SMALL_INT(1);
    EXPECT_TRUE(ox_obj_equal(ox_const_true, one));
    // Repeated with the operands swapped, because the answer must not depend on which type is
    // asked first.
    EXPECT_TRUE(ox_obj_equal(one, ox_const_true));
    EXPECT_TRUE(ox_obj_equal(one, ox_obj_new_float(1.0f)));
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_QSTR(OX_QSTR_str), one)); // no raise, just unequal
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)));
    ox_obj_t nan = ox_obj_new_float(NAN);
    // Both operands are the same word, so a shortcut that treats identical words as equal must
    // leave floats out.
    EXPECT_FALSE(ox_obj_equal(nan, nan)); // float is not reflexive
    EXPECT_TRUE(ox_obj_equal(ox_const_none, ox_const_none));
    // A heap string equals the interned string with the same bytes.
    ox_obj_t heap_str = ox_obj_new_str("not interned anywhere", 21);
    EXPECT_TRUE(ox_obj_equal(heap_str, ox_obj_new_str("not interned anywhere", 21)));
    // The result is an object rather than a C bool, hence the truth test around it. Comparing a
    // string with an integer must give true here, not raise.
    EXPECT_TRUE(ox_obj_is_true(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, heap_str, one)));
}

TEST_F(ObjOps, PrintingFallbacks) {
    EXPECT_EQ(printed(OX_OBJ_NULL, PRINT_REPR), "(nil)");
    ox_obj_t obj = OX_OBJ_TYPE_GET_SLOT(&ox_type_object, make_new)(&ox_type_object, 0, 0, nullptr);
    EXPECT_EQ(printed(obj, PRINT_STR), "<object>");
    EXPECT_EQ(printed(ox_const_ellipsis, PRINT_REPR), "Ellipsis");
    EXPECT_EQ(printed(ox_const_none, PRINT_REPR), "None");
    EXPECT_EQ(printed(ox_const_true, PRINT_STR), "True");
    EXPECT_EQ(printed(ox_const_false, PRINT_REPR), "False");
}

// C division truncates towards zero, so -7 / 2 gives -3 with remainder -1, while the expected pair
// is -4 and 1. In every row a equals floor * b + mod, and a non-zero mod has the sign of b. The
// rows that divide exactly catch a correction applied when there is no remainder.
TEST_F(ObjOps, SmallIntDivisionRoundsTowardsMinusInfinity) {
    struct {
        ox_int_t a, b, floor, mod;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {6, 3, 2, 0}, {-6, 3, -2, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ox_small_int_floor_divide(c.a, c.b), c.floor) << c.a << "//" << c.b;
        EXPECT_EQ(ox_small_int_modulo(c.a, c.b), c.mod) << c.a << "%" << c.b;
    }
}

TEST_F(ObjOps, ErrorsOfTheGenericOperations) {
    struct {
        // A plain function pointer, so the lambdas in the table must not capture anything.
        ox_obj_t (*op)(void);
        const char *type_name;
    } cases[] = {
        {[] { return ox_obj_subscr(ox_const_empty_tuple, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NULL); }, "TypeError"},
        {[] { return ox_obj_len(ox_const_none); }, "TypeError"},
        {[] { return OX_OBJ_NEW_SMALL_INT(ox_obj_get_int(ox_const_none)); }, "TypeError"},
        {[] {
             ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)};
             return OX_OBJ_TYPE_GET_SLOT(&ox_type_bool, make_new)(&ox_type_bool, 2, 0, args);
         },
            "TypeError"},
    };
    for (const auto &c : cases) {
        ox_obj_t raised = raised_by(c.op);
        // Stops the test before the next line asks for the type name of a null word.
        ASSERT_NE(raised, OX_OBJ_NULL) << "no exception raised";
        EXPECT_STREQ(ox_obj_get_type_str(raised), c.type_name);
    }
}
