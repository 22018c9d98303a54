// Dicts: construction, the store/load/delete operations the runtime uses for namespaces and
// keyword dictionaries, the methods, printing in table order, the operator and subscript
// slots, and the keys/values/items views with the iterator that walks the table.
#include "py/objdict.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Construction and access

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args) {
    // The caller supplies the memory for the header, so this fills in the type and map without
    // allocating a dict object. Use it for a dict embedded in something else, and ox_obj_new_dict
    // for one on the heap.
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n_args);
}

// The type is a parameter so that dict_make_new can stamp the new object with the type it was
// called for, while ox_obj_new_dict passes the plain dict type.
static ox_obj_t dict_new_of_type(const ox_obj_type_t *type, size_t n) {
    ox_obj_dict_t *dict = ox_obj_malloc(ox_obj_dict_t, type);
    ox_map_init(&dict->map, n);
    return OX_OBJ_FROM_PTR(dict);
}

ox_obj_t ox_obj_new_dict(size_t n_args) { return dict_new_of_type(&ox_type_dict, n_args); }

bool ox_obj_is_dict_or_ordereddict(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_dict); }

// Counts live entries, not slots: a table with 8 slots and 3 entries has length 3. Code that
// removes an entry without going through the map lookup must keep this count right itself, as
// dict_popitem does.
size_t ox_obj_dict_len(ox_obj_t self_in) { return ox_obj_dict_get_map(self_in)->used; }

void ox_ensure_not_fixed(const ox_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}

// Does not return, which is why callers can go on to use the looked-up element right after the
// null test. The missing key itself becomes the exception's argument.
OX_NORETURN static void raise_key_error(ox_obj_t key) { ox_raise_type_arg(&ox_type_KeyError, key); }

// The dict a method was called on; a method taken from the class and applied to something
// else is refused instead of misreading it.
static ox_obj_dict_t *dict_self(ox_obj_t self_in) {
    if (!ox_obj_is_dict_or_ordereddict(self_in)) {
        ox_arg_error_terse_mismatch();
    }
    return (ox_obj_dict_t *)OX_OBJ_TO_PTR(self_in);
}

// The same, for a method that changes the dict.
static ox_obj_dict_t *dict_self_writable(ox_obj_t self_in) {
    // The type test has to come first, because the check for a fixed map already reads the object
    // as a dict.
    ox_obj_dict_t *self = dict_self(self_in);
    ox_ensure_not_fixed(self);
    return self;
}

// Does not check that self_in is a dict; callers reached from user code, such as dict_getitem, run
// dict_self first. Unlike the get method, a missing key raises here instead of giving a default.
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t key) {
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(key);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    ox_obj_dict_t *self = (ox_obj_dict_t *)OX_OBJ_TO_PTR(self_in);
    ox_ensure_not_fixed(self);
    // One lookup serves both cases: it returns the slot already holding the key or a newly added
    // one, and the value is written straight into it. The slot pointer is used at once and not
    // kept, since a later insertion may move the table.
    ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key) {
    ox_obj_dict_t *self = (ox_obj_dict_t *)OX_OBJ_TO_PTR(self_in);
    ox_ensure_not_fixed(self);
    // The removing lookup takes the key out but returns the slot with its old value still in it.
    // The pop method depends on this to fetch the value, and here it has to be cleared by hand.
    ox_map_elem_t *elem = ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        raise_key_error(key);
    }
    elem->value = OX_OBJ_NULL; // the slot keeps nothing alive
    return self_in;
}

