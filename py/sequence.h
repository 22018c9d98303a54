// Helpers shared by the sequence types (lists, tuples, strings and the VM's argument arrays),
// working on raw item arrays: repetition, slice resolution and extraction, lexicographic
// comparison, index and count. Implemented in py/sequence.cpp.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/objslice.h"

// item_sz * len, or OverflowError "small int overflow" when the product does not fit a word.
size_t ox_seq_multiply_len(size_t item_sz, size_t len);
// Writes the len items of item_sz bytes at items times over into dest, one copy after another.
void ox_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);

// Resolves slice against len so that a loop can run from bound->start towards bound->stop
// (exclusive for a positive step, inclusive for a negative one); true when the step is 1.
bool ox_seq_get_fast_slice_indexes(ox_uint_t len, ox_obj_t slice, ox_bound_slice_t *bound);

// ---- containers that user code can change -----------------------------------------------------
// Converting an index or a slice bound may run a user __int__, and comparing items may run a
// user __eq__ or __lt__; either may resize a list. The *_live forms take the addresses of the
// container's length and item pointer and read them again after every such call.

// index as a small int, converting it first ("indices must be integers" when it cannot be);
// values beyond any container's length are clamped, so the result is out of range alike.
ox_obj_t ox_seq_settle_index(ox_obj_t index);
// ox_get_index against the length *len holds once index has been converted.
size_t ox_seq_get_index_live(const ox_obj_type_t *type, const size_t *len, ox_obj_t index, bool is_slice);
// ox_seq_get_fast_slice_indexes against the length *len holds once the bounds are converted.
bool ox_seq_get_fast_slice_indexes_live(const size_t *len, ox_obj_t slice, ox_bound_slice_t *bound);
// A new list of items[start], items[start + step], ... within the resolved bound.
ox_obj_t ox_seq_extract_slice(const ox_obj_t *items, const ox_bound_slice_t *bound);

// Compares two byte strings or two item arrays for op (LESS, MORE, EQUAL, LESS_EQUAL,
// MORE_EQUAL); items compare element by element, and nested containers recurse, so the
// machine stack is checked first.
bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2);
bool ox_seq_cmp_objs_live(ox_binary_op_t op, ox_obj_t *const *items1, const size_t *len1, ox_obj_t *const *items2,
    const size_t *len2);

// seq.index(value[, start[, stop]]) with args = (seq, value, start, stop): the first equal
// item's position, or ValueError "object not in sequence".
ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args);
ox_obj_t ox_seq_index_live(ox_obj_t *const *items, const size_t *len, size_t n_args, const ox_obj_t *args);
// seq.count(value): the number of equal items.
ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value);
ox_obj_t ox_seq_count_live(ox_obj_t *const *items, const size_t *len, ox_obj_t value);
