// Generic operations on object words: type of a word, printing, truth, equality,
// conversions, length, subscripts and buffers. Everything else in the system uses these
// instead of looking at words directly.
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/stack.h"

// ---------------------------------------------------------------------------------------------
// Types of words

// Interned strings and immediates: bits 3 and 4 of the word select the type.
static const ox_obj_type_t *const qstr_immediate_types[4] = {
    &ox_type_str, &ox_type_NoneType, &ox_type_str, &ox_type_bool,
};

// Expects a word whose low two bits are not 00, since ox_obj_get_type handles pointers itself. The
// small-integer test comes first because bit 0 alone marks those words, whatever the bits above
// hold. A word that is neither a small integer nor a string or immediate pattern is taken as a
// float, so there is no failure result.
const ox_obj_type_t *ox_obj_get_immediate_type(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return &ox_type_int;
    }
    // Bit 3 separates strings (0x6) from immediates (0xe), and bit 4 is the lowest bit of the
    // value stored above. None is 0x0e, giving index 1; False is 0x1e and True 0x3e, both giving
    // index 3. A string's index is 0 or 2 depending on whether its number is even or odd, which is
    // why the table holds the string type twice. A new immediate would have to respect this even
    // and odd split.
    if ((o.u & 0x6) == 0x6 && ((o.u & OX_OBJ_QSTR_IMM_MASK) == 0x6 || (o.u & OX_OBJ_QSTR_IMM_MASK) == 0xe)) {
        return qstr_immediate_types[(o.u >> 3) & 3];
    }
    return &ox_type_float;
}

const char *ox_obj_get_type_str(ox_obj_t o) { return qstr_str(ox_obj_get_type(o)->name); }

// Writes only the type pointer. The caller has to fill in the remaining fields before the object
// is used.
void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type) {
    ox_obj_base_t *base = (ox_obj_base_t *)m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
    base->type = type;
    return base;
}

void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type) {
    ox_obj_base_t *base = (ox_obj_base_t *)m_malloc_helper(
        num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
    base->type = type;
    return base;
}

// ---------------------------------------------------------------------------------------------
// Inspection

bool ox_obj_is_callable(ox_obj_t o) {
    // A type without a call slot is never callable. For the slot that run-time classes share, its
    // presence proves nothing, so the instance itself is asked.
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Every instance of a run-time class has the call slot; its class says whether it answers.
    return OX_OBJ_TYPE_GET_SLOT(type, call) != ox_obj_instance_call || ox_obj_instance_is_callable(o);
}

ox_obj_t ox_obj_id(ox_obj_t o) {
    // A word that is not a pointer gives its raw bits as a signed number. An address goes through
    // the unsigned constructor instead, so one with the top bit set does not turn into a negative
    // id.
    if (!ox_obj_is_obj(o)) {
        return ox_obj_new_int((ox_int_t)o.u);
    }
    return ox_obj_new_int_from_uint((ox_uint_t)o.u);
}

ox_obj_t ox_identity(ox_obj_t self) { return self; }

// ---------------------------------------------------------------------------------------------
// Printing

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    // Containers print their items through this function, so nested data recurses here. The stack
    // is checked on each level, and background work gets a turn for each object printed.
    ox_cstack_check();
    background_callback_run_all();
    // The null test matters: with no exception pending and no interrupt object set, both sides
    // would be the null word, compare equal and suppress all output.
    if (OX_STATE_THREAD(ox_pending_exception) == OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception)) &&
        OX_STATE_VM(ox_kbd_exception) != nullptr) {
        return; // an interrupt is about to stop this output
    }
    // The null word has low bits 00 and so passes for a pointer. It must be caught before
    // ox_obj_get_type, which would read a type from address 0.
    if (o == OX_OBJ_NULL) {
        ox_print_str(print, "(nil)");
        return;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, print)) {
        OX_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ox_printf(print, "<%q>", (qstr)type->name);
    }
}

