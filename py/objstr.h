// The str and bytes types: their shared object layout, constructors, accessors, operators and
// method table. A str value is either an interned string (a qstr word) or an ox_obj_str_t on
// the heap; a bytes value is always an ox_obj_str_t. Implemented in py/objstr.cpp (shared
// core and bytes), py/objstrunicode.cpp (what is specific to str) and py/objstr_methods.cpp.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "py/vstr.h"

struct _ox_print_t;

typedef struct _ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash; // qstr hash of the bytes, made at creation (0 only while a caller fills data)
    size_t len;  // in bytes
    const byte *data;
} ox_obj_str_t;

extern const ox_obj_type_with_slots_t<8> ox_type_bytes;
// The one empty bytes object.
extern const ox_obj_str_t ox_const_empty_bytes_obj;
// The methods shared by str and bytes: a window onto the table that bytearray, array and
// memoryview see windows of too (py/objarray.h).
extern const ox_obj_dict_t ox_obj_str_locals_dict;

// ---- constructors ----------------------------------------------------------------------------

// Checks UTF-8 (UnicodeError when invalid); the qstr when the text is interned, else a copy.
ox_obj_t ox_obj_new_str(const char *data, size_t len);
ox_obj_t ox_obj_new_str_from_cstr(const char *s);
// Always a new object; with null data only the length is set and the caller fills the buffer
// (and the hash).
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len);
// Takes a NUL-terminated buffer of len bytes on the heap as the string's own data.
// Non-raising: null when the object cannot be allocated.
ox_obj_t ox_obj_new_str_from_buffer_maybe(char *buf, size_t len);
// Always interned: the existing id of the text, or a new one.
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len);
// Take over the buffer of a finished text buffer: the first checks UTF-8, the second trusts it.
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_bytes(const byte *data, size_t len);
ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_bytes_of_zeros(size_t len);
// A str (UTF-8 checked), bytes or other byte-string type by type.
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const byte *data, size_t len);
// A piece of an existing str, bytes or other byte string, cut at character boundaries, as an
// object of type: the text is known to be valid, so it is not checked again.
ox_obj_t ox_obj_new_substr(const ox_obj_type_t *type, const byte *data, size_t len);
// Takes over vstr as an object of type: for exact str an existing qstr when there is one,
// otherwise the buffer shrunk to length + 1, NUL-terminated and wrapped.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr);

// ---- tests and accessors ---------------------------------------------------------------------

bool ox_obj_is_str(ox_obj_t o); // qstr or exact str object
// A qstr, or an object of a text type (str and bytes share their operator slot).
bool ox_obj_is_str_or_bytes(ox_obj_t o);
// The bytes of a str or bytes; TypeError "can't convert to str implicitly" for anything else.
const byte *ox_obj_str_get_data(ox_obj_t o, size_t *len);
const char *ox_obj_str_get_str(ox_obj_t o);
// The same for a value already known to be a str or bytes.
const byte *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len);
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b);
size_t ox_obj_str_get_hash(ox_obj_t o);
// The interned id of a string's text, interning it when needed; TypeError for a non-str.
qstr ox_obj_str_get_qstr(ox_obj_t o);
// The interned form of a str (a qstr word); TypeError for a non-str.
ox_obj_t ox_obj_str_intern_checked(ox_obj_t o);

// ---- slots and helpers shared by the text types ----------------------------------------------

ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
int ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags);
// Quoted form of data: bytes escapes (is_bytes) or the escapes of str's repr.
void ox_str_print_quoted(const struct _ox_print_t *print, const byte *data, size_t len, bool is_bytes);
// The byte position of character index (str: code points; other types: bytes) in data.
// is_slice clamps to the ends; otherwise IndexError when out of range.
const byte *ox_str_index_to_ptr(const ox_obj_type_t *type, const byte *data, size_t len, ox_obj_t index,
    bool is_slice);
// The first (or, backward, the last) occurrence of needle in hay, or null; an empty needle
// is found at the start (backward: at the end).
const byte *ox_str_find_subbytes(const byte *hay, size_t hlen, const byte *needle, size_t nlen, bool backward);

// ---- formatting (py/objstr_format.cpp) -------------------------------------------------------

// template % values, for a str or bytes template.
ox_obj_t ox_obj_str_modulo_format(ox_obj_t template_in, ox_obj_t rhs);
// template.format(*args, **kwargs): args[0] is the template.
ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// Formats the template span str..top into out; arg_i is the automatic-numbering state
// (0 unused so far, positive the next automatic index, -1 manual numbering).
void ox_obj_str_format_helper(vstr_t *out, const char *str, const char *top, int *arg_i, size_t n_args,
                              const ox_obj_t *args, ox_map_t *kwargs);
extern const struct _ox_obj_fun_builtin_var_t ox_obj_str_format_obj;
