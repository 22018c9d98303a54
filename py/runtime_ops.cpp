// Operators, iteration and unpacking: the unary and binary operator entry points with the
// small-integer fast paths done here and everything else delegated to the left operand's
// type, the iteration protocol (iterator buffers, __next__, StopIteration), resumption of
// delegated iterators, and sequence unpacking.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/objgetitemiter.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/smallint_ops.h"
#include "py/stackctrl.h"
#include "py/stream.h"

OX_NORETURN static void raise_unsupported(void) { ox_raise_TypeError(OX_ERROR_TEXT("unsupported type for operator")); }

// ---------------------------------------------------------------------------------------------
// Small-integer arithmetic

// True when x * y overflows 32 bits (decided from signs and bounds, with no wider product);
// otherwise the product is stored in *res.
static bool ox_mul_ox_int_t_overflow(ox_int_t x, ox_int_t y, ox_int_t *res) {
    // Both factors within 16 bits: the product cannot overflow, and no division is needed.
    if ((ox_uint_t)(x + 0x8000) < 0x10000u && (ox_uint_t)(y + 0x8000) < 0x10000u) {
        *res = x * y;
        // The largest product here is (-32768) * (-32768) = 2**30, well inside 32 bits.
        return false;
    }
    constexpr ox_int_t int_max = INT32_MAX;
    constexpr ox_int_t int_min = INT32_MIN;
    if (x > 0) {
        // Dividing the limit by one factor bounds the other: for 70000 * 40000, int_max / 40000 is
        // 53687 and 70000 exceeds it. With y zero the second test compares 0 with a negative bound
        // and reports no overflow.
        if (y > 0 ? x > int_max / y : y < int_min / x) {
            return true;
        }
    } else if (y > 0) {
        // The lower limit is divided by the positive factor, which avoids INT32_MIN / -1, a
        // quotient that does not fit 32 bits.
        if (x < int_min / y) {
            return true;
        }
    } else if (x != 0 && y < int_max / x) {
        return true;
    }
    *res = (ox_int_t)((ox_uint_t)x * (ox_uint_t)y);
    // On overflow *res keeps its old value; it is written only when the product fits.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Unary operators

static ox_obj_t negate_small_int(ox_int_t x) {
    return ox_obj_new_int(-x); // -(-2**30) leaves the small range and becomes a big int
}

// The answer for a small integer, or null for an operator its type must answer.
static ox_obj_t small_int_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    ox_int_t x = OX_OBJ_SMALL_INT_VALUE(arg);
    switch (op) {
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_INT_MAYBE:
            // A small integer is its own hash, so hash(5) is 5.
            return arg;
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(x != 0);
        case OX_UNARY_OP_INVERT:
            // Inversion maps the small range onto itself: 2**30 - 1 becomes -2**30 and back, so no
            // big integer can arise.
            return OX_OBJ_NEW_SMALL_INT(-x - 1);
        case OX_UNARY_OP_NEGATIVE:
            return negate_small_int(x);
        case OX_UNARY_OP_ABS:
            // The negative case needs the same care as negation, since abs(-2**30) is 2**30, one
            // past the small range.
            return x >= 0 ? arg : negate_small_int(x);
        default:
            return OX_OBJ_NULL;
    }
}

