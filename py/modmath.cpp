// The math module: thin wrappers over the single-precision functions of the standard maths
// library, in a constant module dict. Arguments go through the core's float conversion; only
// sqrt and log check their domain, every other function gives the library's IEEE result.
#include <float.h>
#include <math.h>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

OX_NORETURN static void math_error(void) { ox_raise_ValueError(OX_ERROR_TEXT("math domain error")); }

static ox_float_t float_from_bits(uint32_t b) { return __builtin_bit_cast(ox_float_t, b); }
static uint32_t float_bits(ox_float_t f) { return __builtin_bit_cast(uint32_t, f); }

// ---------------------------------------------------------------------------------------------
// Float in, float out

template <ox_float_t (*F)(ox_float_t)>
static ox_obj_t math_float_1(ox_obj_t x) {
    return ox_obj_new_float(F(ox_obj_get_float(x)));
}

template <ox_float_t (*F)(ox_float_t, ox_float_t)>
static ox_obj_t math_float_2(ox_obj_t x, ox_obj_t y) {
    return ox_obj_new_float(F(ox_obj_get_float(x), ox_obj_get_float(y)));
}

// The library's functions, named so that overloads of the host's headers do not matter.
static ox_float_t lib_pow(ox_float_t x, ox_float_t y) { return powf(x, y); }
static ox_float_t lib_exp(ox_float_t x) { return expf(x); }
static ox_float_t lib_cos(ox_float_t x) { return cosf(x); }
static ox_float_t lib_sin(ox_float_t x) { return sinf(x); }
static ox_float_t lib_tan(ox_float_t x) { return tanf(x); }
static ox_float_t lib_acos(ox_float_t x) { return acosf(x); }
static ox_float_t lib_asin(ox_float_t x) { return asinf(x); }
static ox_float_t lib_atan(ox_float_t x) { return atanf(x); }
static ox_float_t lib_atan2(ox_float_t y, ox_float_t x) { return atan2f(y, x); }
static ox_float_t lib_fmod(ox_float_t x, ox_float_t y) { return fmodf(x, y); }

// Sign-bit operations on the bits themselves.
static ox_float_t bits_copysign(ox_float_t x, ox_float_t y) {
    return float_from_bits((float_bits(x) & 0x7fffffffu) | (float_bits(y) & 0x80000000u));
}
static ox_float_t bits_fabs(ox_float_t x) { return float_from_bits(float_bits(x) & 0x7fffffffu); }

// The factors 0.017453292 and 57.295776 as fixed single-precision patterns (the second one
// unit below the nearest float to 180/pi), so both builds multiply by the same bits.
static ox_float_t to_radians(ox_float_t x) { return x * float_from_bits(0x3c8efa35u); }
static ox_float_t to_degrees(ox_float_t x) { return x * float_from_bits(0x42652ee0u); }

static OX_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_float_2<lib_pow>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_exp_obj, math_float_1<lib_exp>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_cos_obj, math_float_1<lib_cos>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_sin_obj, math_float_1<lib_sin>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_tan_obj, math_float_1<lib_tan>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_acos_obj, math_float_1<lib_acos>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_asin_obj, math_float_1<lib_asin>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_atan_obj, math_float_1<lib_atan>);
static OX_DEFINE_CONST_FUN_OBJ_2(math_atan2_obj, math_float_2<lib_atan2>);
static OX_DEFINE_CONST_FUN_OBJ_2(math_copysign_obj, math_float_2<bits_copysign>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_fabs_obj, math_float_1<bits_fabs>);
static OX_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_float_2<lib_fmod>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_float_1<to_radians>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_float_1<to_degrees>);

// ---------------------------------------------------------------------------------------------
// Functions with a domain

static ox_obj_t math_sqrt(ox_obj_t x_in) {
    ox_float_t x = ox_obj_get_float(x_in);
    if (x < 0.0f) {
        math_error(); // -0.0 and NaN pass
    }
    return ox_obj_new_float(sqrtf(x));
}
static OX_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

// log(x) or log(x, base); x is converted and checked before the base is looked at.
static ox_obj_t math_log(size_t n_args, const ox_obj_t *args) {
    ox_float_t x = ox_obj_get_float(args[0]);
    if (x <= 0.0f) {
        math_error();
    }
    ox_float_t l = logf(x);
    if (n_args == 2) {
        ox_float_t base = ox_obj_get_float(args[1]);
        if (base <= 0.0f || base == 1.0f) {
            math_error();
        }
        l /= logf(base);
    }
    return ox_obj_new_float(l);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// ---------------------------------------------------------------------------------------------
// Integer results and pairs

template <ox_float_t (*F)(ox_float_t)>
static ox_obj_t math_int_1(ox_obj_t x) {
    return ox_obj_new_int_from_float(F(ox_obj_get_float(x)));
}
static ox_float_t lib_ceil(ox_float_t x) { return ceilf(x); }
static ox_float_t lib_floor(ox_float_t x) { return floorf(x); }
static ox_float_t lib_trunc(ox_float_t x) { return truncf(x); }
static OX_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_int_1<lib_ceil>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_int_1<lib_floor>);
static OX_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_int_1<lib_trunc>);