void ox_obj_print(ox_obj_t o, ox_print_kind_t kind) { ox_obj_print_helper(&ox_plat_print, o, kind); }

// ---------------------------------------------------------------------------------------------
// Truth and equality

bool ox_obj_is_true(ox_obj_t o) {
    // The constants and small integers are settled from the word alone. Any other object is asked
    // for its truth value first and its length second, and counts as true if it answers neither.
    if (o == ox_const_false || o == ox_const_none) {
        return false;
    }
    if (o == ox_const_true) {
        return true;
    }
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // A null result means the type has no opinion and the length decides. Any other answer
        // must be the True word itself to count as true; a non-zero integer returned here would
        // read as false.
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_BOOL, o);
        if (result != OX_OBJ_NULL) {
            return result == ox_const_true;
        }
    }
    ox_obj_t len = ox_obj_len_maybe(o);
    return len == OX_OBJ_NULL || OX_OBJ_SMALL_INT_VALUE(len) != 0;
}

// Asks type t whether x equals y; null when t does not answer.
static ox_obj_t equality_ask(const ox_obj_type_t *t, ox_binary_op_t op, ox_obj_t x, ox_obj_t y) {
    // Unless its flag says it copes with foreign operands, a type is only asked about a y of
    // exactly its own type, so its handler may rely on that. A != question goes first to a type
    // that has its own test for it; otherwise, or if that gives null, the answer to == is negated.
    if (!OX_OBJ_TYPE_HAS_SLOT(t, binary_op)) {
        return OX_OBJ_NULL;
    }
    if (!(t->flags & OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && ox_obj_get_type(y) != t) {
        return OX_OBJ_NULL;
    }
    ox_binary_op_fun_t binary_op = OX_OBJ_TYPE_GET_SLOT(t, binary_op);
    if (op == OX_BINARY_OP_NOT_EQUAL && (t->flags & OX_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
        ox_obj_t r = binary_op(OX_BINARY_OP_NOT_EQUAL, x, y);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    ox_obj_t r = binary_op(OX_BINARY_OP_EQUAL, x, y);
    if (r == OX_OBJ_NULL || op == OX_BINARY_OP_EQUAL) {
        return r;
    }
    return ox_obj_new_bool(!ox_obj_is_true(r));
}

// Tries the cheap answers first, then asks the type of o1, then the type of o2 with the operands
// swapped. If both decline, only identity is left. The two result words are prepared up front so
// that the same path serves == and !=.
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2) {
    ox_obj_t equal = op == OX_BINARY_OP_EQUAL ? ox_const_true : ox_const_false;
    ox_obj_t unequal = op == OX_BINARY_OP_EQUAL ? ox_const_false : ox_const_true;
    // An object equals itself without being asked, unless its type is flagged as one where x == x
    // may be false. The small-integer test is first because it needs no type lookup.
    if (o1 == o2 && (ox_obj_is_small_int(o1) || !(ox_obj_get_type(o1)->flags & OX_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return equal;
    }
    ox_cstack_check(); // containers compare their items recursively
    // A string or small integer on the left is not asked about a different kind of operand; the
    // question goes straight to the right operand's type. For 1 == 1.0 the float type is therefore
    // asked whether 1.0 equals 1.
    bool ask_first = true;
    if (ox_obj_is_str(o1)) {
        if (ox_obj_is_str(o2)) {
            return ox_obj_str_equal(o1, o2) ? equal : unequal;
        }
        ask_first = false;
    } else if (ox_obj_is_small_int(o1)) {
        if (ox_obj_is_small_int(o2)) {
            return unequal; // different small integers
        }
        ask_first = false;
    }
    if (ask_first) {
        ox_obj_t r = equality_ask(ox_obj_get_type(o1), op, o1, o2);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    ox_obj_t r = equality_ask(ox_obj_get_type(o2), op, o2, o1);
    if (r != OX_OBJ_NULL) {
        return r;
    }
    // Reached when neither type answered. The operands can only be the same word here if the type
    // is flagged as not reflexive.
    return o1 == o2 ? equal : unequal;
}

bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2) {
    return ox_obj_is_true(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, o1, o2));
}

// ---------------------------------------------------------------------------------------------
// Conversions

bool ox_obj_get_int_maybe(ox_obj_t o, ox_int_t *value) {
    // Booleans count as 0 and 1. On a false return nothing has been stored in *value, so callers
    // must not read it.
    if (o == ox_const_false) {
        *value = 0;
    } else if (o == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(o)) {
        *value = OX_OBJ_SMALL_INT_VALUE(o);
    } else if (ox_obj_is_exact_type(o, &ox_type_int)) {
        *value = ox_obj_int_get_checked(o);
    } else {
        const ox_obj_type_t *type = ox_obj_get_type(o);
        if (!OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_INT_MAYBE, o);
        if (r == OX_OBJ_NULL) {
            return false;
        }
        // The type's answer may itself be a small or a heap integer, so it goes through the same
        // conversion again.
        return ox_obj_get_int_maybe(r, value);
    }
    return true;
}

ox_int_t ox_obj_get_int(ox_obj_t o) {
    ox_int_t value;
    if (!ox_obj_get_int_maybe(o, &value)) {
        ox_raise_TypeError_int_conversion(o);
    }
    return value;
}

ox_int_t ox_obj_get_int_truncated(ox_obj_t o) {
    // Only heap integers can be too wide for a machine word, so only they need truncating. Small
    // integers fail this test, since it requires a pointer, and take the ordinary path with the
    // other types.
    if (ox_obj_is_exact_type(o, &ox_type_int)) {
        return ox_obj_int_get_truncated(o);
    }
    return ox_obj_get_int(o);
}

// Integers are rounded to single precision: 16777217 becomes 16777216.0. As with the integer
// version, false means *value was not written.
bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value) {
    if (o == ox_const_false) {
        *value = 0.0f;
    } else if (o == ox_const_true) {
        *value = 1.0f;
    } else if (ox_obj_is_small_int(o)) {
        *value = (ox_float_t)OX_OBJ_SMALL_INT_VALUE(o);
    } else if (ox_obj_is_exact_type(o, &ox_type_int)) {
        *value = ox_obj_int_as_float(o);
    } else if (ox_obj_is_float(o)) {
        *value = ox_obj_float_get(o);
    } else {
        const ox_obj_type_t *type = ox_obj_get_type(o);
        if (!OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_FLOAT_MAYBE, o);
        // Unlike the integer conversion there is no second round here: the type has to answer with
        // a float word, and anything else counts as not convertible.
        if (r == OX_OBJ_NULL || !ox_obj_is_float(r)) {
            return false;
        }
        *value = ox_obj_float_get(r);
    }
    return true;
}

ox_float_t ox_obj_get_float(ox_obj_t o) {
    ox_float_t value;
    if (!ox_obj_get_float_maybe(o, &value)) {
        ox_raise_TypeError(OX_ERROR_TEXT("can't convert to float"));
    }
    return value;
}

// Tuple-like objects share the tuple's iteration; lists are exact lists only.
static bool is_tuple_like(ox_obj_t o) {
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *t = ox_obj_get_type(o);
    if (t == &ox_type_tuple) {
        return true;
    }
    // Sharing the tuple's getiter marks a type whose items ox_obj_tuple_get can fetch. The slot
    // tests must come before the reads, because an absent slot has index 0 and would read the word
    // before slots[0].
    return OX_OBJ_TYPE_HAS_SLOT(t, iter) && OX_OBJ_TYPE_HAS_SLOT(&ox_type_tuple, iter) &&
           ox_type_get_slot(t, OX_SLOT_iter).getiter == ox_type_get_slot(&ox_type_tuple, OX_SLOT_iter).getiter;
}

// For a list, *items points at the list's own storage and not at a copy, so it is only good until
// the list changes its storage.
void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items) {
    if (is_tuple_like(o)) {
        ox_obj_tuple_get(o, len, items);
    } else if (ox_obj_is_type(o, &ox_type_list)) {
        ox_obj_list_t *list = (ox_obj_list_t *)OX_OBJ_TO_PTR(o);
        *len = list->len;
        *items = list->items;
    } else {
        ox_raise_TypeError(OX_ERROR_TEXT("expected tuple/list"));
    }
}

void ox_obj_get_array_fixed_n(ox_obj_t o, size_t len, ox_obj_t **items) {
    size_t actual;
    ox_obj_get_array(o, &actual, items);
    if (actual != len) {
        ox_raise_ValueError(OX_ERROR_TEXT("tuple/list has wrong length"));
    }
}

// Negative indices count from the end: with len 5, -1 becomes 4. A slice bound is clamped to
// 0..len, so -9 gives 0 and 9 gives 5. A plain index must end up in 0..len-1 or an IndexError is
// raised.
size_t ox_get_index(const ox_obj_type_t *, size_t len, ox_obj_t index, bool is_slice) {
    ox_int_t i;
    if (ox_obj_is_small_int(index)) {
        i = OX_OBJ_SMALL_INT_VALUE(index);
    } else if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError(OX_ERROR_TEXT("indices must be integers"));
    }
    if (i < 0) {
        i += (ox_int_t)len;
    }
    if (is_slice) {
        if (i < 0) {
            return 0;
        }
        return (size_t)i > len ? len : (size_t)i;
    }
    if (i < 0 || (size_t)i >= len) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), (qstr)OX_QSTR_index);
    }
    return (size_t)i;
}