ox_obj_t ox_obj_dict_copy(ox_obj_t self_in) {
    const ox_obj_dict_t *self = (const ox_obj_dict_t *)self_in.p;
    ox_obj_dict_t *copy = ox_obj_malloc(ox_obj_dict_t, self->base.type);
    if (self->map.is_ordered) {
        // A read-only table is searched in order and cannot grow: the copy is rebuilt as a
        // hashed table so that it can be changed.
        ox_map_init(&copy->map, self->map.used);
        // An ordered table keeps its entries packed at the front, so the walk stops at used and
        // needs no test for filled slots. The hashed case below has to deal with the whole of
        // alloc.
        for (size_t i = 0; i < self->map.used; i++) {
            ox_map_lookup(&copy->map, self->map.table[i].key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                self->map.table[i].value;
        }
        return OX_OBJ_FROM_PTR(copy);
    }
    // The copy needs the same slot count as the source, because a key's position in a hashed table
    // depends on the table size. With 8 slots and 3 entries, all 8 slots are copied, deletion
    // markers included, and nothing is rehashed.
    ox_map_init(&copy->map, self->map.alloc);
    if (self->map.alloc != 0) { // an empty table may be no block at all
        memcpy(copy->map.table, self->map.table, self->map.alloc * sizeof(ox_map_elem_t));
    }
    // The raw copy bypassed the insertion code, so the bookkeeping has to be carried over as well.
    // The is_fixed flag is deliberately not among the copied fields: the copy is to be writable.
    copy->map.used = self->map.used;
    copy->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    return OX_OBJ_FROM_PTR(copy);
}

// The first filled slot at or after *cur, advancing *cur past it; null at the end.
static ox_map_elem_t *dict_next_filled(ox_map_t *map, size_t *cur) {
    // With slots 0 and 3 filled out of 4, a cursor of 0 gives slot 0 and becomes 1, the next call
    // gives slot 3 and makes it 4, and the call after that gives null. The bound is read from the
    // map on each call, so a table that was resized between calls is still walked within its
    // limits.
    for (size_t i = *cur; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = map->alloc;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Views and their iterator

static ox_obj_t dict_view_it_iternext(ox_obj_t self_in) {
    // The iterator remembers a slot index and the dict object, not a pointer into the table. Each
    // step fetches the map afresh, so a table that has moved since the last step does not leave it
    // with a stale address.
    ox_obj_dict_view_it_t *self = (ox_obj_dict_view_it_t *)OX_OBJ_TO_PTR(self_in);
    ox_map_elem_t *elem = dict_next_filled(ox_obj_dict_get_map(self->dict), &self->cur);
    if (elem == nullptr) {
        return OX_OBJ_STOP_ITERATION;
    }
    switch (self->kind) {
        case OX_DICT_VIEW_KEYS:
            return elem->key;
        case OX_DICT_VIEW_VALUES:
            return elem->value;
        // The items view: each step builds a new (key, value) tuple, whereas the other two kinds
        // hand out the stored object itself.
        default: {
            ox_obj_t pair[2] = {elem->key, elem->value};
            return ox_obj_new_tuple(2, pair);
        }
    }
}

constinit const ox_obj_type_with_slots_t<1> ox_type_dict_view_it =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(dict_view_it_iternext));

static ox_obj_t dict_view_it_new(ox_obj_t dict, ox_dict_view_kind_t kind, ox_obj_iter_buf_t *iter_buf) {
    // The iterator is laid over the caller's buffer, so starting a walk allocates nothing, but the
    // result is valid only as long as that buffer is. The static_assert in the header guarantees
    // that it fits.
    ox_obj_dict_view_it_t *it = (ox_obj_dict_view_it_t *)iter_buf;
    it->base.type = &ox_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

static const ox_obj_dict_view_t *view_of(ox_obj_t self_in) { return (const ox_obj_dict_view_t *)self_in.p; }

static ox_obj_t dict_view_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // Each request starts a new walk at slot 0, so one view can be iterated repeatedly, unlike an
    // iterator that is used up.
    const ox_obj_dict_view_t *self = view_of(self_in);
    return dict_view_it_new(self->dict, self->kind, iter_buf);
}

// Indexed by ox_dict_view_kind_t, so the order must follow that enum: items 0, keys 1, values 2. A
// new kind needs a row at its own index.
static constexpr uint16_t dict_view_names[] = {
    OX_QSTR_dict_items,
    OX_QSTR_dict_keys,
    OX_QSTR_dict_values,
};

static void dict_view_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_dict_view_t *self = view_of(self_in);
    ox_printf(print, "%q([", (qstr)dict_view_names[self->kind]);
    ox_obj_iter_buf_t iter_buf;
    // Uses the view iterator directly with a buffer on this stack frame, so the entries appear in
    // the same order as in a loop over the view. A keys view of {'a': 1, 'b': 2} prints like
    // dict_keys(['a', 'b']), and one of an empty dict like dict_keys([]).
    ox_obj_t iter = dict_view_it_new(self->dict, self->kind, &iter_buf);
    bool first = true;
    for (ox_obj_t item; (item = dict_view_it_iternext(iter)) != OX_OBJ_STOP_ITERATION; first = false) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, item, PRINT_REPR);
    }
    ox_print_str(print, "])");
}

