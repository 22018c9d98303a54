// Lists: storage (capacity at least 4, doubling on append, halving after pops), construction,
// printing, operators, indexing and slicing, the eleven methods with the in-place quicksort,
// and iteration through a polymorphic sequence iterator that fits the caller's buffer.
#include "py/objlist.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// Implements the script-level list type as a growable array of object words and connects it to the
// runtime through the slot table at the end. Method calls, operators and subscripts arrive through
// that table and funnel into a few storage helpers that append, extend, remove or replace a range.
// Those helpers share one rule: len never exceeds alloc, and slots from len upward hold null.
// Growing or shrinking may move the array, so an items pointer must be fetched again from the list
// after such a call. Iterators hold the list and a position rather than an item pointer, so they
// keep working when the array moves.
#define LIST_MIN_ALLOC (4)

// The cast is unchecked. Slot functions rely on the runtime having dispatched on the list type,
// and right-hand operands are tested with ox_obj_is_type before they come here.
static ox_obj_list_t *list_of(ox_obj_t self_in) { return (ox_obj_list_t *)OX_OBJ_TO_PTR(self_in); }

// ---------------------------------------------------------------------------------------------
// Storage and construction

void ox_obj_list_init(ox_obj_list_t *o, size_t n) {
    // len becomes n at once although the slots are still zero, so the caller must fill all n of
    // them before the list is read or printed.
    o->base.type = &ox_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new0(ox_obj_t, o->alloc);
}

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    ox_obj_list_t *o = ox_obj_malloc(ox_obj_list_t, &ox_type_list);
    ox_obj_list_init(o, n);
    // With null items the list has n empty slots for the caller to fill, as list_repeat does.
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

// Moves the item array to exactly alloc slots, zeroing any slots beyond the old capacity.
static void list_resize(ox_obj_list_t *self, size_t alloc) {
    // The byte count goes through the checked multiply so that a huge alloc cannot wrap to a small
    // allocation. Nothing compares alloc with len here; callers must ask for at least len slots.
    self->items = (ox_obj_t *)m_realloc(self->items, ox_seq_multiply_len(sizeof(ox_obj_t), alloc));
    if (alloc > self->alloc) {
        memset(self->items + self->alloc, 0, (alloc - self->alloc) * sizeof(ox_obj_t));
    }
    // Updated last, because the clearing above still needs the old capacity to know where the new
    // slots begin.
    self->alloc = alloc;
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = list_of(self_in);
    if (self->len >= self->alloc) {
        // A list detached for sorting has no array at all.
        list_resize(self, self->alloc == 0 ? LIST_MIN_ALLOC : 2 * self->alloc);
    }
    self->items[self->len++] = arg;
    return ox_const_none;
}

// Hands out the live array, not a copy. The pointer goes stale once the list grows or shrinks, so
// callers must not keep it across such changes.
void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_list_t *self = list_of(self_in);
    *len = self->len;
    *items = self->items;
}

// Can only shorten the list. The dropped slots are cleared to keep the rule about slots past len,
// and the capacity stays as it is.
void ox_obj_list_set_len(ox_obj_t self_in, size_t len) {
    ox_obj_list_t *self = list_of(self_in);
    assert(len <= self->len);
    memset(self->items + len, 0, (self->len - len) * sizeof(ox_obj_t));
    self->len = len;
}

// The position index names in the list, once converting the index (which may run user code
// that changes the list) is done.
static size_t list_index_of(ox_obj_list_t *self, ox_obj_t index) {
    return ox_seq_get_index_live(self->base.type, &self->len, index, false);
}

void ox_obj_list_store(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    size_t i = list_index_of(self, index);
    self->items[i] = value;
}

static void list_extend_from_iterable(ox_obj_t self_in, ox_obj_t iterable) {
    // The iterator may be built inside this buffer, so the buffer has to outlive the loop.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    // Items go in one at a time, so if the iterable raises midway, those already appended stay in
    // the list.
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(self_in, item);
    }
}

