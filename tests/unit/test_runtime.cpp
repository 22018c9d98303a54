// The runtime driven directly from C++: interpreter start-up, name resolution and its errors,
// calls of built-in function objects (arity, star expansion with in-place doubling of the
// argument block, ** dicts and mappings, keyword interning), attribute lookup and store
// through attr slots and attribute tables, bound methods, operator dispatch with the
// small-integer fast paths and big-integer promotion, iteration, unpacking, resumption of
// delegated iterators, raising and imports.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "py/builtin.h"
#include "py/objcell.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tests/unit/gc_fixture.h"

namespace {

// Calls the interpreter's runtime entry points on hand-built objects and compares the returned
// words, the raised exception or the printed text with fixed expectations. The helpers small and
// name_word build words, raised_by catches what a statement raises, and text_of renders objects so
// that big integers and containers can be compared as text. Native functions and types defined
// between the tests serve as callees, and some record what they were given in globals (rec,
// meta_seen, adder_asked, import_args) that a test reads after the call. The Runtime fixture lays
// the Python argument stack over pystack_area, so tests can check where an argument block starts
// and that it is released.
alignas(8) uint8_t pystack_area[VERDIL_PYSTACK_SIZE];

class Runtime : public GcRuntimeTest {
protected:
    void SetUp() override {
        GcRuntimeTest::SetUp();
        // Equality and iteration check the machine stack, measured from the process stack top.
        ox_stack_set_limit(1024 * 1024);
        // Setting the stack up again for each test starts its usage at zero, so a block left by
        // one test cannot upset the ox_pystack_usage checks of another.
        ox_pystack_init(pystack_area, pystack_area + sizeof(pystack_area));
    }
};

// ---- helpers ------------------------------------------------------------------------------


std::string text_of(ox_obj_t o, ox_print_kind_t kind = PRINT_STR) {
    std::string out;
    // The sink is a data pointer plus a function. The lambda captures nothing, so it can convert
    // to a plain function pointer, and it reaches out through the data pointer instead.
    ox_print_t print = {&out, [](void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }};
    ox_obj_print_helper(&print, o, kind);
    return out;
}

// exc is an instance of exactly type whose message (text form) is message.
::testing::AssertionResult IsException(ox_obj_t exc, const ox_obj_type_t *type, const char *message) {
    // raised_by reports "nothing raised" as OX_OBJ_NULL, so this has to be ruled out before the
    // word is examined as an object.
    if (exc == OX_OBJ_NULL) {
        return ::testing::AssertionFailure() << "nothing was raised";
    }
    if (!ox_obj_is_exception_instance(exc)) {
        return ::testing::AssertionFailure() << "raised a non-exception " << text_of(exc, PRINT_REPR);
    }
    // The type must match exactly. A KeyError where LookupError is expected fails here, although
    // it is a subclass.
    if (ox_obj_get_type(exc) != type) {
        return ::testing::AssertionFailure() << "raised " << text_of(exc, PRINT_EXC);
    }
    std::string got = text_of(exc);
    if (got != message) {
        return ::testing::AssertionFailure() << "message \"" << got << "\", expected \"" << message << "\"";
    }
    return ::testing::AssertionSuccess();
}

// The statement runs in a lambda that captures by reference, so assignments inside it reach the
// test's variables. The type is written without its prefix because the macro pastes ox_type_ in
// front. A comma in stmt outside parentheses would split it into two macro arguments.
#define EXPECT_RAISES(stmt, type, message) EXPECT_TRUE(IsException(raised_by([&] { stmt; }), &ox_type_##type, message))

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
// Interning gives equal texts the same word, which is why tests and callees can compare names with
// a plain == instead of comparing characters.
ox_obj_t name_word(const char *text) { return OX_OBJ_NEW_QSTR(qstr_from_str(text)); }
ox_obj_t dict_word(ox_obj_dict_t *d) { return OX_OBJ_FROM_PTR(d); }

constexpr const char *kMismatch = "argument num/types mismatch";

// ---- built-in functions used as callees ---------------------------------------------------

ox_obj_t fun0() { return small(100); }
ox_obj_t fun1(ox_obj_t a) { return a; }
// The digits show the order of the arguments: 1 and 2 give 12, while swapped ones would give 21.
// fun3 does the same with three digits, so 1, 2, 3 give 123.
ox_obj_t fun2(ox_obj_t a, ox_obj_t b) { return small(OX_OBJ_SMALL_INT_VALUE(a) * 10 + OX_OBJ_SMALL_INT_VALUE(b)); }
ox_obj_t fun3(ox_obj_t a, ox_obj_t b, ox_obj_t c) {
    return small(OX_OBJ_SMALL_INT_VALUE(a) * 100 + OX_OBJ_SMALL_INT_VALUE(b) * 10 + OX_OBJ_SMALL_INT_VALUE(c));
}
// Returning just the count makes the expected result of an accepted variable-arity call equal to
// its n_args.
ox_obj_t fun_var(size_t n_args, const ox_obj_t *) { return small((ox_int_t)n_args); }

OX_DEFINE_CONST_FUN_OBJ_0(fun0_obj, fun0);
OX_DEFINE_CONST_FUN_OBJ_1(fun1_obj, fun1);
OX_DEFINE_CONST_FUN_OBJ_2(fun2_obj, fun2);
OX_DEFINE_CONST_FUN_OBJ_3(fun3_obj, fun3);
// Both bounds are inclusive: the signature test expects one and two arguments to pass and zero and
// three to be refused.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fun_1_to_2_obj, 1, 2, fun_var);
OX_DEFINE_CONST_FUN_OBJ_VAR(fun_2_or_more_obj, 2, fun_var);

// Records what it was called with: positional words, keyword pairs and the block address.
struct recorded_call_t {
    size_t n_args;
    // There is room for 128 positional words and, in kw, for 8 pairs. record_call cuts its copies
    // at these sizes, while n_args and n_kw keep the full counts, so a test must stay within them
    // to check every value.
    ox_obj_t args[128];
    size_t n_kw;
    ox_obj_t kw[16];
    // Kept only to compare addresses. After a star call the block has been released, so its
    // contents must be read from args instead.
    const ox_obj_t *block;
} rec;

// Copies the words out because the argument block of a star call does not outlive the call. Each
// call overwrites rec, so a test has to read or save the result before it calls record_obj again.
ox_obj_t record_call(size_t n_args, const ox_obj_t *args, ox_map_t *kw) {
    rec.n_args = n_args;
    memcpy(rec.args, args, (n_args < 128 ? n_args : 128) * sizeof(ox_obj_t));
    rec.n_kw = kw->used;
    // Reads slots 0 to used - 1, which relies on the pairs sitting without gaps at the front of
    // the map's table.
    for (size_t i = 0; i < kw->used && i < 8; i++) {
        rec.kw[2 * i] = kw->table[i].key;
        rec.kw[2 * i + 1] = kw->table[i].value;
    }
    rec.block = args;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(record_obj, 0, record_call);

// ---- a native iterator counting from cur up to stop ---------------------------------------

struct count_iter_t {
    // The base has to be the first member: an object word points at the start of the struct, and
    // the runtime finds the type there. The other object structs below follow the same rule.
    ox_obj_base_t base;
    ox_int_t cur;
    ox_int_t stop;
};

// Signals the end with a sentinel instead of raising. The stop value itself is not produced: {0,
// 3} gives 0, 1 and 2, and every call after that gives the sentinel again, because cur no longer
// moves.
ox_obj_t count_iternext(ox_obj_t self_in) {
    count_iter_t *self = (count_iter_t *)OX_OBJ_TO_PTR(self_in);
    return self->cur < self->stop ? small(self->cur++) : OX_OBJ_STOP_ITERATION;
}

// The flag says the object is its own iterator with a native next function, so ox_getiter hands
// back the same word and needs no iterator buffer.
constexpr auto count_iter_type =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(count_iternext));

// ---- a mapping offering keys() and __getitem__ -------------------------------------------

ox_obj_t mapping_keys(ox_obj_t) {
    ox_obj_t key = name_word("alpha");
    return ox_obj_new_tuple(1, &key);
}
ox_obj_t mapping_getitem(ox_obj_t, ox_obj_t key) {
    // A wrong key gives -1 instead of an error, so a faulty lookup during ** expansion would show
    // up as a wrong keyword value.
    return key == name_word("alpha") ? small(42) : small(-1);
}
OX_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
OX_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);

constexpr ox_rom_map_elem_t mapping_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_keys), OX_ROM_PTR(&mapping_keys_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&mapping_getitem_obj)},
};
OX_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);
constexpr auto mapping_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(locals_dict, &mapping_locals));
// Carries no data beyond its type. As it is not a dict, a star call can get at its entries only
// through keys() and __getitem__.
const ox_obj_base_t mapping_obj = {&mapping_type};

// ---- star calls: args = [fun, (self,) positional..., pairs..., bitmap] --------------------

template <size_t N>
ox_obj_t star_call(bool have_self, size_t n_args, size_t n_kw, ox_obj_t (&args)[N]) {
    // Both counts share one word, positional arguments in the low 8 bits and keyword pairs from
    // bit 8 up: 2 arguments and 3 pairs make 2 | (3 << 8) = 770. The bitmap of starred arguments
    // is not passed separately, it is the last word of args.
    return ox_call_method_n_kw_var(have_self, n_args | (n_kw << 8), args);
}

// ===========================================================================================
// Start-up

TEST_F(Runtime, InitMakesMainTheNamespaceAndResetsTheState) {
    ox_obj_dict_t *main = OX_STATE_VM(dict_main);
    ASSERT_NE(main, nullptr);
    // Locals and globals are one and the same dict at module level. Tests that need a class body
    // replace only the locals.
    EXPECT_EQ(ox_locals_get(), main);
    EXPECT_EQ(ox_globals_get(), main);
    EXPECT_EQ(ox_obj_dict_len(dict_word(main)), 1u);
    EXPECT_EQ(ox_obj_dict_get(dict_word(main), OX_OBJ_NEW_QSTR(OX_QSTR___name__)), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    EXPECT_EQ(OX_STATE_VM(ox_module_builtins_override_dict), nullptr);
    EXPECT_EQ(ox_obj_dict_len(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict))), 0u);
    EXPECT_EQ(text_of(OX_STATE_VM(sys_mutable)[0], PRINT_REPR), "['']");
    EXPECT_EQ(OX_STATE_VM(ox_sys_argv_obj).len, 0u);
    EXPECT_EQ(OX_STATE_VM(ox_sys_argv_obj).base.type, &ox_type_list);
    EXPECT_EQ(ox_obj_get_type(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception))), &ox_type_KeyboardInterrupt);
    EXPECT_EQ(ox_obj_get_type(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception))), &ox_type_ReloadException);
}

// ===========================================================================================
// Names

TEST_F(Runtime, GlobalsShadowTheOverrideDictWhichShadowsTheBuiltinTable) {
    ox_obj_t int_name = OX_OBJ_NEW_QSTR(OX_QSTR_int);
    EXPECT_EQ(ox_load_global(OX_QSTR_int), OX_OBJ_FROM_PTR(&ox_type_int));

    ox_obj_dict_t *override = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    // The override dict is null after start-up, so the test has to create and install one before
    // anything can shadow the built-in table.
    OX_STATE_VM(ox_module_builtins_override_dict) = override;
    ox_obj_dict_store(dict_word(override), int_name, small(2));
    EXPECT_EQ(ox_load_global(OX_QSTR_int), small(2));

    ox_store_global(OX_QSTR_int, small(1));
    EXPECT_EQ(ox_load_global(OX_QSTR_int), small(1));
    EXPECT_EQ(ox_load_name(OX_QSTR_int), small(1));

    // The layers come off in turn: deleting the global 1 uncovers the 2 in the override dict, and
    // deleting that uncovers the built-in int type again.
    ox_delete_global(OX_QSTR_int);
    EXPECT_EQ(ox_load_global(OX_QSTR_int), small(2));
    ox_obj_dict_delete(dict_word(override), int_name);
    EXPECT_EQ(ox_load_global(OX_QSTR_int), OX_OBJ_FROM_PTR(&ox_type_int));
}

