// array, bytearray and memoryview: construction, printing, indexing and slicing, operators,
// iteration, the buffer protocol, append and extend, and the hex helpers the buffer types
// share. Storage grows by allocating and copying and is never freed or shrunk here, so a
// view made of an object earlier never sees freed memory.
#include "py/objarray.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"

// Elements an append adds to the storage when it is full.
#define ARRAY_APPEND_GROWTH (8)

// ---------------------------------------------------------------------------------------------
// Records and storage

static ox_obj_array_t *array_of(ox_obj_t o) { return (ox_obj_array_t *)OX_OBJ_TO_PTR(o); }

// This test decides how the free field is read. In an array or bytearray it counts spare elements
// after len; in a view it is the offset, in elements, of the first visible element from items.
// Code that touches free has to know which kind it holds.
static bool is_memoryview(const ox_obj_array_t *a) { return a->base.type == &ox_type_memoryview; }

// The mask removes the writable flag that a view keeps in its typecode, so that the size lookup
// sees the bare code.
static size_t elem_size(const ox_obj_array_t *a) {
    return ox_binary_get_size('@', (char)(a->typecode & TYPECODE_MASK), nullptr);
}

// The first element in view (a view's offset applied).
// An empty array has no items block; its elements start at a placeholder that is never
// written, so that a search, copy or compare over zero bytes gets a real address (a search
// that finds the empty needle answers with that address, which a null would turn into
// "not found").
static byte no_items[1];

// A view's offset counts elements, not bytes: with free 3 and two-byte elements the view starts 6
// bytes into items.
static byte *first_elem(const ox_obj_array_t *a) {
    byte *items = (byte *)a->items;
    if (items == nullptr) {
        return no_items;
    }
    return is_memoryview(a) ? items + a->free * elem_size(a) : items;
}


// Makes room for n_elems elements in all. The old block is left to the collector, since a
// view may still look at it; a block that can grow where it is keeps its address.
static void array_reserve(ox_obj_array_t *self, size_t n_elems) {
    size_t size = elem_size(self);
    // Capacity is len plus free, which is only true of arrays and bytearrays. A view must never
    // get here, as its free is an offset; the callers filter views out beforehand.
    size_t old_bytes = (self->len + self->free) * size;
    size_t new_bytes = m_size_mul(n_elems, size);
    if (new_bytes <= old_bytes) {
        return;
    }
    // Only growth in place is attempted, so a successful call leaves existing views valid.
    // Otherwise the contents are copied to a new block, and older views go on showing the old one.
    void *grown = self->items != nullptr ? m_realloc_maybe(self->items, new_bytes, false) : nullptr;
    if (grown == nullptr) {
        grown = m_malloc_without_collect(new_bytes);
        memcpy(grown, self->items, old_bytes);
    }
    // Clears everything past the old capacity, so the spare elements do not hold leftovers from
    // the heap.
    memset((byte *)grown + old_bytes, 0, new_bytes - old_bytes);
    self->items = grown;
    // Only the capacity changes here; the caller raises len and lowers free as it fills the room.
    // An array with len 4 and free 0 that reserves 12 elements ends with len 4 and free 8.
    self->free = n_elems - self->len;
}

// The typecode alone settles the type of a new object, so repeating or joining a bytearray gives a
// bytearray and any other code gives an array.
static const ox_obj_type_t *type_of_typecode(char typecode) {
    return typecode == BYTEARRAY_TYPECODE ? &ox_type_bytearray : &ox_type_array;
}

// A new array (or, for the bytearray code, bytearray) of n zeroed elements.
static ox_obj_array_t *array_new(char typecode, size_t n) {
    size_t size = ox_binary_get_size('@', typecode, nullptr);
    size_t bytes = m_size_mul(n, size);
    ox_obj_array_t *o = ox_obj_malloc(ox_obj_array_t, type_of_typecode(typecode));
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    // Zero elements means no block at all, so items can be null. Code that needs a real address
    // uses first_elem instead.
    o->items = bytes == 0 ? nullptr : m_malloc_without_collect(bytes);
    return o;
}

static ox_obj_array_t *array_new_copy(char typecode, size_t n, const void *items) {
    ox_obj_array_t *o = array_new(typecode, n);
    if (n != 0) { // an empty source may be a null pointer
        memcpy(o->items, items, n * elem_size(o));
    }
    return o;
}

// Copies the bytes, so the caller's buffer may change or go away afterwards.
ox_obj_t ox_obj_new_bytearray(size_t n, const void *items) {
    return OX_OBJ_FROM_PTR(array_new_copy(BYTEARRAY_TYPECODE, n, items));
}

