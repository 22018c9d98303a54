// Integers: the int type over two representations, small values in the object word and
// ox_obj_int_t records around an mpz for everything else. Every binary result that fits the
// small range comes back as a small int (divmod's pair aside); mixed operations load the
// small operand into two stack digits so that only the result allocates.
#include "py/objint.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objstaticmethod.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// The collector keeps a record alive only through a pointer to its first byte, and with
// optimisation the compiler may hold nothing but &obj->mpz across an allocation. A volatile
// stack slot keeps the base pointer visible until the end of the scope.
#define PIN_FOR_COLLECTOR(name, ptr) \
    const void *volatile name = (ptr); \
    (void)name

static ox_obj_int_t *big_of(ox_obj_t o) { return (ox_obj_int_t *)OX_OBJ_TO_PTR(o); }

static bool is_big_int(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_int); }

// ---------------------------------------------------------------------------------------------
// Construction

ox_obj_int_t *ox_obj_int_new_mpz(void) {
    ox_obj_int_t *o = ox_obj_malloc(ox_obj_int_t, &ox_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

ox_obj_t ox_obj_new_int(ox_int_t value) {
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    return ox_obj_new_int_from_ll(value);
}

ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    if (value <= (ox_uint_t)OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)value);
    }
    return ox_obj_new_int_from_ull(value);
}

ox_obj_t ox_obj_new_int_from_ll(long long value) {
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, value, true);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_ull(unsigned long long value) {
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, (long long)value, false);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_float(ox_float_t value) {
    uint32_t bits = __builtin_bit_cast(uint32_t, value);
    if ((bits & 0x7f800000u) == 0x7f800000u) {
        if ((bits & 0x007fffffu) == 0) {
            ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("can't convert %s to int"), "inf");
        }
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    // -2^30 and every float below 2^30 truncate into the small range.
    if (value >= -1073741824.0f && value < 1073741824.0f) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)value);
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, value);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return OX_OBJ_FROM_PTR(o);
}

// Bytes go into a machine word from the most significant end while the value can still
// become a small int; past 0x3fffff one more byte could leave the small range.
ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    ox_uint_t acc = 0;
    for (size_t k = 0; k < len; k++) {
        if (acc > 0x3fffffu) {
            ox_obj_int_t *o = ox_obj_int_new_mpz();
            mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
            return OX_OBJ_FROM_PTR(o);
        }
        acc = (acc << 8) | (big_endian ? buf[k] : buf[len - 1 - k]);
    }
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)acc);
}

// ---------------------------------------------------------------------------------------------
// Values

ox_int_t ox_obj_int_get_checked(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return OX_OBJ_SMALL_INT_VALUE(self_in);
    }
    int32_t value;
    if (!mpz_as_int_checked(&big_of(self_in)->mpz, &value)) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

ox_int_t ox_obj_int_get_truncated(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return OX_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_hash(&big_of(self_in)->mpz);
}

int ox_obj_int_sign(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0;
    }
    const mpz_t *z = &big_of(self_in)->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

ox_float_t ox_obj_int_as_float_impl(ox_obj_t self_in) { return mpz_as_float(&big_of(self_in)->mpz); }

ox_float_t ox_obj_int_as_float(ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return (ox_float_t)OX_OBJ_SMALL_INT_VALUE(self_in);
    }
    return ox_obj_int_as_float_impl(self_in);
}

