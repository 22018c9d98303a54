// The typed buffers: array (from the array module), bytearray and memoryview share one
// record, one set of slots and the binary codec of py/binary; they differ by type record,
// type code and the view's writable flag. Implemented in py/objarray.cpp.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstaticmethod.h"

// In a memoryview, bit 7 of the type code marks the view writable; the element type is the
// code under the mask.
#define OX_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)
#define TYPECODE_MASK (0x7f)

typedef struct _ox_obj_array_t {
    ox_obj_base_t base;
    size_t typecode : 8;
    // array and bytearray: spare elements beyond len; memoryview: the index of the view's
    // first element within items (memview_offset).
    size_t free : 24;
    size_t len;  // elements (in view)
    void *items; // owned storage, or the start of the viewed buffer
} ox_obj_array_t;

// The largest view offset the 24-bit field holds.
#define OX_MEMVIEW_OFFSET_MAX ((1u << 24) - 1)

extern const ox_obj_type_with_slots_t<8> ox_type_array;
extern const ox_obj_type_with_slots_t<8> ox_type_bytearray;
extern const ox_obj_type_with_slots_t<7> ox_type_memoryview;

// A bytearray holding a copy of n bytes.
ox_obj_t ox_obj_new_bytearray(size_t n, const void *items);
// A bytearray that takes over a heap block of n bytes, with no spare capacity.
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items);
// A read-only view of nitems elements of typecode at items.
ox_obj_t ox_obj_new_memoryview(byte typecode, size_t nitems, void *items);

// The methods the text types' shared table lists for the buffer types.
OX_DECLARE_CONST_FUN_OBJ_2(ox_obj_array_append_obj);
OX_DECLARE_CONST_FUN_OBJ_2(ox_obj_array_extend_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_obj_bytes_hex_obj);
extern const ox_obj_static_class_method_t ox_obj_bytes_fromhex_classmethod_obj;

// Windows onto the shared method table of the text and buffer types.
extern const ox_obj_dict_t ox_obj_array_locals_dict;
extern const ox_obj_dict_t ox_obj_bytearray_locals_dict;
extern const ox_obj_dict_t ox_obj_memoryview_locals_dict;