TEST_F(Runtime, LocalsAreSearchedFirstOnlyWhenTheyDifferFromGlobals) {
    qstr q = qstr_from_str("shade");
    ox_store_global(q, small(1));
    ox_obj_dict_t *class_body = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    // A separate locals dict puts the runtime in the state of a class body. Stores and deletes by
    // name then touch this dict only, so the global 1 stays intact under the local 2 and shows
    // again once the 2 is deleted.
    ox_locals_set(class_body);
    EXPECT_EQ(ox_load_name(q), small(1)); // falls through to the globals
    ox_store_name(q, small(2));
    EXPECT_EQ(ox_load_name(q), small(2));
    EXPECT_EQ(ox_load_global(q), small(1));
    ox_delete_name(q);
    EXPECT_EQ(ox_load_name(q), small(1));
}

TEST_F(Runtime, MissingNamesRaise) {
    qstr q = qstr_from_str("nowhere");
    EXPECT_RAISES(ox_load_name(q), NameError, "name not defined");
    EXPECT_RAISES(ox_load_global(q), NameError, "name not defined");
    // Deleting a missing name raises KeyError with the name as its text, unlike a lookup, which
    // raises NameError with a fixed message.
    EXPECT_RAISES(ox_delete_name(q), KeyError, "nowhere");
    EXPECT_RAISES(ox_delete_global(q), KeyError, "nowhere");
}

TEST_F(Runtime, BuiltinTableHoldsEveryExceptionClassAndTheCoreTypes) {
// The list macro expands this once per exception class, so a class added to that list is checked
// here without an edit. The base parameter is part of the list's form and is not used.
#define CHECK_EXCEPTION_NAME(name, base) EXPECT_EQ(ox_load_global(OX_QSTR_##name), OX_OBJ_FROM_PTR(&ox_type_##name)) << #name;
    OX_FOR_EACH_EXCEPTION(CHECK_EXCEPTION_NAME)
#undef CHECK_EXCEPTION_NAME
    EXPECT_EQ(ox_load_global(OX_QSTR_BaseException), OX_OBJ_FROM_PTR(&ox_type_BaseException));
    const struct {
        qstr name;
        const ox_obj_type_t *type;
    } types[] = {
        {OX_QSTR_bool, &ox_type_bool}, {OX_QSTR_dict, &ox_type_dict}, {OX_QSTR_int, &ox_type_int},
        {OX_QSTR_list, &ox_type_list}, {OX_QSTR_object, &ox_type_object}, {OX_QSTR_str, &ox_type_str},
        {OX_QSTR_tuple, &ox_type_tuple}, {OX_QSTR_type, &ox_type_type}, {OX_QSTR_property, &ox_type_property},
        {OX_QSTR_staticmethod, &ox_type_staticmethod}, {OX_QSTR_classmethod, &ox_type_classmethod},
    };
    for (const auto &t : types) {
        EXPECT_EQ(ox_load_global(t.name), OX_OBJ_FROM_PTR(t.type)) << qstr_str(t.name);
    }
    EXPECT_EQ(ox_load_global(OX_QSTR_Ellipsis), ox_const_ellipsis);
    EXPECT_EQ(ox_load_global(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___main__)); // the module's own
}

TEST_F(Runtime, BuildClassComesFromTheOverrideDictWhenAssigned) {
    EXPECT_EQ(ox_load_build_class(), OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj));
    ox_obj_dict_t *override = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    OX_STATE_VM(ox_module_builtins_override_dict) = override;
    // Any distinct object will do as the replacement: fun0_obj is only compared by address here
    // and is not called.
    ox_obj_dict_store(dict_word(override), OX_OBJ_NEW_QSTR(OX_QSTR___build_class__), OX_OBJ_FROM_PTR(&fun0_obj));
    EXPECT_EQ(ox_load_build_class(), OX_OBJ_FROM_PTR(&fun0_obj));
}

// ---- __build_class__ with a metaclass taken from the first base ---------------------------

struct meta_call_t {
    size_t n_args;
    ox_obj_t name;
    size_t n_bases;
    ox_obj_t x_in_namespace;
    ox_obj_dict_t *locals_during_call;
} meta_seen;

// Takes the class name, the tuple of bases and the namespace dict as args[0] to args[2] and keeps
// what the test needs from them. The bases are read through a direct cast, so args[1] has to be a
// tuple. The returned 77 is easy to recognise, both as the result of __build_class__ and in the
// class cell.
ox_obj_t meta_call(ox_obj_t, size_t n_args, size_t, const ox_obj_t *args) {
    meta_seen.n_args = n_args;
    meta_seen.name = args[0];
    meta_seen.n_bases = ((const ox_obj_tuple_t *)args[1].p)->len;
    meta_seen.x_in_namespace = ox_obj_dict_get(args[2], name_word("x"));
    // The test expects the module's locals here, which means the body's namespace must already be
    // out of force when the metaclass is called.
    meta_seen.locals_during_call = ox_locals_get();
    return small(77); // stands for the new class
}
// The metaclass is the type of the first base: a type record whose own type can be called.
constexpr auto metameta_type = ox_type_define(OX_QSTR_type, OX_TYPE_FLAG_NONE, OX_SLOT(call, meta_call));
// ox_type_define fills in the record first, then the type of the type is replaced. Doing this at
// compile time lets meta_type stay constexpr. The chain is base_made_by_meta, whose type is
// meta_type, whose type is metameta_type, and the call slot of the last one runs meta_call.
consteval ox_obj_type_with_slots_t<0> make_meta_type() {
    auto t = ox_type_define(OX_QSTR_type, OX_TYPE_FLAG_NONE);
    t.base.type = &metameta_type;
    return t;
}
constexpr auto meta_type = make_meta_type();
const ox_obj_base_t base_made_by_meta = {&meta_type};

// The body function takes no arguments, so the test hands it the cell through this global.
ox_obj_t class_cell_word;
ox_obj_t body_with_cell() {
    ox_store_name(qstr_from_str("x"), small(5)); // lands in the class namespace
    // The body's return value tells __build_class__ which cell should receive the finished class.
    // The test later finds 77 in it.
    return class_cell_word;
}
OX_DEFINE_CONST_FUN_OBJ_0(body_with_cell_obj, body_with_cell);

ox_obj_t body_that_raises() {
    ox_store_name(qstr_from_str("x"), small(5));
    ox_raise_ValueError(OX_ERROR_TEXT("tuple/list has wrong length"));
}
OX_DEFINE_CONST_FUN_OBJ_0(body_that_raises_obj, body_that_raises);

TEST_F(Runtime, BuildClassRunsTheBodyInItsOwnNamespaceAndFillsTheClassCell) {
    ox_obj_dict_t *module_locals = ox_locals_get();
    class_cell_word = ox_obj_new_cell(OX_OBJ_NULL);
    // volatile makes the compiler really store the word in this frame, where the collector can
    // find it. Without that the variable could be optimised away and the cell collected during the
    // call.
    volatile ox_obj_t keep_cell = class_cell_word; // the global is no root; this frame is
    (void)keep_cell;
    // The order is body function, class name, then the bases. With three arguments in all, one
    // base is left, which matches the n_bases of 1 checked below.
    ox_obj_t args[3] = {OX_OBJ_FROM_PTR(&body_with_cell_obj), name_word("Thing"), OX_OBJ_FROM_PTR(&base_made_by_meta)};
    ox_obj_t cls = OX_OBJ_NULL;
    ASSERT_EQ(raised_by([&] { cls = ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj), 3, 0, args); }),
        OX_OBJ_NULL);
    EXPECT_EQ(cls, small(77));
    EXPECT_EQ(meta_seen.n_args, 3u);
    EXPECT_EQ(meta_seen.name, name_word("Thing"));
    EXPECT_EQ(meta_seen.n_bases, 1u);
    EXPECT_EQ(meta_seen.x_in_namespace, small(5));
    EXPECT_EQ(meta_seen.locals_during_call, module_locals);
    EXPECT_EQ(ox_locals_get(), module_locals);
    EXPECT_EQ(ox_obj_cell_get(class_cell_word), small(77));
    // The body stored x by name, so finding it among the globals would mean that the class
    // namespace was not in force while the body ran.
    EXPECT_RAISES(ox_load_global(qstr_from_str("x")), NameError, "name not defined");

    // A body that raises still gives the caller its locals back.
    ox_obj_t raising[3] = {OX_OBJ_FROM_PTR(&body_that_raises_obj), name_word("Bad"), OX_OBJ_FROM_PTR(&base_made_by_meta)};
    EXPECT_RAISES(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj), 3, 0, raising), ValueError,
        "tuple/list has wrong length");
    EXPECT_EQ(ox_locals_get(), module_locals);
    EXPECT_RAISES(ox_load_name(qstr_from_str("x")), NameError, "name not defined");
}

// ===========================================================================================
// Calls of built-in functions

TEST_F(Runtime, FixedAndVariableArityFunctionsCheckTheirSignature) {
    const struct {
        const void *fun;
        size_t n_args;
        size_t n_kw;
        // One field serves as both result and marker. The successful results in the table are all
        // positive, so -1 cannot be mistaken for one of them.
        ox_int_t result; // -1: the mismatch error
    } cases[] = {
        {&fun0_obj, 0, 0, 100}, {&fun0_obj, 1, 0, -1}, {&fun0_obj, 0, 1, -1},
        {&fun1_obj, 1, 0, 1}, {&fun1_obj, 0, 0, -1}, {&fun1_obj, 2, 0, -1}, {&fun1_obj, 1, 1, -1},
        {&fun2_obj, 2, 0, 12}, {&fun2_obj, 1, 0, -1}, {&fun2_obj, 3, 0, -1},
        {&fun3_obj, 3, 0, 123}, {&fun3_obj, 2, 0, -1}, {&fun3_obj, 4, 0, -1},
        {&fun_1_to_2_obj, 1, 0, 1}, {&fun_1_to_2_obj, 2, 0, 2}, {&fun_1_to_2_obj, 0, 0, -1},
        {&fun_1_to_2_obj, 3, 0, -1}, {&fun_1_to_2_obj, 1, 1, -1},
        {&fun_2_or_more_obj, 2, 0, 2}, {&fun_2_or_more_obj, 5, 0, 5}, {&fun_2_or_more_obj, 1, 0, -1},
    };
    // A keyword pair takes two words after the positional ones, so the case with one argument and
    // one pair covers three words of this array. The words used as a pair are no real keyword;
    // these callees are expected to refuse the call because of the count.
    ox_obj_t args[8] = {small(1), small(2), small(3), small(4), small(5), small(6), small(7), small(8)};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "n_args " << c.n_args << " n_kw " << c.n_kw);
        ox_obj_t fun = OX_OBJ_FROM_PTR(c.fun);
        if (c.result < 0) {
            EXPECT_RAISES(ox_call_function_n_kw(fun, c.n_args, c.n_kw, args), TypeError, kMismatch);
        } else {
            EXPECT_EQ(ox_call_function_n_kw(fun, c.n_args, c.n_kw, args), small(c.result));
        }
    }
}

