// The core shared by str and bytes: construction and interning, accessors, equality and hash,
// quoted printing, the operator slot and the buffer slot; then the bytes type itself
// (construction from ints, iterables and buffers, byte indexing, byte iteration).
#include "py/objstr.h"

#include "py/objarray.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"

// Builds str and bytes values from raw bytes, growing buffers or integers, and gives both types
// one set of reading, comparing and printing routines. A str comes in two forms, an interned qstr
// id held in the object value or a record with data, length and hash; ox_obj_str_get_data_no_check
// hides the difference, so later code works on a pointer and a length. Text not known to be valid
// goes through check_utf8 before an object is made, while entry points without that check rely on
// their caller. Results assembled in a vstr end in ox_obj_new_str_type_from_vstr, which empties
// the vstr. In a record, hash 0 means "not computed yet".
OX_NORETURN static void raise_not_str(void) { ox_raise_TypeError(OX_ERROR_TEXT("can't convert to str implicitly")); }

OX_NORETURN static void raise_unicode_error(void) { nlr_raise(ox_obj_new_exception(&ox_type_UnicodeError)); }

static void check_utf8(const byte *data, size_t len) {
    if (!utf8_check(data, len)) {
        raise_unicode_error();
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

// Its hash is given (that of no bytes, 5381): in flash it could not be filled in on first use.
constinit const ox_obj_str_t ox_const_empty_bytes_obj = {{&ox_type_bytes}, 5381, 0, (const byte *)""};

// Sets only the type; the caller must fill len, data and hash before the object is used. With
// raise false, a failed allocation comes back as nullptr for the caller to handle.
static ox_obj_str_t *str_alloc(const ox_obj_type_t *type, bool raise) {
    ox_obj_str_t *s = (ox_obj_str_t *)(raise ? m_malloc(sizeof(ox_obj_str_t)) : m_malloc_maybe(sizeof(ox_obj_str_t)));
    if (s != nullptr) {
        s->base.type = type;
    }
    return s;
}

// Wraps a buffer the object takes as its own (NUL-terminated by the caller).
static ox_obj_t str_wrap(const ox_obj_type_t *type, const byte *data, size_t len) {
    ox_obj_str_t *s = str_alloc(type, true);
    s->len = len;
    s->data = data;
    s->hash = qstr_compute_hash(data, len);
    return OX_OBJ_FROM_PTR(s);
}

// Copies into a fresh block of len + 1 bytes so the data always ends in a NUL that len does not
// count. No UTF-8 check and no qstr lookup happen here. With data null the bytes are left unset,
// and the caller must fill them before anyone reads them.
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len) {
    byte *buf = (byte *)m_malloc(len + 1);
    buf[len] = 0;
    ox_obj_str_t *s = str_alloc(type, true);
    s->len = len;
    s->data = buf;
    // Stays 0 when there is nothing to copy, because a hash taken over unset bytes would be wrong
    // once they are filled; ox_obj_str_get_hash computes it on demand.
    s->hash = 0;
    if (data != nullptr) {
        memcpy(buf, data, len);
        s->hash = qstr_compute_hash(buf, len);
    }
    return OX_OBJ_FROM_PTR(s);
}

// Exact str from text already known to be valid UTF-8: the qstr when interned, else a copy.
static ox_obj_t str_from_valid_utf8(const byte *data, size_t len) {
    // This only looks the text up and adds nothing to the qstr table, so ordinary runtime strings
    // do not grow it; compare ox_obj_new_str_via_qstr, which does intern.
    qstr q = qstr_find_strn((const char *)data, len);
    if (q != OX_QSTRnull) {
        return OX_OBJ_NEW_QSTR(q);
    }
    return ox_obj_new_str_copy(&ox_type_str, data, len);
}

ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    check_utf8((const byte *)data, len);
    return str_from_valid_utf8((const byte *)data, len);
}

ox_obj_t ox_obj_new_str_from_cstr(const char *s) { return ox_obj_new_str(s, strlen(s)); }

