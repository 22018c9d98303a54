// Hash maps and sets: the size list and growth only when full, slot order after inserts and
// deletes (expected tables worked out by hand from the probing rules), deletion markers,
// the interned-key shortcut, equal keys of different kinds, and fixed tables.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "tests/unit/gc_fixture.h"

namespace {

// The shared heap fixture with the interpreter started: maps need interned strings, and
// locals are roots, so the maps of a test survive any collection. Equality runs the
// machine-stack check, which measures from the top of the whole process stack here.
class Map : public GcRuntimeTest {
protected:
    void SetUp() override {
        GcRuntimeTest::SetUp();
        ox_stack_set_limit(1024 * 1024);
    }
};

ox_obj_t small(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

ox_obj_t qstr_word(const char *text) {
    return OX_OBJ_NEW_QSTR(qstr_from_str(text));
}

// A str object that is not interned (built by hand so that nothing interns it on the way).
struct str_obj_holder {
    ox_obj_str_t s;
    explicit str_obj_holder(const char *text) {
        size_t len = strlen(text);
        s = {{&ox_type_str}, qstr_compute_hash((const uint8_t *)text, len), len, (const byte *)text};
    }
    ox_obj_t word() const { return OX_OBJ_FROM_PTR(&s); }
};

// A type that counts how often it is hashed and compared; it hashes to `probe_hash`.
int hash_calls;
int eq_calls;
ox_int_t probe_hash;

ox_obj_t counting_unary_op(ox_unary_op_t op, ox_obj_t self) {
    (void)self;
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    hash_calls++;
    return OX_OBJ_NEW_SMALL_INT(probe_hash);
}

ox_obj_t counting_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    (void)lhs;
    (void)rhs;
    if (op != OX_BINARY_OP_EQUAL) {
        return OX_OBJ_NULL;
    }
    eq_calls++;
    return ox_const_false;
}

constexpr auto counting_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    OX_SLOT(unary_op, counting_unary_op), OX_SLOT(binary_op, counting_binary_op));
const ox_obj_base_t counting_obj = {&counting_type};

// ---- the table shape as text: "_" empty, "D" deleted, else the small-int key ----------------

template <typename Slot>
std::string key_text(const Slot &slot);
template <>
std::string key_text(const ox_map_elem_t &slot) {
    if (slot.key == OX_OBJ_NULL) {
        return "_";
    }
    if (slot.key == OX_OBJ_SENTINEL) {
        return "D";
    }
    return std::to_string(OX_OBJ_SMALL_INT_VALUE(slot.key));
}
template <>
std::string key_text(const ox_obj_t &slot) {
    if (slot == OX_OBJ_NULL) {
        return "_";
    }
    if (slot == OX_OBJ_SENTINEL) {
        return "D";
    }
    return std::to_string(OX_OBJ_SMALL_INT_VALUE(slot));
}

template <typename Slot>
std::string layout(const Slot *table, size_t alloc) {
    std::string out;
    for (size_t i = 0; i < alloc; i++) {
        out += (i ? " " : "") + key_text(table[i]);
    }
    return out;
}

std::vector<std::string> words(const char *text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = text;; p++) {
        if (*p == ' ' || *p == '\0') {
            if (!cur.empty()) {
                out.push_back(cur);
            }
            cur.clear();
            if (*p == '\0') {
                return out;
            }
        } else {
            cur += *p;
        }
    }
}

// Ops: "+k" adds small-int key k (value 10k), "-k" removes it.
struct order_case_t {
    size_t initial_alloc;
    const char *ops;
    const char *slots;
};