static ox_obj_t list_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 1) {
        list_extend_from_iterable(list, args[0]);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Growing and shrinking

// Another list is copied in one block, growing to its exact need plus 4 slots; any other
// iterable is appended item by item.
static void list_extend(ox_obj_t self_in, ox_obj_t other_in) {
    if (!ox_obj_is_type(other_in, &ox_type_list)) {
        list_extend_from_iterable(self_in, other_in);
        return;
    }
    ox_obj_list_t *self = list_of(self_in);
    size_t other_len = list_of(other_in)->len; // read first: other may be self
    // Example: a list of 3 in 4 slots extended by 2 needs 5, so it is resized to 5 + 4 = 9 slots
    // and the next 4 appends need no move.
    if (self->len + other_len > self->alloc) {
        list_resize(self, self->len + other_len + LIST_MIN_ALLOC);
    }
    // The source pointer is read after the resize. For a.extend(a) the old array may have moved,
    // and the copy then takes the first other_len items to the space just behind them.
    memcpy(self->items + self->len, list_of(other_in)->items, other_len * sizeof(ox_obj_t));
    self->len += other_len;
}

// Removes and returns the item at i, then gives back half the array when it is less than
// half full.
static ox_obj_t list_pop_at(ox_obj_list_t *self, size_t i) {
    ox_obj_t item = self->items[i];
    // Decremented first, so len - i is now the number of items behind the removed one: with 5
    // items and i = 1, len becomes 4 and 3 items move down.
    self->len--;
    memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(ox_obj_t));
    self->items[self->len] = OX_OBJ_NULL;
    // The remaining items always fit in the halved array, since 2 * len < alloc. With 8 slots,
    // dropping to 3 items shrinks to 4 slots, while 4 items leave it alone. Arrays of 4 slots or
    // fewer are not shrunk, so the capacity cannot reach zero, from which append could not double.
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        self->items = (ox_obj_t *)m_realloc(self->items, (self->alloc / 2) * sizeof(ox_obj_t));
        self->alloc /= 2;
    }
    return item;
}

// Replaces items start ... stop - 1 by the n given items, moving the tail once.
static void list_replace_range(ox_obj_list_t *self, size_t start, size_t stop, size_t n, const ox_obj_t *items) {
    size_t old_len = self->len;
    size_t new_len = old_len - (stop - start) + n;
    if (new_len > self->alloc) {
        list_resize(self, new_len);
    }
    memmove(self->items + start + n, self->items + stop, (old_len - stop) * sizeof(ox_obj_t));
    if (n != 0) { // an empty source may be a null pointer
        memcpy(self->items + start, items, n * sizeof(ox_obj_t));
    }
    if (new_len < old_len) {
        memset(self->items + new_len, 0, (old_len - new_len) * sizeof(ox_obj_t));
    }
    self->len = new_len;
}

// ---------------------------------------------------------------------------------------------
// Sorting

// Sorts head ... tail (both inclusive) in place. The pivot is the last element; h moves up
// over elements less than the pivot, t down over elements the pivot is less than, and they
// swap when both stop. less_result is the truth of `<` that means "in order" (false sorts
// descending). The key function is called afresh for every operand. Recursion takes the
// smaller part, the loop the larger, so the machine stack stays logarithmic.
static void ox_quicksort(ox_obj_t *head, ox_obj_t *tail, ox_obj_t key_fn, bool less_result) {
    // Checked on each recursive entry, because comparisons and key functions may themselves run
    // deep calls on the same machine stack.
    ox_cstack_check();
    auto key_of = [key_fn](ox_obj_t item) { return key_fn == OX_OBJ_NULL ? item : ox_call_function_1(key_fn, item); };
    // Ascending order uses a < b, so elements equal to the pivot stop the scans. Descending uses
    // not (a < b), which passes over equal elements; the h < t tests then end the scans.
    auto in_order = [less_result](ox_obj_t a, ox_obj_t b) {
        return ox_obj_is_true(ox_binary_op(OX_BINARY_OP_LESS, a, b)) == less_result;
    };
    while (head < tail) {
        // Both scans step before they look, so h starts one slot below the range and t on the
        // pivot, which is thereby left out of the scan.
        ox_obj_t *h = head - 1;
        ox_obj_t *t = tail;
        // The pivot's key is computed once and kept for the whole partition pass.
        ox_obj_t pivot = key_of(tail[0]);
        for (;;) {
            do {
                ++h;
            } while (h < t && in_order(key_of(h[0]), pivot));
            do {
                --t;
            } while (h < t && in_order(pivot, key_of(t[0])));
            if (h >= t) {
                break;
            }
            ox_obj_t swap = h[0];
            h[0] = t[0];
            t[0] = swap;
        }
        // Puts the pivot in its final place. Sorting 3, 1, 2 with pivot 2: h stops at 3, t at 1,
        // and they swap to 1, 3, 2. The scans then end with h on slot 1 and t on slot 0, and this
        // swap gives 1, 2, 3.
        ox_obj_t swap = h[0];
        h[0] = tail[0];
        tail[0] = swap;
        // Here t is either h or h - 1, so head ... t and h + 1 ... tail cover all that is left to
        // sort. When t equals h the left part still contains the pivot, which does no harm as
        // nothing there belongs after it.
        if (t - head < tail - h - 1) {
            ox_quicksort(head, t, key_fn, less_result);
            head = h + 1;
        } else {
            ox_quicksort(h + 1, tail, key_fn, less_result);
            tail = t;
        }
    }
}

