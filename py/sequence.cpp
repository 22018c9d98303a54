// Sequence helpers: lexicographic comparison of item arrays.
#include "py/sequence.h"

#include "py/runtime.h"
#include "py/stackctrl.h"

bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2) {
    ox_cstack_check();
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // Only > and >= are decided below: < and <= swap the operands.
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        const ox_obj_t *items = items1;
        items1 = items2;
        items2 = items;
        size_t len = len1;
        len1 = len2;
        len2 = len;
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < common; i++) {
        if (ox_obj_equal(items1[i], items2[i])) {
            continue;
        }
        // The first unequal pair decides.
        if (op == OX_BINARY_OP_EQUAL) {
            return false;
        }
        return ox_binary_op(op, items1[i], items2[i]) == ox_const_true;
    }
    // One is a prefix of the other: the longer is greater; equal ones satisfy only >= and ==.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op != OX_BINARY_OP_MORE;
}