// Adopts the caller's block without copying. With free 0 the first append reaches array_reserve,
// which hands this very pointer to m_realloc_maybe, so the block has to be one that call accepts.
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items) {
    ox_obj_array_t *o = ox_obj_malloc(ox_obj_array_t, &ox_type_bytearray);
    o->typecode = BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return OX_OBJ_FROM_PTR(o);
}

// The offset starts at 0, and callers that need another one set free afterwards. The typecode is
// stored whole: unless it carries the writable flag, the view is read-only.
ox_obj_t ox_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    ox_obj_array_t *o = ox_obj_malloc(ox_obj_array_t, &ox_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = nitems;
    o->items = items;
    return OX_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------------------------
// append and extend

static void array_append_value(ox_obj_array_t *self, ox_obj_t value) {
    // When full, room for eight more elements is made at once, so a run of appends reserves only
    // every eighth time.
    if (self->free == 0) {
        array_reserve(self, m_size_add(self->len, ARRAY_APPEND_GROWTH));
    }
    // The element is stored before len is raised. If the conversion raises, the array still has
    // its old length and any new room simply stays spare.
    ox_binary_set_val_array((char)self->typecode, self->items, self->len, value); // may raise
    self->len++;
    self->free--;
}

// A method called through the type may be handed any receiver: only arrays and bytearrays
// own storage that can grow.
static ox_obj_array_t *growable_receiver(ox_obj_t self_in) {
    if (!ox_obj_is_type(self_in, &ox_type_array) && !ox_obj_is_type(self_in, &ox_type_bytearray)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)OX_QSTR_self,
                                (qstr)OX_QSTR_bytearray, (qstr)ox_obj_get_type(self_in)->name);
    }
    return array_of(self_in);
}

static ox_obj_t array_append(ox_obj_t self_in, ox_obj_t value) {
    array_append_value(growable_receiver(self_in), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_obj_array_append_obj, array_append);

// An argument with a buffer is copied as raw bytes, whatever its own element type; anything else
// is iterated and converted item by item. If an item fails in that second case, the ones before it
// have already been added.
static void array_extend_from(ox_obj_array_t *self, ox_obj_t arg) {
    ox_buffer_info_t info;
    if (!ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg, &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            array_append_value(self, item);
        }
        return;
    }
    size_t size = elem_size(self);
    // Bytes that do not fill a whole element are dropped: 5 bytes added to an array of two-byte
    // elements give 2 elements.
    size_t n = info.len / size;
    if (self->free < n) {
        array_reserve(self, m_size_add(self->len, n));
        // When an array is extended by itself, reserving may have moved its storage, so the source
        // address is fetched again. The count n was fixed before, so the array is doubled and does
        // not chase its own growing end.
        ox_get_buffer(arg, &info, OX_BUFFER_READ); // the argument may be this very object
    }
    memmove((byte *)self->items + self->len * size, info.buf, n * size);
    self->len += n;
    self->free -= n;
}

static ox_obj_t array_extend(ox_obj_t self_in, ox_obj_t arg) {
    array_extend_from(growable_receiver(self_in), arg);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_obj_array_extend_obj, array_extend);

// ---------------------------------------------------------------------------------------------
// Construction

static ox_obj_t array_construct(char typecode, ox_obj_t initializer) {
    ox_buffer_info_t info;
    // Bytes and bytearrays are read as raw memory, so four bytes make two elements of a two-byte
    // code. For a bytearray this holds for every object with a buffer. Other initializers are
    // iterated and each item is converted by value, which includes building an array from another
    // array.
    if ((typecode == BYTEARRAY_TYPECODE || ox_obj_is_type(initializer, &ox_type_bytes) ||
         ox_obj_is_type(initializer, &ox_type_bytearray)) &&
        ox_get_buffer(initializer, &info, OX_BUFFER_READ)) {
        size_t size = ox_binary_get_size('@', typecode, nullptr);
        // Raw bytes must divide evenly here, unlike in extend and concatenation, where a partial
        // element at the end is dropped.
        if (info.len % size != 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        return OX_OBJ_FROM_PTR(array_new_copy(typecode, info.len / size, info.buf));
    }
    ox_obj_t len_in = ox_obj_len_maybe(initializer);
    // The length is only a hint for allocating once. An initializer that reports none starts at 0,
    // and every item is then appended.
    size_t len = len_in != OX_OBJ_NULL && ox_obj_is_small_int(len_in) ? (size_t)OX_OBJ_SMALL_INT_VALUE(len_in) : 0;
    ox_obj_array_t *a = array_new(typecode, len);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(initializer, &iter_buf);
    size_t i = 0;
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION; i++) {
        if (i < len) {
            ox_binary_set_val_array(typecode, a->items, i, item);
        } else {
            // Once i reaches the hint it equals the array's current length, so appending keeps the
            // items in order.
            array_append_value(a, item);
        }
    }
    return OX_OBJ_FROM_PTR(a);
}