// For callers that must not be interrupted by a memory exception: OX_OBJ_NULL reports the failure,
// and buf has then not been attached to any object. On success the object points at buf itself, so
// the caller must not free or change it afterwards. The text is neither checked as UTF-8 nor
// looked up as a qstr.
ox_obj_t ox_obj_new_str_from_buffer_maybe(char *buf, size_t len) {
    ox_obj_str_t *s = str_alloc(&ox_type_str, false);
    if (s == nullptr) {
        return OX_OBJ_NULL;
    }
    s->len = len;
    s->data = (const byte *)buf;
    s->hash = qstr_compute_hash((const byte *)buf, len);
    return OX_OBJ_FROM_PTR(s);
}

ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len) { return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len)); }

// Turns the vstr's contents into an object of type and leaves the vstr empty, whichever path is
// taken. Empty bytes and already interned text need no new record, so their buffer is released
// with vstr_clear; otherwise the buffer becomes the object's data. The contents are not validated,
// so for str the caller must know they are UTF-8.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr) {
    if (type == &ox_type_bytes && vstr->len == 0) {
        vstr_clear(vstr);
        return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
    }
    if (type == &ox_type_str) {
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != OX_QSTRnull) {
            vstr_clear(vstr);
            return OX_OBJ_NEW_QSTR(q);
        }
    }
    size_t len = vstr->len;
    char *buf;
    if (vstr->fixed_buf) {
        buf = (char *)m_malloc(len + 1); // the caller's buffer cannot be taken over
        memcpy(buf, vstr->buf, len);
    } else {
        // Trims the spare capacity and makes room for the NUL: 5 bytes built in a 16-byte buffer
        // end up in a block of 6.
        buf = (char *)m_realloc(vstr->buf, len + 1); // never more than length + 1
    }
    buf[len] = '\0';
    // The block now belongs to the new object, so the vstr has to forget it; a later clear or
    // append through the vstr would otherwise free or alter the object's data.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    if (type == &ox_type_bytearray) {
        return ox_obj_new_bytearray_by_ref(len, buf);
    }
    return str_wrap(type, (const byte *)buf, len);
}

// The check comes before the conversion because the conversion consumes the vstr and does no
// validation of its own.
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr) {
    check_utf8((const byte *)vstr->buf, vstr->len);
    return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr);
}

// Skips the UTF-8 scan, so it is only for text the caller has assembled from valid pieces.
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr) { return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr); }

ox_obj_t ox_obj_new_bytes(const byte *data, size_t len) {
    if (len == 0) {
        return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
    }
    return ox_obj_new_str_copy(&ox_type_bytes, data, len);
}

ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr) { return ox_obj_new_str_type_from_vstr(&ox_type_bytes, vstr); }

// Allocates with no source data, then fills the block and sets the hash, in that order, since the
// hash covers the zeros. This is the one moment the data may be written through a cast: nobody
// else holds the object yet. A len of 0 yields a new empty record rather than the shared one,
// which bytes_make_new picks itself.
ox_obj_t ox_obj_new_bytes_of_zeros(size_t len) {
    ox_obj_t o = ox_obj_new_str_copy(&ox_type_bytes, nullptr, len);
    ox_obj_str_t *s = (ox_obj_str_t *)OX_OBJ_TO_PTR(o);
    memset((byte *)s->data, 0, len);
    s->hash = qstr_compute_hash(s->data, len);
    return o;
}

// Picks the constructor that fits type: str is validated, empty bytes become the shared object,
// and a bytearray gets its own constructor. Other types get a plain copy in the common record
// layout, without validation.
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const byte *data, size_t len) {
    if (type == &ox_type_str) {
        return ox_obj_new_str((const char *)data, len);
    }
    if (type == &ox_type_bytes) {
        return ox_obj_new_bytes(data, len);
    }
    if (type == &ox_type_bytearray) {
        return ox_obj_new_bytearray(len, data);
    }
    return ox_obj_new_str_copy(type, data, len);
}

// For a piece of an existing object of the same type. A str piece skips the UTF-8 check, so its
// ends must fall on character boundaries; cutting through a multi-byte character would produce an
// invalid str.
ox_obj_t ox_obj_new_substr(const ox_obj_type_t *type, const byte *data, size_t len) {
    if (type == &ox_type_str) {
        return str_from_valid_utf8(data, len);
    }
    return ox_obj_new_str_of_type(type, data, len);
}

