// Tuples: construction, printing, length, truth and hashing, comparison, concatenation and
// repetition, indexing and step-1 slicing, count and index, and iteration through a
// polymorphic sequence iterator that fits the caller's buffer.
#include "py/objtuple.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------------------------
// Construction

static ox_obj_t tuple_new(size_t n, const ox_obj_t *items, bool raise) {
    // Zero length is answered before any allocation, so even the non-raising form cannot fail for
    // it. The constant returned is shared, so a caller that fills its items afterwards must skip
    // that step when n is 0.
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    size_t bytes = sizeof(ox_obj_tuple_t) + n * sizeof(ox_obj_t);
    ox_obj_tuple_t *o = (ox_obj_tuple_t *)(raise ? m_malloc(bytes) : m_malloc_maybe(bytes));
    if (o == nullptr) {
        return OX_OBJ_NULL;
    }
    o->base.type = &ox_type_tuple;
    o->len = n;
    // With null items the slots stay uninitialised, and the caller must fill all n of them before
    // the tuple is read. tuple_repeat and tuple_concat build their results this way.
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) { return tuple_new(n, items, true); }
ox_obj_t ox_obj_new_tuple_maybe(size_t n, const ox_obj_t *items) { return tuple_new(n, items, false); }

// tuple(iterable): the items gathered in a temporary array (4 slots, doubling), then copied
// into a tuple of the exact size.
static ox_obj_t tuple_from_iterable(ox_obj_t iterable) {
    // The iterator may be placed in this stack buffer, so it must not be used after the function
    // returns.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    size_t alloc = 4;
    size_t len = 0;
    ox_obj_t *items = m_new(ox_obj_t, alloc);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        // The array grows only when the next item has no slot. With 5 items, the fifth finds len
        // == alloc == 4, the array is reallocated to 8 slots, and the final tuple still gets
        // exactly 5.
        if (len == alloc) {
            items = (ox_obj_t *)m_realloc(items, 2 * alloc * sizeof(ox_obj_t));
            alloc *= 2;
        }
        items[len++] = item;
    }
    ox_obj_t tuple = ox_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

// The type argument is ignored: the result is a plain tuple whichever type the call came through.
static ox_obj_t tuple_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_const_empty_tuple;
    }
    // Only an exact tuple is handed back. An instance of a subclass is iterated instead, which
    // gives a plain tuple with the same items.
    if (ox_obj_is_exact_type(args[0], &ox_type_tuple)) {
        return args[0]; // immutable: the same object serves
    }
    return tuple_from_iterable(args[0]);
}

// ---------------------------------------------------------------------------------------------
// Slots

static void tuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const ox_obj_tuple_t *o = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(o_in);
    if (kind == PRINT_JSON) {
        ox_print_str(print, "[");
    } else {
        ox_print_str(print, "(");
        // Any kind other than JSON becomes the representation form for the items, so a string
        // inside a printed tuple keeps its quotes. JSON is left as it is, so nested items print as
        // JSON too, and the closing bracket can still be chosen by kind.
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ox_print_str(print, "]");
    } else {
        // A single item needs the trailing comma, as in (1,), since (1) is only a parenthesised
        // value. An empty tuple prints as ().
        ox_print_str(print, o->len == 1 ? ",)" : ")");
    }
}

// The sum of the item hashes over a fixed seed; the order of the items does not matter.
static ox_obj_t tuple_hash(const ox_obj_tuple_t *self) {
    ox_cstack_check(); // items may be tuples themselves
    // The seed is the word that refers to the shared empty tuple, so the empty tuple hashes from
    // its own address and hash values may differ from one build to another.
    ox_uint_t hash = (ox_uint_t)ox_const_empty_tuple.u;
    for (size_t i = 0; i < self->len; i++) {
        // The sum is unsigned, so it wraps on overflow instead of being undefined. Since addition
        // ignores order, (1, 2) and (2, 1) collide and equality has to tell them apart.
        hash += (ox_uint_t)OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, self->items[i]));
    }
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)hash);
}

ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_tuple_t *self = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)self->len);
        case OX_UNARY_OP_HASH:
            return tuple_hash(self);
        default:
            // Null says that the operation is not handled here; the binary and subscript slots use
            // it the same way.
            return OX_OBJ_NULL;
    }
}