void ox_obj_int_to_bytes_impl(ox_obj_t self_in, bool big_endian, size_t len, byte *buf) {
    if (!ox_obj_is_small_int(self_in)) {
        mpz_as_bytes(&big_of(self_in)->mpz, big_endian, true, len, buf);
        return;
    }
    ox_uint_t v = (ox_uint_t)OX_OBJ_SMALL_INT_VALUE(self_in);
    byte fill = (ox_int_t)v < 0 ? 0xff : 0x00;
    for (size_t k = 0; k < len; k++, v >>= 8) { // k counts bytes from the least significant
        buf[big_endian ? len - 1 - k : k] = k < sizeof(ox_uint_t) ? (byte)v : fill;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

// floor(log2(b)) for b = 1..16; it sizes the digit count of a number of n bits as n / entry + 1.
static constexpr uint8_t log_base2_floor[16] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

// Bases above 16 round their logarithm down as well, which only over-sizes the buffer.
static unsigned base_log2_floor(int base) {
    return base <= 16 ? log_base2_floor[base - 1] : base < 32 ? 4 : 5;
}

size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    assert(2 <= base && base <= 36);
    size_t digits = num_bits / base_log2_floor(base) + 1;
    size_t separators = comma == '\0' ? 0 : digits / (base == 10 ? 3 : 4);
    return digits + separators + strlen(prefix) + 2; // sign and terminator
}

// Makes *buf hold at least `needed` bytes, on the heap if the caller's buffer is smaller.
static void ensure_buffer(char **buf, size_t *buf_size, size_t needed) {
    if (*buf_size < needed) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
}

char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    if (!ox_obj_is_small_int(self_in)) {
        return ox_obj_int_formatted_impl(buf, buf_size, fmt_size, self_in, base, prefix, base_char, comma);
    }
    ensure_buffer(buf, buf_size, ox_int_format_size(32, base, prefix, comma));
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    unsigned group = base == 10 ? 3 : 4;
    // Written backwards from the end: terminator, digits, prefix, sign.
    char *end = *buf + *buf_size - 1;
    char *p = end;
    *p = '\0';
    unsigned in_group = 0;
    do {
        if (comma != '\0' && in_group == group) {
            *--p = comma;
            in_group = 0;
        }
        uint32_t r = mag % (uint32_t)base;
        mag /= (uint32_t)base;
        *--p = (char)(r < 10 ? '0' + r : base_char + r - 10);
        in_group++;
    } while (mag != 0);
    size_t prefix_len = strlen(prefix);
    p -= prefix_len;
    memcpy(p, prefix, prefix_len);
    if (v < 0) {
        *--p = '-';
    }
    *fmt_size = (size_t)(end - p);
    return p;
}

char *ox_obj_int_formatted_impl(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t self_in, int base,
                                const char *prefix, char base_char, char comma) {
    const mpz_t *z = &big_of(self_in)->mpz;
    PIN_FOR_COLLECTOR(pin, self_in.p);
    ensure_buffer(buf, buf_size, ox_int_format_size(MPZ_DIG_SIZE * z->len, base, prefix, comma));
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

// Decimal text: every small int fits the stack buffer, a big int may need the heap.
static constexpr size_t PRINT_STACK_BUF_SIZE = 16;

void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    char stack_buf[PRINT_STACK_BUF_SIZE];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    const char *str = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, "", 'a', '\0');
    ox_print_strn(print, str, fmt_size, 0, 0, 0);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---------------------------------------------------------------------------------------------
// Unary operators

static ox_obj_t small_int_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_INT_MAYBE:
            return self_in;
        case OX_UNARY_OP_INVERT:
            return OX_OBJ_NEW_SMALL_INT(~v);
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_int(-v); // -(-2^30) leaves the small range
        case OX_UNARY_OP_ABS:
            return v < 0 ? ox_obj_new_int(-v) : self_in;
        default:
            return OX_OBJ_NULL;
    }
}

// A fresh big int from an mpz operation on self's number.
static ox_obj_t big_int_unary_result(ox_obj_t self_in, void (*fn)(mpz_t *, const mpz_t *)) {
    PIN_FOR_COLLECTOR(pin, self_in.p);
    ox_obj_int_t *res = ox_obj_int_new_mpz();
    PIN_FOR_COLLECTOR(pin_res, res);
    fn(&res->mpz, &big_of(self_in)->mpz);
    return OX_OBJ_FROM_PTR(res);
}

ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return small_int_unary_op(op, self_in);
    }
    const mpz_t *z = &big_of(self_in)->mpz;
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(z->len != 0);
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return self_in;
        case OX_UNARY_OP_NEGATIVE:
            return big_int_unary_result(self_in, mpz_neg_inpl);
        case OX_UNARY_OP_INVERT:
            return big_int_unary_result(self_in, mpz_not_inpl);
        case OX_UNARY_OP_ABS:
            return z->neg ? big_int_unary_result(self_in, mpz_abs_inpl) : self_in;
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Binary operators