static ox_obj_t array_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    size_t len;
    const byte *code = ox_obj_str_get_data(args[0], &len);
    char typecode = len == 0 ? '\0' : (char)code[0];
    // These two codes are refused before the size lookup. The bytearray code in particular would
    // make array_new return a bytearray instead of an array.
    if (typecode == 'x' || typecode == BYTEARRAY_TYPECODE) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    ox_binary_get_size('@', typecode, nullptr); // an unknown code fails before the initializer is read
    return n_args == 1 ? OX_OBJ_FROM_PTR(array_new(typecode, 0)) : array_construct(typecode, args[1]);
}

OX_NORETURN static void raise_wrong_arg_count(void) { ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments")); }

static ox_obj_t bytearray_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return OX_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, 0));
    }
    ox_obj_t arg = args[0];
    // An integer is a size and not a value: bytearray(3) has three elements. Integers are tested
    // before the general path because they cannot be iterated.
    if (ox_obj_is_small_int(arg) || ox_obj_is_exact_type(arg, &ox_type_int)) {
        if (n_args != 1) {
            raise_wrong_arg_count();
        }
        // A negative count read as unsigned asks for more than any heap holds.
        return OX_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, (size_t)ox_obj_get_int(arg)));
    }
    // A string needs at least a second argument, though its content plays no part: the string's
    // stored bytes are copied as they are.
    if (ox_obj_is_str(arg)) {
        if (n_args == 1) {
            raise_wrong_arg_count();
        }
        size_t len;
        const byte *data = ox_obj_str_get_data(arg, &len); // encoding and errors are ignored
        return ox_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, arg);
}

static ox_obj_t memoryview_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_buffer_info_t info;
    ox_get_buffer(args[0], &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    byte typecode = (byte)(info.typecode & TYPECODE_MASK);
    size_t size = ox_binary_get_size('@', (char)typecode, nullptr);
    // The length is counted in elements of the source's own type, so a view of 8 bytes of two-byte
    // elements has 4 items.
    ox_obj_array_t *self = array_of(ox_obj_new_memoryview(typecode, info.len / size, info.buf));
    // For a view, info.buf already has the offset applied. Taking items and free from the other
    // view instead keeps items at the start of the storage and carries the offset separately, as
    // array_load_slice does too.
    if (ox_obj_is_type(args[0], &ox_type_memoryview)) {
        const ox_obj_array_t *other = array_of(args[0]);
        self->items = other->items; // a view of a view looks at the same elements
        self->free = other->free;
    }
    ox_buffer_info_t write_info;
    // Asks a second time, now for write access. A source that refuses only leaves the flag unset;
    // the view is still made, but read-only.
    if (ox_get_buffer(args[0], &write_info, OX_BUFFER_WRITE)) {
        self->typecode |= OX_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return OX_OBJ_FROM_PTR(self);
}

// ---------------------------------------------------------------------------------------------
// Printing

static void array_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    // Reads items directly and without an offset, which is fine because memoryview does not
    // install this function. A view has no print slot and falls back to its type name in angle
    // brackets.
    const ox_obj_array_t *self = array_of(self_in);
    if (self->typecode == BYTEARRAY_TYPECODE) {
        ox_print_str(print, "bytearray(b");
        ox_str_print_quoted(print, (const byte *)self->items, self->len, true);
        ox_print_str(print, ")");
        return;
    }
    ox_printf(print, "array('%c'", (int)self->typecode);
    if (self->len > 0) {
        ox_print_str(print, ", [");
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                ox_print_str(print, ", ");
            }
            ox_obj_print_helper(print, ox_binary_get_val_array((char)self->typecode, self->items, i), PRINT_REPR);
        }
        ox_print_str(print, "]");
    }
    ox_print_str(print, ")");
}

// ---------------------------------------------------------------------------------------------
// Operators

static ox_obj_t array_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_array_t *self = array_of(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)self->len);
        default:
            return OX_OBJ_NULL;
    }
}

// The count of a repetition: an int of any size, or false when the operand is none.
static bool repeat_count(ox_obj_t rhs, ox_int_t *n) {
    // The words for True and False are neither small integers nor heap integers, so they are
    // refused along with floats.
    if (!ox_obj_is_small_int(rhs) && !ox_obj_is_exact_type(rhs, &ox_type_int)) {
        return false;
    }
    *n = ox_obj_get_int(rhs);
    return true;
}

