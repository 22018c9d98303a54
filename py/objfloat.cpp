// Floats: every float lives inside the object word (see py/obj.h); this is the type.
#include "py/obj.h"
#include "py/formatfloat.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Supplies printing, operators and construction for floats, each reached through a slot of
// ox_type_float. The operators unpack the value from the object word, compute on plain C floats
// and pack the result again. An operator that is not handled here answers OX_OBJ_NULL instead of
// raising.
static void float_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_print_float(print, ox_obj_float_get(self), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, OX_FLOAT_REPR_PREC);
}

static ox_obj_t float_unary_op(ox_unary_op_t op, ox_obj_t self) {
    ox_float_t f = ox_obj_float_get(self);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // Negative zero compares equal to zero and so is false, while a NaN differs from zero
            // and is true.
            return ox_obj_new_bool(f != 0.0f);
        case OX_UNARY_OP_POSITIVE:
            return self;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-f);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_float_t b;
    // The left operand is known to be a float, but the right one may be of another type, so its
    // conversion can fail.
    if (!ox_obj_get_float_maybe(rhs, &b)) {
        return OX_OBJ_NULL;
    }
    ox_float_t a = ox_obj_float_get(lhs);
    switch (op) {
        // A NaN is unequal even to itself, which is why the type carries
        // OX_TYPE_FLAG_EQ_NOT_REFLEXIVE.
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(a == b);
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_make_new(const ox_obj_type_t *, size_t n_args, size_t, const ox_obj_t *args) {
    // The count is tested first, so args[0] is not read when float() is called without arguments.
    return ox_obj_new_float(n_args == 0 ? 0.0f : ox_obj_get_float(args[0]));
}

constinit const ox_obj_type_with_slots_t<4> ox_type_float = ox_type_define(OX_QSTR_float,
    OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, float_make_new), OX_SLOT(print, float_print), OX_SLOT(unary_op, float_unary_op),
    OX_SLOT(binary_op, float_binary_op));