static ox_binary_op_t plain_form(ox_binary_op_t op) {
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        return (ox_binary_op_t)(op + OX_BINARY_OP_INPLACE_TO_PLAIN);
    }
    return op;
}

// The float operator with the int operand, converted, on the left.
static ox_obj_t float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs_in) {
    return ox_obj_float_binary_op(op, lhs_val, rhs_in);
}

static ox_obj_t compare_result(ox_binary_op_t op, int cmp) {
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(cmp < 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(cmp > 0);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(cmp == 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(cmp <= 0);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(cmp >= 0);
        default:
            return OX_OBJ_NULL;
    }
}

static void check_divisor(bool is_zero) {
    if (is_zero) {
        ox_raise_ZeroDivisionError();
    }
}

// The number of an int operand: a big int's own, or a small one loaded into stack digits.
static const mpz_t *operand_mpz(ox_obj_t o, mpz_t *tmp, mpz_dig_t *tmp_dig) {
    if (ox_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, tmp_dig, MPZ_NUM_DIG_FOR_INT, OX_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &big_of(o)->mpz;
}

// The shift count of a shift operator: a machine word, never negative.
static size_t shift_count(ox_obj_t rhs_in) {
    ox_int_t n = ox_obj_int_get_checked(rhs_in);
    if (n < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
    }
    return (size_t)n;
}

// A binary result goes back to the small form whenever it fits; the unused record is freed.
static ox_obj_t normalised(ox_obj_int_t *res) {
    int32_t v;
    if (mpz_as_int_checked(&res->mpz, &v) && OX_SMALL_INT_FITS(v)) {
        mpz_deinit(&res->mpz);
        m_free(res);
        return OX_OBJ_NEW_SMALL_INT(v);
    }
    return OX_OBJ_FROM_PTR(res);
}

// The pair's items stay records even when they would fit the small range.
static ox_obj_t big_int_divmod(const mpz_t *zl, const mpz_t *zr) {
    ox_obj_int_t *quo = ox_obj_int_new_mpz();
    PIN_FOR_COLLECTOR(pin_quo, quo);
    ox_obj_int_t *rem = ox_obj_int_new_mpz();
    PIN_FOR_COLLECTOR(pin_rem, rem);
    mpz_divmod_inpl(&quo->mpz, &rem->mpz, zl, zr);
    ox_obj_t items[2] = {OX_OBJ_FROM_PTR(quo), OX_OBJ_FROM_PTR(rem)};
    return ox_obj_new_tuple(2, items);
}

// The runtime answers two small operands in a machine word and comes here when either is a
// big int or the result left the machine word; a small operand is read from stack digits.
ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    PIN_FOR_COLLECTOR(pin_lhs, lhs_in.p);
    PIN_FOR_COLLECTOR(pin_rhs, rhs_in.p);
    mpz_dig_t lhs_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_dig_t rhs_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t lhs_tmp;
    mpz_t rhs_tmp;
    const mpz_t *zl = operand_mpz(lhs_in, &lhs_tmp, lhs_dig);
    if (ox_obj_is_float(rhs_in)) {
        return float_binary_op(op, mpz_as_float(zl), rhs_in);
    }
    if (!ox_obj_is_small_int(rhs_in) && !is_big_int(rhs_in)) {
        return ox_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }
    const mpz_t *zr = operand_mpz(rhs_in, &rhs_tmp, rhs_dig);

    op = plain_form(op);
    if (op == OX_BINARY_OP_TRUE_DIVIDE) {
        check_divisor(mpz_is_zero(zr));
        return ox_obj_new_float(mpz_div_as_float(zl, zr));
    }
    if (op < OX_BINARY_OP_OR || op > OX_BINARY_OP_DIVMOD || op == OX_BINARY_OP_MAT_MULTIPLY) {
        return compare_result(op, mpz_cmp(zl, zr));
    }
    if (op == OX_BINARY_OP_DIVMOD) {
        check_divisor(mpz_is_zero(zr));
        return big_int_divmod(zl, zr);
    }
    if (op == OX_BINARY_OP_POWER && zr->neg) {
        return float_binary_op(op, mpz_as_float(zl), rhs_in);
    }

    ox_obj_int_t *res = ox_obj_int_new_mpz();
    PIN_FOR_COLLECTOR(pin_res, res);
    mpz_t *dest = &res->mpz;
    switch (op) {
        case OX_BINARY_OP_OR:
            mpz_or_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_XOR:
            mpz_xor_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_AND:
            mpz_and_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_LSHIFT:
            mpz_shl_inpl(dest, zl, shift_count(rhs_in));
            break;
        case OX_BINARY_OP_RSHIFT:
            mpz_shr_inpl(dest, zl, shift_count(rhs_in));
            break;
        case OX_BINARY_OP_ADD:
            mpz_add_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(dest, zl, zr);
            break;
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO: {
            check_divisor(mpz_is_zero(zr));
            mpz_t other;
            mpz_init_zero(&other);
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(dest, &other, zl, zr);
            } else {
                mpz_divmod_inpl(&other, dest, zl, zr);
            }
            mpz_deinit(&other);
            break;
        }
        default: // POWER with a non-negative exponent
            mpz_pow_inpl(dest, zl, zr);
            break;
    }
    return normalised(res);
}