TEST_F(Runtime, KeywordFunctionsSeeTheirPairsAsAMap) {
    ox_obj_t key = name_word("flag");
    // A pair follows the positional words as key, then value, so counts of 1 and 1 describe three
    // words.
    ox_obj_t args[3] = {small(1), key, small(9)};
    ox_call_function_n_kw(OX_OBJ_FROM_PTR(&record_obj), 1, 1, args);
    EXPECT_EQ(rec.n_args, 1u);
    ASSERT_EQ(rec.n_kw, 1u);
    EXPECT_EQ(rec.kw[0], key);
    EXPECT_EQ(rec.kw[1], small(9));
}

TEST_F(Runtime, CallingWhatHasNoCallSlotRaises) {
    EXPECT_RAISES(ox_call_function_0(small(3)), TypeError, "object not callable");
    EXPECT_RAISES(ox_call_function_1(ox_const_none, small(1)), TypeError, "object not callable");
}

TEST_F(Runtime, MethodCallsPrependSelfOnlyWhenGiven) {
    // The count leaves self out. Here self is 4 and the one counted argument is 2, while below a
    // null fills the self slot and two arguments are counted. Both calls end up as fun2(4, 2),
    // which gives 42.
    ox_obj_t with_self[4] = {OX_OBJ_FROM_PTR(&fun2_obj), small(4), small(2)};
    EXPECT_EQ(ox_call_method_n_kw(1, 0, with_self), small(42));
    ox_obj_t without_self[4] = {OX_OBJ_FROM_PTR(&fun2_obj), OX_OBJ_NULL, small(4), small(2)};
    EXPECT_EQ(ox_call_method_n_kw(2, 0, without_self), small(42));
}

TEST_F(Runtime, ProtectedCallPrintsAndReturnsNull) {
    EXPECT_EQ(ox_call_function_1_protected(OX_OBJ_FROM_PTR(&fun1_obj), small(5)), small(5));
    // An integer cannot be called, so a TypeError is raised inside. It must stop there and come
    // back as a null word, since nothing around this line catches it.
    EXPECT_EQ(ox_call_function_1_protected(small(1), small(5)), OX_OBJ_NULL);
}

// ===========================================================================================
// Star calls

TEST_F(Runtime, StarredTuplesAndListsExpandInPlaceAmongPlainArguments) {
    ox_obj_t tuple_items[2] = {small(2), small(3)};
    ox_obj_t tuple = ox_obj_new_tuple(2, tuple_items);
    ox_obj_t list_items[3] = {small(5), small(6), small(7)};
    ox_obj_t list = ox_obj_new_list(3, list_items);
    // f(1, *t, 4, *l)
    ox_obj_t args[] = {OX_OBJ_FROM_PTR(&record_obj), small(1), tuple, small(4), list, small(0b1010)};
    // Bit 0 of the bitmap stands for the first positional argument, so 0b1010 stars the second and
    // the fourth, the tuple and the list. That makes 1 + 2 + 1 + 3 = 7 arguments, and the values
    // were picked to read 1 to 7, so a misplaced item shows at its own index.
    star_call(false, 4, 0, args);
    ASSERT_EQ(rec.n_args, 7u);
    for (size_t i = 0; i < 7; i++) {
        EXPECT_EQ(rec.args[i], small((ox_int_t)i + 1));
    }
    EXPECT_EQ(rec.n_kw, 0u);
    EXPECT_EQ(ox_pystack_usage(), 0u); // the block is released
}

TEST_F(Runtime, SelfComesFirstWhenPresent) {
    ox_obj_t tuple_items[2] = {small(2), small(3)};
    // self counts neither in n_args nor in the bitmap: bit 0 belongs to the tuple even though the
    // word 1 stands before it. The callee sees 1, 2, 3.
    ox_obj_t args[] = {OX_OBJ_FROM_PTR(&record_obj), small(1), ox_obj_new_tuple(2, tuple_items), small(0b1)};
    star_call(true, 1, 0, args);
    ASSERT_EQ(rec.n_args, 3u);
    EXPECT_EQ(rec.args[0], small(1));
    EXPECT_EQ(rec.args[2], small(3));
    // A method slot without self (have_self, but the word is null) passes no self.
    ox_obj_t no_self[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_NULL, ox_obj_new_tuple(2, tuple_items), small(0b1)};
    star_call(true, 1, 0, no_self);
    ASSERT_EQ(rec.n_args, 2u);
    EXPECT_EQ(rec.args[0], small(2));
}

TEST_F(Runtime, AnIteratorOfAHundredItemsGrowsTheBlockByDoublingInPlace) {
    // An iterator does not tell its length, so the block has to grow while it is being filled. One
    // hundred items still fit into the 128 words of rec.args, so each can be checked.
    count_iter_t hundred = {{&count_iter_type}, 0, 100};
    ox_obj_t args[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_FROM_PTR(&hundred), small(0b1)};
    star_call(false, 1, 0, args);
    ASSERT_EQ(rec.n_args, 100u);
    for (size_t i = 0; i < 100; i++) {
        ASSERT_EQ(rec.args[i], small((ox_int_t)i));
    }
    // Every growth kept the block at the bottom of the Python stack.
    EXPECT_EQ((const uint8_t *)rec.block, pystack_area);
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(Runtime, ADictAndAMappingWithTheSameEntryPassTheSameKeyword) {
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_dict_store(dict, name_word("alpha"), small(42));
    // A null key marks the word after it as something to expand with **. The marked pair counts as
    // one in n_kw, whatever number of entries it expands to.
    ox_obj_t with_dict[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_NULL, dict, small(0)};
    star_call(false, 0, 1, with_dict);
    ASSERT_EQ(rec.n_kw, 1u);
    // Saved now because the second call overwrites rec.
    ox_obj_t dict_key = rec.kw[0], dict_value = rec.kw[1];

    ox_obj_t with_mapping[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_NULL, OX_OBJ_FROM_PTR(&mapping_obj), small(0)};
    star_call(false, 0, 1, with_mapping);
    ASSERT_EQ(rec.n_kw, 1u);
    EXPECT_EQ(rec.kw[0], dict_key);
    EXPECT_EQ(rec.kw[1], dict_value);
    EXPECT_EQ(dict_key, name_word("alpha"));
    EXPECT_EQ(dict_value, small(42));
}

TEST_F(Runtime, KeywordPairsKeepTheirOrderAroundExpandedDicts) {
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_dict_store(dict, name_word("b"), small(2));
    // f(a=1, **{'b': 2}, c=3)
    ox_obj_t args[] = {OX_OBJ_FROM_PTR(&record_obj), name_word("a"), small(1), OX_OBJ_NULL, dict, name_word("c"),
        small(3), small(0)};
    // The three pairs are a, the marked dict and c. The dict holds one entry, so there are still
    // three keywords after expansion, and their values 1, 2, 3 follow the order of the call.
    star_call(false, 0, 3, args);
    ASSERT_EQ(rec.n_kw, 3u);
    const char *names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(rec.kw[2 * i], name_word(names[i]));
        EXPECT_EQ(rec.kw[2 * i + 1], small((ox_int_t)i + 1));
    }
}

TEST_F(Runtime, KeysOfExpandedMappingsAreInterned) {
    const char *text = "zorkmid_unique_key";
    // The test proves something only if the text is not interned yet, so this literal must not be
    // passed to name_word or qstr_from_str elsewhere.
    ASSERT_EQ(qstr_find_strn(text, strlen(text)), OX_QSTRnull);
    // Built by hand as an ordinary string object with its hash filled in, so that the dict holds a
    // key that is not a qstr word. Its struct and text only need to last as long as this test.
    ox_obj_str_t key = {{&ox_type_str}, qstr_compute_hash((const byte *)text, strlen(text)), strlen(text),
        (const byte *)text};
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_dict_store(dict, OX_OBJ_FROM_PTR(&key), small(1));
    ox_obj_t args[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_NULL, dict, small(0)};
    star_call(false, 0, 1, args);
    ASSERT_EQ(rec.n_kw, 1u);
    EXPECT_TRUE(ox_obj_is_qstr(rec.kw[0]));
    EXPECT_EQ(rec.kw[0], OX_OBJ_NEW_QSTR(qstr_find_strn(text, strlen(text))));

    ox_obj_t bad = ox_obj_new_dict(0);
    ox_obj_dict_store(bad, small(1), small(1));
    ox_obj_t bad_args[] = {OX_OBJ_FROM_PTR(&record_obj), OX_OBJ_NULL, bad, small(0)};
    EXPECT_RAISES(star_call(false, 0, 1, bad_args), TypeError, "can't convert to str implicitly");
    // The argument block has to be released when the expansion raises as well, not just after a
    // completed call.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

// ===========================================================================================
// Attributes

// A type answering "args" itself, passing everything else on to its attribute table.
struct widget_t {
    ox_obj_base_t base;
    ox_obj_t args;
};

// The slot learns the operation from dest. A null dest[0] asks for a load, and the answer goes
// into dest[0]. Otherwise it is a store, with the new value in dest[1], or a delete when dest[1]
// is null, and clearing dest[0] reports that it was done.
void widget_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    widget_t *self = (widget_t *)OX_OBJ_TO_PTR(self_in);
    if (attr != OX_QSTR_args) {
        if (dest[0] == OX_OBJ_NULL) {
            dest[1] = OX_OBJ_SENTINEL; // continue with the table
        }
        // For a store to another name dest[0] is left as it was, which means "not handled". This
        // is why storing to start ends in AttributeError although the table has an entry of that
        // name.
        return;
    }
    if (dest[0] == OX_OBJ_NULL) {
        dest[0] = self->args;
    } else {
        // A delete puts None in the field instead of null, so a later load still finds a value to
        // return.
        self->args = dest[1] == OX_OBJ_NULL ? ox_const_none : dest[1];
        dest[0] = OX_OBJ_NULL;
    }
}

ox_obj_t widget_index(ox_obj_t self_in) { return ((widget_t *)OX_OBJ_TO_PTR(self_in))->args; }
ox_obj_t widget_copy() { return small(11); }
ox_obj_t widget_from_bytes(ox_obj_t cls) { return cls; }
OX_DEFINE_CONST_FUN_OBJ_1(widget_index_obj, widget_index);
OX_DEFINE_CONST_FUN_OBJ_0(widget_copy_fun_obj, widget_copy);
OX_DEFINE_CONST_FUN_OBJ_1(widget_from_bytes_fun_obj, widget_from_bytes);
OX_DEFINE_CONST_STATICMETHOD_OBJ(widget_copy_obj, OX_ROM_PTR(&widget_copy_fun_obj));
OX_DEFINE_CONST_CLASSMETHOD_OBJ(widget_from_bytes_obj, OX_ROM_PTR(&widget_from_bytes_fun_obj));

// The entries cover the kinds that a lookup treats differently: a plain function that binds to the
// object, a static method, a class method and a plain value that is returned as it is.
constexpr ox_rom_map_elem_t widget_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_index), OX_ROM_PTR(&widget_index_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_copy), OX_ROM_PTR(&widget_copy_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_from_bytes), OX_ROM_PTR(&widget_from_bytes_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_start), OX_OBJ_NEW_SMALL_INT(5)},
};
OX_DEFINE_CONST_DICT(widget_locals, widget_locals_table);
constexpr auto widget_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(attr, widget_attr),
    OX_SLOT(locals_dict, &widget_locals));