static ox_obj_t pair(ox_obj_t a, ox_obj_t b) {
    ox_obj_t items[2] = {a, b};
    return ox_obj_new_tuple(2, items);
}

static ox_obj_t math_frexp(ox_obj_t x_in) {
    int e = 0;
    ox_float_t m = frexpf(ox_obj_get_float(x_in), &e);
    return pair(ox_obj_new_float(m), OX_OBJ_NEW_SMALL_INT(e));
}
static OX_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// A binary exponent beyond this takes any finite non-zero float past the float range either
// way, so larger ones (and infinities) are clamped to it without changing the result.
static constexpr int LDEXP_EXP_LIMIT = 400;

// ldexp(x, n): n is converted to a float and truncated toward zero.
static ox_obj_t math_ldexp(ox_obj_t x_in, ox_obj_t n_in) {
    ox_float_t x = ox_obj_get_float(x_in);
    ox_float_t n = ox_obj_get_float(n_in);
    if (n != n) {
        return ox_obj_new_float(n); // no exponent at all
    }
    int k = n >= (ox_float_t)LDEXP_EXP_LIMIT    ? LDEXP_EXP_LIMIT
            : n <= -(ox_float_t)LDEXP_EXP_LIMIT ? -LDEXP_EXP_LIMIT
                                                : (int)n;
    return ox_obj_new_float(ldexpf(x, k));
}
static OX_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

static ox_obj_t math_modf(ox_obj_t x_in) {
    ox_float_t x = ox_obj_get_float(x_in);
    ox_float_t int_part = x;
    // A NaN is NaN in both parts; some libraries give it a zero fraction.
    ox_float_t frac = x != x ? x : modff(x, &int_part);
    return pair(ox_obj_new_float(frac), ox_obj_new_float(int_part));
}
static OX_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// ---------------------------------------------------------------------------------------------
// Tests

static ox_obj_t math_isfinite(ox_obj_t x) { return ox_obj_new_bool(fabsf(ox_obj_get_float(x)) <= FLT_MAX); }
static ox_obj_t math_isinf(ox_obj_t x) { return ox_obj_new_bool(fabsf(ox_obj_get_float(x)) > FLT_MAX); }
static ox_obj_t math_isnan(ox_obj_t x) {
    ox_float_t f = ox_obj_get_float(x);
    return ox_obj_new_bool(f != f);
}
static OX_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);
static OX_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);
static OX_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

// ---------------------------------------------------------------------------------------------
// The module

static constexpr ox_rom_map_elem_t math_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_math)},
    // e and pi as single-precision patterns; the object word keeps all but their two lowest bits.
    {OX_OBJ_NEW_QSTR(OX_QSTR_e), OX_OBJ_NEW_CONST_FLOAT(__builtin_bit_cast(float, 0x402df854u))},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pi), OX_OBJ_NEW_CONST_FLOAT(__builtin_bit_cast(float, 0x40490fdbu))},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sqrt), OX_ROM_PTR(&math_sqrt_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pow), OX_ROM_PTR(&math_pow_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_exp), OX_ROM_PTR(&math_exp_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_log), OX_ROM_PTR(&math_log_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_cos), OX_ROM_PTR(&math_cos_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sin), OX_ROM_PTR(&math_sin_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_tan), OX_ROM_PTR(&math_tan_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_acos), OX_ROM_PTR(&math_acos_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_asin), OX_ROM_PTR(&math_asin_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_atan), OX_ROM_PTR(&math_atan_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_atan2), OX_ROM_PTR(&math_atan2_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ceil), OX_ROM_PTR(&math_ceil_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_copysign), OX_ROM_PTR(&math_copysign_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_fabs), OX_ROM_PTR(&math_fabs_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_floor), OX_ROM_PTR(&math_floor_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_fmod), OX_ROM_PTR(&math_fmod_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_frexp), OX_ROM_PTR(&math_frexp_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ldexp), OX_ROM_PTR(&math_ldexp_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_modf), OX_ROM_PTR(&math_modf_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isfinite), OX_ROM_PTR(&math_isfinite_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isinf), OX_ROM_PTR(&math_isinf_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isnan), OX_ROM_PTR(&math_isnan_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_trunc), OX_ROM_PTR(&math_trunc_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_radians), OX_ROM_PTR(&math_radians_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_degrees), OX_ROM_PTR(&math_degrees_obj)},
};
static_assert(OX_ARRAY_SIZE(math_globals_table) == 28);
static OX_DEFINE_CONST_DICT(math_globals, math_globals_table);

extern const ox_obj_module_t ox_module_math; // entered in the built-in module table
OX_DEFINE_CONST_MODULE(ox_module_math, math_globals);