static ox_obj_t array_repeat(const ox_obj_array_t *lhs, ox_int_t n) {
    // The result is a fresh array that owns its storage, even when a view is repeated, so the
    // view's writable flag must not be carried over into its typecode.
    char typecode = (char)(lhs->typecode & TYPECODE_MASK);
    // Zero or negative counts give an empty result. Its items pointer is null, and first_elem
    // supplies an address for the copy of nothing.
    size_t times = n > 0 ? (size_t)n : 0;
    ox_obj_array_t *res = array_new(typecode, m_size_mul(lhs->len, times));
    ox_seq_multiply(first_elem(lhs), elem_size(lhs), lhs->len, times, first_elem(res));
    return OX_OBJ_FROM_PTR(res);
}

static ox_obj_t array_repeat_inplace(ox_obj_array_t *self, ox_int_t n) {
    size_t bytes = self->len * elem_size(self);
    if (n <= 0) {
        // Everything in use becomes spare room, so len plus free, the capacity, is unchanged.
        self->free += self->len; // the storage stays: a view may hold it
        self->len = 0;
        return OX_OBJ_FROM_PTR(self);
    }
    size_t new_len = m_size_mul(self->len, (size_t)n);
    array_reserve(self, new_len);
    // The first copy is already in place, so copying starts at 1. Each round reads the original
    // block at the front and writes past it, so the ranges never overlap.
    for (ox_int_t k = 1; k < n; k++) {
        memcpy((byte *)self->items + (size_t)k * bytes, self->items, bytes);
    }
    // Uses the old len, so it must come before len is updated. With len 2, free 6 and n 3, the new
    // length is 6 and free drops by 4 to 2.
    self->free -= new_len - self->len;
    self->len = new_len;
    return OX_OBJ_FROM_PTR(self);
}