// str and bytes objects are recognised by their operator slot.
static bool is_str_or_bytes_object(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
           OX_OBJ_TYPE_GET_SLOT(type, binary_op) == OX_OBJ_TYPE_GET_SLOT(&ox_type_str, binary_op);
}

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    // Answered from the truth value alone, so the type's operator slot is not asked for this
    // operator itself.
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(arg));
    }
    if (ox_obj_is_small_int(arg)) {
        ox_obj_t result = small_int_unary_op(op, arg);
        // Null sends the operator on to the integer type's own slot below.
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    // Strings are hashed before their type's slot is asked: interned ones through qstr_hash,
    // string and bytes objects through ox_obj_str_get_hash.
    if (op == OX_UNARY_OP_HASH && ox_obj_is_qstr(arg)) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)qstr_hash(OX_OBJ_QSTR_VALUE(arg)));
    }
    const ox_obj_type_t *type = ox_obj_get_type(arg);
    if (op == OX_UNARY_OP_HASH && is_str_or_bytes_object(type)) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)ox_obj_str_get_hash(arg));
    }
    bool has_slot = OX_OBJ_TYPE_HAS_SLOT(type, unary_op);
    if (has_slot) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // A null result means that the type declines the operator, and the defaults below then
        // decide.
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    switch (op) {
        case OX_UNARY_OP_HASH:
            if (has_slot) {
                break; // the type refused: unhashable
            }
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)(arg.u >> 1)); // identity: the address
        // An object whose type has no opinion on its truth counts as true.
        case OX_UNARY_OP_BOOL:
            return ox_const_true;
        // These two are probes: null tells the caller that there is no such conversion, where
        // other unanswered operators raise TypeError.
        case OX_UNARY_OP_INT_MAYBE:
        case OX_UNARY_OP_FLOAT_MAYBE:
            return OX_OBJ_NULL; // not convertible
        default:
            break;
    }
    raise_unsupported();
}

// ---------------------------------------------------------------------------------------------
// Binary operators