TEST_F(Runtime, AttrSlotAnswersFirstAndCanDeferToTheTable) {
    widget_t w = {{&widget_type}, small(3)};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&w);
    EXPECT_EQ(ox_load_attr(obj, OX_QSTR_args), small(3));
    EXPECT_EQ(ox_load_attr(obj, OX_QSTR_start), small(5)); // a plain table value
    EXPECT_RAISES(ox_load_attr(obj, OX_QSTR_stop), AttributeError, "no such attribute");

    ox_store_attr(obj, OX_QSTR_args, small(8));
    EXPECT_EQ(w.args, small(8));
    // Storing a null word is how an attribute is deleted, here and in the property tests.
    ox_store_attr(obj, OX_QSTR_args, OX_OBJ_NULL);
    EXPECT_EQ(w.args, ox_const_none);
    EXPECT_RAISES(ox_store_attr(obj, OX_QSTR_start, small(1)), AttributeError, "no such attribute");
}

TEST_F(Runtime, TableFunctionsBindAndBoundMethodsCallWithSelf) {
    widget_t w = {{&widget_type}, small(3)};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&w);
    ox_obj_t dest[2];
    // ox_load_method returns the function and self as two separate words, ready to be called.
    // ox_load_attr has to return a single word, so it packs the same pair into a bound method
    // object.
    ox_load_method(obj, OX_QSTR_index, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&widget_index_obj));
    EXPECT_EQ(dest[1], obj);

    ox_obj_t bound = ox_load_attr(obj, OX_QSTR_index);
    ASSERT_TRUE(ox_obj_is_type(bound, &ox_type_bound_meth));
    EXPECT_EQ(ox_call_function_0(bound), small(3));
    EXPECT_RAISES(ox_call_function_1(bound, small(1)), TypeError, kMismatch);

    ox_obj_t again = ox_load_attr(obj, OX_QSTR_index);
    // Every load makes a new object, so equality and hash cannot rest on the address. They have to
    // follow from the function and self, or a bound method would not be found again as a dict key.
    EXPECT_NE(bound, again);
    EXPECT_TRUE(ox_obj_equal(bound, again));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bound), ox_unary_op(OX_UNARY_OP_HASH, again));
    widget_t other = {{&widget_type}, small(3)};
    // The second widget has the same type, function and args value. Only its identity differs, and
    // that is enough to make the bound methods unequal.
    EXPECT_FALSE(ox_obj_equal(bound, ox_load_attr(OX_OBJ_FROM_PTR(&other), OX_QSTR_index)));
}

TEST_F(Runtime, StaticAndClassMethodsUnwrap) {
    widget_t w = {{&widget_type}, small(3)};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&w);
    ox_obj_t dest[2];
    ox_load_method(obj, OX_QSTR_copy, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&widget_copy_fun_obj));
    // A null second word means the call gets no self, in the same layout that ox_call_method_n_kw
    // takes.
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(obj, OX_QSTR_copy)), small(11));

    // Through an instance: the instance's class.
    ox_load_method(obj, OX_QSTR_from_bytes, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&widget_from_bytes_fun_obj));
    EXPECT_EQ(dest[1], OX_OBJ_FROM_PTR(&widget_type));
    // Through the class itself, and with no object at all: the class.
    ox_obj_t cls = OX_OBJ_FROM_PTR(&count_iter_type);
    // count_iter_type has nothing to do with widget_type, which makes the result tell: when the
    // object is itself a class, that class is passed on and not the type the member was found in.
    ox_convert_member_lookup(cls, &widget_type, OX_OBJ_FROM_PTR(&widget_from_bytes_obj), dest);
    EXPECT_EQ(dest[1], cls);
    // Cleared so that the class left by the previous conversion cannot satisfy the next check.
    dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(OX_OBJ_NULL, &widget_type, OX_OBJ_FROM_PTR(&widget_from_bytes_obj), dest);
    EXPECT_EQ(dest[1], OX_OBJ_FROM_PTR(&widget_type));
}

TEST_F(Runtime, BuiltinFunctionsInRunTimeClassesStayUnbound) {
    // The flag marks the record as a class made at run time. The member goes straight to
    // ox_convert_member_lookup, so the record needs no attribute table.
    constexpr auto run_time_class = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_INSTANCE_TYPE);
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_obj_t self = small(1);
    ox_convert_member_lookup(self, &run_time_class, OX_OBJ_FROM_PTR(&widget_index_obj), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&widget_index_obj));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    // Both words are reset so that the self seen below must come from this second conversion.
    dest[0] = dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(self, &widget_type, OX_OBJ_FROM_PTR(&widget_index_obj), dest);
    EXPECT_EQ(dest[1], self);
}

TEST_F(Runtime, NativeIteratorsAnswerNextWithTheBuiltin) {
    count_iter_t it = {{&count_iter_type}, 4, 5};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&it);
    ox_obj_t dest[2];
    ox_load_method(obj, OX_QSTR___next__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&ox_builtin_next_obj));
    EXPECT_EQ(dest[1], obj);
    // dest already has the layout of a method call, function then self, so it can be called as it
    // is, and twice. The range from 4 to 5 holds one value: the first call returns 4, and the
    // second raises StopIteration instead of handing out the sentinel.
    EXPECT_EQ(ox_call_method_n_kw(0, 0, dest), small(4));
    EXPECT_RAISES(ox_call_method_n_kw(0, 0, dest), StopIteration, "");
}

// Properties of a native type, with and without the accessor flag.
struct gauge_t {
    ox_obj_base_t base;
    ox_obj_t value;
};
ox_obj_t gauge_get(ox_obj_t self) { return ((gauge_t *)OX_OBJ_TO_PTR(self))->value; }
ox_obj_t gauge_set(ox_obj_t self, ox_obj_t v) {
    ((gauge_t *)OX_OBJ_TO_PTR(self))->value = v;
    return ox_const_none;
}
ox_obj_t gauge_del(ox_obj_t self) {
    ((gauge_t *)OX_OBJ_TO_PTR(self))->value = small(0);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(gauge_get_obj, gauge_get);
OX_DEFINE_CONST_FUN_OBJ_2(gauge_set_obj, gauge_set);
OX_DEFINE_CONST_FUN_OBJ_1(gauge_del_obj, gauge_del);
// The three accessors come in the order getter, setter, deleter, and None marks a missing one. The
// two properties that follow leave some out but share these functions, so all of them work on the
// same value field.
OX_DEFINE_CONST_PROPERTY(gauge_value_obj, OX_ROM_PTR(&gauge_get_obj), OX_ROM_PTR(&gauge_set_obj), OX_ROM_PTR(&gauge_del_obj));
OX_DEFINE_CONST_PROPERTY(gauge_readonly_obj, OX_ROM_PTR(&gauge_get_obj), ox_const_none, ox_const_none);
OX_DEFINE_CONST_PROPERTY(gauge_blind_obj, ox_const_none, OX_ROM_PTR(&gauge_set_obj), ox_const_none);

// stop and step are just names at hand for the read-only property and for the one that cannot be
// read.
constexpr ox_rom_map_elem_t gauge_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_value), OX_ROM_PTR(&gauge_value_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stop), OX_ROM_PTR(&gauge_readonly_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_step), OX_ROM_PTR(&gauge_blind_obj)},
};
OX_DEFINE_CONST_DICT(gauge_locals, gauge_locals_table);
constexpr auto gauge_type =
    ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, OX_SLOT(locals_dict, &gauge_locals));
// Uses the same table as gauge_type without the accessor flag, so a difference between the two in
// the test can only come from the flag.
constexpr auto plain_gauge_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(locals_dict, &gauge_locals));

TEST_F(Runtime, PropertiesRunTheirAccessors) {
    gauge_t g = {{&gauge_type}, small(6)};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&g);
    EXPECT_EQ(ox_load_attr(obj, OX_QSTR_value), small(6));
    ox_store_attr(obj, OX_QSTR_value, small(9));
    EXPECT_EQ(g.value, small(9));
    ox_store_attr(obj, OX_QSTR_value, OX_OBJ_NULL);
    EXPECT_EQ(g.value, small(0));

    // The read-only property looks at the same field, which the deleter has just set to 0.
    EXPECT_EQ(ox_load_attr(obj, OX_QSTR_stop), small(0));
    EXPECT_RAISES(ox_store_attr(obj, OX_QSTR_stop, small(1)), AttributeError, "no such attribute");
    EXPECT_RAISES(ox_store_attr(obj, OX_QSTR_stop, OX_OBJ_NULL), AttributeError, "no such attribute");
    EXPECT_RAISES(ox_load_attr(obj, OX_QSTR_step), AttributeError, "unreadable attribute");
    ox_store_attr(obj, OX_QSTR_step, small(4));
    EXPECT_EQ(g.value, small(4));

    // Without the accessor flag a property is not found at all.
    gauge_t p = {{&plain_gauge_type}, small(6)};
    EXPECT_RAISES(ox_load_attr(OX_OBJ_FROM_PTR(&p), OX_QSTR_value), AttributeError, "no such attribute");
}

TEST_F(Runtime, PropertyConstructorAndCopyingAccessors) {
    ox_make_new_fun_t make_new = OX_OBJ_TYPE_GET_SLOT(&ox_type_property, make_new);
    ox_obj_t fget = OX_OBJ_FROM_PTR(&gauge_get_obj);
    ox_obj_t fdel = OX_OBJ_FROM_PTR(&gauge_del_obj);
    // property(fget, fdel=fdel, doc=...)
    ox_obj_t args[5] = {fget, OX_OBJ_NEW_QSTR(OX_QSTR_fdel), fdel, OX_OBJ_NEW_QSTR(OX_QSTR_doc), name_word("text")};
    // One positional argument and two pairs: the getter, then fdel and doc. The setter was not
    // given and is expected to be None. doc is accepted, but the proxy still has just the three
    // accessors.
    ox_obj_t prop = make_new(&ox_type_property, 1, 2, args);
    size_t n;
    const ox_obj_t *proxy = ox_obj_property_get(prop, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(proxy[0], fget);
    EXPECT_EQ(proxy[1], ox_const_none);
    EXPECT_EQ(proxy[2], fdel);
    // A keyword that the constructor does not know is refused with the same error as a wrong
    // number of arguments.
    ox_obj_t unknown[3] = {fget, name_word("fset_typo"), fdel};
    EXPECT_RAISES(make_new(&ox_type_property, 1, 1, unknown), TypeError, kMismatch);

    // p.setter(f) is a new property with that one accessor replaced.
    ox_obj_t fset = OX_OBJ_FROM_PTR(&gauge_set_obj);
    ox_obj_t with_setter = ox_call_function_1(ox_load_attr(prop, OX_QSTR_setter), fset);
    EXPECT_NE(with_setter, prop);
    proxy = ox_obj_property_get(with_setter, &n);
    EXPECT_EQ(proxy[0], fget);
    EXPECT_EQ(proxy[1], fset);
    EXPECT_EQ(proxy[2], fdel);
    // Reads the first property again to show that setter() left it alone, so code that already
    // holds it sees no change.
    EXPECT_EQ(ox_obj_property_get(prop, &n)[1], ox_const_none);
    ox_obj_t no_getter = ox_call_function_1(ox_load_attr(prop, OX_QSTR_getter), ox_const_none);
    EXPECT_EQ(ox_obj_property_get(no_getter, &n)[0], ox_const_none);
}

TEST_F(Runtime, StaticAndClassMethodObjectsWrapExactlyOneObject) {
    // The casts give both records the same pointer type, which the braced list needs for its
    // elements.
    for (const ox_obj_type_t *type : {(const ox_obj_type_t *)&ox_type_staticmethod, (const ox_obj_type_t *)&ox_type_classmethod}) {
        ox_make_new_fun_t make_new = OX_OBJ_TYPE_GET_SLOT(type, make_new);
        ox_obj_t f = OX_OBJ_FROM_PTR(&fun1_obj);
        ox_obj_t wrapped = make_new(type, 1, 0, &f);
        EXPECT_EQ(ox_obj_get_type(wrapped), type);
        EXPECT_EQ(((const ox_obj_static_class_method_t *)wrapped.p)->fun, f);
        // A valid pointer is passed along with a count of 0, so the refusal has to come from the
        // count.
        EXPECT_RAISES(make_new(type, 0, 0, &f), TypeError, kMismatch);
    }
}

// An attr slot that raises, for the protected lookup.
void raising_attr(ox_obj_t, qstr attr, ox_obj_t *) {
    // The name selects the error: value raises ValueError and any other name raises
    // AttributeError, so one type serves both sides of the protected lookup.
    if (attr == OX_QSTR_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("tuple/list has wrong length"));
    }
    ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
}
constexpr auto raising_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(attr, raising_attr));