// Strings and bytes share the string type's binary operator.
static bool is_str_or_bytes(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return true;
    }
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *t = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(t, binary_op) &&
           OX_OBJ_TYPE_GET_SLOT(t, binary_op) == OX_OBJ_TYPE_GET_SLOT(&ox_type_str, binary_op);
}

ox_obj_t ox_obj_int_binary_op_extra_cases(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (rhs_in == ox_const_false) {
        return ox_binary_op(op, lhs_in, OX_OBJ_NEW_SMALL_INT(0));
    }
    if (rhs_in == ox_const_true) {
        return ox_binary_op(op, lhs_in, OX_OBJ_NEW_SMALL_INT(1));
    }
    // n * sequence repeats the sequence. Only the plain form: the in-place form of the
    // sequence would change the right operand itself (the runtime retries in-place
    // operators in their plain form).
    if (op == OX_BINARY_OP_MULTIPLY && (is_str_or_bytes(rhs_in) || ox_obj_is_exact_type(rhs_in, &ox_type_tuple) ||
                                        ox_obj_is_exact_type(rhs_in, &ox_type_list))) {
        return ox_binary_op(op, rhs_in, lhs_in);
    }
    return OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// The type

// Text of an object that offers its bytes: the buffer protocol, or a string held as a
// qstr or string record.
static const char *readable_text(ox_obj_t o, size_t *len) {
    ox_buffer_info_t info;
    if (ox_get_buffer(o, &info, OX_BUFFER_READ)) {
        *len = info.len;
        return (const char *)info.buf;
    }
    if (ox_obj_is_str(o)) {
        return (const char *)ox_obj_str_get_data(o, len);
    }
    return nullptr;
}

ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    ox_obj_t x = args[0];
    size_t len;
    if (n_args == 2) {
        if (!is_str_or_bytes(x)) {
            ox_raise_TypeError(OX_ERROR_TEXT("can't convert to str implicitly"));
        }
        const char *text = (const char *)ox_obj_str_get_data(x, &len);
        return ox_parse_num_integer(text, len, (int)ox_obj_get_int(args[1]), nullptr);
    }
    const ox_obj_type_t *type = ox_obj_get_type(x);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_INT_MAYBE, x);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    const char *text = readable_text(x, &len);
    if (text != nullptr) {
        return ox_parse_num_integer(text, len, 10, nullptr);
    }
    if (ox_obj_is_float(x)) {
        return ox_obj_new_int_from_float(ox_obj_float_get(x));
    }
    ox_raise_TypeError_int_conversion(x);
}