// lhs matches rhs in an except clause: rhs a class or a tuple of classes.
static ox_obj_t exception_match(ox_obj_t lhs, ox_obj_t rhs) {
    if (ox_obj_is_exception_type(rhs)) {
        return ox_obj_new_bool(ox_obj_exception_match(lhs, (const ox_obj_type_t *)rhs.p));
    }
    if (!ox_obj_is_exact_type(rhs, &ox_type_tuple)) {
        raise_unsupported();
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(rhs, &len, &items);
    // All entries are checked before any is matched, so except (ValueError, 3) raises TypeError
    // even when a ValueError is being handled.
    for (size_t i = 0; i < len; i++) {
        if (!ox_obj_is_exception_type(items[i])) {
            raise_unsupported();
        }
    }
    for (size_t i = 0; i < len; i++) {
        if (ox_obj_exception_match(lhs, (const ox_obj_type_t *)items[i].p)) {
            return ox_const_true;
        }
    }
    // An empty tuple ends here too and matches nothing.
    return ox_const_false;
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_float_t lhs, ox_obj_t rhs) {
    // The left value is boxed as a float and rhs is passed on unchanged. The slot may return null,
    // which both callers turn into TypeError.
    return OX_OBJ_TYPE_GET_SLOT(&ox_type_float, binary_op)(op, ox_obj_new_float(lhs), rhs);
}

// Relies on the in-place operators being contiguous in the enumeration, from OR to POWER.
static bool is_inplace(ox_binary_op_t op) { return op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER; }

// Square-and-multiply; false when some product overflows 32 bits.
static bool small_int_power(ox_int_t base, ox_int_t exponent, ox_int_t *result) {
    // The exponent must not be negative, since shifting a negative one right never reaches 0. An
    // exponent of 0 yields 1. For 3 ** 5, ans becomes 3, base goes 9 then 81, and ans ends as 3 *
    // 81 = 243.
    ox_int_t ans = 1;
    for (;;) {
        if ((exponent & 1) && ox_mul_ox_int_t_overflow(ans, base, &ans)) {
            return false;
        }
        exponent >>= 1;
        // Leaving before the next squaring matters: 46341 ** 1 fits, but 46341 squared is
        // 2147488281 and would report an overflow for a value that is not used.
        if (exponent == 0) {
            break;
        }
        // The exponent is still non-zero, so this square goes into the result, and its overflow
        // means the result overflows as well.
        if (ox_mul_ox_int_t_overflow(base, base, &base)) {
            return false;
        }
    }
    *result = ans;
    return true;
}

OX_NORETURN static void raise_negative_shift(void) { ox_raise_ValueError(OX_ERROR_TEXT("negative shift count")); }

// Both operands small. Null means the result needs the big-integer path.
static ox_obj_t small_int_binary_op(ox_binary_op_t op, ox_int_t a, ox_int_t b, ox_obj_t rhs) {
    // Integers are immutable, so a += b computes the same value as a + b.
    if (is_inplace(op)) {
        op = (ox_binary_op_t)(op + OX_BINARY_OP_INPLACE_TO_PLAIN);
    }
    // Comparisons, |, ^, & and shifts by 0..31 that stay small were answered by
    // ox_small_int_binary_op_fast; what reaches here leaves the small range or is an error.
    ox_int_t r;
    switch (op) {
        // 31-bit operands: the sum and difference fit 32 bits, and become a big int.
        case OX_BINARY_OP_ADD:
            return ox_obj_new_int(a + b);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_int(a - b);
        case OX_BINARY_OP_LSHIFT:
        case OX_BINARY_OP_RSHIFT:
            // Negative counts are refused for both directions before the big-integer path is
            // considered; 1 << 40 passes the check and returns null.
            if (b < 0) {
                raise_negative_shift();
            }
            return OX_OBJ_NULL; // a left shift out of the small range
        case OX_BINARY_OP_MULTIPLY:
            if (ox_mul_ox_int_t_overflow(a, b, &r)) {
                return OX_OBJ_NULL;
            }
            // The product may fit 32 bits and still leave the small range, as 2**20 * 2**10 =
            // 2**30 does, so the general constructor is used.
            return ox_obj_new_int(r);
        case OX_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            // Python rounds the quotient down, so -7 // 2 is -4 where C division gives -3. Even a
            // quotient can leave the small range: -2**30 // -1 is 2**30.
            return ox_obj_new_int(ox_small_int_floor_divide(a, b));
        case OX_BINARY_OP_MODULO:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            // The remainder takes the sign of the divisor: -7 % 2 is 1, where the C operator gives
            // -1.
            return ox_obj_new_int(ox_small_int_modulo(a, b));
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_float((ox_float_t)a / (ox_float_t)b);
        case OX_BINARY_OP_POWER: {
            // A negative exponent gives a fraction, as in 2 ** -1 = 0.5, so the float type
            // computes it.
            if (b < 0) {
                ox_obj_t result = float_binary_op(op, (ox_float_t)a, rhs);
                if (result == OX_OBJ_NULL) {
                    raise_unsupported();
                }
                return result;
            }
            if (!small_int_power(a, b, &r)) {
                return OX_OBJ_NULL;
            }
            return ox_obj_new_int(r);
        }
        case OX_BINARY_OP_DIVMOD: {
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            // The same two helpers as for // and % keep a == b * quotient + remainder: divmod(-7,
            // 2) is (-4, 1).
            ox_obj_t pair[2] = {ox_obj_new_int(ox_small_int_floor_divide(a, b)), ox_obj_new_int(ox_small_int_modulo(a, b))};
            return ox_obj_new_tuple(2, pair);
        }
        default:
            raise_unsupported();
    }
}

// `item in container` when the container's type does not answer: a linear scan.
static ox_obj_t contains_by_iteration(ox_obj_t container, ox_obj_t item) {
    ox_obj_iter_buf_t iter_buf;
    // The iterator may live in iter_buf on this stack frame, so it must not be kept after the
    // function returns.
    ox_obj_t iter = ox_getiter(container, &iter_buf);
    for (ox_obj_t next; (next = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        // The scan stops at the first equal item. An iterator given as container is left just past
        // that item, and an endless one without a match never finishes.
        if (ox_obj_equal(next, item)) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // These operators are settled before any operand type is examined, so they do not go through
    // the left operand's operator slot here.
    switch (op) {
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_NOT_EQUAL:
            return ox_obj_equal_not_equal(op, lhs, rhs);
        case OX_BINARY_OP_IS:
            // Identity compares the object words themselves, with no call into either type.
            return ox_obj_new_bool(lhs == rhs);
        case OX_BINARY_OP_EXCEPTION_MATCH:
            return exception_match(lhs, rhs);
        default:
            break;
    }

    if (ox_obj_is_small_int(lhs)) {
        ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
        if (ox_obj_is_small_int(rhs)) {
            ox_obj_t result;
            // The quick path comes first; the fuller switch below is used only when it declines.
            if (ox_small_int_binary_op_fast(op, lhs, rhs, &result)) {
                return result;
            }
            result = small_int_binary_op(op, a, OX_OBJ_SMALL_INT_VALUE(rhs), rhs);
            if (result != OX_OBJ_NULL) {
                return result;
            }
            lhs = ox_obj_new_int_from_ll(a); // the result is redone in big integers
        } else if (ox_obj_is_float(rhs)) {
            ox_obj_t result = float_binary_op(op, (ox_float_t)a, rhs);
            if (result == OX_OBJ_NULL) {
                raise_unsupported();
            }
            return result;
        }
    }

    // For 3 in [1, 3] the list becomes the left operand and 3 the right one, so the dispatch below
    // reaches the container's type.
    if (op == OX_BINARY_OP_IN) {
        op = OX_BINARY_OP_CONTAINS; // asked of the container
        ox_obj_t item = lhs;
        lhs = rhs;
        rhs = item;
    }

    // Only the left operand's type is asked; there is no reversed dispatch.
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ox_binary_op_fun_t binary_op = OX_OBJ_TYPE_GET_SLOT(type, binary_op);
        ox_obj_t result = binary_op(op, lhs, rhs);
        // The in-place form is tried first so that a mutable type can update itself. A type that
        // declines it gets the plain operator: t += (3,) on a tuple yields a new tuple.
        if (result == OX_OBJ_NULL && is_inplace(op)) {
            result = binary_op((ox_binary_op_t)(op + OX_BINARY_OP_INPLACE_TO_PLAIN), lhs, rhs);
        }
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    // Reached when the container has no operator slot or its slot returned null; other operators
    // have no fallback and raise.
    if (op == OX_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported();
}

// ---------------------------------------------------------------------------------------------
// Iteration

static bool has_own_iternext(const ox_obj_type_t *type) {
    return (type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)) != 0;
}

// The next item of an object whose type iterates natively, or the stop marker.
static ox_obj_t type_iternext(const ox_obj_type_t *type, ox_obj_t it) {
    // Cleared first, so that a value left by an earlier iterator is not taken for the return value
    // of this one. ox_resume reads the field right after this call.
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    // The stream mask covers both iterator bits, so masking with it leaves the stream, custom or
    // plain iternext kind. Callers check has_own_iternext first, since the last return assumes
    // that the slot holds an iternext function.
    uint16_t iter_kind = type->flags & OX_TYPE_FLAG_ITER_IS_STREAM;
    if (iter_kind == OX_TYPE_FLAG_ITER_IS_STREAM) {
        return ox_stream_unbuffered_iter(it);
    }
    ox_slot_t slot = ox_type_get_slot(type, OX_SLOT_iter);
    if (iter_kind == OX_TYPE_FLAG_ITER_IS_CUSTOM) {
        // For a custom type the slot points to a structure with separate getiter and iternext
        // functions.
        return slot.iter_custom->iternext(it);
    }
    return slot.iternext(it);
}

ox_obj_t ox_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf) {
    assert(o != OX_OBJ_NULL);
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o; // its own iterator (streams included)
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // A run-time class's getiter allocates for itself; native ones build in the buffer.
        if (iter_buf == nullptr && !(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
            // Without a buffer from the caller the iterator's memory comes from the heap, so it
            // can outlive the calling frame.
            iter_buf = m_new_obj(ox_obj_iter_buf_t);
        }
        ox_slot_t slot = ox_type_get_slot(type, OX_SLOT_iter);
        ox_getiter_fun_t getiter = (type->flags & OX_TYPE_FLAG_ITER_IS_CUSTOM) ? slot.iter_custom->getiter : slot.getiter;
        ox_obj_t iter = getiter(o, iter_buf);
        // Null means that the type declines to iterate this object, and the older __getitem__
        // protocol is tried next.
        if (iter != OX_OBJ_NULL) {
            return iter;
        }
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(o, OX_QSTR___getitem__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        // A buffer can still be missing here, because the step above skips it for run-time classes
        // and for types without an iter slot.
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(ox_obj_iter_buf_t);
        }
        return ox_obj_new_getitem_iter(dest, iter_buf);
    }
    ox_raise_TypeError(OX_ERROR_TEXT("object not iterable"));
}

OX_NORETURN static void raise_not_an_iterator(void) { ox_raise_TypeError(OX_ERROR_TEXT("object not an iterator")); }

ox_obj_t ox_iternext_allow_raise(ox_obj_t it) {
    // The end shows itself in two ways: native iterators return the stop marker, while a Python
    // __next__ raises StopIteration through this function. Callers must deal with both.
    const ox_obj_type_t *type = ox_obj_get_type(it);
    if (has_own_iternext(type)) {
        return type_iternext(type, it);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(it, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        raise_not_an_iterator();
    }
    return ox_call_method_n_kw(0, 0, dest);
}

ox_obj_t ox_iternext(ox_obj_t it) {
    ox_cstack_check(); // user iterators recurse through the interpreter
    const ox_obj_type_t *type = ox_obj_get_type(it);
    // Native iterators report their end by a return value, so the cost of setting up a handler is
    // avoided for them.
    if (has_own_iternext(type)) {
        return type_iternext(type, it);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(it, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        raise_not_an_iterator();
    }
    // The handler is set up after the lookup, so it covers only the call: a StopIteration raised
    // while finding __next__ is not taken for the end of the iteration.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t item = ox_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return item;
    }
    if (!ox_obj_exception_match(nlr.ret_val, &ox_type_StopIteration)) {
        // Anything but StopIteration is a real failure and goes on to the next outer handler.
        nlr_jump(nlr.ret_val);
    }
    // The exception is reduced to its value, so the caller can tell the end by the marker and
    // still fetch what the iterator returned.
    OX_STATE_THREAD(stop_iteration_arg) = ox_obj_exception_get_value(nlr.ret_val);
    return OX_OBJ_STOP_ITERATION;
}

// ---------------------------------------------------------------------------------------------
// Delegated iterators

ox_vm_return_kind_t ox_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val) {
    assert((send_value != OX_OBJ_NULL) != (throw_value != OX_OBJ_NULL));
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    // Generators handle both sent and thrown values themselves, so the lookups by name below are
    // for other iterators.
    if (type == &ox_type_gen_instance) {
        return ox_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    // Room for the method, its self and the one argument that send and throw take.
    ox_obj_t dest[3];

    // Sending None means the same as asking for the next item, so a native iterator needs no
    // method lookup.
    if (send_value == ox_const_none && has_own_iternext(type)) {
        ox_obj_t item = type_iternext(type, self_in);
        if (item != OX_OBJ_STOP_ITERATION) {
            *ret_val = item;
            return OX_VM_RETURN_YIELD;
        }
        // Null means that the iterator ended without a value. The result is then None, which a
        // yield from expression evaluates to.
        ox_obj_t value = OX_STATE_THREAD(stop_iteration_arg);
        *ret_val = value == OX_OBJ_NULL ? ox_const_none : value;
        return OX_VM_RETURN_NORMAL;
    }

    if (send_value != OX_OBJ_NULL) {
        if (send_value == ox_const_none) {
            ox_load_method_maybe(self_in, OX_QSTR___next__, dest);
            // No handler surrounds this call or the ones below: a StopIteration from the method
            // leaves ox_resume as a raised exception, not as a return kind.
            if (dest[0] != OX_OBJ_NULL) {
                *ret_val = ox_call_method_n_kw(0, 0, dest);
                return OX_VM_RETURN_YIELD;
            }
        }
        // Reached with a value other than None, or with None when there is no __next__. An
        // iterator without send raises AttributeError here.
        ox_load_method(self_in, OX_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ox_call_method_n_kw(1, 0, dest);
        return OX_VM_RETURN_YIELD;
    }

    // GeneratorExit asks the iterator to finish, so close is called in place of throw and the
    // result counts as a normal end. Without close, the exception is handed back below.
    if (ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
        ox_load_method_maybe(self_in, OX_QSTR_close, dest);
        if (dest[0] != OX_OBJ_NULL) {
            *ret_val = ox_call_method_n_kw(0, 0, dest);
            return OX_VM_RETURN_NORMAL;
        }
    } else {
        ox_load_method_maybe(self_in, OX_QSTR_throw, dest);
        if (dest[0] != OX_OBJ_NULL) {
            // The exception is passed as the single argument of throw; if the iterator handles it
            // and returns, the returned value counts as yielded.
            dest[2] = throw_value;
            *ret_val = ox_call_method_n_kw(1, 0, dest);
            return OX_VM_RETURN_YIELD;
        }
    }
    // Nowhere to throw it into: the exception propagates from here.
    if (ox_obj_exception_match(throw_value, &ox_type_StopIteration)) {
        *ret_val = ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = ox_make_raise_obj(throw_value);
    }
    // The exception is returned in *ret_val, not raised, so raising it is left to the caller.
    return OX_VM_RETURN_EXCEPTION;
}

// ---------------------------------------------------------------------------------------------
// Unpacking

OX_NORETURN static void raise_wrong_count(void) { ox_raise_ValueError(OX_ERROR_TEXT("wrong number of values to unpack")); }

static bool get_exact_array(ox_obj_t seq, size_t *len, ox_obj_t **items) {
    if (!ox_obj_is_exact_type(seq, &ox_type_tuple) && !ox_obj_is_exact_type(seq, &ox_type_list)) {
        return false;
    }
    // The items are not copied: the pointer leads into the sequence itself.
    ox_obj_get_array(seq, len, items);
    return true;
}

// The next item; running out is the unpacking error.
static ox_obj_t next_or_raise(ox_obj_t iter) {
    ox_obj_t item = ox_iternext(iter);
    if (item == OX_OBJ_STOP_ITERATION) {
        raise_wrong_count();
    }
    return item;
}

void ox_unpack_sequence(ox_obj_t seq, size_t num, ox_obj_t *items) {
    size_t len;
    ox_obj_t *seq_items;
    if (get_exact_array(seq, &len, &seq_items)) {
        // The length is known, so a mismatch is found before any target is written.
        if (len != num) {
            raise_wrong_count();
        }
        for (size_t i = 0; i < num; i++) {
            // For a, b, c = (1, 2, 3) items becomes 3, 2, 1, which puts the value for a on top.
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t k = 0; k < num; k++) {
        // Filling from the far end gives the same reversed layout while items arrive in source
        // order: with num 3, the first item goes to items[2].
        items[num - 1 - k] = next_or_raise(iter);
    }
    // One item more than needed is requested to prove that the iterator is exhausted, so an
    // endless iterator fails here and does not hang.
    if (ox_iternext(iter) != OX_OBJ_STOP_ITERATION) {
        raise_wrong_count(); // a value left over
    }
}

void ox_unpack_ex(ox_obj_t seq, size_t num_in, ox_obj_t *items) {
    // For a, *m, y, z the value is 0x0201: one target before the star and two after it.
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    // items[0 .. right-1]: the values after the star, last first; items[right]: the list of
    // the middle values; items[right+1 .. right+left]: the values before the star, last first.
    size_t len;
    ox_obj_t *seq_items;
    if (get_exact_array(seq, &len, &seq_items)) {
        // Equal counts are allowed and give the starred target an empty list.
        if (len < num_left + num_right) {
            raise_wrong_count();
        }
        // The list is made before any item is written: items[0] may be seq's own slot.
        ox_obj_t middle = ox_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        // Unpacking (1, 2, 3, 4, 5) into a, *m, y, z leaves items as 5, 4, [2, 3], 1.
        items[num_right] = middle;
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t k = 0; k < num_left; k++) {
        // With 2 values on the left and 1 on the right, the first goes to items[3] and the second
        // to items[2], matching the layout used for tuples and lists.
        items[num_right + num_left - k] = next_or_raise(iter);
    }
    ox_obj_t rest = ox_obj_new_list(0, nullptr);
    // Which values belong after the star is known only at the end, so everything left is collected
    // first. An endless iterator does not get past this loop.
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(rest, item);
    }
    ox_obj_t *rest_items;
    ox_obj_list_get(rest, &len, &rest_items);
    if (len < num_right) {
        raise_wrong_count();
    }
    // The tail of rest supplies the targets after the star: for the values 1 to 5 and a, *m, y, z,
    // rest is [2, 3, 4, 5] and items[0] and items[1] become 5 and 4.
    for (size_t i = 0; i < num_right; i++) {
        items[i] = rest_items[len - 1 - i];
    }
    // The list is shortened only after its tail has been copied, as rest_items points into its
    // storage. What remains, [2, 3] in the example, becomes the starred target without another
    // list being made.
    ox_obj_list_set_len(rest, len - num_right);
    items[num_right] = rest;
}
