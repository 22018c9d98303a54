// Integers: the int type and the conversions between machine integers and int objects.
// Values beyond the small-integer range need the big-integer engine; until it is part of
// this build they raise OverflowError rather than wrap.
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void int_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "%d", (int)OX_OBJ_SMALL_INT_VALUE(self));
}

// Small-integer operators; the same results serve bool through its integer value.
static ox_obj_t int_unary_op(ox_unary_op_t op, ox_obj_t self) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return self;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_int(-v);
        case OX_UNARY_OP_INVERT:
            return ox_obj_new_int(~v);
        case OX_UNARY_OP_ABS:
            return ox_obj_new_int(v < 0 ? -v : v);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t int_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
    ox_int_t b;
    if (!ox_obj_get_int_maybe(rhs, &b)) {
        return OX_OBJ_NULL;
    }
    switch (op) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(a == b);
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(a >= b);
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD:
            return ox_obj_new_int(a + b); // both operands are 31-bit, so the sum fits
        case OX_BINARY_OP_SUBTRACT:
        case OX_BINARY_OP_INPLACE_SUBTRACT:
            return ox_obj_new_int(a - b);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t int_make_new(const ox_obj_type_t *, size_t n_args, size_t, const ox_obj_t *args) {
    if (n_args == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    return ox_obj_new_int(ox_obj_get_int(args[0]));
}

constinit const ox_obj_type_with_slots_t<4> ox_type_int = ox_type_define(OX_QSTR_int,
    OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON, OX_SLOT(make_new, int_make_new),
    OX_SLOT(print, int_print), OX_SLOT(unary_op, int_unary_op), OX_SLOT(binary_op, int_binary_op));

ox_obj_t ox_obj_new_int(ox_int_t value) {
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("small int overflow"));
}

ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    if (value <= (ox_uint_t)OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)value);
    }
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("small int overflow"));
}

ox_int_t ox_obj_int_get_checked(ox_obj_t self_in) { return OX_OBJ_SMALL_INT_VALUE(self_in); }
ox_int_t ox_obj_int_get_truncated(ox_obj_t self_in) { return OX_OBJ_SMALL_INT_VALUE(self_in); }
ox_float_t ox_obj_int_as_float(ox_obj_t self_in) { return (ox_float_t)OX_OBJ_SMALL_INT_VALUE(self_in); }