// ---------------------------------------------------------------------------------------------
// Bytes

static bool is_little(ox_obj_t byteorder) { return ox_obj_equal(byteorder, OX_OBJ_NEW_QSTR(OX_QSTR_little)); }

// Whether an int fits `len` bytes, as two's complement when is_signed. A small int is
// judged in a machine word; a big int by its own byte image.
static bool int_fits_bytes(ox_obj_t self_in, size_t len, bool is_signed, byte *buf) {
    if (!ox_obj_is_small_int(self_in)) {
        return mpz_as_bytes(&big_of(self_in)->mpz, true, is_signed, len, buf);
    }
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    if (v == 0) {
        return true;
    }
    if (!is_signed && v < 0) {
        return false;
    }
    if (len == 0) {
        return false; // only zero has no bytes
    }
    if (len >= 4) {
        return true; // every small int has 31 bits
    }
    ox_int_t lim = (ox_int_t)1 << (8 * len - (is_signed ? 1 : 0));
    return v < lim && (!is_signed || v >= -lim);
}

// n.to_bytes(length=1, byteorder="big", *, signed=False)
static ox_obj_t int_to_bytes(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static constexpr ox_arg_t allowed[] = {
        {OX_QSTR_length, OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_OBJ_NEW_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t self_in = args[0];
    PIN_FOR_COLLECTOR(pin, self_in.p);
    ox_int_t len = vals[ARG_length].u_int;
    if (len < 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)len);
    byte *buf = (byte *)vstr.buf;
    if (!int_fits_bytes(self_in, (size_t)len, vals[ARG_signed].u_bool, buf)) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("value must fit in %d byte(s)"), (int)len);
    }
    ox_obj_int_to_bytes_impl(self_in, !is_little(vals[ARG_byteorder].u_obj), (size_t)len, buf);
    return ox_obj_new_bytes_from_vstr(&vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// int.from_bytes(bytes, byteorder="big", *, signed=False): never negative here.
static ox_obj_t int_from_bytes(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static constexpr ox_arg_t allowed[] = {
        {OX_QSTR_bytes, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_OBJ_NEW_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[ARG_signed].u_bool) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q=%q"), OX_QSTR_signed, OX_QSTR_True);
    }
    ox_buffer_info_t info;
    ox_get_buffer(vals[ARG_bytes].u_obj, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    ox_obj_t byteorder = vals[ARG_byteorder].u_obj;
    bool little = is_little(byteorder);
    if (!little && !ox_obj_equal(byteorder, OX_OBJ_NEW_QSTR(OX_QSTR_big))) {
        ox_arg_error_invalid(OX_QSTR_byteorder);
    }
    return ox_obj_int_from_bytes_impl(!little, info.len, (const byte *)info.buf);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
static OX_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, OX_ROM_PTR(&int_from_bytes_fun_obj));

static constexpr ox_rom_map_elem_t int_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_from_bytes), OX_ROM_PTR(&int_from_bytes_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_to_bytes), OX_ROM_PTR(&int_to_bytes_obj)},
};
static OX_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

constinit const ox_obj_type_with_slots_t<5> ox_type_int = ox_type_define(OX_QSTR_int, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, ox_obj_int_make_new), OX_SLOT(print, ox_obj_int_print),
    OX_SLOT(unary_op, ox_obj_int_unary_op), OX_SLOT(binary_op, ox_obj_int_binary_op),
    OX_SLOT(locals_dict, &int_locals_dict));