// The right operand may be any object with a buffer; its bytes are taken over unconverted into
// elements of the left operand's type.
static ox_obj_t array_concat(const ox_obj_array_t *lhs, ox_obj_t rhs_in) {
    ox_buffer_info_t info;
    ox_get_buffer(rhs_in, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    size_t size = elem_size(lhs);
    size_t rhs_len = info.len / size; // a trailing partial element is dropped
    ox_obj_array_t *res = array_new((char)(lhs->typecode & TYPECODE_MASK), m_size_add(lhs->len, rhs_len));
    memcpy(first_elem(res), first_elem(lhs), lhs->len * size);
    memcpy(first_elem(res) + lhs->len * size, info.buf, rhs_len * size);
    return OX_OBJ_FROM_PTR(res);
}

static ox_obj_t array_contains(const ox_obj_array_t *lhs, ox_obj_t rhs_in) {
    ox_buffer_info_t info;
    if (ox_get_buffer(rhs_in, &info, OX_BUFFER_READ)) {
        // Searching for a run of bytes is only done in a bytearray. An array or a view answers
        // False to any operand that has a buffer, without looking at the contents.
        if (lhs->base.type != &ox_type_bytearray) {
            return ox_const_false;
        }
        return ox_obj_new_bool(ox_str_find_subbytes(first_elem(lhs), lhs->len, (const byte *)info.buf,
                                                    info.len, false) != nullptr);
    }
    // Looking for a number raises an error instead of answering False, so a missing search is not
    // mistaken for a missing element. Other operands without a buffer are simply not contained.
    if (ox_obj_is_small_int(rhs_in) || ox_obj_is_exact_type(rhs_in, &ox_type_int) || ox_obj_is_float(rhs_in)) {
        ox_raise_NotImplementedError(nullptr);
    }
    return ox_const_false;
}

// Lexicographic order of two runs of unsigned little-endian elements of size bytes, by value.
static bool cmp_unsigned_elems(ox_binary_op_t op, const byte *d1, size_t len1, const byte *d2, size_t len2,
    size_t size) {
    // A plain byte comparison would get wide elements wrong. The two-byte value 256 is stored as
    // 00 01 and 255 as ff 00, so comparing from the front would call 256 smaller. Starting at the
    // high byte gives 1 against 0, and 256 is larger. Runs that agree as far as the shorter one
    // goes are ordered by length.
    size_t n1 = len1 / size, n2 = len2 / size;
    int c = 0;
    for (size_t i = 0; i < n1 && i < n2 && c == 0; i++) {
        for (size_t k = size; k-- > 0 && c == 0;) { // most significant byte first
            c = (int)d1[i * size + k] - (int)d2[i * size + k];
        }
    }
    if (c == 0) {
        c = n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
    }
    switch (op) {
        case OX_BINARY_OP_LESS:
            return c < 0;
        case OX_BINARY_OP_MORE:
            return c > 0;
        case OX_BINARY_OP_LESS_EQUAL:
            return c <= 0;
        default:
            return c >= 0;
    }
}

// The buffer type code as comparison sees it: 1 is 'B', and unsigned codes are lowered
// after setting the shared unsigned mark.
static int normalised_code(int typecode, bool *is_unsigned) {
    // The bytearray code becomes 'B' and then 'b', so bytearrays compare with byte arrays of
    // either signedness. The caller passes the same flag for both operands, so one unsigned
    // operand is enough to set it.
    if (typecode == BYTEARRAY_TYPECODE) {
        typecode = 'B';
    }
    if (typecode <= 'Z') {
        *is_unsigned = true;
        typecode += 'a' - 'A';
    }
    return typecode;
}

static ox_obj_t array_compare(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_buffer_info_t lhs_info, rhs_info;
    // A right operand without a buffer makes each of the comparisons false and does not raise.
    if (!ox_get_buffer(rhs_in, &rhs_info, OX_BUFFER_READ)) {
        return ox_const_false;
    }
    // The result needs no check, because array_get_buffer only ever refuses write access.
    ox_get_buffer(lhs_in, &lhs_info, OX_BUFFER_READ);
    bool is_unsigned = false;
    int code1 = normalised_code(lhs_info.typecode, &is_unsigned);
    int code2 = normalised_code(rhs_info.typecode, &is_unsigned);
    // Comparison works on stored bytes, which is not enough for every type. Floats are excluded
    // even for equality, since 0.0 and -0.0 are equal with different bytes. Ordering needs an
    // unsigned operand, because the bytes of a negative number would rank above those of a
    // positive one.
    if (code1 != code2 || code1 == 'f' || code1 == 'd' || (op != OX_BINARY_OP_EQUAL && !is_unsigned)) {
        ox_raise_NotImplementedError(nullptr);
    }
    const byte *d1 = (const byte *)lhs_info.buf, *d2 = (const byte *)rhs_info.buf;
    size_t size = ox_binary_get_size('@', (char)code1, nullptr);
    // Equality does not depend on byte order, and single-byte elements have none, so both can use
    // the plain byte comparison.
    if (op == OX_BINARY_OP_EQUAL || size == 1) {
        return ox_obj_new_bool(ox_seq_cmp_bytes(op, d1, lhs_info.len, d2, rhs_info.len));
    }
    return ox_obj_new_bool(cmp_unsigned_elems(op, d1, lhs_info.len, d2, rhs_info.len, size));
}

static ox_obj_t array_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // Handles all three types. A null result means the operation is not supported for these
    // operands, which is how views turn down addition: they have no storage of their own to
    // extend.
    ox_obj_array_t *lhs = array_of(lhs_in);
    ox_int_t n;
    switch (op) {
        case OX_BINARY_OP_ADD:
            return is_memoryview(lhs) ? OX_OBJ_NULL : array_concat(lhs, rhs_in);
        case OX_BINARY_OP_INPLACE_ADD:
            if (is_memoryview(lhs)) {
                return OX_OBJ_NULL;
            }
            // Extends the object itself and returns the same word, so other references to it see
            // the added elements.
            array_extend_from(lhs, rhs_in);
            return lhs_in;
        case OX_BINARY_OP_MULTIPLY:
            return repeat_count(rhs_in, &n) ? array_repeat(lhs, n) : OX_OBJ_NULL;
        case OX_BINARY_OP_INPLACE_MULTIPLY:
            // A view does not own its storage: the runtime falls back to a new repetition.
            if (is_memoryview(lhs) || !repeat_count(rhs_in, &n)) {
                return OX_OBJ_NULL;
            }
            return array_repeat_inplace(lhs, n);
        case OX_BINARY_OP_CONTAINS:
            return array_contains(lhs, rhs_in);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Subscription

static bool view_is_writable(const ox_obj_array_t *a) {
    // Arrays and bytearrays can always be written; a view only if the flag was set when it was
    // made.
    return !is_memoryview(a) || (a->typecode & OX_OBJ_ARRAY_TYPECODE_FLAG_RW) != 0;
}

// Slicing an array or bytearray copies the elements, while slicing a view makes another view of
// the same storage. The caller guarantees that start is not greater than stop.
static ox_obj_t array_load_slice(const ox_obj_array_t *self, size_t start, size_t stop) {
    if (!is_memoryview(self)) {
        size_t size = elem_size(self);
        return OX_OBJ_FROM_PTR(
            array_new_copy((char)self->typecode, stop - start, (const byte *)self->items + start * size));
    }
    // Written as a subtraction so that the sum of the two offsets cannot wrap before it is tested.
    if (start > OX_MEMVIEW_OFFSET_MAX - self->free) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("memoryview offset too large"));
    }
    // The typecode is passed on unmasked, so a slice of a writable view is writable too. Offsets
    // add up: slicing [3:5] from a view with offset 2 gives offset 5 and length 2.
    ox_obj_array_t *view = array_of(ox_obj_new_memoryview((byte)self->typecode, stop - start, self->items));
    view->free = self->free + start;
    return OX_OBJ_FROM_PTR(view);
}