static ox_obj_t dict_view_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_dict_view_t *self = view_of(self_in);
    // Hashing is answered for the values view alone. For keys and items the operator falls through
    // to the container helper, whose null result makes them unhashable.
    if (op == OX_UNARY_OP_HASH && self->kind == OX_DICT_VIEW_VALUES) {
        // Shifting the object word right by one clears the top bit, so the result is never
        // negative: a word of 0x20001000 hashes to 0x10000800.
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)(self_in.u >> 1)); // by identity, like a plain object
    }
    return ox_obj_container_len_unary_op(op, ox_obj_dict_len(self->dict));
}

// Only `in` on a keys view is answered here (a key lookup); membership in the other views
// is the runtime's scan by iteration.
static ox_obj_t dict_view_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    const ox_obj_dict_view_t *self = view_of(lhs_in);
    if (op != OX_BINARY_OP_CONTAINS || self->kind != OX_DICT_VIEW_KEYS) {
        return OX_OBJ_NULL;
    }
    return ox_obj_new_bool(ox_map_lookup(ox_obj_dict_get_map(self->dict), rhs_in, OX_MAP_LOOKUP) != nullptr);
}

constinit const ox_obj_type_with_slots_t<4> ox_type_dict_view = ox_type_define(OX_QSTR_dict_view, OX_TYPE_FLAG_NONE,
    OX_SLOT(print, dict_view_print), OX_SLOT(unary_op, dict_view_unary_op), OX_SLOT(binary_op, dict_view_binary_op),
    OX_SLOT_GETITER(dict_view_getiter));