TEST_F(Runtime, ProtectedLookupSwallowsAttributeErrorsOrEverything) {
    ox_obj_base_t r = {&raising_type};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&r);
    // Starts with words that are not null, so the null found afterwards must have been written by
    // the lookup.
    ox_obj_t dest[2] = {small(1), small(1)};
    ox_load_method_protected(obj, OX_QSTR_stop, dest, false);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    EXPECT_RAISES(ox_load_method_protected(obj, OX_QSTR_value, dest, false), ValueError, "tuple/list has wrong length");
    // The last argument widens what is swallowed. With false only the missing attribute was hidden
    // and the ValueError came through; with true the same ValueError ends as a null dest[0].
    ox_load_method_protected(obj, OX_QSTR_value, dest, true);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
}

// ===========================================================================================
// Unary operators

TEST_F(Runtime, SmallIntegerUnaryOperators) {
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, small(5)), small(-6));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, small(5)), small(-5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, small(-5)), small(5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, small(-5)), small(-5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, small(-5)), small(-5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, small(0)), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, small(0)), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, small(7)), small(7));
    // -(-2**30) and abs(-2**30) leave the small range.
    for (ox_unary_op_t op : {OX_UNARY_OP_NEGATIVE, OX_UNARY_OP_ABS}) {
        // The small range holds -2**30 but not 2**30 = 1073741824, so the result has to become a
        // big integer. It is compared as text because it is no longer a plain word.
        ox_obj_t r = ox_unary_op(op, small(OX_SMALL_INT_MIN));
        EXPECT_FALSE(ox_obj_is_small_int(r));
        EXPECT_EQ(text_of(r), "1073741824");
    }
}

TEST_F(Runtime, HashingFollowsTheKindOfWord) {
    qstr q = qstr_from_str("hash_me");
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_NEW_QSTR(q)), small((ox_int_t)qstr_hash(q)));
    const char *text = "not interned at all";
    // The hash field is 0, yet the expected result is the computed hash. The operator therefore
    // has to work it out from the text when the field is 0.
    ox_obj_str_t s = {{&ox_type_str}, 0, strlen(text), (const byte *)text};
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_FROM_PTR(&s)),
        small((ox_int_t)qstr_compute_hash((const byte *)text, strlen(text))));

    // No unary slot: the address; a slot that refuses: unhashable.
    ox_obj_base_t plain = {&ox_type_object};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&plain);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, obj), small((ox_int_t)(obj.u >> 1)));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_list(0, nullptr)), TypeError, "unsupported type for operator");
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_dict(0)), TypeError, "unsupported type for operator");

    ox_obj_t ab[2] = {small(1), small(2)};
    ox_obj_t ba[2] = {small(2), small(1)};
    // The tuple hash does not depend on the order of the items, so (1, 2) and (2, 1) share one.
    // Leaving an item out changes it here. Equal hashes do not mean equal tuples, the comparison
    // still has to decide.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_tuple(2, ab)), ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_tuple(2, ba)));
    EXPECT_NE(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_tuple(2, ab)), ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_tuple(1, ab)));
}

TEST_F(Runtime, UnansweredUnaryOperatorsFallBack) {
    ox_obj_base_t plain = {&ox_type_object};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&plain);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, obj), ox_const_true);
    // The two MAYBE operators ask whether a conversion exists, so "no" comes back as a null word.
    // An operator such as negation raises TypeError when the type does not answer it.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, obj), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, obj), OX_OBJ_NULL);
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_NEGATIVE, obj), TypeError, "unsupported type for operator");
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, ox_obj_new_list(0, nullptr)), ox_const_false);
}

// ===========================================================================================
// Binary operators

// Python's integer operators computed independently in 64 bits; false when undefined or
// beyond 64 bits.
bool reference(ox_binary_op_t op, long long a, long long b, long long *r) {
    switch (op) {
        case OX_BINARY_OP_ADD: *r = a + b; return true;
        case OX_BINARY_OP_SUBTRACT: *r = a - b; return true;
        case OX_BINARY_OP_MULTIPLY: *r = a * b; return true;
        case OX_BINARY_OP_AND: *r = a & b; return true;
        case OX_BINARY_OP_OR: *r = a | b; return true;
        case OX_BINARY_OP_XOR: *r = a ^ b; return true;
        // Multiplying by 1LL << b instead of shifting a lets the overflow builtin report results
        // beyond 64 bits, and it handles a negative a too. Counts of 32 and more are given up, so
        // the caller skips them. b must not be negative.
        case OX_BINARY_OP_LSHIFT: return b < 32 && !__builtin_mul_overflow(a, 1LL << b, r);
        case OX_BINARY_OP_RSHIFT: *r = a >> (b > 100 ? 100 : b); return true;
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO: {
            if (b == 0) {
                return false;
            }
            // C++ division cuts toward zero, Python rounds down. When there is a remainder and its
            // sign differs from the divisor's, the quotient drops by one and the divisor is added
            // to the remainder: 7 by -2 first gives -3 and 1, then -4 and -1.
            long long q = a / b, m = a % b;
            if (m != 0 && ((m < 0) != (b < 0))) {
                q -= 1;
                m += b;
            }
            *r = op == OX_BINARY_OP_MODULO ? m : q;
            return true;
        }
        case OX_BINARY_OP_POWER: {
            // Starting from 1 makes a power of 0 give 1 for any base, 0 included. As soon as a
            // product leaves 64 bits the function returns false and the pair goes unchecked.
            long long p = 1;
            for (long long i = 0; i < b; i++) {
                if (__builtin_mul_overflow(p, a, &p)) {
                    return false;
                }
            }
            *r = p;
            return true;
        }
        default:
            return false;
    }
}

std::string decimal(long long v) { return std::to_string(v); }

TEST_F(Runtime, SmallIntegerArithmeticMatchesUnboundedArithmetic) {
    // Picked around limits: 46340 squared is 2147395600 and fits in a signed 32-bit integer, 46341
    // squared is 2147488281 and does not. The last four sit at the two ends of the small range,
    // where sums and products have to turn into big integers.
    const ox_int_t values[] = {0, 1, -1, 2, -2, 7, -7, 13, 46340, 46341, -46341, 65535, 65536, -65536, 1000000, -999999,
        OX_SMALL_INT_MAX, OX_SMALL_INT_MIN, OX_SMALL_INT_MAX - 1, OX_SMALL_INT_MIN + 1};
    // These are plain operator codes. The loop derives each in-place code by subtracting
    // OX_BINARY_OP_INPLACE_TO_PLAIN, so an operator added here needs an in-place twin at that same
    // distance.
    const ox_binary_op_t ops[] = {OX_BINARY_OP_ADD, OX_BINARY_OP_SUBTRACT, OX_BINARY_OP_MULTIPLY, OX_BINARY_OP_AND,
        OX_BINARY_OP_OR, OX_BINARY_OP_XOR, OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO};
    for (ox_binary_op_t op : ops) {
        for (ox_int_t a : values) {
            for (ox_int_t b : values) {
                long long expected;
                // For these operators the reference has no answer only when floor division or
                // modulo gets a zero divisor. That error is tested in DivisionFamily.
                if (!reference(op, a, b, &expected)) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "op " << (int)op << " a " << a << " b " << b);
                ox_obj_t r = ox_binary_op(op, small(a), small(b));
                EXPECT_EQ(text_of(r), decimal(expected));
                // A result must be a small integer exactly when it fits the small range. A big
                // integer holding a value that fits would break the many places that compare small
                // integers as words.
                EXPECT_EQ(ox_obj_is_small_int(r), expected >= OX_SMALL_INT_MIN && expected <= OX_SMALL_INT_MAX);
                // The in-place form behaves exactly like the plain one.
                ox_obj_t r_inplace = ox_binary_op((ox_binary_op_t)(op - OX_BINARY_OP_INPLACE_TO_PLAIN), small(a), small(b));
                EXPECT_EQ(text_of(r_inplace), decimal(expected));
            }
        }
    }
}

TEST_F(Runtime, ShiftsAndPowersPromoteWhenTheyOverflow) {
    const ox_int_t bases[] = {0, 1, -1, 2, -2, 3, 5, -7, 1000, 46341, OX_SMALL_INT_MAX, OX_SMALL_INT_MIN};
    for (ox_int_t a : bases) {
        for (ox_int_t b = 0; b <= 40; b++) {
            SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
            long long expected;
            const ox_binary_op_t ops[] = {OX_BINARY_OP_LSHIFT, OX_BINARY_OP_RSHIFT, OX_BINARY_OP_POWER};
            for (ox_binary_op_t op : ops) {
                // Pairs without a reference value are skipped, namely left shifts by 32 or more
                // and powers that leave 64 bits. The explicit examples below add a larger power.
                if (reference(op, a, b, &expected)) {
                    EXPECT_EQ(text_of(ox_binary_op(op, small(a), small(b))), decimal(expected)) << (int)op;
                }
            }
        }
    }
    // The document's examples.
    ox_obj_t one_shl_30 = ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(30));
    EXPECT_FALSE(ox_obj_is_small_int(one_shl_30));
    // -2**30 is the lowest small integer, so this result stays a plain word while the positive
    // shift by the same count does not.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LSHIFT, small(-1), small(30)), small(OX_SMALL_INT_MIN));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_RSHIFT, small(5), small(100)), small(0));
    // A right shift rounds toward minus infinity, so a negative number ends at -1 and not at 0,
    // however large the count is.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_RSHIFT, small(-5), small(100)), small(-1));
    // 3**40 is 12157665459056928801. That is too large for the signed type used in reference but
    // still below 2**64, so the expected value is built in unsigned arithmetic.
    unsigned long long three_40 = 1;
    for (int i = 0; i < 40; i++) {
        three_40 *= 3;
    }
    EXPECT_EQ(text_of(ox_binary_op(OX_BINARY_OP_POWER, small(3), small(40))), std::to_string(three_40));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_POWER, small(0), small(0)), small(1));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(-1)), ValueError, "negative shift count");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_RSHIFT, small(1), small(-1)), ValueError, "negative shift count");
}

