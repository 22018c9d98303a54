// Sets: construction, the eighteen methods (the set algebra with its in-place forms), the
// comparison and algebra operators, printing in table order, and iteration through a
// polymorphic iterator that walks the table from slot 0 in the caller's buffer.
#include "py/objset.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Puts the hash table of ox_set_t behind Python's set interface. Methods, found through the locals
// dict, check their receiver with set_self and then work through ox_set_lookup, whose lookup kind
// decides whether an item is sought, added, removed or toggled. The bulk forms feed a whole
// iterable through set_apply_each. Forms that return a new set work on a copy or a fresh set;
// updating forms change the receiver and return None. The operators in set_binary_op reuse the
// same functions, but accept only sets on the right.
static ox_obj_set_t *set_of(ox_obj_t self_in) { return (ox_obj_set_t *)OX_OBJ_TO_PTR(self_in); }

// The test is for the exact type, so an instance of a subclass fails it. set_binary_op therefore
// unwraps such an operand first, and set_is_subset copies it into a temporary set.
static bool is_set(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_set); }

// The set a method was called on; a method taken from the class and applied to something
// else is refused instead of misreading it.
static ox_obj_set_t *set_self(ox_obj_t self_in) {
    if (!is_set(self_in)) {
        ox_arg_error_terse_mismatch();
    }
    return set_of(self_in);
}

// ---------------------------------------------------------------------------------------------
// Construction and the primitive operations

static ox_obj_t set_new_of_type(const ox_obj_type_t *type, size_t n) {
    ox_obj_set_t *o = ox_obj_malloc(ox_obj_set_t, type);
    // n sizes the table and adds no items. set_copy_of counts on this when it asks for the
    // source's capacity and then fills the slots itself.
    ox_set_init(&o->set, n);
    return OX_OBJ_FROM_PTR(o);
}

