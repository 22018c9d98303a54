// Dicts from C++ where Python cannot reach: a dict over a constant table (as attribute tables
// and module globals are) refuses every change with TypeError, and its copy is an ordinary
// hashed dict that can grow and shrink.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <initializer_list>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "tests/unit/gc_fixture.h"

namespace {

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// self.name(*args) through the method-call path (no bound method is made).
ox_obj_t call_method(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> args) {
    // The first two slots take what ox_load_method finds and the arguments start at index 2, so a
    // caller may pass at most two.
    ox_obj_t call[4];
    ox_load_method(self, name, call);
    size_t n = 0;
    for (ox_obj_t arg : args) {
        call[2 + n++] = arg;
    }
    // n counts the positional arguments alone, without the two leading slots; the 0 means no
    // keyword arguments.
    return ox_call_method_n_kw(n, 0, call);
}

constexpr ox_rom_map_elem_t rom_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_start), OX_OBJ_NEW_SMALL_INT(1)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stop), OX_OBJ_NEW_SMALL_INT(2)},
};
OX_DEFINE_CONST_DICT(rom_dict, rom_table);

class DictTest : public GcRuntimeTest {};

// Compares the exact type, so a subclass of TypeError would not pass; OX_OBJ_NULL, meaning nothing
// was raised, counts as a failure.
bool is_type_error(ox_obj_t exc) {
    return exc != OX_OBJ_NULL && ox_obj_get_type(exc) == &ox_type_TypeError;
}

TEST_F(DictTest, AReadOnlyDictRefusesEveryChange) {
    ox_obj_t ro = OX_OBJ_FROM_PTR(&rom_dict);
    ox_obj_t start = OX_OBJ_NEW_QSTR(OX_QSTR_start);
    EXPECT_EQ(ox_obj_dict_get(ro, start), small(1));
    EXPECT_TRUE(is_type_error(raised_by([&] { ox_obj_subscr(ro, small(5), small(5)); })));
    // A null value asks for deletion. The key is present, so a missing key cannot be the cause of
    // the error.
    EXPECT_TRUE(is_type_error(raised_by([&] { ox_obj_subscr(ro, start, OX_OBJ_NULL); })));
    EXPECT_TRUE(is_type_error(raised_by([&] { call_method(ro, OX_QSTR_pop, {start}); })));
    EXPECT_TRUE(is_type_error(raised_by([&] { call_method(ro, OX_QSTR_popitem, {}); })));
    EXPECT_TRUE(is_type_error(raised_by([&] { call_method(ro, OX_QSTR_clear, {}); })));
    EXPECT_TRUE(is_type_error(raised_by([&] { call_method(ro, OX_QSTR_setdefault, {small(3)}); })));
    // The argument is an empty dict, so the refusal must come even when there is nothing to add.
    EXPECT_TRUE(is_type_error(raised_by([&] { call_method(ro, OX_QSTR_update, {ox_obj_new_dict(0)}); })));
    // Checked after all the refused calls, to show that none of them changed the table before
    // raising.
    EXPECT_EQ(ox_obj_dict_len(ro), 2u);
    EXPECT_EQ(call_method(ro, OX_QSTR_get, {start}), small(1));
}

TEST_F(DictTest, TheCopyOfAReadOnlyDictIsAWritableHashedDict) {
    ox_obj_t copy = call_method(OX_OBJ_FROM_PTR(&rom_dict), OX_QSTR_copy, {});
    ox_map_t *map = ox_obj_dict_get_map(copy);
    EXPECT_FALSE(map->is_fixed);
    EXPECT_FALSE(map->is_ordered);
    EXPECT_EQ(map->used, 2u);
    EXPECT_EQ(ox_obj_dict_get(copy, OX_OBJ_NEW_QSTR(OX_QSTR_stop)), small(2));
    // Twenty new integer keys join the two copied entries, giving 22, which makes the table grow.
    for (ox_int_t i = 0; i < 20; i++) {
        ox_obj_subscr(copy, small(i), small(-i));
    }
    ox_obj_subscr(copy, OX_OBJ_NEW_QSTR(OX_QSTR_start), OX_OBJ_NULL);
    // 2 copied + 20 added - 1 deleted = 21.
    EXPECT_EQ(ox_obj_dict_len(copy), 21u);
    EXPECT_EQ(ox_obj_dict_get(copy, small(19)), small(-19));
    // The constant dict keeps its two entries, so the copy does not write through to it.
    EXPECT_EQ(ox_obj_dict_len(OX_OBJ_FROM_PTR(&rom_dict)), 2u);
}

} // namespace