TEST_F(Runtime, DivisionFamily) {
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, small(7), small(-2)), small(-4));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MODULO, small(7), small(-2)), small(-1));
    EXPECT_EQ(text_of(ox_binary_op(OX_BINARY_OP_DIVMOD, small(7), small(-2)), PRINT_REPR), "(-4, -1)");
    // The quotient of -2**30 by -1 is 2**30, one step outside the small range, so the tuple has to
    // hold a big integer.
    EXPECT_EQ(text_of(ox_binary_op(OX_BINARY_OP_DIVMOD, small(OX_SMALL_INT_MIN), small(-1)), PRINT_REPR),
        "(1073741824, 0)");
    ox_obj_t quarter = ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, small(1), small(4));
    ASSERT_TRUE(ox_obj_is_float(quarter));
    // 0.25 is exact in binary, so comparing for equality is fine here.
    EXPECT_EQ(ox_obj_float_get(quarter), 0.25f);
    for (ox_binary_op_t op : {OX_BINARY_OP_TRUE_DIVIDE, OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO,
             OX_BINARY_OP_DIVMOD, OX_BINARY_OP_INPLACE_MODULO}) {
        EXPECT_RAISES(ox_binary_op(op, small(1), small(0)), ZeroDivisionError, "division by zero");
    }
}

TEST_F(Runtime, ComparisonsAndUnsupportedSmallIntegerOperators) {
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, small(-3), small(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, small(-3), small(2)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS_EQUAL, small(2), small(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, small(1), small(2)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, small(2), small(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, small(2), small(2)), ox_const_false);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MAT_MULTIPLY, small(1), small(2)), TypeError, "unsupported type for operator");
    // With two small integers the error is the one for operators. A right operand of None gives
    // "object not iterable" instead, as the membership test shows.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, small(1), small(2)), TypeError, "unsupported type for operator");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, small(1), name_word("a")), TypeError, "unsupported type for operator");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, name_word("a"), small(1)), TypeError, "unsupported type for operator");
}

TEST_F(Runtime, SmallIntegerWithFloatGoesToTheFloatOperator) {
    ox_obj_t f = ox_obj_new_float(2.5f);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, small(2), f), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, small(2), f), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, small(2), ox_obj_new_float(2.0f)), ox_const_true);
    // 2 ** -1 is the float power of 2.0 and -1, when the float type answers it.
    ox_obj_t half = OX_OBJ_NULL;
    // The result is caught because two outcomes are accepted: a float of 0.5, or the TypeError for
    // an unsupported operator. half is assigned only if nothing was raised.
    ox_obj_t exc = raised_by([&] { half = ox_binary_op(OX_BINARY_OP_POWER, small(2), small(-1)); });
    if (exc == OX_OBJ_NULL) {
        ASSERT_TRUE(ox_obj_is_float(half));
        EXPECT_EQ(ox_obj_float_get(half), 0.5f);
    } else {
        EXPECT_TRUE(IsException(exc, &ox_type_TypeError, "unsupported type for operator"));
    }
}

// A type whose binary operator answers only the plain addition, and records what it is asked.
int adder_asked[4];
size_t n_adder_asked;
// Notes the operator before answering, so refused requests are logged as well. A null word means
// "not supported" and leaves the next step to ox_binary_op. For an addition the right operand is
// read as a small integer, so 5 gives 1005.
ox_obj_t adder_binary_op(ox_binary_op_t op, ox_obj_t, ox_obj_t rhs) {
    if (n_adder_asked < 4) {
        adder_asked[n_adder_asked++] = op;
    }
    return op == OX_BINARY_OP_ADD ? small(1000 + OX_OBJ_SMALL_INT_VALUE(rhs)) : OX_OBJ_NULL;
}
constexpr auto adder_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(binary_op, adder_binary_op));

TEST_F(Runtime, InPlaceOperatorsRetryTheirPlainFormOnTheSameType) {
    ox_obj_base_t adder = {&adder_type};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&adder);
    // The log is global, so the counter is reset before each of the three calls to make the counts
    // belong to one call.
    n_adder_asked = 0;
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, obj, small(5)), small(1005));
    ASSERT_EQ(n_adder_asked, 2u);
    EXPECT_EQ(adder_asked[0], OX_BINARY_OP_INPLACE_ADD);
    EXPECT_EQ(adder_asked[1], OX_BINARY_OP_ADD);

    // Plain operators are not retried, and the right operand's type is never asked.
    n_adder_asked = 0;
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_SUBTRACT, obj, small(5)), TypeError, "unsupported type for operator");
    EXPECT_EQ(n_adder_asked, 1u);
    n_adder_asked = 0;
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, small(5), obj), TypeError, "unsupported type for operator");
    EXPECT_EQ(n_adder_asked, 0u);
}

TEST_F(Runtime, IdentityMembershipAndExceptionMatching) {
    ox_obj_t a = ox_obj_new_list(0, nullptr);
    ox_obj_t b = ox_obj_new_list(0, nullptr);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, a, a), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, a, b), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, a, b), ox_const_true);

    // `in`: the container's own answer (dict), or a scan by iteration (tuple, iterator).
    ox_obj_t d = ox_obj_new_dict(0);
    ox_obj_dict_store(d, small(3), small(0));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(3), d), ox_const_true);
    // 0 is in the dict as a value only. Membership looks at the keys, so the answer is false.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(0), d), ox_const_false);
    ox_obj_t items[3] = {small(1), small(2), small(3)};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(3), ox_obj_new_list(3, items)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(4), ox_obj_new_tuple(3, items)), ox_const_false);
    // Searching an iterator uses it up as far as the match: finding 3 takes 0, 1, 2 and 3, which
    // leaves cur at 4.
    count_iter_t it = {{&count_iter_type}, 0, 5};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(3), OX_OBJ_FROM_PTR(&it)), ox_const_true);
    EXPECT_EQ(it.cur, 4); // stopped at the match
    // CONTAINS takes the container on the left and the item on the right, the reverse of IN.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, d, small(3)), ox_const_true);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, small(1), ox_const_none), TypeError, "object not iterable");

    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyError);
    ox_obj_t lookup = OX_OBJ_FROM_PTR(&ox_type_LookupError);
    ox_obj_t value_error = OX_OBJ_FROM_PTR(&ox_type_ValueError);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, lookup), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, value_error), ox_const_false);
    ox_obj_t classes[2] = {value_error, lookup};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(2, classes)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(1, classes)), ox_const_false);
    // The first class already matches, and still the 5 behind it raises. A match must not hide a
    // bad entry later in the tuple.
    ox_obj_t with_junk[2] = {lookup, small(5)};
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(2, with_junk)), TypeError,
        "unsupported type for operator");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, small(5)), TypeError, "unsupported type for operator");
}

TEST_F(Runtime, SequenceComparison) {
    ox_obj_t one_two[3] = {small(1), small(2), small(3)};
    // Both lists are cut from the same three items, so l12 is a true prefix of l123. A prefix
    // compares as less than the longer sequence.
    ox_obj_t l12 = ox_obj_new_list(2, one_two), l123 = ox_obj_new_list(3, one_two);
    ox_obj_t t12 = ox_obj_new_tuple(2, one_two);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, l12, l123), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, l12, ox_obj_new_list(2, one_two)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, l12, ox_obj_new_list(2, one_two)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, l12, t12), ox_const_false);
    // A list and a tuple with the same items are merely unequal when compared for equality, but
    // they have no order, so < raises.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, l12, t12), TypeError, "unsupported type for operator");
    ox_obj_t two_one[2] = {small(2), small(1)};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, t12, ox_obj_new_tuple(2, two_one)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, t12, ox_obj_new_tuple(2, one_two)), ox_const_true);
}

TEST_F(Runtime, TupleAndListConstructors) {
    ox_make_new_fun_t tuple_new = OX_OBJ_TYPE_GET_SLOT(&ox_type_tuple, make_new);
    ox_make_new_fun_t list_new = OX_OBJ_TYPE_GET_SLOT(&ox_type_list, make_new);
    EXPECT_EQ(tuple_new(&ox_type_tuple, 0, 0, nullptr), ox_const_empty_tuple);
    // This iterator can be walked once only, so the constructors further down start from the tuple
    // it filled and not from the iterator itself.
    count_iter_t ten = {{&count_iter_type}, 0, 10};
    ox_obj_t arg = OX_OBJ_FROM_PTR(&ten);
    ox_obj_t t = tuple_new(&ox_type_tuple, 1, 0, &arg);
    EXPECT_EQ(text_of(t, PRINT_REPR), "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)");
    EXPECT_EQ(tuple_new(&ox_type_tuple, 1, 0, &t), t); // an exact tuple is returned as it is
    ox_obj_t l = list_new(&ox_type_list, 1, 0, &t);
    EXPECT_EQ(text_of(l, PRINT_REPR), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]");
    EXPECT_EQ(text_of(list_new(&ox_type_list, 0, 0, nullptr), PRINT_REPR), "[]");
    ox_obj_t one = small(1);
    EXPECT_EQ(text_of(tuple_new(&ox_type_tuple, 1, 0, &l), PRINT_REPR), text_of(t, PRINT_REPR));
    EXPECT_EQ(text_of(ox_obj_new_tuple(1, &one), PRINT_REPR), "(1,)");
    ox_obj_t two[2] = {small(1), small(2)};
    EXPECT_RAISES(tuple_new(&ox_type_tuple, 2, 0, two), TypeError, kMismatch);
    EXPECT_RAISES(list_new(&ox_type_list, 2, 0, two), TypeError, kMismatch);
}

TEST_F(Runtime, ListStorageAndSubscripts) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (ox_int_t i = 0; i < 9; i++) {
        ox_obj_list_append(list, small(i));
    }
    const ox_obj_list_t *o = (const ox_obj_list_t *)list.p;
    EXPECT_EQ(o->len, 9u);
    EXPECT_EQ(o->alloc, 16u); // 4, doubled twice
    // Slots beyond the length are kept null, after growth and also after the shrink below, so no
    // stale word remains in the spare part of the block.
    for (size_t i = o->len; i < o->alloc; i++) {
        EXPECT_EQ(o->items[i], OX_OBJ_NULL);
    }
    // The third argument chooses the operation: the sentinel loads, a null word deletes and any
    // other word is stored. A negative index counts from the end, so -1 of nine items is 8.
    EXPECT_EQ(ox_obj_subscr(list, small(-1), OX_OBJ_SENTINEL), small(8));
    ox_obj_subscr(list, small(0), small(42));
    EXPECT_EQ(ox_obj_subscr(list, small(0), OX_OBJ_SENTINEL), small(42));
    EXPECT_RAISES(ox_obj_subscr(list, small(9), OX_OBJ_SENTINEL), IndexError, "index out of range");
    ox_obj_list_set_len(list, 2);
    EXPECT_EQ(text_of(list, PRINT_REPR), "[42, 1]");
    EXPECT_EQ(o->items[2], OX_OBJ_NULL);
    ox_obj_t t = ox_obj_new_tuple(2, o->items);
    EXPECT_EQ(ox_obj_subscr(t, small(1), OX_OBJ_SENTINEL), small(1));
    EXPECT_RAISES(ox_obj_subscr(t, small(1), small(3)), TypeError, "object doesn't support item assignment");
}