// A new object of type pointing at the data of an immutable one, with its hash.
static ox_obj_t str_share(const ox_obj_type_t *type, ox_obj_t from) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(from, &len);
    ox_obj_str_t *s = str_alloc(type, true);
    s->len = len;
    s->data = data;
    s->hash = ox_obj_str_get_hash(from);
    return OX_OBJ_FROM_PTR(s);
}

// ---------------------------------------------------------------------------------------------
// Tests and accessors

bool ox_obj_is_str(ox_obj_t o) { return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str); }

// Recognises the family by its operator slot instead of by a list of types: a type that uses
// ox_obj_str_binary_op is taken to have the ox_obj_str_t layout. Giving that slot to a type with
// another layout would make the accessors read the wrong fields.
bool ox_obj_is_str_or_bytes(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return true;
    }
    // Small ints and other immediate values, and the null object, have no type slots to inspect
    // here, so they are turned away before the type is read.
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(type, binary_op) && OX_OBJ_TYPE_GET_SLOT(type, binary_op) == ox_obj_str_binary_op;
}

// The caller must already know that o is a qstr or an ox_obj_str_t record; anything else would be
// misread. The pointer leads into the object's own storage, so it must not be written through.
const byte *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len) {
    if (ox_obj_is_qstr(o)) {
        return qstr_data(OX_OBJ_QSTR_VALUE(o), len);
    }
    const ox_obj_str_t *s = (const ox_obj_str_t *)o.p;
    *len = s->len;
    return s->data;
}

const byte *ox_obj_str_get_data(ox_obj_t o, size_t *len) {
    if (!ox_obj_is_str_or_bytes(o)) {
        raise_not_str();
    }
    return ox_obj_str_get_data_no_check(o, len);
}

// Drops the length, so a C reader that stops at the first NUL sees only the front of a value that
// contains a zero byte.
const char *ox_obj_str_get_str(ox_obj_t o) {
    size_t len;
    return (const char *)ox_obj_str_get_data(o, &len);
}

// Fills in a missing hash and keeps it in the record, which is why a record in read-only memory
// must be defined with a non-zero hash.
size_t ox_obj_str_get_hash(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return qstr_hash(OX_OBJ_QSTR_VALUE(o));
    }
    ox_obj_str_t *s = (ox_obj_str_t *)OX_OBJ_TO_PTR(o);
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len); // a record made without its hash
    }
    return s->hash;
}

// Interns the text if it is not interned yet. Only an exact str gets this far; bytes raise
// TypeError even though they share the record layout.
qstr ox_obj_str_get_qstr(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return OX_OBJ_QSTR_VALUE(o);
    }
    if (!ox_obj_is_str(o)) {
        raise_not_str();
    }
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(o, &len);
    return qstr_from_strn((const char *)data, len);
}

ox_obj_t ox_obj_str_intern_checked(ox_obj_t o) { return OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(o)); }

// Unlike ox_obj_str_get_hash this never computes or stores anything; 0 means the hash is unknown.
static size_t stored_hash(ox_obj_t o) { return ox_obj_is_qstr(o) ? qstr_hash(OX_OBJ_QSTR_VALUE(o)) : ((const ox_obj_str_t *)o.p)->hash; }

// Goes from cheap tests to dear ones: ids, types, hashes, lengths, then contents. A qstr and a str
// record with the same text can still be equal, so only two qstrs are settled by id.
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b) {
    if (ox_obj_is_qstr(a) && ox_obj_is_qstr(b)) {
        return a == b; // each byte string has exactly one id
    }
    if (ox_obj_get_type(a) != ox_obj_get_type(b)) {
        return false; // a str never equals a bytes
    }
    size_t ha = stored_hash(a), hb = stored_hash(b);
    // Different hashes prove the contents differ, but only if both are known. Equal hashes prove
    // nothing, so the bytes are still compared.
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t la, lb;
    const byte *da = ox_obj_str_get_data(a, &la);
    const byte *db = ox_obj_str_get_data(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}

// ---------------------------------------------------------------------------------------------
// Quoted printing

// Code points that str's repr shows as \xNN, \uNNNN or \UNNNNNNNN; 0 for "as is".
static int unicode_escape_width(unichar c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
        return 2;
    }
    if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
        return 4;
    }
    return c == 0x1ffff ? 8 : 0;
}

