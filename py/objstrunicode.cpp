// What is specific to str: construction by conversion and decoding, printing with repr's
// escapes, length in code points, and indexing, slicing and iteration by whole characters
// (UTF-8 sequences) rather than bytes.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------------------------
// Construction and printing

static void check_utf8(const byte *data, size_t len) {
    // Runs before a str is built from outside bytes. The character walks further down rely on
    // well-formed sequences to find where each character begins and ends.
    if (!utf8_check(data, len)) {
        nlr_raise(ox_obj_new_exception(&ox_type_UnicodeError)); // no message
    }
}

// str(), str(obj), str(buffer, encoding[, errors]) -- encoding and errors are ignored.
static ox_obj_t str_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    if (n_args == 1) {
        vstr_t vstr;
        ox_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ox_obj_print_helper(&print, args[0], PRINT_STR);
        return ox_obj_new_str_from_utf8_vstr(&vstr);
    }
    if (ox_obj_is_type(args[0], &ox_type_bytes)) {
        size_t len;
        const byte *data = ox_obj_str_get_data_no_check(args[0], &len);
        check_utf8(data, len);
        qstr q = qstr_find_strn((const char *)data, len);
        if (q != OX_QSTRnull) {
            return OX_OBJ_NEW_QSTR(q);
        }
        // Both are immutable: the new str points at the bytes' own data.
        ox_obj_str_t *s = (ox_obj_str_t *)OX_OBJ_TO_PTR(ox_obj_new_str_copy(&ox_type_str, nullptr, 0));
        s->len = len;
        s->data = data;
        s->hash = ox_obj_str_get_hash(args[0]);
        return OX_OBJ_FROM_PTR(s);
    }
    ox_buffer_info_t info;
    ox_get_buffer(args[0], &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    return ox_obj_new_str((const char *)info.buf, info.len); // checks the text

}

static void uni_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    // A str inside a tuple also arrives here with PRINT_REPR or PRINT_JSON, because tuple_print
    // passes those kinds down. That is why str(('a',)) shows the quotes.
    if (kind == PRINT_REPR || kind == PRINT_JSON) {
        ox_str_print_quoted(print, data, len, false);
    } else {
        ox_print_strn(print, (const char *)data, len, 0, 0, 0);
    }
}

static ox_obj_t uni_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // The byte length is enough for truth: a string has no characters exactly when it has
            // no bytes. OX_UNARY_OP_LEN has to walk the data instead, so "aéb" takes 4 bytes but
            // has length 3.
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)utf8_charlen(data, len));
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)ox_obj_str_get_hash(self_in));
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Indexing by characters

OX_NORETURN static void raise_str_index_out_of_range(void) {
    ox_raise_IndexError_varg(OX_ERROR_TEXT("string index out of range"));
}

// Walks forward over i characters from the start; the end when clamping past it.
static const byte *walk_forward(const byte *s, const byte *end, ox_int_t i, bool is_slice) {
    // Each step skips a whole sequence. In "aéb" the characters start at byte offsets 0, 1 and 3,
    // so i = 2 moves s to 1 and then to 3, the "b".
    for (; i > 0 && s < end; i--) {
        s = utf8_next_char(s);
    }
    // Reached both when i equals the length and when it is larger. For "aéb", s[3] raises while a
    // slice bound of 3 or 50 becomes the end. An empty string lands here even for index 0.
    if (s >= end) {
        if (!is_slice) {
            raise_str_index_out_of_range(); // the index names no character
        }
        return end;
    }
    return s;
}

// Walks backward over -i characters from the end; the start when clamping before it.
static const byte *walk_backward(const byte *data, const byte *end, ox_int_t i, bool is_slice) {
    const byte *s = end;
    for (; i < 0; i++) {
        // Tested before each step, so reaching the start exactly is still valid. In "aéb", -3 ends
        // the loop with s at the first byte, while -4 arrives here with one step left and raises
        // or clamps.
        if (s <= data) {
            if (!is_slice) {
                raise_str_index_out_of_range();
            }
            return data;
        }
        // Steps over continuation bytes to the lead byte of the previous character. In "aéb",
        // going back from offset 3 passes the second byte of "é" at 2 and stops at 1. The s > data
        // test keeps s inside the string.
        do {
            s--;
        } while (s > data && utf8_is_continuation(*s));
    }
    return s;
}