static ox_obj_t dict_view_new(ox_obj_t dict, ox_dict_view_kind_t kind) {
    // Called for its check alone, the result being dropped. Printing, iterating, len and
    // membership on the view later read this object as a dict without testing it again.
    dict_self(dict);
    ox_obj_dict_view_t *view = ox_obj_malloc(ox_obj_dict_view_t, &ox_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return OX_OBJ_FROM_PTR(view);
}

static ox_obj_t dict_keys(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_KEYS); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static ox_obj_t dict_values(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_VALUES); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static ox_obj_t dict_items(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_ITEMS); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

// ---------------------------------------------------------------------------------------------
// Methods

static ox_obj_t dict_clear(ox_obj_t self_in) {
    // The guard runs before the map is touched, so a fixed dict raises TypeError with its contents
    // unchanged.
    ox_map_clear(&dict_self_writable(self_in)->map);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static ox_obj_t dict_copy(ox_obj_t self_in) {
    // ox_obj_dict_copy casts without checking, so the type test has to be made here. Writability
    // is not required: copying a fixed dict is allowed and is the way to get a changeable one.
    dict_self(self_in);
    return ox_obj_dict_copy(self_in);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, dict_copy);

// dict.fromkeys(iterable[, value]): every key mapped to value, in a dict of the calling class.
static ox_obj_t dict_fromkeys(size_t n_args, const ox_obj_t *args) {
    ox_obj_t type_in = args[0];
    ox_obj_t iterable = args[1];
    ox_obj_t value = n_args == 3 ? args[2] : ox_const_none;
    ox_obj_t dict;
    // Only the dict type itself takes this path. Its table is sized in advance when the iterable
    // can tell its length; otherwise it starts at 0 and grows as keys arrive.
    if (type_in == OX_OBJ_FROM_PTR(&ox_type_dict)) {
        ox_obj_t len = ox_obj_len_maybe(iterable);
        dict = ox_obj_new_dict(len != OX_OBJ_NULL ? (size_t)ox_obj_get_int(len) : 0);
    } else {
        dict = ox_call_function_0(type_in); // a class deriving from dict: its own instance
    }
    // The class call may return something that is not a native dict. Such an object is filled
    // through the general subscript operation instead of a direct store into a map it does not
    // have.
    bool native = ox_obj_is_dict_or_ordereddict(dict);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    // All keys share the one value object, so with a list as the value, a change made through one
    // key shows under the others. A key that repeats in the iterable just stores the same value
    // again.
    for (ox_obj_t key; (key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        if (native) {
            ox_obj_dict_store(dict, key, value);
        } else {
            ox_obj_subscr(dict, key, value);
        }
    }
    return dict;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static OX_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, OX_ROM_PTR(&dict_fromkeys_fun_obj));

enum class lookup_form { get, setdefault, pop };

// get, setdefault and pop: (self, key[, default]), the default None.
static ox_obj_t dict_get_helper(size_t n_args, const ox_obj_t *args, lookup_form form) {
    // A plain get never changes the table, so it also works on a fixed dict. The other two are
    // refused on one up front, even when setdefault would find the key present or pop would find
    // it missing.
    ox_obj_dict_t *self = form == lookup_form::get ? dict_self(args[0]) : dict_self_writable(args[0]);
    ox_obj_t key = args[1];
    ox_obj_t deflt = n_args == 3 ? args[2] : ox_const_none;
    switch (form) {
        case lookup_form::get: {
            ox_map_elem_t *elem = ox_map_lookup(&self->map, key, OX_MAP_LOOKUP);
            return elem != nullptr ? elem->value : deflt;
        }
        case lookup_form::setdefault: {
            ox_map_elem_t *elem = ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            // A null value cannot belong to an existing entry, so it tells a slot the lookup has
            // just added from one that was already there. An existing value is returned untouched
            // and the default is ignored.
            if (elem->value == OX_OBJ_NULL) {
                elem->value = deflt; // just added
            }
            return elem->value;
        }
        default: {
            ox_map_elem_t *elem = ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
            if (elem == nullptr) {
                // The argument count decides, not the default, which is None in both cases:
                // d.pop(k) on a missing key raises KeyError, while d.pop(k, None) returns None.
                if (n_args < 3) {
                    raise_key_error(key);
                }
                return deflt;
            }
            // The value must be read before the slot is cleared; the removing lookup has already
            // taken the key out.
            ox_obj_t value = elem->value;
            elem->value = OX_OBJ_NULL;
            return value;
        }
    }
}

static ox_obj_t dict_get(size_t n_args, const ox_obj_t *args) { return dict_get_helper(n_args, args, lookup_form::get); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static ox_obj_t dict_setdefault(size_t n_args, const ox_obj_t *args) {
    return dict_get_helper(n_args, args, lookup_form::setdefault);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static ox_obj_t dict_pop(size_t n_args, const ox_obj_t *args) { return dict_get_helper(n_args, args, lookup_form::pop); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

// Takes the entry in the first filled slot, leaving the deletion marker there.
static ox_obj_t dict_popitem(ox_obj_t self_in) {
    ox_obj_dict_t *self = dict_self_writable(self_in);
    // The scan starts at slot 0 on each call, so the entry taken is the first in table order,
    // which need not be the one added last.
    size_t cur = 0;
    ox_map_elem_t *elem = dict_next_filled(&self->map, &cur);
    if (elem == nullptr) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), (qstr)OX_QSTR_dict);
    }
    // Key and value are saved first because the next lines overwrite the slot they are in.
    ox_obj_t pair[2] = {elem->key, elem->value};
    elem->key = OX_OBJ_SENTINEL;
    elem->value = OX_OBJ_NULL;
    // The slot was emptied by hand rather than by a removing lookup, so the count must be lowered
    // here. Length, truth value and equality all read it.
    self->map.used--;
    return ox_obj_new_tuple(2, pair);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

// Stores the (key, value) pair that item iterates to; anything but two elements is refused.
static void dict_store_pair(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(item, &iter_buf);
    ox_obj_t key = ox_iternext(iter);
    // The iterator is not advanced again once it has ended, so an empty item goes straight to the
    // error below.
    ox_obj_t value = key != OX_OBJ_STOP_ITERATION ? ox_iternext(iter) : OX_OBJ_STOP_ITERATION;
    // One element leaves value at the stop marker and three make the extra step return an object,
    // so both raise; with exactly two, the extra step reports the end. The store comes after this
    // test, so a bad item adds nothing, but pairs stored before it remain.
    if (value == OX_OBJ_STOP_ITERATION || ox_iternext(iter) != OX_OBJ_STOP_ITERATION) {
        ox_raise_ValueError(OX_ERROR_TEXT("dict update sequence has wrong length"));
    }
    ox_obj_dict_store(self_in, key, value);
}

// Every entry of other (a dict: its entries in table order; else an iterable of pairs), then
// the keywords, which override.
static void dict_update_from(ox_obj_t self_in, ox_obj_t other, const ox_map_t *kws) {
    if (other != OX_OBJ_NULL && !ox_obj_is_dict_or_ordereddict(other)) {
        // An instance of a dict subclass is taken as its dict (once that exists).
        ox_obj_t native = ox_obj_cast_to_native_base(other, &ox_type_dict);
        // If the cast does not give a dict, the original object is kept and handled below as an
        // iterable of pairs.
        other = ox_obj_is_dict_or_ordereddict(native) ? native : other;
    }
    // Updating a dict from itself would change nothing, and skipping it avoids storing into the
    // very table being walked.
    if (other == OX_OBJ_NULL || other == self_in) {
        // nothing to copy
    } else if (ox_obj_is_dict_or_ordereddict(other)) {
        ox_map_t *from = ox_obj_dict_get_map(other);
        for (size_t cur = 0; ox_map_elem_t *elem = dict_next_filled(from, &cur);) {
            ox_obj_dict_store(self_in, elem->key, elem->value);
        }
    } else {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(other, &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            dict_store_pair(self_in, item);
        }
    }
    // The keyword table has its entries packed from index 0, so no test for filled slots is
    // needed. This loop runs last, so for dict({'a': 1}, a=2) the store of 2 replaces the 1.
    for (size_t i = 0; kws != nullptr && i < kws->used; i++) {
        ox_obj_dict_store(self_in, kws->table[i].key, kws->table[i].value);
    }
}

static ox_obj_t dict_update(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // The keyword count is given as 0 because keywords arrive separately in kw_args, where each
    // one is an entry to store. Only the positional arguments are checked: the dict and at most
    // one source.
    ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    // Checked even when there turns out to be nothing to store, so d.update() on a fixed dict
    // raises too. The type test matters as well, since ox_obj_dict_store does not make one.
    dict_self_writable(args[0]);
    dict_update_from(args[0], n_args == 2 ? args[1] : OX_OBJ_NULL, kw_args);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// Declared ahead of its definition for the three methods below. The value argument selects the
// operation: the sentinel reads, null deletes, and anything else is stored.
static ox_obj_t dict_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);

// d.__getitem__(k), d.__setitem__(k, v), d.__delitem__(k): the subscript slot, called directly.
static ox_obj_t dict_getitem(ox_obj_t self_in, ox_obj_t key) {
    // The subscript slot trusts its first argument, but a method fetched from the class can be
    // called on any object.
    dict_self(self_in);
    return dict_subscr(self_in, key, OX_OBJ_SENTINEL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static ox_obj_t dict_setitem(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    dict_self(self_in);
    return dict_subscr(self_in, key, value);
}
static OX_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static ox_obj_t dict_delitem(ox_obj_t self_in, ox_obj_t key) {
    dict_self(self_in);
    return dict_subscr(self_in, key, OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// Attribute names and the function objects they lead to. The table is constant and becomes the
// type's locals_dict through the fixed dict defined below, so a new method needs a row here.
static constexpr ox_rom_map_elem_t dict_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_clear), OX_ROM_PTR(&dict_clear_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_copy), OX_ROM_PTR(&dict_copy_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_fromkeys), OX_ROM_PTR(&dict_fromkeys_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_get), OX_ROM_PTR(&dict_get_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_items), OX_ROM_PTR(&dict_items_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_keys), OX_ROM_PTR(&dict_keys_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pop), OX_ROM_PTR(&dict_pop_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_popitem), OX_ROM_PTR(&dict_popitem_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_setdefault), OX_ROM_PTR(&dict_setdefault_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_update), OX_ROM_PTR(&dict_update_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_values), OX_ROM_PTR(&dict_values_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&dict_getitem_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___setitem__), OX_ROM_PTR(&dict_setitem_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___delitem__), OX_ROM_PTR(&dict_delitem_obj)},
};
static OX_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

// ---------------------------------------------------------------------------------------------
// Slots

// dict(), dict(mapping or pairs), dict(..., key=value, ...)
static ox_obj_t dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, true));
    // The object is created with the requested type and an empty table, which grows as the entries
    // are stored.
    ox_obj_t dict = dict_new_of_type(type, 0);
    ox_map_t kws;
    // Keywords follow the positional arguments as alternating names and values, and this map is
    // laid over them in place. For dict(x, a=1) the words are x, 'a', 1 with n_args 1, so the
    // table starts at the second word and has one row.
    ox_map_init_fixed_table(&kws, n_kw, args + n_args);
    dict_update_from(dict, n_args == 1 ? args[0] : OX_OBJ_NULL, &kws);
    return dict;
}

static void dict_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    // Anything but JSON is printed as repr, so nested strings keep their quotes even under str():
    // {'a': 1} and not {a: 1}.
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "{");
    bool first = true;
    for (size_t cur = 0; ox_map_elem_t *elem = dict_next_filled(map, &cur); first = false) {
        // Taken out first: printing runs user code (__repr__), which may regrow the table.
        ox_obj_t key = elem->key;
        ox_obj_t value = elem->value;
        if (!first) {
            ox_print_str(print, ", ");
        }
        // String keys get their quotes from the JSON printer itself, so others are wrapped here:
        // {1: 2} comes out as {"1": 2}.
        bool quote_key = kind == PRINT_JSON && !ox_obj_is_str(key); // JSON keys are strings
        if (quote_key) {
            ox_print_str(print, "\"");
        }
        ox_obj_print_helper(print, key, kind);
        if (quote_key) {
            ox_print_str(print, "\"");
        }
        ox_print_str(print, ": ");
        ox_obj_print_helper(print, value, kind);
    }
    ox_print_str(print, "}");
}

static ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    return ox_obj_container_len_unary_op(op, ox_obj_dict_len(self_in));
}

// Equal when rhs is an exact dict of the same size holding every key of lhs with an equal value.
static bool dict_equal(ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (!ox_obj_is_exact_type(rhs_in, &ox_type_dict)) {
        return false;
    }
    ox_map_t *lhs = ox_obj_dict_get_map(lhs_in);
    ox_map_t *rhs = ox_obj_dict_get_map(rhs_in);
    // Equal sizes are what make the one-way walk below enough: if each key of lhs is found in rhs
    // and the counts match, rhs can have no extra key. It also settles {'a': 1} against {'a': 1,
    // 'b': 2} without comparing a value.
    if (lhs->used != rhs->used) {
        return false;
    }
    for (size_t cur = 0; ox_map_elem_t *elem = dict_next_filled(lhs, &cur);) {
        // Taken out first: comparing runs user code (__eq__), which may regrow either table.
        ox_obj_t value = elem->value;
        // The slot pointer of lhs is not used again after this lookup; the loop goes on from its
        // index, which stays meaningful if the table has moved.
        ox_map_elem_t *other = ox_map_lookup(rhs, elem->key, OX_MAP_LOOKUP);
        if (other == nullptr || !ox_obj_equal(value, other->value)) {
            return false;
        }
    }
    return true;
}