TEST_F(Runtime, DictOperations) {
    ox_obj_t d = ox_obj_new_dict(0);
    EXPECT_EQ(text_of(d, PRINT_REPR), "{}");
    ox_obj_subscr(d, small(1), name_word("one"));
    EXPECT_EQ(text_of(d, PRINT_REPR), "{1: 'one'}");
    EXPECT_EQ(ox_obj_subscr(d, small(1), OX_OBJ_SENTINEL), name_word("one"));
    EXPECT_RAISES(ox_obj_subscr(d, small(2), OX_OBJ_SENTINEL), KeyError, "2");
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_LEN, d), small(1));
    EXPECT_TRUE(ox_obj_is_true(d));

    // Created with another size than d, to show that the equality of dicts depends on their
    // entries and not on how they were made.
    ox_obj_t e = ox_obj_new_dict(4);
    ox_obj_dict_store(e, small(1), name_word("one"));
    EXPECT_TRUE(ox_obj_equal(d, e));
    ox_obj_dict_store(e, small(1), ox_obj_new_float(1.0f));
    ox_obj_dict_store(d, small(1), small(1));
    EXPECT_TRUE(ox_obj_equal(d, e)); // {1: 1} == {1: 1.0}
    ox_obj_dict_store(e, small(2), small(2));
    EXPECT_FALSE(ox_obj_equal(d, e));
    ox_obj_t pair[2] = {small(1), small(1)};
    ox_obj_t pair_tuple = ox_obj_new_tuple(2, pair);
    EXPECT_FALSE(ox_obj_equal(d, ox_obj_new_list(1, &pair_tuple)));

    ox_obj_subscr(d, small(1), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_dict_len(d), 0u);
    EXPECT_RAISES(ox_obj_subscr(d, small(1), OX_OBJ_NULL), KeyError, "1");

    // The built-in table is read-only.
    ox_obj_t builtins = OX_OBJ_FROM_PTR(&ox_module_builtins_globals);
    EXPECT_RAISES(ox_obj_dict_store(builtins, small(1), small(1)), TypeError, "");
    EXPECT_RAISES(ox_obj_dict_delete(builtins, OX_OBJ_NEW_QSTR(OX_QSTR_int)), TypeError, "");
}

// A tuple nested n deep, built in static memory with the tuple layout.
struct one_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t item;
};
// Static storage, because 20000 nested objects would be a lot for the test's frame or heap. A
// later nested_tuple call on the same array rewrites its first nodes, so a tuple built there
// earlier must not be used afterwards.
one_tuple_t nest_a[20000], nest_b[20000];

// Builds from the inside out in a loop, so making the tuple needs no deep stack itself. Each node
// holds the one before it and the last node is the result: depth 3 with innermost 1 is (((1,),),).
// depth must be at least 1.
ox_obj_t nested_tuple(one_tuple_t *nest, size_t depth, ox_int_t innermost) {
    nest[0] = {{&ox_type_tuple}, 1, small(innermost)};
    for (size_t i = 1; i < depth; i++) {
        nest[i] = {{&ox_type_tuple}, 1, OX_OBJ_FROM_PTR(&nest[i - 1])};
    }
    return OX_OBJ_FROM_PTR(&nest[depth - 1]);
}

TEST_F(Runtime, NestedHashingAndComparisonHitTheStackCheck) {
    ox_obj_t deep_a = nested_tuple(nest_a, 20000, 1);
    ox_obj_t deep_b = nested_tuple(nest_b, 20000, 2);
    // The limit is set relative to the current usage, so the room left does not depend on how deep
    // the test already runs. 64 KiB over 20000 levels is little more than 3 bytes a level, so a
    // recursive walk has to hit the check. SetUp restores the wide limit for the next test.
    ox_stack_set_limit(ox_stack_usage() + 64 * 1024);
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, deep_a), RuntimeError, "maximum recursion depth exceeded");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, deep_a, deep_b), RuntimeError, "maximum recursion depth exceeded");
    // Shallow ones compare and hash normally: the innermost items decide.
    ox_obj_t shallow_a = nested_tuple(nest_a, 3, 1);
    ox_obj_t shallow_b = nested_tuple(nest_b, 3, 2);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, shallow_a, shallow_b), ox_const_true);
    EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, shallow_a)));
}

// ===========================================================================================
// Iteration

TEST_F(Runtime, SequenceIteratorsUseTheLentBufferOrTheHeap) {
    ox_obj_t items[3] = {small(7), small(8), small(9)};
    ox_obj_t tuple = ox_obj_new_tuple(3, items);
    ox_obj_iter_buf_t buf;
    // The iterator is built inside buf, so it needs no allocation but is valid only as long as buf
    // is.
    ox_obj_t it = ox_getiter(tuple, &buf);
    EXPECT_EQ(it.p, (const void *)&buf);
    for (ox_obj_t expected : items) {
        EXPECT_EQ(ox_iternext(it), expected);
    }
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // Asked again on purpose: an exhausted iterator has to stay exhausted and not start over or
    // read past the items.
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);

    ox_obj_t heap_it = ox_getiter(ox_obj_new_list(3, items), nullptr);
    // Without a buffer the iterator has to live on the collected heap, and gc_nbytes shows that
    // its block is large enough for the iterator.
    EXPECT_TRUE(gc_nbytes(heap_it.p) >= sizeof(ox_obj_iter_buf_t));
    EXPECT_EQ(ox_iternext_allow_raise(heap_it), small(7));

    count_iter_t self_iter = {{&count_iter_type}, 0, 1};
    EXPECT_EQ(ox_getiter(OX_OBJ_FROM_PTR(&self_iter), &buf), OX_OBJ_FROM_PTR(&self_iter));
    EXPECT_RAISES(ox_getiter(small(3), &buf), TypeError, "object not iterable");
    // A list can be iterated, but it is not an iterator itself. It has to go through ox_getiter
    // first.
    EXPECT_RAISES(ox_iternext(ox_obj_new_list(0, nullptr)), TypeError, "object not an iterator");
}

// Objects with only __getitem__: it answers index * 10 below 3, then raises a chosen error.
struct indexed_t {
    ox_obj_base_t base;
    int stop_with; // 0 IndexError, 1 StopIteration, 2 ValueError
};
ox_obj_t indexed_getitem(ox_obj_t self_in, ox_obj_t index) {
    ox_int_t i = OX_OBJ_SMALL_INT_VALUE(index);
    if (i < 3) {
        return small(i * 10);
    }
    // None of the raise calls returns, so the cases need no break and the function needs no return
    // after the switch.
    switch (((indexed_t *)OX_OBJ_TO_PTR(self_in))->stop_with) {
        case 0:
            ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), (qstr)OX_QSTR_index);
        case 1:
            ox_raise_StopIteration(OX_OBJ_NULL);
        default:
            ox_raise_ValueError(OX_ERROR_TEXT("tuple/list has wrong length"));
    }
}
OX_DEFINE_CONST_FUN_OBJ_2(indexed_getitem_obj, indexed_getitem);
constexpr ox_rom_map_elem_t indexed_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&indexed_getitem_obj)},
};
OX_DEFINE_CONST_DICT(indexed_locals, indexed_locals_table);
constexpr auto indexed_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(locals_dict, &indexed_locals));

TEST_F(Runtime, GetitemOnlyObjectsIterateUntilIndexErrorOrStopIteration) {
    for (int stop_with : {0, 1}) {
        indexed_t obj = {{&indexed_type}, stop_with};
        ox_obj_iter_buf_t buf;
        ox_obj_t it = ox_getiter(OX_OBJ_FROM_PTR(&obj), &buf);
        EXPECT_EQ(it.p, (const void *)&buf);
        for (ox_int_t i = 0; i < 3; i++) {
            EXPECT_EQ(ox_iternext(it), small(i * 10));
        }
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    }
    indexed_t failing = {{&indexed_type}, 2};
    ox_obj_t it = ox_getiter(OX_OBJ_FROM_PTR(&failing), nullptr);
    // The first three indices succeed whatever stop_with says. Index 3 raises ValueError, which is
    // no sign of a normal end, so it has to reach the caller instead of turning into the sentinel.
    for (ox_int_t i = 0; i < 3; i++) {
        EXPECT_EQ(ox_iternext(it), small(i * 10));
    }
    EXPECT_RAISES(ox_iternext(it), ValueError, "tuple/list has wrong length");
}

// An object with a Python-style __next__ that ends by raising StopIteration(7).
struct py_iter_t {
    ox_obj_base_t base;
    ox_int_t left;
};
// Returns left before lowering it, so a start of 2 gives 2, then 1, then the exception. left stays
// at 0 afterwards, so every further call raises again. In contrast to count_iternext the end is an
// exception that carries a value.
ox_obj_t py_iter_next(ox_obj_t self_in) {
    py_iter_t *self = (py_iter_t *)OX_OBJ_TO_PTR(self_in);
    if (self->left == 0) {
        ox_raise_StopIteration(small(7));
    }
    return small(self->left--);
}
OX_DEFINE_CONST_FUN_OBJ_1(py_iter_next_obj, py_iter_next);
constexpr ox_rom_map_elem_t py_iter_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___next__), OX_ROM_PTR(&py_iter_next_obj)},
};
OX_DEFINE_CONST_DICT(py_iter_locals, py_iter_locals_table);
constexpr auto py_iter_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(locals_dict, &py_iter_locals));

TEST_F(Runtime, StopIterationFromNextIsCaughtOrPropagated) {
    py_iter_t it = {{&py_iter_type}, 1};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&it);
    EXPECT_EQ(ox_iternext(obj), small(1));
    EXPECT_EQ(ox_iternext(obj), OX_OBJ_STOP_ITERATION);
    // The sentinel has no room for a value, so the 7 of the caught exception is kept in the thread
    // state for whoever needs the iterator's result.
    EXPECT_EQ(OX_STATE_THREAD(stop_iteration_arg), small(7));

    // This variant lets the exception out instead of turning it into the sentinel, and the value
    // then travels in the exception itself.
    ox_obj_t exc = raised_by([&] { ox_iternext_allow_raise(obj); });
    ASSERT_TRUE(ox_obj_is_type(exc, &ox_type_StopIteration));
    EXPECT_EQ(ox_obj_exception_get_value(exc), small(7));

    // A native iterator clears the carried value when it is advanced.
    count_iter_t done = {{&count_iter_type}, 0, 0};
    EXPECT_EQ(ox_iternext(OX_OBJ_FROM_PTR(&done)), OX_OBJ_STOP_ITERATION);
    // If the old 7 stayed in place, it would look like the result of this iterator, which ended
    // without one.
    EXPECT_EQ(OX_STATE_THREAD(stop_iteration_arg), OX_OBJ_NULL);
}

TEST_F(Runtime, TheNextBuiltinRaisesStopIterationWithTheCarriedValue) {
    // With nothing left, the first call raises at once, so the test sees only how the value gets
    // through the builtin.
    py_iter_t it = {{&py_iter_type}, 0};
    ox_obj_t exc = raised_by([&] { ox_call_function_1(OX_OBJ_FROM_PTR(&ox_builtin_next_obj), OX_OBJ_FROM_PTR(&it)); });
    ASSERT_TRUE(ox_obj_is_type(exc, &ox_type_StopIteration));
    EXPECT_EQ(ox_obj_exception_get_value(exc), small(7));
}