OX_NORETURN static void raise_incompatible(void) { ox_raise_ValueError(OX_ERROR_TEXT("lhs and rhs should be compatible")); }

// a[start:stop] = value; false when the target does not support it.
static bool array_store_slice(ox_obj_array_t *self, size_t start, size_t stop, ox_obj_t value) {
    size_t size = elem_size(self);
    const byte *src;
    size_t src_len;
    if (ox_obj_is_type(value, &ox_type_array) || ox_obj_is_type(value, &ox_type_bytearray) ||
        ox_obj_is_type(value, &ox_type_memoryview)) {
        const ox_obj_array_t *other = array_of(value);
        // Only the element width has to match, not the type code. The bytes are copied as they
        // are, without converting any value.
        if (elem_size(other) != size) {
            raise_incompatible();
        }
        src = first_elem(other);
        src_len = other->len;
    } else if (ox_obj_is_type(value, &ox_type_bytes) && size == 1) {
        src = ox_obj_str_get_data_no_check(value, &src_len);
    } else {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
    }
    if (!view_is_writable(self)) {
        return false;
    }
    size_t src_bytes = src_len * size;
    if (is_memoryview(self)) {
        if (src_len != stop - start) {
            raise_incompatible(); // a view cannot change size
        }
        // Source and view may lie in the same storage and overlap, so this has to be memmove.
        memmove(first_elem(self) + start * size, src, src_bytes);
        return true;
    }
    // A source inside the target's own storage is copied aside before anything moves.
    byte *items = (byte *)self->items;
    byte *copy = nullptr;
    // The test spans the whole capacity, spare room included, since a view made earlier may still
    // reach beyond the current length. It catches both the array itself and a view of it as the
    // source.
    if (items != nullptr && src < items + (self->len + self->free) * size && src + src_bytes > items) {
        copy = (byte *)m_malloc_without_collect(src_bytes);
        memcpy(copy, src, src_bytes);
        src = copy;
    }
    size_t tail = (self->len - stop) * size;
    // When growing, the tail must move up before the new elements are written, or they would
    // overwrite it. Replacing [1:2] in 5 elements with 3 new ones moves the last 3 from position 2
    // to 4, then fills positions 1 to 3, for a length of 7.
    if (src_len > stop - start) {
        size_t grow = src_len - (stop - start);
        if (self->free < grow) {
            array_reserve(self, m_size_add(self->len, grow));
        }
        // Reserving may have moved the storage, so the address is read again.
        items = (byte *)self->items;
        memmove(items + (start + src_len) * size, items + stop * size, tail);
        memcpy(items + start * size, src, src_bytes);
    } else {
        // Here the new elements fit inside the replaced range, so they go first without touching
        // the tail, which then moves down to close the gap.
        memmove(items + start * size, src, src_bytes);
        memmove(items + (start + src_len) * size, items + stop * size, tail);
    }
    // What is gained or given up in length comes out of free, so the capacity stays the same.
    // Shrinking never releases storage, which keeps older views valid.
    self->free = self->free + (stop - start) - src_len;
    self->len = self->len - (stop - start) + src_len;
    if (copy != nullptr) {
        m_free(copy);
    }
    return true;
}