// The escape of a control byte that has a letter of its own, or 0.
static char letter_escape(unichar c) {
    switch (c) {
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

// Prints one unit (a byte, or a code point of str) that is not the quote or a backslash.
static void print_escaped_unit(const ox_print_t *print, unichar c, int width, const byte *raw, size_t raw_len) {
    // The letter form is tried before the width, because a newline also has width 2 and would
    // otherwise print as \x0a instead of \n.
    char letter = letter_escape(c);
    if (letter != 0) {
        ox_printf(print, "\\%c", letter);
    } else if (width == 2) {
        ox_printf(print, "\\x%02x", (unsigned int)c);
    } else if (width == 4) {
        ox_printf(print, "\\u%04x", (unsigned int)c);
    } else if (width == 8) {
        ox_printf(print, "\\U%08x", (unsigned int)c);
    } else {
        ox_print_strn(print, (const char *)raw, raw_len, 0, 0, 0);
    }
}

// Walks bytes one at a time but str by code point, so data must be valid UTF-8 when is_bytes is
// false; the step to the next character depends on it. The text it's is printed in double quotes
// with no escape, while text holding both kinds of quote gets single quotes and a backslash before
// each single quote inside.
void ox_str_print_quoted(const ox_print_t *print, const byte *data, size_t len, bool is_bytes) {
    // Single quotes unless the text holds one and no double quote.
    // An empty buffer may have no data block at all.
    bool has_single = len != 0 && memchr(data, '\'', len) != nullptr;
    bool has_double = len != 0 && memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    ox_printf(print, "%c", quote);
    const byte *end = data + len;
    for (const byte *p = data; p < end;) {
        const byte *next = is_bytes ? p + 1 : utf8_next_char(p);
        unichar c = is_bytes ? *p : utf8_get_char(p);
        if (c == (unichar)quote || c == '\\') {
            ox_printf(print, "\\%c", (int)c);
        } else if (is_bytes) {
            // A byte string has no characters beyond ASCII, so 0xe9 prints as \xe9 where the str
            // code point U+00E9 would appear as itself.
            print_escaped_unit(print, c, (c < 0x20 || c >= 0x7f) ? 2 : 0, p, 1);
        } else {
            print_escaped_unit(print, c, unicode_escape_width(c), p, (size_t)(next - p));
        }
        p = next;
    }
    ox_printf(print, "%c", quote);
}

// ---------------------------------------------------------------------------------------------
// Operators

const byte *ox_str_find_subbytes(const byte *hay, size_t hlen, const byte *needle, size_t nlen, bool backward) {
    // Has to come first: the subtraction below is unsigned and would wrap for a needle longer than
    // the text.
    if (nlen > hlen) {
        return nullptr;
    }
    // The last place the needle still fits: with hlen 5 and nlen 2 it is offset 3, so offsets 0 to
    // 3 are tried.
    const byte *last = hay + hlen - nlen;
    if (backward) {
        for (const byte *p = last;; p--) {
            if (memcmp(p, needle, nlen) == 0) {
                return p;
            }
            // Tested before the decrement so that p never moves in front of the buffer.
            if (p == hay) {
                return nullptr;
            }
        }
    }
    for (const byte *p = hay; p <= last; p++) {
        if (memcmp(p, needle, nlen) == 0) {
            return p;
        }
    }
    return nullptr;
}

// A zero or negative count gives an empty value of the same type. Otherwise b"ab" times 3 fills a
// 6-byte vstr, which becomes the result's data without another copy. Repeating valid UTF-8 keeps
// it valid, so no check is needed.
static ox_obj_t str_repeat(ox_obj_t lhs, ox_int_t n) {
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(lhs, &len);
    if (n <= 0 || len == 0) {
        return ox_obj_new_str_of_type(type, nullptr, 0);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, ox_seq_multiply_len(len, (size_t)n));
    ox_seq_multiply(data, len, 1, (size_t)n, vstr.buf);
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}

static ox_obj_t str_concat(ox_obj_t lhs, ox_obj_t rhs, bool same_type, const byte *d1, size_t l1, const byte *d2,
    size_t l2) {
    // The right operand may stand in for the result only if it has the left one's type: b"" +
    // bytearray(b"x") must still build a bytes.
    if (l1 == 0 && same_type) {
        return rhs;
    }
    // Returning the operand itself needs no type test, as the result takes the left operand's type
    // anyway.
    if (l2 == 0) {
        return lhs;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, l1 + l2);
    memcpy(vstr.buf, d1, l1);
    memcpy(vstr.buf + l1, d2, l2);
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(lhs), &vstr);
}

// Serves as the operator slot, with lhs as the str or bytes side. OX_OBJ_NULL tells the caller
// that the operation is not supported for these operands. Once % and * are out of the way, both
// sides are reduced to a pointer and a length (d1, l1 and d2, l2) and the switch works on those
// alone.
ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Formatting and repetition are settled before rhs is looked at as text, because their right
    // operand may be a tuple, an int or some other object.
    if (op == OX_BINARY_OP_MODULO || op == OX_BINARY_OP_INPLACE_MODULO) {
        return ox_obj_str_modulo_format(lhs, rhs);
    }
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_INPLACE_MULTIPLY) {
        ox_int_t n;
        return ox_obj_get_int_maybe(rhs, &n) ? str_repeat(lhs, n) : OX_OBJ_NULL;
    }
    const ox_obj_type_t *lhs_type = ox_obj_get_type(lhs);
    bool same_type = ox_obj_get_type(rhs) == lhs_type;
    size_t l1, l2;
    const byte *d1 = ox_obj_str_get_data_no_check(lhs, &l1);
    const byte *d2;
    if (same_type) {
        d2 = ox_obj_str_get_data_no_check(rhs, &l2);
    } else if (lhs_type != &ox_type_str) {
        // a byte string takes any buffer (bytes + bytearray is bytes) but never equals a str
        ox_buffer_info_t info;
        // Must precede the buffer request: a str can also hand out its bytes, and b"a" would then
        // compare equal to "a".
        if (op == OX_BINARY_OP_EQUAL && ox_obj_is_str(rhs)) {
            return ox_const_false;
        }
        if (!ox_get_buffer(rhs, &info, OX_BUFFER_READ)) {
            return OX_OBJ_NULL;
        }
        d2 = (const byte *)info.buf;
        l2 = info.len;
    } else if (op == OX_BINARY_OP_CONTAINS) {
        // Searching a str for something that is not a str is a TypeError, whereas comparing the
        // two for equality simply gives False.
        raise_not_str();
    } else {
        return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
    }
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD:
            return str_concat(lhs, rhs, same_type, d1, l1, d2, l2);
        case OX_BINARY_OP_CONTAINS:
            // For "in", lhs is the container and rhs the text looked for, so an empty rhs is
            // always found.
            return ox_obj_new_bool(ox_str_find_subbytes(d1, l1, d2, l2, false) != nullptr);
        case OX_BINARY_OP_EQUAL:
            if (same_type) {
                return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
            }
            // Reached by a byte string against another buffer type, where equal contents are
            // enough: b"ab" == bytearray(b"ab") is True.
            return ox_obj_new_bool(l1 == l2 && memcmp(d1, d2, l1) == 0);
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(ox_seq_cmp_bytes(op, d1, l1, d2, l2));
        default:
            return OX_OBJ_NULL;
    }
}

