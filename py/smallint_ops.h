// Binary operators on two small integers whose result needs no allocation and no call: the
// one rule shared by the runtime's operator entry (py/runtime_ops.cpp) and the interpreter's
// inline fast paths (py/vm.cpp). Anything else is left to the general path.
#pragma once

#include "py/obj.h"
#include "py/runtime0.h"

// Operands within 16 bits: their product fits 32 bits and needs no overflow test.
inline bool ox_small_int_fits_16(ox_int_t v) { return (ox_uint_t)(v + 0x8000) < 0x10000u; }

// The immediate words, as numbers the compiler can fold.
inline ox_obj_t ox_small_int_bool(bool b) { return ox_obj_from_word(b ? ox_const_true.u : ox_const_false.u); }

// Tagged words are 2v + 1, so one word plus the other less its tag is the tagged sum (and
// minus it the tagged difference); it overflows 32 bits exactly when the result leaves the
// small range. Returns false on overflow.
inline bool ox_small_int_tagged_add(ox_uint_t x, ox_uint_t y_less_tag, ox_obj_t *result) {
    ox_uint_t r = x + y_less_tag;
    if ((ox_int_t)((x ^ r) & (y_less_tag ^ r)) < 0) {
        return false;
    }
    *result = ox_obj_from_word(r);
    return true;
}
inline bool ox_small_int_tagged_subtract(ox_uint_t x, ox_uint_t y_less_tag, ox_obj_t *result) {
    ox_uint_t r = x - y_less_tag;
    if ((ox_int_t)((x ^ y_less_tag) & (x ^ r)) < 0) {
        return false;
    }
    *result = ox_obj_from_word(r);
    return true;
}

// When lhs and rhs are both small integers and op's result is a small integer or a bool,
// stores it in *result and returns true; otherwise returns false (another type, a result
// that leaves the small range, negative shifts, or an operator this rule leaves to the
// runtime). In-place forms count as their plain forms. Inlined everywhere so that a constant
// op folds to its one case.
__attribute__((always_inline)) inline bool ox_small_int_binary_op_fast(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs,
                                                                       ox_obj_t *result) {
    if (!ox_obj_is_small_int(ox_obj_from_word(lhs.u & rhs.u))) {
        return false;
    }
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = (ox_binary_op_t)(op + OX_BINARY_OP_INPLACE_TO_PLAIN);
    }
    ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
    ox_int_t b = OX_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        // Tagging keeps the order: the words compare as the values do.
        case OX_BINARY_OP_LESS:
            *result = ox_small_int_bool((ox_int_t)lhs.u < (ox_int_t)rhs.u);
            return true;
        case OX_BINARY_OP_MORE:
            *result = ox_small_int_bool((ox_int_t)lhs.u > (ox_int_t)rhs.u);
            return true;
        case OX_BINARY_OP_LESS_EQUAL:
            *result = ox_small_int_bool((ox_int_t)lhs.u <= (ox_int_t)rhs.u);
            return true;
        case OX_BINARY_OP_MORE_EQUAL:
            *result = ox_small_int_bool((ox_int_t)lhs.u >= (ox_int_t)rhs.u);
            return true;
        case OX_BINARY_OP_EQUAL:
            *result = ox_small_int_bool(lhs == rhs);
            return true;
        case OX_BINARY_OP_NOT_EQUAL:
            *result = ox_small_int_bool(lhs != rhs);
            return true;
        // The tag bit survives |, & and is restored after ^.
        case OX_BINARY_OP_OR:
            *result = ox_obj_from_word(lhs.u | rhs.u);
            return true;
        case OX_BINARY_OP_XOR:
            *result = ox_obj_from_word((lhs.u ^ rhs.u) | 1);
            return true;
        case OX_BINARY_OP_AND:
            *result = ox_obj_from_word(lhs.u & rhs.u);
            return true;
        case OX_BINARY_OP_ADD:
            return ox_small_int_tagged_add(lhs.u, rhs.u - 1, result);
        case OX_BINARY_OP_SUBTRACT:
            return ox_small_int_tagged_subtract(lhs.u, rhs.u - 1, result);
        case OX_BINARY_OP_MULTIPLY:
            if (!ox_small_int_fits_16(a) || !ox_small_int_fits_16(b) || !OX_SMALL_INT_FITS(a * b)) {
                return false;
            }
            *result = OX_OBJ_NEW_SMALL_INT(a * b);
            return true;
        case OX_BINARY_OP_LSHIFT: {
            if (b < 0 || b > 31 || a > (OX_SMALL_INT_MAX >> b) || a < (OX_SMALL_INT_MIN >> b)) {
                return false;
            }
            // The bounds let nothing past 32 bits through, but -1 << 31 still leaves the range.
            ox_int_t shifted = (ox_int_t)((ox_uint_t)a << b);
            if (!OX_SMALL_INT_FITS(shifted)) {
                return false;
            }
            *result = OX_OBJ_NEW_SMALL_INT(shifted);
            return true;
        }
        case OX_BINARY_OP_RSHIFT:
            if (b < 0) {
                return false;
            }
            *result = OX_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
            return true;
        default:
            return false;
    }
}