enum { SORT_ARG_KEY, SORT_ARG_REVERSE, SORT_NUM_ARGS };
// Entries must stay in the order of the enum above, because the parsed values are looked up by
// those indexes.
static constexpr ox_arg_t sort_allowed_args[SORT_NUM_ARGS] = {
    {(uint16_t)OX_QSTR_key, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
    {(uint16_t)OX_QSTR_reverse, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
};

// While it sorts, the list is detached from its array and looks empty to the key function
// and the comparisons, so user code can neither see nor move the items being sorted; the
// array comes back on every exit, an exception included.
typedef struct _sort_detached_t {
    nlr_jump_callback_node_t callback;
    ox_obj_list_t *list;
    ox_obj_t *items;
    size_t len;
    size_t alloc;
} sort_detached_t;

static void sort_reattach(nlr_jump_callback_node_t *node) {
    sort_detached_t *d = (sort_detached_t *)node;
    d->list->items = d->items;
    d->list->len = d->len;
    d->list->alloc = d->alloc;
}

ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_arg_val_t vals[SORT_NUM_ARGS];
    ox_arg_parse_all(n_args - 1, args + 1, kwargs, SORT_NUM_ARGS, sort_allowed_args, vals);
    ox_obj_list_t *self = list_of(args[0]);
    if (self->len < 2) {
        return ox_const_none;
    }
    ox_obj_t key_fn = vals[SORT_ARG_KEY].u_obj == ox_const_none ? OX_OBJ_NULL : vals[SORT_ARG_KEY].u_obj;
    sort_detached_t detached = {{nullptr, nullptr}, self, self->items, self->len, self->alloc};
    nlr_push_jump_callback(&detached.callback, sort_reattach);
    self->items = nullptr;
    self->len = 0;
    self->alloc = 0;
    ox_quicksort(detached.items, detached.items + detached.len - 1, key_fn, !vals[SORT_ARG_REVERSE].u_bool);
    // Anything user code added meanwhile is dropped; that it tried is an error.
    bool modified = self->alloc != 0 || self->len != 0;
    nlr_pop_jump_callback(true);
    if (modified) {
        ox_raise_ValueError(OX_ERROR_TEXT("list modified during sort"));
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ox_obj_list_sort);

// ---------------------------------------------------------------------------------------------
// Methods

static OX_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ox_obj_list_append);

static ox_obj_t list_clear(ox_obj_t self_in) {
    ox_obj_list_t *self = list_of(self_in);
    if (self->items == nullptr) {
        return ox_const_none; // detached for sorting: already empty, and stays unchanged
    }
    self->len = 0;
    self->items = (ox_obj_t *)m_realloc(self->items, LIST_MIN_ALLOC * sizeof(ox_obj_t));
    self->alloc = LIST_MIN_ALLOC;
    memset(self->items, 0, LIST_MIN_ALLOC * sizeof(ox_obj_t));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

// A shallow copy: the new list has its own array but refers to the same item objects.
static ox_obj_t list_copy(ox_obj_t self_in) {
    const ox_obj_list_t *self = list_of(self_in);
    return ox_obj_new_list(self->len, self->items);
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static ox_obj_t list_count(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    return ox_seq_count_live(&self->items, &self->len, value);
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static ox_obj_t list_extend_method(ox_obj_t self_in, ox_obj_t other_in) {
    list_extend(self_in, other_in);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend_method);

static ox_obj_t list_index(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_of(args[0]);
    return ox_seq_index_live(&self->items, &self->len, n_args, args);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

// insert(i, x): a negative i counts from the end (clamped at 0), one beyond the end appends.
static ox_obj_t list_insert(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    ox_int_t i = ox_obj_get_int(index_in); // may run user code: the length is read after
    ox_int_t len = (ox_int_t)self->len;
    if (i < 0) {
        i += len;
        if (i < 0) {
            i = 0;
        }
    }
    if (i > len) {
        i = len;
    }
    ox_obj_list_append(self_in, ox_const_none); // room for one more
    memmove(self->items + i + 1, self->items + i, (size_t)(len - i) * sizeof(ox_obj_t));
    self->items[i] = value;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static ox_obj_t list_pop(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_of(args[0]);
    ox_obj_t index = n_args == 2 ? ox_seq_settle_index(args[1]) : OX_OBJ_NEW_SMALL_INT(-1);
    if (self->len == 0) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("pop from empty %q"), (qstr)OX_QSTR_list);
    }
    return list_pop_at(self, ox_get_index(self->base.type, self->len, index, false));
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static ox_obj_t list_remove(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    ox_obj_t args[2] = {self_in, value};
    size_t i = (size_t)OX_OBJ_SMALL_INT_VALUE(ox_seq_index_live(&self->items, &self->len, 2, args));
    if (i < self->len) { // the matching __eq__ may have shortened the list
        list_pop_at(self, i);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static ox_obj_t list_reverse(ox_obj_t self_in) {
    ox_obj_list_t *self = list_of(self_in);
    // hi is exclusive. With 5 items, slots 0 and 4 swap, then 1 and 3, and the middle one stays.
    // Writing the test as lo + 1 < hi avoids a subtraction that would wrap for an empty list.
    for (size_t lo = 0, hi = self->len; lo + 1 < hi; lo++, hi--) {
        ox_obj_t swap = self->items[lo];
        self->items[lo] = self->items[hi - 1];
        self->items[hi - 1] = swap;
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static constexpr ox_rom_map_elem_t list_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_append), OX_ROM_PTR(&list_append_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_clear), OX_ROM_PTR(&list_clear_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_copy), OX_ROM_PTR(&list_copy_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_count), OX_ROM_PTR(&list_count_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_extend), OX_ROM_PTR(&list_extend_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_index), OX_ROM_PTR(&list_index_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_insert), OX_ROM_PTR(&list_insert_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pop), OX_ROM_PTR(&list_pop_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_remove), OX_ROM_PTR(&list_remove_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reverse), OX_ROM_PTR(&list_reverse_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sort), OX_ROM_PTR(&list_sort_obj)},
};
static OX_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

// ---------------------------------------------------------------------------------------------
// Slots

static void list_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const ox_obj_list_t *o = list_of(o_in);
    // Items inside a list are shown in their repr form even when the list is printed as plain
    // text, so strings keep their quotes. JSON output passes its kind down to nested items.
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_list_t *self = list_of(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)self->len);
        default:
            return OX_OBJ_NULL; // lists are unhashable
    }
}

// list * n: n copies one after another; a negative n gives an empty list.
static ox_obj_t list_repeat(const ox_obj_list_t *self, ox_obj_t count_in) {
    ox_int_t count;
    // A count that is no integer yields null, meaning the operator does not apply, rather than an
    // error raised here.
    if (!ox_obj_get_int_maybe(count_in, &count)) {
        return OX_OBJ_NULL;
    }
    size_t times = count < 0 ? 0 : (size_t)count;
    size_t len = ox_seq_multiply_len(self->len, times);
    ox_seq_multiply_len(sizeof(ox_obj_t), len); // the array's byte size must fit a word too
    ox_obj_t result = ox_obj_new_list(len, nullptr);
    ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, times, list_of(result)->items);
    return result;
}

static ox_obj_t list_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_obj_list_t *lhs = list_of(lhs_in);
    switch (op) {
        case OX_BINARY_OP_ADD: {
            if (!ox_obj_is_type(rhs_in, &ox_type_list)) {
                return OX_OBJ_NULL;
            }
            ox_obj_t result = ox_obj_new_list(lhs->len, lhs->items);
            list_extend(result, rhs_in);
            return result;
        }
        case OX_BINARY_OP_INPLACE_ADD:
            list_extend(lhs_in, rhs_in);
            return lhs_in;
        case OX_BINARY_OP_MULTIPLY:
            return list_repeat(lhs, rhs_in);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE_EQUAL: {
            if (!ox_obj_is_type(rhs_in, &ox_type_list)) {
                // A list equals no other kind of object and is not ordered against one.
                return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
            }
            ox_obj_list_t *rhs = list_of(rhs_in);
            return ox_obj_new_bool(ox_seq_cmp_objs_live(op, &lhs->items, &lhs->len, &rhs->items, &rhs->len));
        }
        default:
            return OX_OBJ_NULL;
    }
}

OX_NORETURN static void raise_step_not_one(void) { nlr_raise(ox_obj_new_exception(&ox_type_NotImplementedError)); }

static ox_obj_t list_load_slice(ox_obj_list_t *self, ox_obj_t slice) {
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes_live(&self->len, slice, &bound)) {
        return ox_seq_extract_slice(self->items, &bound);
    }
    return ox_obj_new_list((size_t)(bound.stop - bound.start), self->items + bound.start);
}