static ox_obj_t array_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        // The null result makes ox_obj_subscr raise the error about item deletion.
        return OX_OBJ_NULL; // deletion is not supported
    }
    ox_obj_array_t *self = array_of(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t s;
        // The bounds are converted (maybe by user code that resizes self) before len is read.
        if (!ox_seq_get_fast_slice_indexes_live(&self->len, index, &s)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)s.start;
        // A stop before the start means an empty slice at start: with at least 5 elements, a[5:2]
        // becomes 5 to 5. The helpers subtract the two as unsigned numbers and depend on this.
        size_t stop = s.stop < s.start ? start : (size_t)s.stop;
        if (value == OX_OBJ_SENTINEL) {
            return array_load_slice(self, start, stop);
        }
        return array_store_slice(self, start, stop, value) ? ox_const_none : OX_OBJ_NULL;
    }
    size_t i = ox_seq_get_index_live(self->base.type, &self->len, index, false);
    // The index was checked against the visible length alone; a view's offset is added only when
    // the storage is accessed.
    size_t offset = is_memoryview(self) ? self->free : 0;
    char typecode = (char)(self->typecode & TYPECODE_MASK);
    if (value == OX_OBJ_SENTINEL) {
        return ox_binary_get_val_array(typecode, self->items, i + offset);
    }
    // A read-only view answers null, which ox_obj_subscr reports as an object without item
    // assignment.
    if (!view_is_writable(self)) {
        return OX_OBJ_NULL;
    }
    // Converting the value may run user code that resizes self: it goes into a scratch
    // element first, and is stored once the index is seen to be still inside.
    uint64_t scratch;
    static_assert(sizeof(scratch) >= sizeof(double), "the widest element");
    ox_binary_set_val_array(typecode, &scratch, 0, value);
    // The index is already non-negative, so it is not counted from the end again; this call only
    // raises IndexError if the array has become too short. The items pointer is read after it,
    // since a resize may have moved the storage.
    i = ox_get_index(self->base.type, self->len, OX_OBJ_NEW_SMALL_INT((ox_int_t)i), false);
    memcpy((byte *)self->items + (i + offset) * elem_size(self), &scratch, elem_size(self));
    return ox_const_none;
}

// ---------------------------------------------------------------------------------------------
// Iteration and the buffer protocol

typedef struct _ox_obj_array_it_t {
    ox_obj_base_t base;
    ox_obj_array_t *array;
    size_t offset;
    size_t cur;
} ox_obj_array_it_t;
// The iterator is four words, exactly the size of the lent buffer, so another field would not fit
// without enlarging ox_obj_iter_buf_t.
static_assert(sizeof(ox_obj_array_it_t) <= sizeof(ox_obj_iter_buf_t), "the iterator fits a lent buffer");

static ox_obj_t array_it_iternext(ox_obj_t self_in) {
    // Holds the array object and not its items pointer, so a loop keeps working when the storage
    // moves. Elements are fetched by position, so shortening the array ends the loop early.
    ox_obj_array_it_t *it = (ox_obj_array_it_t *)OX_OBJ_TO_PTR(self_in);
    if (it->cur >= it->array->len) {
        return OX_OBJ_STOP_ITERATION; // read afresh: appends during the loop are visited
    }
    return ox_binary_get_val_array((char)(it->array->typecode & TYPECODE_MASK), it->array->items,
                                   it->offset + it->cur++);
}

// The flag tells the runtime that the iter slot holds the next-item function and not one that
// makes an iterator.
static constinit const ox_obj_type_with_slots_t<1> ox_type_array_it =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(array_it_iternext));

static ox_obj_t array_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // Uses the caller's buffer when one is lent and allocates otherwise. In a lent buffer the
    // iterator lives only as long as the caller's storage.
    ox_obj_array_it_t *it = iter_buf != nullptr ? (ox_obj_array_it_t *)iter_buf : m_new_obj(ox_obj_array_it_t);
    it->base.type = &ox_type_array_it;
    it->array = array_of(self_in);
    it->offset = is_memoryview(it->array) ? it->array->free : 0;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// Returns 0 on success and 1 when write access to a read-only view is asked for; in that case
