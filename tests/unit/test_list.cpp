// Lists, tuples and the sequence helpers from C++: list capacity and the zeroed spare slots
// after every kind of change, checked against a model of the growth rules and a vector of
// the contents; ordering of item arrays and byte strings against the standard library's
// lexicographic compare; repetition overflow; the shared empty tuple; and a sort whose key
// function raises part-way, which must leave the list a permutation of what it held.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "tests/unit/gc_fixture.h"

namespace {

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }


// The braces at the call site become the positional arguments, and an empty pair passes none.
// Their backing array lives until the whole call expression ends, so the pointer from begin()
// stays valid for the call.
ox_obj_t call_method(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> args) {
    return ox_call_function_n_kw(ox_load_attr(self, name), args.size(), 0, args.begin());
}

ox_obj_t slice(ox_int_t start, ox_int_t stop) { return ox_obj_new_slice(small(start), small(stop), ox_const_none); }

// Built by repeated append, so the capacity of the result comes from doubling. When such a list is
// the source of an extend or a slice store, the model looks only at its length and contents.
ox_obj_t small_list(const std::vector<ox_int_t> &values) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (ox_int_t v : values) {
        ox_obj_list_append(list, small(v));
    }
    return list;
}

// ---- the growth model -------------------------------------------------------------------------

// The capacity rules of a list, written down separately from the implementation.
struct list_model_t {
    // Starting capacity of an empty list, and also the floor: pop does not halve below it and
    // clear goes back to it.
    size_t alloc = 4;
    std::vector<ox_int_t> items;

    // Runs before the new item is stored, so growth happens only when the list is already full.
    // Nine appends to a new list go 4 to 8 at the fifth and 8 to 16 at the ninth.
    void grow_for_append() {
        if (items.size() == alloc) {
            alloc *= 2;
        }
    }
    void append(ox_int_t v) {
        grow_for_append();
        items.push_back(v);
    }
    // Past capacity, the new size is the exact total plus 4 spare slots rather than a doubling: 11
    // items and 8 more in 16 slots give 19 + 4 = 23. The argument must not be the model's own
    // items, because a vector cannot insert a range of itself.
    void extend_list(const std::vector<ox_int_t> &other) {
        if (items.size() + other.size() > alloc) {
            alloc = items.size() + other.size() + 4;
        }
        items.insert(items.end(), other.begin(), other.end());
    }
    // The length after the removal decides, and one removal halves at most once. With 42 slots, 21
    // items left keep them all, since 2 * 21 is not below 42, while 20 items left cut the capacity
    // to 21.
    void pop(size_t i) {
        items.erase(items.begin() + (ptrdiff_t)i);
        if (alloc > 4 && 2 * items.size() < alloc) {
            alloc /= 2;
        }
    }
    void insert(size_t i, ox_int_t v) {
        grow_for_append();
        items.insert(items.begin() + (ptrdiff_t)i, v);
    }
    void clear() {
        items.clear();
        alloc = 4;
    }
    // Replaces the half-open range from start to stop. Capacity rises to exactly the new length,
    // with no spare slots, and does not shrink: 18 items losing 2 and gaining 30 need 46, and a
    // later cut to 19 items still leaves 46. The length is computed first because the erase
    // changes items.size().
    void replace(size_t start, size_t stop, const std::vector<ox_int_t> &with) {
        size_t new_len = items.size() - (stop - start) + with.size();
        if (new_len > alloc) {
            alloc = new_len;
        }
        items.erase(items.begin() + (ptrdiff_t)start, items.begin() + (ptrdiff_t)stop);
        items.insert(items.begin() + (ptrdiff_t)start, with.begin(), with.end());
    }
};

alignas(8) uint8_t pystack_area[VERDIL_PYSTACK_SIZE];

class ListTest : public GcRuntimeTest {
protected:
    void SetUp() override {
        GcRuntimeTest::SetUp();
        // Runs after the base set-up and again for each test, so a test starts with an empty area
        // whatever the previous one left on it. The second pointer is one past the last byte.
        ox_pystack_init(pystack_area, pystack_area + sizeof(pystack_area)); // bound-method calls
    }