// Each expected table follows from the rules: key k starts at slot k mod alloc (k taken as an
// unsigned 32-bit number), probes upward with wrap-around, takes the first deleted slot on
// its path or the empty slot that ends it; a full table grows to the next size and re-adds
// the old keys in old slot order; a removed key leaves "_" if the next slot is empty, else D.
const order_case_t order_cases[] = {
    // 5 -> 1 of 2; 3 -> 1 taken, 0. Adding 1: full, grow to 4: 3 -> 3, 5 -> 1; then 1 -> 1 taken, 2.
    {0, "+5 +3 +1", "_ 5 1 3"},
    // 5 leaves a marker: slot 2 after it is occupied.
    {0, "+5 +3 +1 -5", "_ D 1 3"},
    // 9 -> 1 is the marker: remembered, probe runs on to the empty slot 0, then reuses slot 1.
    {0, "+5 +3 +1 -5 +9", "_ 9 1 3"},
    // 3 is followed by the empty slot 0 (wrap-around): slot 3 becomes empty.
    {0, "+5 +3 +1 -5 +9 -3", "_ 9 1 _"},
    {0, "+5 +3 +1 -5 +9 -3 -1", "_ 9 _ _"},
    // A full table whose only free slot is a marker takes the marker and does not grow.
    {0, "+0 +1 -0 +2", "2 1"},
    // Full without markers: grow to 4, re-add 2 -> 2, 1 -> 1, then 4 -> 0.
    {0, "+0 +1 -0 +2 +4", "4 1 2 _"},
    // Removing from the last slot looks at slot 0 for the marker decision.
    {0, "+5 +3 +1 +4 -3", "4 5 1 D"},
    {0, "+5 +3 +1 +4 -3 +7", "4 5 1 7"},
    // Grow to 6: 4 -> 4, 5 -> 5, 1 -> 1, 7 -> 1 taken, 2; then 8 -> 2 taken, 3.
    {0, "+5 +3 +1 +4 -3 +7 +8", "_ 1 7 8 4 5"},
    // Adding a present key to a full table neither grows it nor moves anything.
    {0, "+0 +1 +1 +0", "0 1"},
    // Negative keys by their unsigned value: 2^32 - 1 = 0 mod 17, 2^32 - 2 = 16 mod 17;
    // 16 -> 16 taken, wraps to 0 taken, 1.
    {17, "+-1 +-2 +16", "-1 16 _ _ _ _ _ _ _ _ _ _ _ _ _ _ -2"},
    // 2^32 - 5 = 5 mod 6; 5 -> 5 taken, wraps to 0.
    {6, "+-5 +5", "5 _ _ _ _ -5"},
};

// Checks that every key shown in the expected table is found where it is shown.
void check_present_keys(ox_map_t *map, const std::vector<std::string> &slots) {
    for (size_t i = 0; i < slots.size(); i++) {
        if (slots[i] == "_" || slots[i] == "D") {
            continue;
        }
        ox_int_t k = atoi(slots[i].c_str());
        ox_map_elem_t *e = ox_map_lookup(map, small(k), OX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << "key " << k;
        EXPECT_EQ(e - map->table, (ptrdiff_t)i) << "key " << k;
        EXPECT_EQ(e->value, small(10 * k));
    }
}

size_t filled_count(const std::vector<std::string> &slots) {
    size_t n = 0;
    for (const auto &s : slots) {
        n += s != "_" && s != "D";
    }
    return n;
}

// ---- sizes and growth ------------------------------------------------------------------------

TEST_F(Map, SizeListAndBeyond) {
    struct {
        size_t x, size;
    } const cases[] = {
        {0, 0}, {1, 2}, {2, 2}, {3, 4}, {7, 8}, {12, 12}, {13, 17}, {18, 23}, {98, 127},
        {2162, 3229}, {54907, 54907}, {54908, 82363}, {100000, 150001},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(c.x), c.size) << c.x;
    }
}

// After k distinct keys the table has the first listed size >= k: it grows only when a new key
// finds every slot used.
struct growth_step_t {
    size_t first_count, alloc;
};
constexpr growth_step_t growth_steps[] = {
    {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 17}, {18, 23}, {24, 29}, {30, 37}, {38, 47},
};
size_t expected_alloc_after(size_t count) {
    size_t alloc = 0;
    for (const auto &s : growth_steps) {
        if (count >= s.first_count) {
            alloc = s.alloc;
        }
    }
    return alloc;
}