// bufinfo is left untouched. The length is in bytes, and the typecode is given without the
// writable flag.
static int array_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags) {
    const ox_obj_array_t *self = array_of(self_in);
    if ((flags & OX_BUFFER_WRITE) && !view_is_writable(self)) {
        return 1;
    }
    // An empty array yields the placeholder address, so users of the buffer never get a null
    // pointer from here.
    bufinfo->buf = first_elem(self);
    bufinfo->len = self->len * elem_size(self);
    bufinfo->typecode = self->typecode & TYPECODE_MASK;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// hex and fromhex

static const char hex_digits[] = "0123456789abcdef";

static ox_obj_t bytes_hex(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer(args[0], &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    char sep = 0;
    if (n_args > 1) {
        size_t sep_len;
        const byte *s = ox_obj_str_get_data(args[1], &sep_len);
        // Only the first byte of the separator is used. An empty string gives 0, which means no
        // separator.
        sep = sep_len > 0 ? (char)s[0] : 0;
    }
    // Separators go between bytes, so there is one fewer than bytes: 3 bytes with a separator need
    // 6 + 2 = 8 characters. Empty input is handled apart because the length minus one would wrap
    // around.
    size_t out_len = info.len == 0 ? 0 : 2 * info.len + (sep != 0 ? info.len - 1 : 0);
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    char *out = vstr.buf;
    const byte *in = (const byte *)info.buf;
    for (size_t i = 0; i < info.len; i++) {
        if (i > 0 && sep != 0) {
            *out++ = sep;
        }
        *out++ = hex_digits[in[i] >> 4];
        *out++ = hex_digits[in[i] & 15];
    }
    return ox_obj_new_str_from_vstr(&vstr); // checked: a non-ASCII separator is only its lead byte
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_obj_bytes_hex_obj, 1, 2, bytes_hex);

static ox_obj_t bytes_fromhex(ox_obj_t type_in, ox_obj_t text) {
    ox_buffer_info_t info;
    ox_get_buffer(text, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    const byte *in = (const byte *)info.buf, *end = in + info.len;
    vstr_t vstr;
    // Each output byte uses up two characters, so half the input length is enough room, and white
    // space only makes the result shorter.
    vstr_init(&vstr, info.len / 2);
    while (in < end) {
        // White space is skipped between pairs but not within one: "0a ff" gives two bytes, while
        // "0 a" raises, as does a single digit left at the end.
        if (unichar_isspace(*in)) {
            in++;
            continue;
        }
        if (end - in < 2 || !unichar_isxdigit(in[0]) || !unichar_isxdigit(in[1])) {
            ox_raise_ValueError(OX_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, (byte)(unichar_xdigit_value(in[0]) << 4 | unichar_xdigit_value(in[1])));
        in += 2;
    }
    // The bytearray takes over the text buffer's block without a copy, so the vstr must not be
    // cleared or reused after this.
    ox_obj_t bytes = ox_obj_new_bytearray_by_ref(vstr.len, vstr.buf);
    if (type_in == OX_OBJ_FROM_PTR(&ox_type_bytearray)) {
        return bytes;
    }
    return ox_call_function_1(type_in, bytes); // a subclass makes its instance from the bytes
}
static OX_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, bytes_fromhex);
OX_DEFINE_CONST_CLASSMETHOD_OBJ(ox_obj_bytes_fromhex_classmethod_obj, OX_ROM_PTR(&bytes_fromhex_obj));

// ---------------------------------------------------------------------------------------------
// Type records and the array module

constinit const ox_obj_type_with_slots_t<8> ox_type_array = ox_type_define(OX_QSTR_array, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, array_make_new), OX_SLOT(print, array_print), OX_SLOT(unary_op, array_unary_op),
    OX_SLOT(binary_op, array_binary_op), OX_SLOT(subscr, array_subscr), OX_SLOT_GETITER(array_getiter),
    OX_SLOT(buffer, array_get_buffer), OX_SLOT(locals_dict, &ox_obj_array_locals_dict));

// The equality flag lets a bytearray be compared with other types that have a buffer. The array
// type lacks it and by itself only answers for arrays; array == bytearray is still settled,
// because ox_obj_equal_not_equal then asks the bytearray type.
constinit const ox_obj_type_with_slots_t<8> ox_type_bytearray = ox_type_define(OX_QSTR_bytearray,
    OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, OX_SLOT(make_new, bytearray_make_new),
    OX_SLOT(print, array_print), OX_SLOT(unary_op, array_unary_op), OX_SLOT(binary_op, array_binary_op),
    OX_SLOT(subscr, array_subscr), OX_SLOT_GETITER(array_getiter), OX_SLOT(buffer, array_get_buffer),
    OX_SLOT(locals_dict, &ox_obj_bytearray_locals_dict));

// Shares the bytearray's operators, subscripts and iteration; the shared functions tell a view
// apart by its type pointer. There is no print slot.
constinit const ox_obj_type_with_slots_t<7> ox_type_memoryview = ox_type_define(OX_QSTR_memoryview,
    OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, OX_SLOT(make_new, memoryview_make_new),
    OX_SLOT(unary_op, array_unary_op), OX_SLOT(binary_op, array_binary_op), OX_SLOT(subscr, array_subscr),
    OX_SLOT_GETITER(array_getiter), OX_SLOT(buffer, array_get_buffer),
    OX_SLOT(locals_dict, &ox_obj_memoryview_locals_dict));

// The module exposes only the array type besides its name; bytearray and memoryview are not
// reached through it.
static constexpr ox_rom_map_elem_t array_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_array)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_array), OX_ROM_PTR(&ox_type_array)},
};
static OX_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
extern const ox_obj_module_t ox_module_array;
OX_DEFINE_CONST_MODULE(ox_module_array, array_module_globals);
