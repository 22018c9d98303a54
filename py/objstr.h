// The str and bytes object layout and the string operations the object core needs. A str
// value is either an interned string (a qstr word) or an ox_obj_str_t on the heap.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

typedef struct _ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
} ox_obj_str_t;

ox_obj_t ox_obj_new_str(const char *data, size_t len);
// Takes a NUL-terminated buffer of len bytes on the heap as the string's own data.
// Non-raising: null when the object cannot be allocated.
ox_obj_t ox_obj_new_str_from_buffer_maybe(char *buf, size_t len);

// Always interned: the existing id of the text, or a new one.
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len);
// Takes over the buffer of a finished text buffer holding valid UTF-8 (not checked): the
// existing qstr when the text is interned, else the buffer shrunk and wrapped.
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr);

bool ox_obj_is_str(ox_obj_t o); // qstr or exact str object
// A qstr, or an object of a text type (str and bytes share their operator slot).
bool ox_obj_is_str_or_bytes(ox_obj_t o);
// The bytes of a str or bytes; TypeError "can't convert to str implicitly" for anything else.
const byte *ox_obj_str_get_data(ox_obj_t o, size_t *len);
// The same for a value already known to be a str or bytes.
const byte *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len);
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b);
size_t ox_obj_str_get_hash(ox_obj_t o);
// The interned id of a string's text, interning it when needed; TypeError for a non-str.
qstr ox_obj_str_get_qstr(ox_obj_t o);
