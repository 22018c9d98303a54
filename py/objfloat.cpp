// Floats: every float lives inside the object word (see py/obj.h); this is the type, with
// IEEE single-precision arithmetic (software on the board), the language's sign rules for
// floor division and modulo, and hashing that agrees with equal ints.
#include "py/objfloat.h"

#include <math.h>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static uint32_t float_bits(ox_float_t f) { return __builtin_bit_cast(uint32_t, f); }

static bool sign_bit(ox_float_t f) { return (float_bits(f) >> 31) != 0; }

// Supplies printing, operators and construction for floats, each reached through a slot of
// ox_type_float. The operators unpack the value from the object word, compute on plain C floats
// and pack the result again. An operator that is not handled here answers OX_OBJ_NULL instead of
// raising.
static void float_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_print_float(print, ox_obj_float_get(self), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, OX_FLOAT_REPR_PREC);
}

// ---------------------------------------------------------------------------------------------
// Hash

// The value truncated toward zero, as the int of that value hashes: the low 32 bits of the
// magnitude with the sign applied. Below 2^31 that is the truncation itself; beyond, the
// float is an integer whose low bits come from the significand shifted into place. An
// infinity saturates and NaN gives 0.
static ox_int_t float_hash(ox_float_t f) {
    uint32_t bits = float_bits(f);
    int e = (int)((bits >> 23) & 0xff);
    if (e == 0xff) {
        if ((bits & 0x7fffffu) != 0) {
            return 0;
        }
        return sign_bit(f) ? INT32_MIN : INT32_MAX;
    }
    if (f > -2147483648.0f && f < 2147483648.0f) {
        return (ox_int_t)f;
    }
    uint32_t significand = (bits & 0x7fffffu) | 0x800000u;
    unsigned shift = (unsigned)(e - 150); // at least 8: the value is 2^31 or more
    uint32_t low = shift < 32 ? significand << shift : 0;
    return (ox_int_t)(sign_bit(f) ? 0u - low : low);
}

// ---------------------------------------------------------------------------------------------
// Unary operators

static ox_obj_t float_unary_op(ox_unary_op_t op, ox_obj_t self) {
    ox_float_t f = ox_obj_float_get(self);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(f != 0.0f);
        case OX_UNARY_OP_POSITIVE:
            return self;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-f);
        case OX_UNARY_OP_ABS:
            return sign_bit(f) ? ox_obj_new_float(-f) : self;
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(float_hash(f));
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Binary operators

void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y) {
    ox_float_t a = *x;
    ox_float_t b = *y;
    ox_float_t mod = fmodf(a, b);
    ox_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        mod = copysignf(0.0f, b);
    } else if ((mod < 0.0f) != (b < 0.0f)) {
        mod += b;
        div -= 1.0f;
    }
    ox_float_t quo;
    if (div != 0.0f) {
        quo = floorf(div);
        if (div - quo > 0.5f) {
            quo += 1.0f; // the division above may be a little short of an integer
        }
    } else {
        quo = copysignf(0.0f, a / b);
    }
    *x = quo;
    *y = mod;
}

static ox_float_t float_modulo(ox_float_t a, ox_float_t b) {
    ox_float_t r = fmodf(a, b);
    if (r == 0.0f) {
        return copysignf(0.0f, b);
    }
    if ((r < 0.0f) != (b < 0.0f)) {
        r += b;
    }
    return r;
}

static bool is_finite(ox_float_t f) { return (float_bits(f) & 0x7f800000u) != 0x7f800000u; }

static ox_float_t float_power(ox_float_t a, ox_float_t b) {
    if (a == 0.0f && b < 0.0f && is_finite(b)) {
        ox_raise_ZeroDivisionError();
    }
    if (a < 0.0f && is_finite(b) && b != floorf(b)) {
        ox_raise_ValueError(OX_ERROR_TEXT("complex values not supported"));
    }
    return powf(a, b);
}

static void check_divisor(ox_float_t b) {
    if (b == 0.0f) {
        ox_raise_ZeroDivisionError();
    }
}

ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t a, ox_obj_t rhs) {
    ox_float_t b;
    if (ox_obj_is_float(rhs)) {
        b = ox_obj_float_get(rhs); // the common case, before the general conversion
    } else if (!ox_obj_get_float_maybe(rhs, &b)) {
        return OX_OBJ_NULL;
    }
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = (ox_binary_op_t)(op + OX_BINARY_OP_INPLACE_TO_PLAIN); // floats are immutable
    }
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(a == b);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(a >= b);
        case OX_BINARY_OP_ADD:
            return ox_obj_new_float(a + b);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_float(a - b);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_float(a * b);
        case OX_BINARY_OP_TRUE_DIVIDE:
            check_divisor(b);
            return ox_obj_new_float(a / b);
        case OX_BINARY_OP_FLOOR_DIVIDE:
            check_divisor(b);
            ox_obj_float_divmod(&a, &b);
            return ox_obj_new_float(a);
        case OX_BINARY_OP_MODULO:
            check_divisor(b);
            return ox_obj_new_float(float_modulo(a, b));
        case OX_BINARY_OP_POWER:
            return ox_obj_new_float(float_power(a, b));
        case OX_BINARY_OP_DIVMOD: {
            check_divisor(b);
            ox_obj_float_divmod(&a, &b);
            ox_obj_t pair[2] = {ox_obj_new_float(a), ox_obj_new_float(b)};
            return ox_obj_new_tuple(2, pair);
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    return ox_obj_float_binary_op(op, ox_obj_float_get(lhs), rhs);
}

// ---------------------------------------------------------------------------------------------
// Construction

// float(), float(text or buffer), float(number or object with __float__).
static ox_obj_t float_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_obj_new_float(0.0f);
    }
    ox_obj_t x = args[0];
    if (ox_obj_is_float(x)) {
        return x;
    }
    if (ox_obj_is_str(x)) {
        size_t len;
        const char *text = (const char *)ox_obj_str_get_data_no_check(x, &len);
        return ox_parse_num_float(text, len, false, nullptr);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(x, &info, OX_BUFFER_READ)) {
        return ox_parse_num_float((const char *)info.buf, info.len, false, nullptr);
    }
    return ox_obj_new_float(ox_obj_get_float(x));
}

constinit const ox_obj_type_with_slots_t<4> ox_type_float = ox_type_define(OX_QSTR_float,
    OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, float_make_new), OX_SLOT(print, float_print), OX_SLOT(unary_op, float_unary_op),
    OX_SLOT(binary_op, float_binary_op));