// Returns 0 on success and 1 on refusal. The caller gets a pointer to the object's own bytes, not
// a copy, so write access has to be refused: interned text and shared data would change under
// their other users.
int ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags) {
    if (flags & OX_BUFFER_WRITE) {
        return 1; // immutable
    }
    size_t len;
    bufinfo->buf = (void *)ox_obj_str_get_data_no_check(self_in, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The bytes type

static void bytes_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_RAW) {
        ox_print_strn(print, (const char *)data, len, 0, 0, 0);
        return;
    }
    ox_print_str(print, "b");
    ox_str_print_quoted(print, data, len, true);
}

OX_NORETURN static void raise_wrong_arg_count(void) { ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments")); }

// The integers of an iterable, each 0..255, as bytes.
static ox_obj_t bytes_from_iterable(ox_obj_t iterable) {
    ox_obj_t len_in = ox_obj_len_maybe(iterable);
    vstr_t vstr;
    // The length is only a starting capacity that saves regrowing; an iterable without a known
    // length starts at 16, and the loop runs until the iterator ends either way.
    vstr_init(&vstr, len_in != OX_OBJ_NULL && ox_obj_is_small_int(len_in) ? (size_t)OX_OBJ_SMALL_INT_VALUE(len_in) : 16);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_int_t v = ox_obj_get_int(item);
        // Checked before the cast to byte, which would silently turn 256 into 0.
        if (v < 0 || v > 255) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (byte)v);
    }
    return ox_obj_new_bytes_from_vstr(&vstr);
}

