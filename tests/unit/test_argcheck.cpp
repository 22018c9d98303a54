// Argument checking: the signature word and its check, the table-driven parser (positional
// and keyword matching, kinds, defaults, every shape error), and the validators' messages.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <string>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "tests/unit/gc_fixture.h"

namespace {

// Raising needs the start-up objects of the interpreter as well as a heap, so the fixture is the
// runtime one, whose set-up runs ox_init for each test.
class ArgCheck : public GcRuntimeTest {};


std::string text_of(ox_obj_t o) {
    std::string out;
    // The printer hands over its text in pieces. The sink gets the target string back through the
    // untyped data pointer, so the lambda captures nothing and can serve as a plain function
    // pointer.
    ox_print_t print = {&out, [](void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }};
    ox_obj_print_helper(&print, o, PRINT_EXC);
    return out;
}

// The raised exception in the console's form, "Type: message", or "" when nothing was raised.
template <typename F>
std::string raised_text(F f) {
    // A null word is the sign that f returned normally, so an empty string can stand for "no
    // exception" in the tables below.
    ox_obj_t exc = raised_by(f);
    return exc == OX_OBJ_NULL ? "" : text_of(exc);
}

// Wrong counts, unwanted keywords and missing parameters share this one text, so a test cannot
// tell from the message which rule refused the call.
const std::string kMismatch = "TypeError: argument num/types mismatch";

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

TEST_F(ArgCheck, SignatureWordLayout) {
    // The flag for keywords is bit 0, the maximum starts at bit 1 and the minimum at bit 17. For
    // (2, 5, true) that is 262144 + 10 + 1 = 262155.
    EXPECT_EQ(OX_OBJ_FUN_MAKE_SIG(2, 5, true), (2u << 17) | (5u << 1) | 1u);
    // The largest maximum fills its 16 bits completely, which shows that it spills neither into
    // the minimum above it nor into the flag below.
    constexpr uint32_t sig = OX_OBJ_FUN_MAKE_SIG(1, OX_OBJ_FUN_ARGS_MAX, false);
    EXPECT_EQ(ox_obj_fun_sig_min(sig), 1u);
    EXPECT_EQ(ox_obj_fun_sig_max(sig), 0xffffu);
    EXPECT_FALSE(ox_obj_fun_sig_takes_kw(sig));
}

TEST_F(ArgCheck, SignatureCheck) {
    // Keywords count neither for nor against the limits: 1..3 accepts one positional value with
    // four keywords, but refuses none with one keyword. OX_OBJ_FUN_ARGS_MAX lets 1000 values
    // through, while a minimum of 3 beside it still refuses 2.
    const struct {
        size_t min, max;
        bool takes_kw;
        size_t n_args, n_kw;
        bool ok;
    } cases[] = {
        {0, 1, false, 0, 0, true}, {0, 1, false, 1, 0, true}, {0, 1, false, 2, 0, false}, {0, 1, false, 0, 1, false},
        {2, 2, false, 2, 0, true}, {2, 2, false, 1, 0, false}, {2, 2, false, 3, 0, false},
        {1, 3, true, 1, 4, true}, {1, 3, true, 0, 1, false}, {1, 3, true, 4, 0, false},
        {0, OX_OBJ_FUN_ARGS_MAX, false, 1000, 0, true}, {3, OX_OBJ_FUN_ARGS_MAX, true, 2, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " kw " << c.takes_kw << ": " << c.n_args << ", "
                                        << c.n_kw);
        uint32_t sig = OX_OBJ_FUN_MAKE_SIG((uint32_t)c.min, (uint32_t)c.max, c.takes_kw);
        std::string got = raised_text([&] { ox_arg_check_num_sig(c.n_args, c.n_kw, sig); });
        EXPECT_EQ(got, c.ok ? "" : kMismatch);
    }
}

// Parameters: a (required int), b (bool, default True), c (object, default None), d (keyword
// only int, default 7).
enum { ARG_a, ARG_b, ARG_c, ARG_d };
// The order must match the ARG_ enum, because results are read from vals by the same index.
// Keywords are matched by the names here, so a is passed as start, b as reverse, c as key and d as
// step.
constexpr ox_arg_t allowed[] = {
    {OX_QSTR_start, OX_ARG_INT | OX_ARG_REQUIRED, {.u_int = 0}},
    {OX_QSTR_reverse, OX_ARG_BOOL, {.u_bool = true}},
    {OX_QSTR_key, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    {OX_QSTR_step, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 7}},
};
constexpr size_t n_allowed = OX_ARRAY_SIZE(allowed);

TEST_F(ArgCheck, ParsesPositionalValuesThenKeywordsWithDefaults) {
    // One slot per table entry, however few arguments are passed, since defaults are written too.
    ox_arg_val_t vals[n_allowed];
    ox_obj_t args[] = {small(5), OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_OBJ_NEW_QSTR(OX_QSTR_end)};
    // One positional value, then one pair of name and value: the call is (5, key=end).
    ox_arg_parse_all_kw_array(1, 1, args, n_allowed, allowed, vals);
    EXPECT_EQ(vals[ARG_a].u_int, 5);
    EXPECT_TRUE(vals[ARG_b].u_bool);                          // default, as stored
    EXPECT_EQ(vals[ARG_c].u_obj, OX_OBJ_NEW_QSTR(OX_QSTR_end)); // by keyword
    EXPECT_EQ(vals[ARG_d].u_int, 7);                          // a raw machine integer default

    // Kinds convert: truth for bool, True accepted as 1 for int.
    ox_obj_t more[] = {ox_const_true, small(0), small(1), OX_OBJ_NEW_QSTR(OX_QSTR_step), ox_const_false};
    ox_arg_parse_all_kw_array(3, 1, more, n_allowed, allowed, vals);
    EXPECT_EQ(vals[ARG_a].u_int, 1);
    EXPECT_FALSE(vals[ARG_b].u_bool);
    EXPECT_EQ(vals[ARG_c].u_obj, small(1));
    EXPECT_EQ(vals[ARG_d].u_int, 0);

    // The map form with no keyword map at all.
    ox_arg_parse_all(1, args, nullptr, n_allowed, allowed, vals);
    // The count of 1 hides the keyword pair that follows in args. The slot held 1 from the
    // previous parse, so 5 proves that it was written again.
    EXPECT_EQ(vals[ARG_a].u_int, 5);
}

TEST_F(ArgCheck, EveryShapeErrorIsTheOneMismatchMessage) {
    ox_arg_val_t vals[n_allowed];
    ox_obj_t k_start = OX_OBJ_NEW_QSTR(OX_QSTR_start);
    ox_obj_t k_unknown = OX_OBJ_NEW_QSTR(OX_QSTR_sep);
    // Each row breaks one rule. Four positional values equal the table's length, so the count
    // alone would pass and only the keyword-only mark on d refuses them.
    const struct {
        const char *what;
        size_t n_pos, n_kw;
        ox_obj_t args[6];
    } cases[] = {
        {"missing required", 0, 0, {}},
        {"too many positional", 5, 0, {small(1), small(2), small(3), small(4), small(5)}},
        {"keyword-only given positionally", 4, 0, {small(1), small(2), small(3), small(4)}},
        {"unknown keyword with all satisfied", 1, 1, {small(1), k_unknown, small(2)}},
        {"the same parameter positionally and by keyword", 1, 1, {small(1), k_start, small(2)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raised_text([&] { ox_arg_parse_all_kw_array(c.n_pos, c.n_kw, c.args, n_allowed, allowed, vals); }),
            kMismatch);
    }
    // The shape is right here and only the kind is wrong, so the conversion's own message appears
    // instead of the mismatch text.
    ox_obj_t not_int[] = {OX_OBJ_NEW_QSTR(OX_QSTR_key)};
    EXPECT_EQ(raised_text([&] { ox_arg_parse_all_kw_array(1, 0, not_int, n_allowed, allowed, vals); }),
        "TypeError: can't convert to int");
}

TEST_F(ArgCheck, ValidatorsNameTheParameter) {
    qstr name = OX_QSTR_step;
    // An accepted value is returned unchanged. Limits are inclusive at both ends, which is why the
    // values on the edge are tried beside those just outside.
    EXPECT_EQ(ox_arg_validate_int_min(3, 3, name), 3);
    EXPECT_EQ(raised_text([&] { ox_arg_validate_int_min(2, 3, name); }), "ValueError: step must be >= 3");
    EXPECT_EQ(ox_arg_validate_int_range(0, 0, 3, name), 0);
    EXPECT_EQ(ox_arg_validate_int_range(3, 0, 3, name), 3);
    EXPECT_EQ(raised_text([&] { ox_arg_validate_int_range(5, 0, 3, name); }), "ValueError: step must be 0-3");
    EXPECT_EQ(raised_text([&] { ox_arg_validate_int_range(-1, 0, 3, name); }), "ValueError: step must be 0-3");
    EXPECT_EQ(ox_arg_validate_length(4, 4, name), 4);
    EXPECT_EQ(raised_text([&] { ox_arg_validate_length(3, 4, name); }), "ValueError: step length must be 4");
    EXPECT_EQ(ox_arg_validate_index_range(2, 0, 2, name), 2);
    // An index out of bounds raises IndexError, where the plain range check above raises
    // ValueError.
    EXPECT_EQ(raised_text([&] { ox_arg_validate_index_range(3, 0, 2, name); }), "IndexError: step out of range");
    EXPECT_EQ(raised_text([&] { ox_arg_error_invalid(name); }), "ValueError: Invalid step");
    EXPECT_EQ(raised_text([] { raise_deinited_error(); }),
        "ValueError: Object has been deinitialized and can no longer be used. Create a new object.");
}

TEST_F(ArgCheck, TypeValidationIsExactAndRefusesImmediateWords) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    EXPECT_EQ(ox_arg_validate_type(list, &ox_type_list, OX_QSTR_key), list);
    EXPECT_EQ(raised_text([&] { ox_arg_validate_type(list, &ox_type_tuple, OX_QSTR_key); }),
        "TypeError: key must be of type tuple, not list");
    // A small integer is held in the word itself, with no object behind it to hand out. It is
    // refused even for int, hence the odd text "int, not int".
    EXPECT_EQ(raised_text([&] { ox_arg_validate_type(small(1), &ox_type_int, OX_QSTR_key); }),
        "TypeError: key must be of type int, not int");
    EXPECT_EQ(raised_text([&] { ox_arg_validate_type(ox_const_none, &ox_type_list, OX_QSTR_key); }),
        "TypeError: key must be of type list, not NoneType");
}

} // namespace