// Reinterprets the word without any check, so the caller must already know that the object has the
// tuple layout.
static const ox_obj_tuple_t *tuple_of(ox_obj_t self_in) { return (const ox_obj_tuple_t *)self_in.p; }

// tuple * n: n copies one after another; n <= 0 gives the empty tuple.
static ox_obj_t tuple_repeat(const ox_obj_tuple_t *self, ox_obj_t count_in) {
    ox_int_t count;
    if (!ox_obj_get_int_maybe(count_in, &count)) {
        return OX_OBJ_NULL;
    }
    // Must come before the casts to size_t below, where a count of -1 would turn into a huge
    // length.
    if (count <= 0) {
        return ox_const_empty_tuple;
    }
    size_t len = ox_seq_multiply_len(self->len, (size_t)count);
    ox_seq_multiply_len(sizeof(ox_obj_t), len); // the allocation's byte size must fit a word too
    ox_obj_t result = ox_obj_new_tuple(len, nullptr);
    // An empty self gives length 0 for any count, and result is then the shared constant, which
    // must not be written. Otherwise (a, b) * 3 fills 6 slots.
    if (len != 0) {
        ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, (size_t)count, ((ox_obj_tuple_t *)OX_OBJ_TO_PTR(result))->items);
    }
    return result;
}

// Another tuple, or the native tuple inside an instance of a tuple subclass; null otherwise.
static const ox_obj_tuple_t *tuple_operand(ox_obj_t o) {
    if (ox_obj_is_tuple_compatible(o)) {
        return tuple_of(o);
    }
    // An instance of a tuple subclass has its own layout and holds the tuple as a separate native
    // part, so that part is fetched rather than reinterpreting the instance.
    ox_obj_t native = ox_obj_cast_to_native_base(o, &ox_type_tuple);
    return native == OX_OBJ_NULL ? nullptr : tuple_of(native);
}

static ox_obj_t tuple_concat(const ox_obj_tuple_t *lhs, ox_obj_t rhs_in) {
    const ox_obj_tuple_t *rhs = tuple_operand(rhs_in);
    if (rhs == nullptr) {
        return OX_OBJ_NULL;
    }
    size_t len = lhs->len + rhs->len;
    ox_obj_t result = ox_obj_new_tuple(len, nullptr);
    if (len != 0) {
        ox_obj_tuple_t *out = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(result);
        memcpy(out->items, lhs->items, lhs->len * sizeof(ox_obj_t));
        // The right items start where the left ones end: for (1, 2) + (3,) the 3 goes to slot 2 of
        // 3.
        memcpy(out->items + lhs->len, rhs->items, rhs->len * sizeof(ox_obj_t));
    }
    return result;
}

ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    const ox_obj_tuple_t *lhs = tuple_of(lhs_in);
    switch (op) {
        case OX_BINARY_OP_ADD:
        // A tuple cannot grow in place, so += and *= build a new object just as + and * do.
        case OX_BINARY_OP_INPLACE_ADD:
            return tuple_concat(lhs, rhs_in);
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY:
            return tuple_repeat(lhs, rhs_in);
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE_EQUAL: {
            const ox_obj_tuple_t *rhs = tuple_operand(rhs_in);
            // Comparison with something that is not a tuple, equality included, is not decided
            // here.
            if (rhs == nullptr) {
                return OX_OBJ_NULL;
            }
            return ox_obj_new_bool(ox_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // The sentinel marks a load; any other value asks for a change and is refused.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL; // immutable
    }
    const ox_obj_tuple_t *self = tuple_of(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t bound;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3] the bounds are 1 and 3, so 2 items are copied from slot 1 on.
        // Equal bounds give the shared empty tuple, and stop must not be below start because the
        // difference is cast to an unsigned size.
        return ox_obj_new_tuple((size_t)(bound.stop - bound.start), self->items + bound.start);
    }
    // The object's own type is passed rather than ox_type_tuple, because tuple variants share this
    // slot.
    return self->items[ox_get_index(self->base.type, self->len, index, false)];
}