// Duplicates collapse, so the set may end up with fewer than n items: 1, 1, 2 gives two. With n of
// 0, items is not read and may be null.
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items) {
    ox_obj_t o = set_new_of_type(&ox_type_set, n);
    for (size_t i = 0; i < n; i++) {
        ox_set_lookup(&set_of(o)->set, items[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return o;
}

// Does not check self_in, so the caller must already know that it is a set.
void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item) {
    ox_set_lookup(&set_of(self_in)->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static bool set_has(ox_obj_t self_in, ox_obj_t item) {
    return ox_set_lookup(&set_of(self_in)->set, item, OX_MAP_LOOKUP) != OX_OBJ_NULL;
}

// The same type and an identical table: same capacity, same slot positions.
static ox_obj_t set_copy_of(ox_obj_t self_in) {
    const ox_obj_set_t *self = set_of(self_in);
    ox_obj_t copy = set_new_of_type(self->base.type, self->set.alloc);
    if (self->set.alloc != 0) { // an empty table may be no block at all
        // An item's slot depends on the table's capacity, so a raw copy is valid only because both
        // tables have the same one. It avoids hashing and comparing the items again.
        memcpy(set_of(copy)->set.table, self->set.table, self->set.alloc * sizeof(ox_obj_t));
    }
    // The memcpy went round the lookup that normally keeps the count, so it is carried over by
    // hand.
    set_of(copy)->set.used = self->set.used;
    return copy;
}

// Applies one lookup kind to every item that iterating other produces.
static void set_apply_each(ox_obj_t self_in, ox_obj_t other, ox_map_lookup_kind_t kind) {
    // Gives ox_getiter room to build the iterator in this stack frame; set_getiter, for one, uses
    // it, so walking a set allocates no iterator.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_set_lookup(&set_of(self_in)->set, item, kind);
    }
}

// ---------------------------------------------------------------------------------------------
// Iteration

static ox_obj_t set_it_iternext(ox_obj_t self_in) {
    // cur is the next slot to examine, not a count of items. With four slots and items in 1 and 3,
    // the calls return slot 1 (cur becomes 2), then slot 3 (cur becomes 4), then stop. The
    // capacity is read again on each call, so the index stays within the table even if its size
    // has changed in between.
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    ox_set_t *set = &set_of(it->seq)->set;
    for (size_t i = it->cur; i < set->alloc; i++) {
        if (ox_set_slot_is_filled(set, i)) {
            it->cur = i + 1;
            return set->table[i];
        }
    }
    // Leaves cur at the end, so a further call on the same table stops at once instead of scanning
    // the empty tail again.
    it->cur = set->alloc;
    return OX_OBJ_STOP_ITERATION;
}

static ox_obj_t set_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // The iterator refers to the set itself and not to a snapshot, so changes made during a walk
    // are visible to it.
    return ox_obj_new_polymorph_seq_iter(iter_buf, set_it_iternext, self_in);
}

// ---------------------------------------------------------------------------------------------
// Methods

static ox_obj_t set_add(ox_obj_t self_in, ox_obj_t item) {
    // Called only for its type check, which ox_obj_set_store does not make.
    set_self(self_in);
    ox_obj_set_store(self_in, item);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static ox_obj_t set_clear(ox_obj_t self_in) {
    ox_set_clear(&set_self(self_in)->set);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static ox_obj_t set_copy(ox_obj_t self_in) {
    set_self(self_in);
    return set_copy_of(self_in);
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static ox_obj_t set_discard(ox_obj_t self_in, ox_obj_t item) {
    // The lookup's result is ignored, so discarding an absent item is no error; set_remove differs
    // only in testing it.
    ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static ox_obj_t set_remove(ox_obj_t self_in, ox_obj_t item) {
    // One lookup both removes the item and reports by null that there was none, so the table is
    // not searched twice.
    if (ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == OX_OBJ_NULL) {
        ox_raise_type_arg(&ox_type_KeyError, item);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static ox_obj_t set_pop(ox_obj_t self_in) {
    ox_obj_t item = ox_set_remove_first(&set_self(self_in)->set);
    if (item == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), (qstr)OX_QSTR_set);
    }
    return item;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static ox_obj_t set_update(size_t n_args, const ox_obj_t *args) {
    set_self(args[0]);
    // args[0] is the set itself, so the iterables start at 1, and with none given nothing changes.
    // Items go straight into the set: if a later iterable raises, those already added stay.
    for (size_t i = 1; i < n_args; i++) {
        set_apply_each(args[0], args[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static ox_obj_t set_union(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    // The copy comes first, so self keeps its items even if iterating other raises. Other may be
    // any iterable, unlike the right operand of `|`.
    ox_obj_t result = set_copy_of(self_in);
    set_apply_each(result, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

// The items of other that are in self, as a new set; the update form then takes its table.
static ox_obj_t set_intersect(ox_obj_t self_in, ox_obj_t other, bool update) {
    ox_obj_set_t *self = set_self(self_in);
    // A set intersected with itself is unchanged, so the update form has nothing to do and the
    // other form needs just a copy.
    if (other == self_in) {
        return update ? ox_const_none : set_copy_of(self_in);
    }
    // Matches are gathered apart, leaving self whole while other is iterated. {1, 2, 3} with [3,
    // 3, 5] finds 3 twice, stores it once and skips 5, giving {3}.
    ox_obj_t out = ox_obj_new_set(0, nullptr);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        if (set_has(self_in, item)) {
            ox_obj_set_store(out, item);
        }
    }
    if (!update) {
        return out;
    }
    // The old table is freed only after other has been read to its end, so an exception before
    // this point leaves self as it was. The struct copy then hands over the new table, and out
    // must be reset because otherwise two sets would own one block.
    m_free(self->set.table);
    self->set = set_of(out)->set;
    set_of(out)->set = ox_set_t{0, 0, nullptr};
    return ox_const_none;
}

static ox_obj_t set_intersection(ox_obj_t self_in, ox_obj_t other) { return set_intersect(self_in, other, false); }
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static ox_obj_t set_intersection_update(ox_obj_t self_in, ox_obj_t other) { return set_intersect(self_in, other, true); }
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

// A copy of self (or self itself, to update) without any item of the others; an argument
// that is the set being changed empties it.
static ox_obj_t set_diff(size_t n_args, const ox_obj_t *args, bool update) {
    set_self(args[0]);
    // The difference form rebinds self_in to a fresh copy, so the identity test in the loop can
    // match only in the update form. For s.difference(s) the loop removes from the copy while it
    // iterates the original.
    ox_obj_t self_in = update ? args[0] : set_copy_of(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        if (args[i] == self_in) {
            // Clearing gives the same result as removing each item, without changing the table
            // under its own iterator.
            ox_set_clear(&set_of(self_in)->set);
        } else {
            set_apply_each(self_in, args[i], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return update ? ox_const_none : self_in;
}

static ox_obj_t set_difference(size_t n_args, const ox_obj_t *args) { return set_diff(n_args, args, false); }
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static ox_obj_t set_difference_update(size_t n_args, const ox_obj_t *args) { return set_diff(n_args, args, true); }
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

// Every item other produces is toggled: removed if present, else added.
static ox_obj_t set_symmetric_difference_update(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    set_apply_each(self_in, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static ox_obj_t set_symmetric_difference(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    // Toggling happens on a copy, so both operands keep their items. {1, 2} with {2, 3} loses 2
    // and gains 3, giving {1, 3}.
    ox_obj_t result = set_copy_of(self_in);
    set_apply_each(result, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static ox_obj_t set_isdisjoint(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        // The first shared item settles the answer, so an iterator passed as other may be left
        // partly consumed. An empty other gives true.
        if (set_has(self_in, item)) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Every element of a is in b; with proper, also not the same size. Arguments that are not
// sets are first made into temporary ones.
static bool set_is_subset(ox_obj_t a, ox_obj_t b, bool proper) {
    ox_obj_t temp_a = OX_OBJ_NULL;
    ox_obj_t temp_b = OX_OBJ_NULL;
    if (!is_set(a)) {
        // Besides making the items iterable by slot, the temporary set removes duplicates, so that
        // its count can be compared below: [1, 1, 2] counts as two.
        temp_a = ox_obj_new_set(0, nullptr);
        set_apply_each(temp_a, a, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        a = temp_a;
    }
    if (!is_set(b)) {
        // b has to be a real set because each item of a is looked up in it; a one-shot iterator
        // could not be searched repeatedly.
        temp_b = ox_obj_new_set(0, nullptr);
        set_apply_each(temp_b, b, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        b = temp_b;
    }
    bool result = true;
    // With equal sizes a is either equal to b or no subset at all, so a proper subset is ruled out
    // without a lookup. A larger a needs no test here, since the loop is bound to meet an item
    // that b lacks.
    if (proper && set_of(a)->set.used == set_of(b)->set.used) {
        result = false;
    } else {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = set_getiter(a, &iter_buf);
        // By now a is certainly a set, so its step function is called directly rather than through
        // the runtime's dispatch. An empty a yields nothing and leaves result true.
        for (ox_obj_t item; (item = set_it_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            if (!set_has(b, item)) {
                result = false;
                break;
            }
        }
    }
    // The temporaries never escaped: their tables go back at once.
    if (temp_a != OX_OBJ_NULL) {
        ox_set_clear(&set_of(temp_a)->set);
    }
    if (temp_b != OX_OBJ_NULL) {
        ox_set_clear(&set_of(temp_b)->set);
    }
    return result;
}

static ox_obj_t set_issubset(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    return ox_obj_new_bool(set_is_subset(self_in, other, false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static ox_obj_t set_issuperset(ox_obj_t self_in, ox_obj_t other) {
    set_self(self_in);
    // The operands are swapped: self contains other exactly when other is a subset of self. Here
    // it is the first argument that may need a temporary set.
    return ox_obj_new_bool(set_is_subset(other, self_in, false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

// Serves a call by name; the `in` operator reaches set_has through set_binary_op instead.
static ox_obj_t set_contains(ox_obj_t self_in, ox_obj_t item) {
    set_self(self_in);
    return ox_obj_new_bool(set_has(self_in, item));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

static constexpr ox_rom_map_elem_t set_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_add), OX_ROM_PTR(&set_add_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_clear), OX_ROM_PTR(&set_clear_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_copy), OX_ROM_PTR(&set_copy_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_discard), OX_ROM_PTR(&set_discard_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_difference), OX_ROM_PTR(&set_difference_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_difference_update), OX_ROM_PTR(&set_difference_update_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_intersection), OX_ROM_PTR(&set_intersection_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_intersection_update), OX_ROM_PTR(&set_intersection_update_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isdisjoint), OX_ROM_PTR(&set_isdisjoint_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_issubset), OX_ROM_PTR(&set_issubset_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_issuperset), OX_ROM_PTR(&set_issuperset_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pop), OX_ROM_PTR(&set_pop_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_remove), OX_ROM_PTR(&set_remove_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_symmetric_difference), OX_ROM_PTR(&set_symmetric_difference_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_symmetric_difference_update), OX_ROM_PTR(&set_symmetric_difference_update_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_union), OX_ROM_PTR(&set_union_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_update), OX_ROM_PTR(&set_update_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___contains__), OX_ROM_PTR(&set_contains_obj)},
};
static OX_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// ---------------------------------------------------------------------------------------------
// Slots

// set() or set(iterable): the items added one by one to a set of the requested type.
static ox_obj_t set_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    // Starts with capacity 0, as the number of items an iterable will produce is not known; the
    // adding lookups grow the table.
    ox_obj_t set = set_new_of_type(type, 0);
    if (n_args == 1) {
        set_apply_each(set, args[0], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return set;
}

static void set_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    // An empty pair of braces would read as a dict, so the empty set is written as a constructor
    // call.
    if (set_of(self_in)->set.used == 0) {
        ox_print_str(print, "set()");
        return;
    }
    ox_print_str(print, "{");
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = set_getiter(self_in, &iter_buf);
    bool first = true;
    for (ox_obj_t item; (item = set_it_iternext(iter)) != OX_OBJ_STOP_ITERATION; first = false) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        // Items are printed in repr form whatever kind was asked for the set, so strings keep
        // their quotes.
        ox_obj_print_helper(print, item, PRINT_REPR);
    }
    ox_print_str(print, "}");
}

static ox_obj_t set_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    // The length is the number of items held, not the table's capacity.
    return ox_obj_container_len_unary_op(op, set_of(self_in)->set.used);
}

// `in` is membership; every other operator needs a set on the right.
static ox_obj_t set_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Here lhs is the set and rhs the item sought. This must come before the check on rhs, since
    // an item may be of any type.
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(set_has(lhs, rhs));
    }
    if (!is_set(rhs)) {
        rhs = ox_obj_cast_to_native_base(rhs, &ox_type_set); // an instance of a set subclass: its set
        if (!is_set(rhs)) {
            // Null reports the operation as unsupported. Thus {1} | [2] is refused, while
            // {1}.union([2]) works.
            return OX_OBJ_NULL;
        }
    }
    // set_update and set_diff take an argument array with the receiver first, so the two operands
    // are laid out that way.
    ox_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case OX_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case OX_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case OX_BINARY_OP_AND:
            return set_intersect(lhs, rhs, false);
        case OX_BINARY_OP_SUBTRACT:
            return set_diff(2, args, false);
        case OX_BINARY_OP_INPLACE_OR:
            set_update(2, args);
            // The updating functions return None, but an in-place operator's result is bound to
            // the left-hand name, so the set itself has to be returned.
            return lhs;
        case OX_BINARY_OP_INPLACE_XOR:
            set_symmetric_difference_update(lhs, rhs);
            return lhs;
        case OX_BINARY_OP_INPLACE_AND:
            set_intersect(lhs, rhs, true);
            return lhs;
        case OX_BINARY_OP_INPLACE_SUBTRACT:
            set_diff(2, args, true);
            return lhs;
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(set_is_subset(lhs, rhs, true));
        case OX_BINARY_OP_MORE:
            // Greater-than is the proper subset test with the operands swapped.
            return ox_obj_new_bool(set_is_subset(rhs, lhs, true));
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(set_is_subset(lhs, rhs, false));
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(set_is_subset(rhs, lhs, false));
        case OX_BINARY_OP_EQUAL:
            // With equal sizes, one-way inclusion is enough for equality. {1, 2} and {1, 3} pass
            // the size test, then fail because 2 is missing; sets of different sizes need no
            // lookups.
            return ox_obj_new_bool(set_of(lhs)->set.used == set_of(rhs)->set.used && set_is_subset(lhs, rhs, false));
        default:
            return OX_OBJ_NULL;
    }
}

// Operators, printing and iteration go straight to their slot functions; only named methods are
// looked up in the locals dict.
constinit const ox_obj_type_with_slots_t<6> ox_type_set = ox_type_define(OX_QSTR_set, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, set_make_new), OX_SLOT(print, set_print), OX_SLOT(unary_op, set_unary_op),
    OX_SLOT(binary_op, set_binary_op), OX_SLOT_GETITER(set_getiter), OX_SLOT(locals_dict, &set_locals_dict));