// bytes(), bytes(n), bytes(iterable), bytes(buffer), bytes(str, encoding[, errors])
static ox_obj_t bytes_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    if (n_args == 0) {
        return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_type(arg, &ox_type_bytes)) {
        // Bytes are immutable, so the same object can serve as its own copy.
        return arg;
    }
    if (ox_obj_is_str(arg)) {
        if (n_args < 2 || n_args > 3) {
            raise_wrong_arg_count();
        }
        // A str is stored as UTF-8, so its data can be shared as it stands; "é" gives the two
        // bytes 0xc3 0xa9.
        return str_share(&ox_type_bytes, arg); // encoding and errors accepted and ignored
    }
    if (n_args != 1) {
        raise_wrong_arg_count();
    }
    if (ox_obj_is_small_int(arg)) {
        ox_int_t n = OX_OBJ_SMALL_INT_VALUE(arg);
        if (n < 0) {
            nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
        }
        return n == 0 ? OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj) : ox_obj_new_bytes_of_zeros((size_t)n);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(arg, OX_QSTR___bytes__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_buffer_info_t info;
    // A buffer is copied as raw memory before iteration is considered. For an array with items
    // wider than a byte this yields all the bytes of each item, where iterating would yield the
    // item values.
    if (ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        return ox_obj_new_bytes((const byte *)info.buf, info.len);
    }
    return bytes_from_iterable(arg);
}

static ox_obj_t bytes_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_str_t *self = (const ox_obj_str_t *)self_in.p;
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)self->len);
        default:
            return OX_OBJ_NULL; // the hash is read by the runtime directly
    }
}

static ox_obj_t bytes_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // OX_OBJ_SENTINEL marks a read; any other value is a store or a delete.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL; // immutable
    }
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t s;
        if (!ox_seq_get_fast_slice_indexes(len, index, &s)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // Goes through the common constructor, so an empty slice of bytes becomes the shared empty
        // object. For five bytes, [1:3] gives start 1 and stop 3, hence a copy of 2 bytes from
        // data + 1.
        return ox_obj_new_str_of_type(ox_obj_get_type(self_in), data + s.start, (size_t)(s.stop - s.start));
    }
    size_t i = ox_get_index(ox_obj_get_type(self_in), len, index, false);
    return OX_OBJ_NEW_SMALL_INT(data[i]);
}

// The position moves only when a byte is handed out, so once the end is reached further calls keep
// returning OX_OBJ_STOP_ITERATION. Each item is an int, not a bytes of length 1.
static ox_obj_t bytes_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(it->seq, &len);
    if (it->cur >= len) {
        return OX_OBJ_STOP_ITERATION;
    }
    return OX_OBJ_NEW_SMALL_INT(data[it->cur++]);
}

static ox_obj_t bytes_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_obj_new_polymorph_seq_iter(iter_buf, bytes_it_iternext, self_in);
}

// The template argument is the number of slots listed and must change with them. The binary_op
// entry also does duty as the mark that ox_obj_is_str_or_bytes looks for, so replacing it with a
// wrapper would make the checked accessors reject bytes.
constinit const ox_obj_type_with_slots_t<8> ox_type_bytes = ox_type_define(OX_QSTR_bytes, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, bytes_make_new), OX_SLOT(print, bytes_print), OX_SLOT(unary_op, bytes_unary_op),
    OX_SLOT(binary_op, ox_obj_str_binary_op), OX_SLOT(subscr, bytes_subscr), OX_SLOT_GETITER(bytes_getiter),
    OX_SLOT(buffer, ox_obj_str_get_buffer), OX_SLOT(locals_dict, &ox_obj_str_locals_dict));