TEST_F(Runtime, ResumingDelegatedIterators) {
    count_iter_t it = {{&count_iter_type}, 0, 1};
    ox_obj_t obj = OX_OBJ_FROM_PTR(&it);
    ox_obj_t ret;
    // The second argument is the value to send and the third the exception to throw, null when
    // there is none. The return code tells what ret holds: a yielded value, the final result or an
    // exception.
    EXPECT_EQ(ox_resume(obj, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, small(0));
    EXPECT_EQ(ox_resume(obj, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, ox_const_none);
    // Sending None amounts to a plain next, but another value needs something that can receive it.
    // This native iterator offers nothing of the kind, so the attribute error comes out as a raise
    // and not as a return code.
    EXPECT_RAISES(ox_resume(obj, small(1), OX_OBJ_NULL, &ret), AttributeError, "no such attribute");

    py_iter_t py = {{&py_iter_type}, 2};
    EXPECT_EQ(ox_resume(OX_OBJ_FROM_PTR(&py), ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, small(2));

    // Nowhere to throw into: StopIteration becomes RuntimeError, others propagate as they are.
    ox_obj_t stop = ox_obj_new_exception(&ox_type_StopIteration);
    EXPECT_EQ(ox_resume(obj, OX_OBJ_NULL, stop, &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_TRUE(IsException(ret, &ox_type_RuntimeError, "generator raised StopIteration"));
    ox_obj_t value_error = ox_obj_new_exception(&ox_type_ValueError);
    EXPECT_EQ(ox_resume(obj, OX_OBJ_NULL, value_error, &ret), OX_VM_RETURN_EXCEPTION);
    // The very same exception object comes back, not a copy or a wrapper.
    EXPECT_EQ(ret, value_error);
}

// ===========================================================================================
// Unpacking

TEST_F(Runtime, UnpackingWritesTheLastValueFirst) {
    ox_obj_t values[3] = {small(1), small(2), small(3)};
    ox_obj_t items[8];
    // The results are written in reverse, so items[0] is the last value and items[n - 1] the
    // first. Code that stores them one after another has to allow for that.
    ox_unpack_sequence(ox_obj_new_tuple(3, values), 3, items);
    EXPECT_EQ(items[0], small(3));
    EXPECT_EQ(items[2], small(1));
    count_iter_t it = {{&count_iter_type}, 0, 3};
    ox_unpack_sequence(OX_OBJ_FROM_PTR(&it), 3, items);
    EXPECT_EQ(items[0], small(2));
    EXPECT_EQ(items[2], small(0));

    const char *wrong = "wrong number of values to unpack";
    // Too many and too few values share one message. For a sequence the length decides, while an
    // iterator has to be asked for one value more than needed to find out that it is too long.
    EXPECT_RAISES(ox_unpack_sequence(ox_obj_new_list(3, values), 2, items), ValueError, wrong);
    EXPECT_RAISES(ox_unpack_sequence(ox_obj_new_list(3, values), 4, items), ValueError, wrong);
    // Unpacking uses up an iterator even when it fails, so each failing case gets a fresh one.
    count_iter_t too_long = {{&count_iter_type}, 0, 3};
    EXPECT_RAISES(ox_unpack_sequence(OX_OBJ_FROM_PTR(&too_long), 2, items), ValueError, wrong);
    count_iter_t too_short = {{&count_iter_type}, 0, 3};
    EXPECT_RAISES(ox_unpack_sequence(OX_OBJ_FROM_PTR(&too_short), 4, items), ValueError, wrong);
}

TEST_F(Runtime, StarredUnpacking) {
    ox_obj_t items[8];
    // a, *b, c = range(5)
    count_iter_t five = {{&count_iter_type}, 0, 5};
    // The count word holds the names before the star in its low 8 bits and those after it from bit
    // 8. One on each side of five values leaves three for the list. The output is reversed: c = 4
    // first, then the list, then a = 0.
    ox_unpack_ex(OX_OBJ_FROM_PTR(&five), 1 | (1 << 8), items);
    EXPECT_EQ(items[0], small(4));
    EXPECT_EQ(text_of(items[1], PRINT_REPR), "[1, 2, 3]");
    EXPECT_EQ(items[2], small(0));
    // *a, b = (1,)
    ox_obj_t one = small(1);
    // No name before the star and one after it: the single value goes to b, and the starred name
    // still gets a list, an empty one.
    ox_unpack_ex(ox_obj_new_tuple(1, &one), 0 | (1 << 8), items);
    EXPECT_EQ(items[0], small(1));
    EXPECT_EQ(text_of(items[1], PRINT_REPR), "[]");
    // a, b, *c, d = [0, 1, 2, 3, 4, 5]: the exact-list route.
    ox_obj_t six[6] = {small(0), small(1), small(2), small(3), small(4), small(5)};
    // Two names before the star and one after leave 6 - 3 = 3 items for the list. The two leading
    // names come out last and reversed, 1 and then 0.
    ox_unpack_ex(ox_obj_new_list(6, six), 2 | (1 << 8), items);
    EXPECT_EQ(items[0], small(5));
    EXPECT_EQ(text_of(items[1], PRINT_REPR), "[2, 3, 4]");
    EXPECT_EQ(items[2], small(1));
    EXPECT_EQ(items[3], small(0));

    const char *wrong = "wrong number of values to unpack";
    // The starred list may be empty, but the plain names must all be filled. Here two names face
    // one value, below three names face two values, and then four names face three.
    EXPECT_RAISES(ox_unpack_ex(ox_obj_new_tuple(1, &one), 1 | (1 << 8), items), ValueError, wrong);
    count_iter_t two = {{&count_iter_type}, 0, 2};
    EXPECT_RAISES(ox_unpack_ex(OX_OBJ_FROM_PTR(&two), 3, items), ValueError, wrong);
    count_iter_t three = {{&count_iter_type}, 0, 3};
    EXPECT_RAISES(ox_unpack_ex(OX_OBJ_FROM_PTR(&three), 2 | (2 << 8), items), ValueError, wrong);
}

// ===========================================================================================
// Raising

TEST_F(Runtime, RaiseObjects) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_ValueError);
    EXPECT_EQ(ox_make_raise_obj(exc), exc);
    // A bad operand does not raise at this point: the TypeError is returned as the object to be
    // raised.
    EXPECT_TRUE(IsException(ox_make_raise_obj(small(5)), &ox_type_TypeError, "exceptions must derive from BaseException"));
    // Skipping leaves the test here, so the checks above have run in either case. Only the form
    // that makes an exception by calling a class depends on the slot.
    if (!OX_OBJ_TYPE_HAS_SLOT(&ox_type_type, call)) {
        GTEST_SKIP() << "classes cannot be called until the type `type` has its call slot";
    }
    EXPECT_TRUE(IsException(ox_make_raise_obj(OX_OBJ_FROM_PTR(&ox_type_KeyError)), &ox_type_KeyError, ""));
}

TEST_F(Runtime, RaiseHelpersBuildTheDocumentedExceptions) {
    EXPECT_RAISES(ox_raise_ZeroDivisionError(), ZeroDivisionError, "division by zero");
    EXPECT_RAISES(ox_raise_TypeError_int_conversion(small(1)), TypeError, "can't convert to int");
    EXPECT_RAISES(ox_raise_recursion_depth(), RuntimeError, "maximum recursion depth exceeded");
    // Without a message the exception has no argument, so its text is empty.
    EXPECT_RAISES(ox_raise_msg(&ox_type_KeyError, nullptr), KeyError, "");
    ox_obj_t exc = raised_by([] { ox_raise_OSError_errno_str(2, OX_OBJ_NEW_QSTR(OX_QSTR_open)); });
    EXPECT_EQ(text_of(exc, PRINT_REPR), "OSError(2, 'open')");
    exc = raised_by([] { ox_raise_StopIteration(OX_OBJ_NULL); });
    EXPECT_EQ(text_of(exc, PRINT_REPR), "StopIteration()");
}

// ===========================================================================================
// Imports

// A module-shaped object: the module layout, attributes answered from its globals.
void module_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    // Answers loads only. A store leaves dest[0] as it was, and a load of an unknown name leaves
    // it null; both mean "not handled". ox_import_from needs that second case to find out that the
    // module has no such attribute.
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    ox_map_elem_t *elem =
        ox_map_lookup(&ox_obj_module_get_globals(self_in)->map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
    }
}
constexpr auto module_like_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(attr, module_attr));

ox_obj_t import_args[5];
ox_obj_t recording_import(size_t n_args, const ox_obj_t *args) {
    memcpy(import_args, args, n_args * sizeof(ox_obj_t));
    // A value no real import would give, so a test can tell that the result came from this
    // importer.
    return small(55);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(recording_import_obj, 5, recording_import);

TEST_F(Runtime, ImportNameUsesTheOverrideImporterOrFailsWithoutMachinery) {
    // Runs before an override dict exists, so there is no importer to call and the import has to
    // fail.
    EXPECT_RAISES(ox_import_name(qstr_from_str("nosuch"), ox_const_none, small(0)), ImportError,
        "no module named 'nosuch'");
    ox_obj_dict_t *override = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    OX_STATE_VM(ox_module_builtins_override_dict) = override;
    ox_obj_dict_store(dict_word(override), OX_OBJ_NEW_QSTR(OX_QSTR___import__), OX_OBJ_FROM_PTR(&recording_import_obj));
    // The checks that follow fix the order of the five words: name, globals, None in the place of
    // the locals, the names to import and the level.
    EXPECT_EQ(ox_import_name(qstr_from_str("mod"), ox_const_true, small(1)), small(55));
    EXPECT_EQ(import_args[0], name_word("mod"));
    EXPECT_EQ(import_args[1], dict_word(ox_globals_get()));
    EXPECT_EQ(import_args[2], ox_const_none);
    EXPECT_EQ(import_args[3], ox_const_true);
    EXPECT_EQ(import_args[4], small(1));
}

TEST_F(Runtime, ImportFromTakesAttributesOrImportsSubmodulesOfPackages) {
    ox_obj_dict_t *globals = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    ox_obj_module_t module = {{&module_like_type}, globals};
    ox_obj_t mod = OX_OBJ_FROM_PTR(&module);
    ox_obj_dict_store(dict_word(globals), OX_OBJ_NEW_QSTR(OX_QSTR___name__), name_word("pkg"));
    ox_obj_dict_store(dict_word(globals), name_word("attr"), small(3));
    EXPECT_EQ(ox_import_from(mod, qstr_from_str("attr")), small(3));
    EXPECT_RAISES(ox_import_from(mod, qstr_from_str("sub")), ImportError, "can't import name sub");

    // __path__ is what makes the module a package. The same lookup of sub that has just failed now
    // falls back to importing the submodule.
    ox_obj_dict_store(dict_word(globals), OX_OBJ_NEW_QSTR(OX_QSTR___path__), name_word("/lib/pkg"));
    ox_obj_dict_t *override = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    OX_STATE_VM(ox_module_builtins_override_dict) = override;
    ox_obj_dict_store(dict_word(override), OX_OBJ_NEW_QSTR(OX_QSTR___import__), OX_OBJ_FROM_PTR(&recording_import_obj));
    EXPECT_EQ(ox_import_from(mod, qstr_from_str("sub")), small(55));
    // The full name is joined from the package's __name__ and the wanted name, so "pkg" and "sub"
    // become "pkg.sub". The level of 0 checked below makes it an absolute import.
    EXPECT_EQ(import_args[0], name_word("pkg.sub"));
    EXPECT_EQ(import_args[3], ox_const_true);
    EXPECT_EQ(import_args[4], small(0));
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(Runtime, ImportAllCopiesPublicNamesIntoLocals) {
    ox_obj_dict_t *globals = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(0));
    ox_obj_module_t module = {{&module_like_type}, globals};
    ox_obj_dict_store(dict_word(globals), OX_OBJ_NEW_QSTR(OX_QSTR___name__), name_word("m"));
    ox_obj_dict_store(dict_word(globals), name_word("_private"), small(1));
    ox_obj_dict_store(dict_word(globals), name_word("public"), small(2));
    // The locals are still the main dict here, so the names land among the globals of __main__.
    ox_import_all(OX_OBJ_FROM_PTR(&module));
    EXPECT_EQ(ox_load_name(qstr_from_str("public")), small(2));
    EXPECT_RAISES(ox_load_name(qstr_from_str("_private")), NameError, "name not defined");
    // Names that start with an underscore are left out. If they were copied, the module's "m"
    // would replace the __name__ of the main namespace.
    EXPECT_EQ(ox_load_name(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
}

} // namespace