// ---------------------------------------------------------------------------------------------
// Containers and buffers

ox_obj_t ox_obj_len_maybe(ox_obj_t o) {
    // Null covers both a type without unary operations and one that declines the length question.
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return OX_OBJ_NULL;
    }
    return OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_LEN, o);
}

ox_obj_t ox_obj_len(ox_obj_t o) {
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("object has no len"));
    }
    return len;
}

// The value selects the operation: null deletes, the sentinel loads, anything else is stored. A
// null result from the type means it does not support that operation, and the same value then
// selects the error message.
ox_obj_t ox_obj_subscr(ox_obj_t base, ox_obj_t index, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(base);
    if (OX_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        assert_heap_ok();
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    if (value == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("object doesn't support item deletion"));
    } else if (value == OX_OBJ_SENTINEL) {
        ox_raise_TypeError(OX_ERROR_TEXT("object isn't subscriptable"));
    }
    ox_raise_TypeError(OX_ERROR_TEXT("object doesn't support item assignment"));
}

bool ox_get_buffer(ox_obj_t obj, ox_buffer_info_t *bufinfo, ox_uint_t flags) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    // The slot returns 0 for success. The raise flag is masked off first, as it is meant for this
    // function and not for the type.
    if (OX_OBJ_TYPE_HAS_SLOT(type, buffer) && OX_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & OX_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & OX_BUFFER_RAISE_IF_UNSUPPORTED) {
        ox_raise_TypeError(OX_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Small-integer arithmetic

ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor) {
    // The C remainder takes the dividend's sign, so it is shifted by one divisor when the signs
    // differ: -7 and 3 give -1, then 2; 7 and -3 give 1, then -2. The divisor must not be zero.
    ox_int_t r = dividend % divisor; // the remainder takes the divisor's sign
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// C division rounds towards zero, so when the signs differ the numerator is first pushed away from
// zero by one less than the size of the denominator. For -7 and 3 it becomes -9, giving -3; for -6
// and 3 it becomes -8, still giving -2. With operands in the small-integer range the adjusted
// numerator fits 32 bits. The denominator must not be zero.
ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom) {
    if (num < 0 && denom >= 0) {
        num += 1 - denom;
    } else if (denom < 0 && num >= 0) {
        num -= denom + 1;
    }
    return num / denom;
}