    // The list holds exactly the model's items in its first len slots, has the model's
    // capacity, zero in every spare slot, and an array block large enough for the capacity.
    static void ExpectMatches(ox_obj_t list_in, const list_model_t &model, const std::string &step) {
        const ox_obj_list_t *list = (const ox_obj_list_t *)list_in.p;
        // Must be fatal, because the loop below indexes the model's items up to list->len. It
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(list->len, model.items.size()) << step;
        EXPECT_EQ(list->alloc, model.alloc) << step;
        for (size_t i = 0; i < list->len; i++) {
            EXPECT_EQ(list->items[i], small(model.items[i])) << step << " item " << i;
        }
        // A removal that only lowered len would leave the old object word in its slot, and this
        // loop would find it.
        for (size_t i = list->len; i < list->alloc; i++) {
            EXPECT_EQ(list->items[i], OX_OBJ_NULL) << step << " spare slot " << i;
        }
        // At least, not equal, because the heap may round a block up. alloc counts items, so it is
        // scaled to bytes first.
        EXPECT_GE(gc_nbytes(list->items), list->alloc * sizeof(ox_obj_t)) << step;
    }
};

TEST_F(ListTest, CapacityFollowsTheGrowthRulesAndSpareSlotsStayZero) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    list_model_t model;
    ExpectMatches(list, model, "new");

    // A step changes the real list and the model in the same way. Steps build on one another, so
    // the capacities depend on their order.
    struct step_t {
        const char *name;
        std::function<void()> apply;
    };
    const std::vector<step_t> steps = {
        {"append x9", [&] { for (ox_int_t v = 1; v <= 9; v++) { ox_obj_list_append(list, small(v)); model.append(v); } }},
        {"extend from a list within capacity", [&] { call_method(list, OX_QSTR_extend, {small_list({10, 11})}); model.extend_list({10, 11}); }},
        {"extend from a list past capacity", [&] {
             // 11 items plus these 8 do not fit the 16 slots, so the capacity becomes 23.
             std::vector<ox_int_t> more = {20, 21, 22, 23, 24, 25, 26, 27};
             call_method(list, OX_QSTR_extend, {small_list(more)});
             model.extend_list(more);
         }},
        {"extend from itself", [&] { std::vector<ox_int_t> old = model.items; call_method(list, OX_QSTR_extend, {list}); model.extend_list(old); }},
        {"pop from the end x20", [&] { for (int i = 0; i < 20; i++) { call_method(list, OX_QSTR_pop, {}); model.pop(model.items.size() - 1); } }},
        {"pop from the front x5", [&] { for (int i = 0; i < 5; i++) { call_method(list, OX_QSTR_pop, {small(0)}); model.pop(0); } }},
        {"insert in the middle x6", [&] { for (ox_int_t v = 0; v < 6; v++) { call_method(list, OX_QSTR_insert, {small(1), small(100 + v)}); model.insert(1, 100 + v); } }},
        {"del an item", [&] { ox_obj_subscr(list, small(-1), OX_OBJ_NULL); model.pop(model.items.size() - 1); }},
        {"slice store that grows", [&] {
             // Thirty sevens replace two of 18 items, giving 46, which is above the 21 slots held
             // at this point.
             std::vector<ox_int_t> with(30, 7);
             ox_obj_subscr(list, slice(1, 3), small_list(with));
             model.replace(1, 3, with);
         }},
        {"slice store that shrinks", [&] { ox_obj_subscr(list, slice(2, 30), small_list({5})); model.replace(2, 30, {5}); }},
        {"slice delete", [&] { ox_obj_subscr(list, slice(0, 2), OX_OBJ_NULL); model.replace(0, 2, {}); }},
        {"slice store of itself", [&] {
             // The copy keeps the old contents apart, since model.replace changes the vector it
             // would otherwise be reading from.
             std::vector<ox_int_t> old = model.items;
             // The empty range 0 to 0 removes nothing, so the list is inserted in front of itself
             // while being both source and destination. 17 items become 34, within the 46 slots.
             ox_obj_subscr(list, slice(0, 0), list);
             model.replace(0, 0, old);
         }},
        {"clear", [&] { call_method(list, OX_QSTR_clear, {}); model.clear(); }},
        {"append after clear", [&] { ox_obj_list_append(list, small(1)); model.append(1); }},
    };
    // The comparison comes after a whole step, so a run such as twenty pops is checked only at its
    // end. An unexpected exception stops the test, because the later steps rely on the state this
    // one should have left.
    for (const step_t &step : steps) {
        ox_obj_t exc = raised_by(step.apply);
        ASSERT_EQ(exc, OX_OBJ_NULL) << step.name;
        ExpectMatches(list, model, step.name);
    }
}