// ---------------------------------------------------------------------------------------------
// Methods

static ox_obj_t tuple_count(ox_obj_t self_in, ox_obj_t value) {
    // Nothing here checks self. When the method is taken from the type, as in tuple.count, the
    // wrapper made in py/objtype.cpp checks the first argument and swaps a subclass instance for
    // its native part.
    const ox_obj_tuple_t *self = tuple_of(self_in);
    return ox_seq_count_obj(self->items, self->len, value);
}
static OX_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static ox_obj_t tuple_index(size_t n_args, const ox_obj_t *args) {
    const ox_obj_tuple_t *self = tuple_of(args[0]);
    return ox_seq_index_obj(self->items, self->len, n_args, args);
}
// The limits include self: the value is required, and up to two more arguments may bound the
// search.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static constexpr ox_rom_map_elem_t tuple_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_count), OX_ROM_PTR(&tuple_count_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_index), OX_ROM_PTR(&tuple_index_obj)},
};
static OX_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// ---------------------------------------------------------------------------------------------
// Iteration

static ox_obj_t tuple_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    const ox_obj_tuple_t *tuple = (const ox_obj_tuple_t *)OX_OBJ_TO_PTR(it->seq);
    // cur stays at len once the items run out, so further calls keep answering stop.
    if (it->cur >= tuple->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    return tuple->items[it->cur++];
}

// The address of this function also identifies tuples: ox_obj_is_tuple_compatible compares a
// type's iter slot with it. Only types whose objects start with the ox_obj_tuple_t layout may use
// it as their getiter.
ox_obj_t ox_obj_tuple_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_obj_new_polymorph_seq_iter(iter_buf, tuple_it_iternext, self_in);
}

// The 7 is the number of slots listed, and the declaration in py/objtuple.h repeats it, so adding
// or removing a slot means changing both.
constinit const ox_obj_type_with_slots_t<7> ox_type_tuple = ox_type_define(OX_QSTR_tuple, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, tuple_make_new), OX_SLOT(print, tuple_print), OX_SLOT(unary_op, ox_obj_tuple_unary_op),
    OX_SLOT(binary_op, ox_obj_tuple_binary_op), OX_SLOT(subscr, ox_obj_tuple_subscr), OX_SLOT_GETITER(ox_obj_tuple_getiter),
    OX_SLOT(locals_dict, &tuple_locals_dict));

constinit const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0};

// ---------------------------------------------------------------------------------------------
// Access

bool ox_obj_is_tuple_compatible(ox_obj_t o) {
    // Values that are not heap-style objects, and null, are turned away before their type is read.
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // The flags are tested before the slot is read as a getiter, since under either flag it holds
    // something else.
    return OX_OBJ_TYPE_HAS_SLOT(type, iter) &&
           !(type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           ox_type_get_slot(type, OX_SLOT_iter).getiter == ox_obj_tuple_getiter;
}

void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    assert(ox_obj_is_tuple_compatible(self_in));
    // The items are not copied: the caller gets a pointer into the tuple, valid only while the
    // tuple lives. A subclass instance must first be cast to its native part.
    ox_obj_tuple_t *self = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void ox_obj_tuple_del(ox_obj_t self_in) {
    // The empty tuple is a static constant and never came from the heap, so it must not reach
    // m_free.
    if (self_in != ox_const_empty_tuple) {
        m_free(OX_OBJ_TO_PTR(self_in));
    }
}