static ox_obj_t dict_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    switch (op) {
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(ox_map_lookup(ox_obj_dict_get_map(lhs_in), rhs_in, OX_MAP_LOOKUP) != nullptr);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(dict_equal(lhs_in, rhs_in));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t dict_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // Returns the value for a read and None for a store or delete. A missing key raises KeyError
    // for both reading and deleting.
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_dict_get(self_in, index);
    }
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(self_in, index);
    } else {
        ox_obj_dict_store(self_in, index, value);
    }
    return ox_const_none;
}

// Iterating a dict iterates its keys.
static ox_obj_t dict_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // Goes straight to the iterator, so a loop over a dict needs no keys view object.
    return dict_view_it_new(self_in, OX_DICT_VIEW_KEYS, iter_buf);
}

// The number in the type is the count of slots given here, seven, and the extern declaration in
// the header repeats it, so adding a slot means changing both.
constinit const ox_obj_type_with_slots_t<7> ox_type_dict = ox_type_define(OX_QSTR_dict, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, dict_make_new), OX_SLOT(print, dict_print), OX_SLOT(unary_op, dict_unary_op),
    OX_SLOT(binary_op, dict_binary_op), OX_SLOT(subscr, dict_subscr), OX_SLOT_GETITER(dict_getiter),
    OX_SLOT(locals_dict, &dict_locals_dict));