TEST_F(Map, GrowsAlongTheListOnlyWhenFull) {
    ox_map_t map;
    ox_map_init(&map, 0);
    EXPECT_EQ(map.table, nullptr);
    EXPECT_EQ(ox_map_lookup(&map, small(1), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(map.alloc, 0u) << "a plain lookup does not grow";
    for (ox_int_t k = 0; k < 40; k++) {
        ox_map_elem_t *e = ox_map_lookup(&map, small(k * 7), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, OX_OBJ_NULL) << "a new element waits for its value";
        e->value = small(k);
        ASSERT_EQ(map.alloc, expected_alloc_after((size_t)k + 1)) << "after " << k + 1 << " keys";
        ASSERT_EQ(map.used, (size_t)k + 1);
    }
    for (ox_int_t k = 0; k < 40; k++) {
        ox_map_elem_t *e = ox_map_lookup(&map, small(k * 7), OX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, small(k)) << "values survive every rehash";
    }
    ox_map_deinit(&map);
}

TEST_F(Map, SetGrowsAlongTheSameList) {
    ox_set_t set;
    ox_set_init(&set, 0);
    for (ox_int_t k = 0; k < 40; k++) {
        EXPECT_EQ(ox_set_lookup(&set, small(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), small(k));
        ASSERT_EQ(set.alloc, expected_alloc_after((size_t)k + 1)) << "after " << k + 1 << " elements";
        ASSERT_EQ(set.used, (size_t)k + 1);
    }
    ox_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
    EXPECT_EQ(set.used, 0u);
    EXPECT_EQ(set.table, nullptr);
}

// ---- slot order ------------------------------------------------------------------------------

TEST_F(Map, SlotOrderFollowsProbingAndMarkers) {
    for (const auto &c : order_cases) {
        SCOPED_TRACE(c.ops);
        ox_map_t map;
        ox_map_init(&map, c.initial_alloc);
        for (const std::string &op : words(c.ops)) {
            ox_int_t k = atoi(op.c_str() + 1);
            if (op[0] == '+') {
                ox_map_elem_t *e = ox_map_lookup(&map, small(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                ASSERT_NE(e, nullptr);
                ASSERT_TRUE(e->value == OX_OBJ_NULL || e->value == small(10 * k));
                e->value = small(10 * k);
            } else {
                ox_map_elem_t *e = ox_map_lookup(&map, small(k), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, small(10 * k)) << "a removed element still shows its value";
                EXPECT_EQ(ox_map_lookup(&map, small(k), OX_MAP_LOOKUP), nullptr);
            }
        }
        std::vector<std::string> slots = words(c.slots);
        EXPECT_EQ(layout(map.table, map.alloc), c.slots);
        EXPECT_EQ(map.used, filled_count(slots));
        for (size_t i = 0; i < map.alloc; i++) {
            EXPECT_EQ(ox_map_slot_is_filled(&map, i), slots[i] != "_" && slots[i] != "D");
        }
        check_present_keys(&map, slots);
        EXPECT_FALSE(map.all_keys_are_qstrs);
        ox_map_deinit(&map);
    }
}

TEST_F(Map, SetSlotOrderMatchesTheMap) {
    for (const auto &c : order_cases) {
        SCOPED_TRACE(c.ops);
        ox_set_t set;
        ox_set_init(&set, c.initial_alloc);
        for (const std::string &op : words(c.ops)) {
            ox_obj_t k = small(atoi(op.c_str() + 1));
            if (op[0] == '+') {
                EXPECT_EQ(ox_set_lookup(&set, k, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), k);
            } else {
                EXPECT_EQ(ox_set_lookup(&set, k, OX_MAP_LOOKUP_REMOVE_IF_FOUND), k);
                EXPECT_EQ(ox_set_lookup(&set, k, OX_MAP_LOOKUP), OX_OBJ_NULL);
            }
        }
        EXPECT_EQ(layout(set.table, set.alloc), c.slots);
        EXPECT_EQ(set.used, filled_count(words(c.slots)));
        ox_set_clear(&set);
    }
}

TEST_F(Map, LookupRunsOnPastMarkers) {
    ox_map_t map;
    ox_map_init(&map, 0);
    for (int k : {5, 3, 1}) {
        ox_map_lookup(&map, small(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(k);
    }
    ASSERT_EQ(layout(map.table, map.alloc), "_ 5 1 3");
    ox_map_lookup(&map, small(5), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(layout(map.table, map.alloc), "_ D 1 3");
    // 1 and 9 start at the marker in slot 1: 1 is found behind it, 9 is absent.
    ox_map_elem_t *e = ox_map_lookup(&map, small(1), OX_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e - map.table, 2);
    EXPECT_EQ(ox_map_lookup(&map, small(9), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ox_map_lookup(&map, small(5), OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(map.used, 2u);
    ox_map_deinit(&map);
}

TEST_F(Map, SetRemoveFirstTakesSlotsFromTheFront) {
    ox_set_t set;
    ox_set_init(&set, 0);
    for (int k : {5, 3, 1}) {
        ox_set_lookup(&set, small(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_EQ(layout(set.table, set.alloc), "_ 5 1 3");
    struct {
        ox_int_t taken;
        const char *after;
    } const steps[] = {{5, "_ D 1 3"}, {1, "_ D D 3"}, {3, "_ D D _"}};
    for (const auto &s : steps) {
        EXPECT_EQ(ox_set_remove_first(&set), small(s.taken));
        EXPECT_EQ(layout(set.table, set.alloc), s.after);
    }
    EXPECT_EQ(ox_set_remove_first(&set), OX_OBJ_NULL);
    EXPECT_EQ(set.used, 0u);
    ox_set_clear(&set);
}

TEST_F(Map, SetToggleKindAddsOrRemoves) {
    ox_set_t set;
    ox_set_init(&set, 4);
    const auto toggle = OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    EXPECT_EQ(ox_set_lookup(&set, small(2), toggle), small(2));
    EXPECT_EQ(set.used, 1u);
    EXPECT_EQ(ox_set_lookup(&set, small(2), toggle), small(2));
    EXPECT_EQ(set.used, 0u);
    EXPECT_EQ(ox_set_lookup(&set, small(2), OX_MAP_LOOKUP), OX_OBJ_NULL);
    ox_set_clear(&set);
}

// ---- keys of different kinds -----------------------------------------------------------------

TEST_F(Map, QstrKeysUseTheStringHash) {
    ox_map_t map;
    ox_map_init(&map, 17);
    // hash("zip") = 44262 = 11 mod 17.
    ox_map_elem_t *e = ox_map_lookup(&map, OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e - map.table, 11);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    ox_map_deinit(&map);

    ox_set_t set;
    ox_set_init(&set, 17);
    ox_set_lookup(&set, OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(set.table[11], OX_OBJ_NEW_QSTR(OX_QSTR_zip)) << "the HASH operator agrees";
    ox_set_clear(&set);
}

TEST_F(Map, AllQstrKeysCompareWordsOnly) {
    ox_map_t map;
    ox_map_init(&map, 0);
    ox_obj_t abc = qstr_word("map_test_abc");
    ox_map_lookup(&map, abc, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(1);
    ox_map_lookup(&map, qstr_word("map_test_def"), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(2);
    ASSERT_TRUE(map.all_keys_are_qstrs);

    // A str object with the same text is compared by content and finds the interned key.
    str_obj_holder text("map_test_abc");
    ox_map_elem_t *e = ox_map_lookup(&map, text.word(), OX_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, abc);
    EXPECT_EQ(e->value, small(1));
    EXPECT_TRUE(map.all_keys_are_qstrs) << "a lookup changes nothing";

    // Any other key cannot be present: no hashing, no equality.
    hash_calls = eq_calls = 0;
    probe_hash = 7;
    EXPECT_EQ(ox_map_lookup(&map, OX_OBJ_FROM_PTR(&counting_obj), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ox_map_lookup(&map, small(1), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(hash_calls + eq_calls, 0);

    // Adding an integer clears the flag; from then on lookups hash and compare.
    ox_map_lookup(&map, small(7), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(3);
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(ox_map_lookup(&map, OX_OBJ_FROM_PTR(&counting_obj), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(hash_calls, 1);
    EXPECT_GE(eq_calls, 1) << "it collides with the key 7";
    ox_map_deinit(&map);
}

TEST_F(Map, RehashRestoresTheQstrFlagFromTheKeys) {
    ox_map_t map;
    ox_map_init(&map, 2);
    ox_map_lookup(&map, small(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(1);
    ox_map_lookup(&map, qstr_word("map_test_q1"), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(2);
    EXPECT_FALSE(map.all_keys_are_qstrs);
    ox_map_lookup(&map, small(1), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ox_map_rehash(&map);
    EXPECT_EQ(map.alloc, 4u);
    EXPECT_EQ(map.used, 1u);
    EXPECT_TRUE(map.all_keys_are_qstrs) << "only an interned key is left";
    ox_map_deinit(&map);
}

TEST_F(Map, OneAndTrueAreOneKey) {
    ox_map_t map;
    ox_map_init(&map, 0);
    ox_map_elem_t *one = ox_map_lookup(&map, small(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    one->value = small(10);
    EXPECT_EQ(ox_map_lookup(&map, ox_const_true, OX_MAP_LOOKUP), one);
    EXPECT_EQ(ox_map_lookup(&map, ox_const_true, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), one);
    EXPECT_EQ(one->key, small(1)) << "the first key stays";
    EXPECT_EQ(map.used, 1u);
    EXPECT_EQ(ox_map_lookup(&map, ox_const_false, OX_MAP_LOOKUP), nullptr);
    ox_map_deinit(&map);

    ox_map_init(&map, 0);
    ox_map_lookup(&map, ox_const_true, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(20);
    ox_map_elem_t *e = ox_map_lookup(&map, small(1), OX_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, small(20));
    EXPECT_NE(ox_map_lookup(&map, small(1), OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(ox_map_lookup(&map, ox_const_true, OX_MAP_LOOKUP), nullptr);
    ox_map_deinit(&map);

    ox_set_t set;
    ox_set_init(&set, 0);
    ox_set_lookup(&set, small(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(ox_set_lookup(&set, ox_const_true, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), small(1)) << "the stored element";
    EXPECT_EQ(set.used, 1u);
    EXPECT_EQ(ox_set_lookup(&set, ox_const_true, OX_MAP_LOOKUP_REMOVE_IF_FOUND), small(1));
    EXPECT_EQ(set.used, 0u);
    ox_set_clear(&set);
}

// ---- fixed tables ----------------------------------------------------------------------------

constexpr ox_rom_map_elem_t rom_rows[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_builtins)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_len), OX_OBJ_NEW_SMALL_INT(-3)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_Ellipsis), OX_OBJ_FROM_PTR(&ox_const_ellipsis_obj)},
};
constexpr ox_map_t rom_map = ox_map_rom(rom_rows);
static_assert(rom_map.used == 3 && rom_map.alloc == 3);
static_assert(rom_map.all_keys_are_qstrs && rom_map.is_fixed && rom_map.is_ordered);

ox_map_t *rom() {
    return const_cast<ox_map_t *>(&rom_map);
}

TEST_F(Map, RomTableIsSearchedInPlace) {
    for (size_t i = 0; i < OX_ARRAY_SIZE(rom_rows); i++) {
        ox_map_elem_t *e = ox_map_lookup(rom(), rom_rows[i].key, OX_MAP_LOOKUP);
        EXPECT_EQ(e, &rom_rows[i]) << "rows are returned in place";
    }
    EXPECT_EQ(ox_map_lookup(rom(), OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ox_map_lookup(rom(), small(1), OX_MAP_LOOKUP), nullptr);
    str_obj_holder text("len");
    ox_map_elem_t *e = ox_map_lookup(rom(), text.word(), OX_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, OX_OBJ_NEW_SMALL_INT(-3));
}

#ifndef NDEBUG
TEST_F(Map, RomTableRefusesChanges) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ox_map_lookup(rom(), OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), "");
    EXPECT_DEATH(ox_map_lookup(rom(), OX_OBJ_NEW_QSTR(OX_QSTR_len), OX_MAP_LOOKUP_REMOVE_IF_FOUND), "");
    EXPECT_EQ(rom_map.used, 3u);
}
#endif

TEST_F(Map, FixedTableOverKeywordPairs) {
    ox_obj_t args[] = {
        small(100), // a positional argument before the pairs
        OX_OBJ_NEW_QSTR(OX_QSTR_start), small(1),
        OX_OBJ_NEW_QSTR(OX_QSTR_stop), small(2),
    };
    ox_map_t kw;
    ox_map_init_fixed_table(&kw, 2, args + 1);
    EXPECT_EQ(kw.alloc, 2u);
    EXPECT_EQ(kw.used, 2u);
    EXPECT_TRUE(kw.is_fixed && kw.is_ordered && kw.all_keys_are_qstrs);
    ox_map_elem_t *e = ox_map_lookup(&kw, OX_OBJ_NEW_QSTR(OX_QSTR_stop), OX_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((void *)e, (void *)&args[3]);
    EXPECT_EQ(e->value, small(2));
    EXPECT_EQ(ox_map_lookup(&kw, OX_OBJ_NEW_QSTR(OX_QSTR_step), OX_MAP_LOOKUP), nullptr);

    ox_map_clear(&kw);
    EXPECT_EQ(kw.table, nullptr);
    EXPECT_EQ(kw.alloc, 0u);
    EXPECT_FALSE(kw.is_fixed);
    EXPECT_TRUE(kw.is_ordered) << "clear keeps the form";
    EXPECT_EQ(args[3], OX_OBJ_NEW_QSTR(OX_QSTR_stop)) << "a borrowed table is not touched";
}

TEST_F(Map, DeinitAndClearReleaseTheTable) {
    ox_map_t map;
    ox_map_init(&map, 6);
    EXPECT_EQ(gc_nbytes(map.table), 48u);
    ox_map_lookup(&map, small(3), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(3);
    ox_map_elem_t *table = map.table;
    ox_map_deinit(&map);
    EXPECT_EQ(gc_nbytes(table), 0u);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_EQ(map.used, 0u);
    EXPECT_FALSE(map.all_keys_are_qstrs) << "deinit keeps the flags";
    EXPECT_EQ(ox_map_lookup(&map, small(3), OX_MAP_LOOKUP), nullptr);

    ox_map_init(&map, 4);
    ox_map_lookup(&map, small(3), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(3);
    ox_map_clear(&map);
    EXPECT_TRUE(map.all_keys_are_qstrs) << "clear starts afresh";
    EXPECT_EQ(map.used, 0u);
    ox_map_lookup(&map, small(3), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = small(4);
    EXPECT_EQ(map.alloc, 2u) << "a cleared map grows from nothing";
    ox_map_deinit(&map);
}

} // namespace