TEST_F(ListTest, NewListCopiesItsItemsAndSetLenZeroesTheCutOff) {
    const ox_obj_t items[6] = {small(1), small(2), small(3), small(4), small(5), small(6)};
    ox_obj_t list = ox_obj_new_list(6, items);
    list_model_t model;
    // A list made from given items gets exactly that many slots, not the 4 of an empty one or any
    // spare room.
    model.alloc = 6;
    model.items = {1, 2, 3, 4, 5, 6};
    ExpectMatches(list, model, "new of 6");
    ox_obj_list_set_len(list, 2);
    // Only the item count drops; the model keeps alloc at 6, so slots 2 to 5 become spare and are
    // checked for zero.
    model.items.resize(2);
    ExpectMatches(list, model, "set_len 2");
}

// ---- sorting ----------------------------------------------------------------------------------

// A key function that counts its calls and raises ValueError at call number raise_at.
size_t key_calls;
// Zero turns raising off, since the counter is incremented before the comparison and so starts at
// 1.
size_t key_raise_at;
// Returns the item itself, so the sorted order is plain numeric order. The call that raises is
// counted too.
ox_obj_t raising_key(ox_obj_t x) {
    if (++key_calls == key_raise_at) {
        ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
    }
    return x;
}
OX_DEFINE_CONST_FUN_OBJ_1(raising_key_obj, raising_key);

TEST_F(ListTest, ASortInterruptedByItsKeyLeavesAPermutation) {
    std::vector<ox_int_t> values;
    for (ox_int_t i = 0; i < 24; i++) {
        // Sixteen consecutive values of i give each number from 0 to 15 once, because 7 is odd.
        // The last eight repeat the first eight: i = 0 and i = 16 both give 3.
        values.push_back((i * 7 + 3) & 15); // duplicates included
    }
    std::vector<ox_int_t> sorted_values = values;
    std::sort(sorted_values.begin(), sorted_values.end());

    // The number of key calls of an uninterrupted sort bounds the interruption points.
    ox_obj_t whole = small_list(values);
    // One keyword pair laid out as key, value. The map is set over this array rather than filled
    // from it, so the array has to outlive every sort that uses kwargs.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_OBJ_FROM_PTR(&raising_key_obj)};
    ox_map_t kwargs;
    ox_map_init_fixed_table(&kwargs, 1, kw);
    key_calls = 0;
    key_raise_at = 0;
    ox_obj_list_sort(1, &whole, &kwargs);
    size_t total_calls = key_calls;
    // More calls than items shows that the key is evaluated again during the sort, so the points
    // tried below fall while items are being moved and not only in a first pass over them.
    ASSERT_GT(total_calls, values.size());
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(whole, &len, &items);
    ASSERT_EQ(len, values.size());
    for (size_t i = 0; i < len; i++) {
        EXPECT_EQ(items[i], small(sorted_values[i])) << i;
    }

    // Tries calls 1, 6, 11 and so on. Every run starts from a fresh list with the same values, so
    // it makes the same calls as the full sort and reaches the chosen one.
    for (size_t at = 1; at <= total_calls; at += 5) {
        ox_obj_t list = small_list(values);
        key_calls = 0;
        key_raise_at = at;
        ox_obj_t exc = raised_by([&] { ox_obj_list_sort(1, &list, &kwargs); });
        ASSERT_TRUE(ox_obj_is_type(exc, &ox_type_ValueError)) << "raise at call " << at;
        ox_obj_list_get(list, &len, &items);
        std::vector<ox_int_t> after;
        for (size_t i = 0; i < len; i++) {
            after.push_back(OX_OBJ_SMALL_INT_VALUE(items[i]));
        }
        // Sorting what is left removes the order, which may be anything after an interruption. A
        // lost or doubled item still shows as a difference, as when a value held aside during a
        // move was not put back.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, sorted_values) << "raise at call " << at;
    }
}

