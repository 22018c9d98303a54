// Helpers shared by the sequence types (lists, tuples and the VM's argument arrays), working
// on raw item arrays. Implemented in py/sequence.cpp.
#pragma once

#include <stddef.h>

#include "py/obj.h"

// Compares two item arrays for op (LESS, MORE, EQUAL, LESS_EQUAL, MORE_EQUAL), element by
// element; nested containers recurse, so the machine stack is checked first.
bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2);
