// Sequence helpers: repetition, slice resolution and extraction, lexicographic comparison of
// bytes and of item arrays, and the index and count methods of lists and tuples.
#include "py/sequence.h"

#include <string.h>

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------------------------
// Repetition

size_t ox_seq_multiply_len(size_t item_sz, size_t len) {
    size_t product;
    if (__builtin_mul_overflow(item_sz, len, &product)) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("small int overflow"));
    }
    return product;
}

void ox_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t block = item_sz * len;
    uint8_t *out = (uint8_t *)dest;
    for (size_t i = 0; i < times; i++) {
        memcpy(out, items, block);
        out += block;
    }
}

// ---------------------------------------------------------------------------------------------
// Slices

bool ox_seq_get_fast_slice_indexes(ox_uint_t len, ox_obj_t slice, ox_bound_slice_t *bound) {
    ox_obj_slice_indices(slice, (ox_int_t)len, bound);
    if (bound->step < 0) {
        // A negative step stops at the last item taken (inclusive), never past the start.
        bound->stop++;
        if (bound->stop > bound->start + 1) {
            bound->stop = bound->start + 1;
        }
    } else if (bound->stop < bound->start) {
        bound->stop = bound->start; // an empty range, never a negative length
    }
    return bound->step == 1;
}

ox_obj_t ox_seq_extract_slice(const ox_obj_t *items, const ox_bound_slice_t *bound) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_int_t step = bound->step;
    if (step < 0) {
        for (ox_int_t i = bound->start; i >= bound->stop; i += step) {
            ox_obj_list_append(list, items[i]);
        }
    } else {
        for (ox_int_t i = bound->start; i < bound->stop; i += step) {
            ox_obj_list_append(list, items[i]);
        }
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Comparison

// Only > and >= are decided by the comparisons: < and <= swap the operands (the data and
// length handles, whatever form they take).
template <typename P, typename L>
static ox_binary_op_t swap_to_more(ox_binary_op_t op, P *a, L *len_a, P *b, L *len_b) {
    if (op != OX_BINARY_OP_LESS && op != OX_BINARY_OP_LESS_EQUAL) {
        return op;
    }
    P items = *a;
    *a = *b;
    *b = items;
    L len = *len_a;
    *len_a = *len_b;
    *len_b = len;
    return op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
}

// Equal up to the shorter length: the longer is greater; equal ones satisfy only >= and ==.
static bool cmp_tie(ox_binary_op_t op, size_t len1, size_t len2) {
    if (len1 != len2) {
        return len1 > len2;
    }
    return op != OX_BINARY_OP_MORE;
}

bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = swap_to_more(op, &data1, &len1, &data2, &len2);
    int res = memcmp(data1, data2, len1 < len2 ? len1 : len2);
    if (op == OX_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res != 0) {
        return res > 0;
    }
    return cmp_tie(op, len1, len2);
}

bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2) {
    ox_obj_t *a = const_cast<ox_obj_t *>(items1), *b = const_cast<ox_obj_t *>(items2);
    return ox_seq_cmp_objs_live(op, &a, &len1, &b, &len2);
}

// The first unequal pair decides; lengths and items are read afresh after every comparison.
bool ox_seq_cmp_objs_live(ox_binary_op_t op, ox_obj_t *const *items1, const size_t *len1, ox_obj_t *const *items2,
    const size_t *len2) {
    ox_cstack_check();
    if (op == OX_BINARY_OP_EQUAL && *len1 != *len2) {
        return false;
    }
    op = swap_to_more(op, &items1, &len1, &items2, &len2);
    size_t i = 0;
    while (i < *len1 && i < *len2 && ox_obj_equal((*items1)[i], (*items2)[i])) {
        i++;
    }
    if (i >= *len1 || i >= *len2) {
        return op == OX_BINARY_OP_EQUAL ? *len1 == *len2 : cmp_tie(op, *len1, *len2);
    }
    if (op == OX_BINARY_OP_EQUAL) {
        return false;
    }
    return ox_obj_is_true(ox_binary_op(op, (*items1)[i], (*items2)[i]));
}

// ---------------------------------------------------------------------------------------------
// Indices that user code converts

// Far beyond the length of any container on the board, and inside the small-int range.
static constexpr ox_int_t SETTLED_INDEX_LIMIT = (ox_int_t)1 << 29;

static ox_obj_t clamp_to_small_int(ox_int_t i) {
    if (i > SETTLED_INDEX_LIMIT) {
        i = SETTLED_INDEX_LIMIT;
    } else if (i < -SETTLED_INDEX_LIMIT) {
        i = -SETTLED_INDEX_LIMIT;
    }
    return OX_OBJ_NEW_SMALL_INT(i);
}

ox_obj_t ox_seq_settle_index(ox_obj_t index) {
    if (ox_obj_is_small_int(index)) {
        return index;
    }
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError(OX_ERROR_TEXT("indices must be integers"));
    }
    return clamp_to_small_int(i);
}

size_t ox_seq_get_index_live(const ox_obj_type_t *type, const size_t *len, ox_obj_t index, bool is_slice) {
    index = ox_seq_settle_index(index);
    return ox_get_index(type, *len, index, is_slice);
}

// A slice bound as the slice's own resolution converts it, settled to a small int.
static ox_obj_t settle_slice_bound(ox_obj_t bound) {
    return bound == ox_const_none || ox_obj_is_small_int(bound) ? bound : clamp_to_small_int(ox_obj_get_int(bound));
}

bool ox_seq_get_fast_slice_indexes_live(const size_t *len, ox_obj_t slice, ox_bound_slice_t *bound) {
    const ox_obj_slice_t *given = (const ox_obj_slice_t *)slice.p;
    ox_obj_slice_t settled;
    settled.base.type = &ox_type_slice;
    settled.step = settle_slice_bound(given->step); // the order in which the resolution reads them
    settled.start = settle_slice_bound(given->start);
    settled.stop = settle_slice_bound(given->stop);
    return ox_seq_get_fast_slice_indexes(*len, OX_OBJ_FROM_PTR(&settled), bound);
}

// ---------------------------------------------------------------------------------------------
// index and count

ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args) {
    ox_obj_t *p = const_cast<ox_obj_t *>(items);
    return ox_seq_index_live(&p, &len, n_args, args);
}

ox_obj_t ox_seq_index_live(ox_obj_t *const *items, const size_t *len, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    // Both bounds are converted before the length is read; they are clamped like slice
    // bounds, so any integer is accepted.
    ox_obj_t start_in = n_args >= 3 ? ox_seq_settle_index(args[2]) : OX_OBJ_NEW_SMALL_INT(0);
    ox_obj_t stop_in = n_args >= 4 ? ox_seq_settle_index(args[3]) : OX_OBJ_NULL;
    size_t start = ox_get_index(type, *len, start_in, true);
    // Without a stop the search runs to the end as it is then, so items that a comparison
    // appends are searched too.
    size_t stop = stop_in == OX_OBJ_NULL ? SIZE_MAX : ox_get_index(type, *len, stop_in, true);
    for (size_t i = start; i < stop && i < *len; i++) {
        if (ox_obj_equal((*items)[i], args[1])) {
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)i);
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value) {
    ox_obj_t *p = const_cast<ox_obj_t *>(items);
    return ox_seq_count_live(&p, &len, value);
}

ox_obj_t ox_seq_count_live(ox_obj_t *const *items, const size_t *len, ox_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < *len; i++) {
        if (ox_obj_equal((*items)[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)count);
}