// ---- sequence helpers -----------------------------------------------------------------------------

// Every array of up to 3 items drawn from {0, 1, 2}.
std::vector<std::vector<uint8_t>> small_arrays() {
    std::vector<std::vector<uint8_t>> out = {{}};
    // Works one length at a time: from marks the first array of the latest length, and each pass
    // extends those by one item. The passes cover indexes 0, then 1 to 3, then 4 to 12, ending
    // with 40 arrays.
    for (size_t from = 0; out.back().size() < 3;) {
        // Fixed before the inner loop, which appends to out; otherwise the new arrays would be
        // extended in the same pass.
        size_t to = out.size();
        for (size_t i = from; i < to; i++) {
            for (uint8_t v = 0; v < 3; v++) {
                // A copy, because push_back may move the storage of out.
                std::vector<uint8_t> longer = out[i];
                longer.push_back(v);
                out.push_back(longer);
            }
        }
        from = to;
    }
    return out;
}

TEST_F(ListTest, ComparisonsOfItemArraysAndBytesAreLexicographic) {
    // The expected answers come from std::vector's own operators: a prefix is smaller, so {1} is
    // less than {1, 0}, and otherwise the first difference decides, so {2} is more than {1, 2}.
    const struct {
        ox_binary_op_t op;
        std::function<bool(const std::vector<uint8_t> &, const std::vector<uint8_t> &)> want;
    } ops[] = {
        {OX_BINARY_OP_LESS, [](auto &a, auto &b) { return a < b; }},
        {OX_BINARY_OP_LESS_EQUAL, [](auto &a, auto &b) { return a <= b; }},
        {OX_BINARY_OP_MORE, [](auto &a, auto &b) { return a > b; }},
        {OX_BINARY_OP_MORE_EQUAL, [](auto &a, auto &b) { return a >= b; }},
        {OX_BINARY_OP_EQUAL, [](auto &a, auto &b) { return a == b; }},
    };
    std::vector<std::vector<uint8_t>> arrays = small_arrays();
    ASSERT_EQ(arrays.size(), 1u + 3 + 9 + 27);
    for (const auto &a : arrays) {
        std::vector<ox_obj_t> objs_a(a.begin(), a.end());
        std::transform(a.begin(), a.end(), objs_a.begin(), [](uint8_t v) { return small(v); });
        for (const auto &b : arrays) {
            // An empty array may give a null data() pointer, so the helpers are also run with
            // length 0 and possibly no storage.
            std::vector<ox_obj_t> objs_b(b.size());
            std::transform(b.begin(), b.end(), objs_b.begin(), [](uint8_t v) { return small(v); });
            for (const auto &op : ops) {
                bool want = op.want(a, b);
                EXPECT_EQ(ox_seq_cmp_objs(op.op, objs_a.data(), a.size(), objs_b.data(), b.size()), want)
                    << "op " << op.op << " sizes " << a.size() << "/" << b.size();
                EXPECT_EQ(ox_seq_cmp_bytes(op.op, a.data(), a.size(), b.data(), b.size()), want)
                    << "op " << op.op << " sizes " << a.size() << "/" << b.size();
            }
        }
    }
}

