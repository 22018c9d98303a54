// bool: True and False are immediates; their operators are those of the integers 1 and 0.
#include "py/argcheck.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Operators on a bool swap it for the small integer 1 or 0 and dispatch again through the runtime,
// so no arithmetic is written here; construction goes the other way, reducing a value to its
// truth.
static ox_obj_t bool_as_int(ox_obj_t b) { return OX_OBJ_NEW_SMALL_INT(b == ox_const_true); }

static void bool_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_print_str(print, self == ox_const_true ? "True" : "False");
}

static ox_obj_t bool_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    // With no argument the result is False, and args[0] is not read.
    return n_args == 0 ? ox_const_false : ox_obj_new_bool(ox_obj_is_true(args[0]));
}

// Length is declined with the null object before the integer conversion; other operators are
// forwarded, so -True becomes -(1), giving -1.
static ox_obj_t bool_unary_op(ox_unary_op_t op, ox_obj_t self) {
    if (op == OX_UNARY_OP_LEN) {
        return OX_OBJ_NULL;
    }
    return ox_unary_op(op, bool_as_int(self));
}

// Only lhs is converted; rhs is passed on unchanged. True + 2 is dispatched as 1 + 2 and gives 3.
static ox_obj_t bool_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    return ox_binary_op(op, bool_as_int(lhs), rhs);
}

constinit const ox_obj_type_with_slots_t<4> ox_type_bool = ox_type_define(OX_QSTR_bool,
    OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON, OX_SLOT(make_new, bool_make_new),
    OX_SLOT(print, bool_print), OX_SLOT(unary_op, bool_unary_op), OX_SLOT(binary_op, bool_binary_op));