// list[a:b] = value (a list or tuple), or deletion when value is null; step 1 only.
static void list_store_slice(ox_obj_list_t *self, ox_obj_t slice, ox_obj_t value) {
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes_live(&self->len, slice, &bound)) {
        raise_step_not_one();
    }
    size_t n = 0;
    ox_obj_t *items = nullptr;
    if (value != OX_OBJ_NULL) {
        ox_obj_get_array(value, &n, &items);
        if (items == self->items) {
            // a[i:j] = a: take the items before the array moves.
            items = list_of(ox_obj_new_list(n, items))->items;
        }
    }
    list_replace_range(self, (size_t)bound.start, (size_t)bound.stop, n, items);
}

static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        if (value == OX_OBJ_SENTINEL) {
            return list_load_slice(self, index);
        }
        list_store_slice(self, index, value);
        return ox_const_none;
    }
    if (value == OX_OBJ_SENTINEL) {
        size_t i = list_index_of(self, index);
        return self->items[i];
    }
    if (value == OX_OBJ_NULL) {
        list_pop_at(self, list_index_of(self, index));
        return ox_const_none;
    }
    ox_obj_list_store(self_in, index, value);
    return ox_const_none;
}

static ox_obj_t list_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    const ox_obj_list_t *list = list_of(it->seq);
    if (it->cur >= list->len) {
        return OX_OBJ_STOP_ITERATION; // the length is read afresh: the list may change
    }
    // The position advances only when an item is delivered. Items appended during a loop are
    // therefore visited, and removing an item at or before the one just delivered makes the loop
    // skip one.
    return list->items[it->cur++];
}

static ox_obj_t list_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_obj_new_polymorph_seq_iter(iter_buf, list_it_iternext, self_in);
}

// The template argument is the number of slots listed and has to change along with them.
constinit const ox_obj_type_with_slots_t<7> ox_type_list = ox_type_define(OX_QSTR_list, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, list_make_new), OX_SLOT(print, list_print), OX_SLOT(unary_op, list_unary_op),
    OX_SLOT(binary_op, list_binary_op), OX_SLOT(subscr, list_subscr), OX_SLOT_GETITER(list_getiter),
    OX_SLOT(locals_dict, &list_locals_dict));