// Turns an index into a pointer, counting characters for str and bytes for other types. A str
// index costs a walk from the nearer end by sign: non-negative from the front, negative from the
// back. With is_slice the result may equal data + len, which must not be read as a character.
const byte *ox_str_index_to_ptr(const ox_obj_type_t *type, const byte *data, size_t len, ox_obj_t index,
    bool is_slice) {
    if (type != &ox_type_str) {
        return data + ox_get_index(type, len, index, is_slice);
    }
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("string indices must be integers, not %s"), ox_obj_get_type_str(index));
    }
    const byte *end = data + len;
    if (i >= 0) {
        return walk_forward(data, end, i, is_slice);
    }
    return walk_backward(data, end, i, is_slice);
}

static ox_obj_t str_slice(const byte *data, size_t len, const ox_obj_slice_t *slice) {
    if (slice->step != ox_const_none && slice->step != OX_OBJ_NEW_SMALL_INT(1)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    const byte *end = data + len;
    const byte *start = slice->start == ox_const_none ? data : ox_str_index_to_ptr(&ox_type_str, data, len, slice->start, true);
    const byte *stop = slice->stop == ox_const_none ? end : ox_str_index_to_ptr(&ox_type_str, data, len, slice->stop, true);
    if (stop <= start) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    return ox_obj_new_substr(&ox_type_str, start, (size_t)(stop - start));
}

// A single character, always interned.
static ox_obj_t char_at(const byte *p) {
    // The width is the distance to the next character, 2 bytes for "é". The pointer must therefore
    // be at the start of a character and never at the end of the string.
    return ox_obj_new_str_via_qstr((const char *)p, (size_t)(utf8_next_char(p) - p));
}

static ox_obj_t str_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // The sentinel marks a load. Any other value asks for a store or a delete.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL; // immutable
    }
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        return str_slice(data, len, (const ox_obj_slice_t *)index.p);
    }
    // Passing false makes an index past either end raise, so char_at receives a real character.
    return char_at(ox_str_index_to_ptr(&ox_type_str, data, len, index, false));
}

// ---------------------------------------------------------------------------------------------
// Iteration

static ox_obj_t str_it_iternext(ox_obj_t self_in) {
    // The cursor cur is a byte offset here, not a character count, which lets each step continue
    // without walking from the start again.
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(it->seq, &len);
    if (it->cur >= len) {
        return OX_OBJ_STOP_ITERATION;
    }
    const byte *p = data + it->cur;
    // For "aéb" the cursor goes 0, 1, 3, 4 and the next call stops, since 4 is the byte length.
    // Advancing by one instead would split "é" in two.
    it->cur = (size_t)(utf8_next_char(p) - data);
    return char_at(p);
}

static ox_obj_t str_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_obj_new_polymorph_seq_iter(iter_buf, str_it_iternext, self_in);
}

// The template argument counts the slots listed, so adding or removing one means changing it too.
// Operators, buffer access and the method table come from the shared string code, while the slots
// defined here are those that need to know about characters.
constinit const ox_obj_type_with_slots_t<8> ox_type_str = ox_type_define(OX_QSTR_str, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, str_make_new), OX_SLOT(print, uni_print), OX_SLOT(unary_op, uni_unary_op),
    OX_SLOT(binary_op, ox_obj_str_binary_op), OX_SLOT(subscr, str_subscr), OX_SLOT_GETITER(str_getiter),
    OX_SLOT(buffer, ox_obj_str_get_buffer), OX_SLOT(locals_dict, &ox_obj_str_locals_dict));