TEST_F(ListTest, RepetitionLengthOverflowRaises) {
    const struct {
        size_t a, b;
    } cases[] = {{0, SIZE_MAX}, {1, SIZE_MAX}, {2, SIZE_MAX / 2}, {2, SIZE_MAX / 2 + 1}, {0x10000, 0xffff}, {0x10000, 0x10000}, {4, 0x40000000}};
    for (const auto &c : cases) {
        // With a 32-bit size_t the product is formed in 64 bits and cannot wrap. 0x10000 * 0xffff
        // is 0xffff0000 and fits, while 0x10000 * 0x10000 is 2^32 and does not; a product of
        // exactly SIZE_MAX still fits.
        bool overflows = (unsigned long long)c.a * c.b > SIZE_MAX;
        // Stays 0 when the call raises, as the assignment is then not reached.
        size_t got = 0;
        ox_obj_t exc = raised_by([&] { got = ox_seq_multiply_len(c.a, c.b); });
        if (overflows) {
            EXPECT_TRUE(ox_obj_is_type(exc, &ox_type_OverflowError)) << c.a << " * " << c.b;
        } else {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.a << " * " << c.b;
            EXPECT_EQ(got, c.a * c.b);
        }
    }
    // The repeated block lands back to back.
    const uint16_t block[3] = {1, 2, 3};
    uint16_t dest[9];
    ox_seq_multiply(block, sizeof(uint16_t), 3, 3, dest);
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(dest[i], block[i % 3]) << i;
    }
}

// ---- tuples -----------------------------------------------------------------------------------

TEST_F(ListTest, EveryEmptyTupleIsTheSharedConstant) {
    const ox_obj_t items[1] = {small(1)};
    ox_obj_t one = ox_obj_new_tuple(1, items);
    // Each entry reaches an empty result by a different route, including a negative repeat count,
    // which acts as zero, and a slice starting at the end of the one-item tuple.
    const std::vector<std::pair<const char *, std::function<ox_obj_t()>>> makers = {
        {"new_tuple(0)", [] { return ox_obj_new_tuple(0, nullptr); }},
        {"new_tuple_maybe(0)", [] { return ox_obj_new_tuple_maybe(0, nullptr); }},
        {"tuple()", [] { return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_tuple), 0, 0, nullptr); }},
        {"tuple([])", [] { return ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_tuple), ox_obj_new_list(0, nullptr)); }},
        {"(1,) * 0", [&] { return ox_binary_op(OX_BINARY_OP_MULTIPLY, one, small(0)); }},
        {"(1,) * -3", [&] { return ox_binary_op(OX_BINARY_OP_MULTIPLY, one, small(-3)); }},
        {"(1,)[1:]", [&] { return ox_obj_subscr(one, ox_obj_new_slice(small(1), ox_const_none, ox_const_none), OX_OBJ_SENTINEL); }},
        {"() + ()", [] { return ox_binary_op(OX_BINARY_OP_ADD, ox_const_empty_tuple, ox_const_empty_tuple); }},
    };
    for (const auto &maker : makers) {
        ox_obj_t got = OX_OBJ_NULL;
        ASSERT_EQ(raised_by([&] { got = maker.second(); }), OX_OBJ_NULL) << maker.first;
        // Compares the object words, so an equal but separately allocated empty tuple would fail.
        EXPECT_EQ(got, ox_const_empty_tuple) << maker.first;
    }
    // An exact tuple passes through the constructor unchanged; deleting the empty one is harmless.
    EXPECT_EQ(ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_tuple), one), one);
    ox_obj_tuple_del(ox_const_empty_tuple);
    size_t len;
    ox_obj_t *got_items;
    // Reads the shared tuple after the delete to show it is still usable; the items pointer is
    // only there because the call fills it in.
    ox_obj_tuple_get(ox_const_empty_tuple, &len, &got_items);
    EXPECT_EQ(len, 0u);
}

} // namespace
