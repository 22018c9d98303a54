// Sequence helpers: repetition, slice resolution and extraction, lexicographic comparison of
// bytes and of item arrays, and the index and count methods of lists and tuples.
#include "py/sequence.h"

#include <string.h>

#include "py/objlist.h"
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

// Only > and >= are decided by the comparisons: < and <= swap the operands.
template <typename T>
static ox_binary_op_t swap_to_more(ox_binary_op_t op, const T **a, size_t *len_a, const T **b, size_t *len_b) {
    if (op != OX_BINARY_OP_LESS && op != OX_BINARY_OP_LESS_EQUAL) {
        return op;
    }
    const T *items = *a;
    *a = *b;
    *b = items;
    size_t len = *len_a;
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
    ox_cstack_check();
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = swap_to_more(op, &items1, &len1, &items2, &len2);
    size_t common = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < common; i++) {
        if (ox_obj_equal(items1[i], items2[i])) {
            continue;
        }
        // The first unequal pair decides.
        if (op == OX_BINARY_OP_EQUAL) {
            return false;
        }
        return ox_obj_is_true(ox_binary_op(op, items1[i], items2[i]));
    }
    return cmp_tie(op, len1, len2);
}

// ---------------------------------------------------------------------------------------------
// index and count

ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    // start and stop are clamped like slice bounds, so any integer is accepted.
    size_t start = n_args >= 3 ? ox_get_index(type, len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ox_get_index(type, len, args[3], true) : len;
    for (size_t i = start; i < stop; i++) {
        if (ox_obj_equal(items[i], args[1])) {
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)i);
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (ox_obj_equal(items[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)count);
}
