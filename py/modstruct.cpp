// The struct module: packs values into bytes and back by a format string (a byte-order
// character, then items of an optional count and a type letter). The values themselves go
// through the binary codec (py/binary).
#include <string.h>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------------------------
// The format language

// The byte order named at the start of fmt ('!' is '>'), moving past it; '@' when none is.
static char fmt_byte_order(const char **fmt) {
    char c = **fmt;
    if (c != '@' && c != '<' && c != '>' && c != '!' && c != '=') {
        return '@';
    }
    (*fmt)++;
    return c == '!' ? '>' : c;
}

// One item: a repeat count (1 when absent) and its type letter.
typedef struct _fmt_item_t {
    size_t count;
    char letter;
} fmt_item_t;

// A repeat count past a word's range could never be laid out: MemoryError, as for any size
// that cannot be allocated.
static fmt_item_t fmt_next_item(const char **fmt) {
    fmt_item_t item = {1, 0};
    if (unichar_isdigit(**fmt)) {
        item.count = 0;
        while (unichar_isdigit(**fmt)) {
            item.count = m_size_add(m_size_mul(item.count, 10), (size_t)(*(*fmt)++ - '0'));
        }
    }
    item.letter = *(*fmt)++;
    return item;
}

// The values an item takes: one per repetition, one for a byte string, none for padding.
static size_t item_values(fmt_item_t item) {
    return item.letter == 's' ? 1 : item.letter == 'x' ? 0 : item.count;
}

typedef struct _fmt_layout_t {
    size_t size;
    size_t n_values;
} fmt_layout_t;

static fmt_layout_t fmt_layout(ox_obj_t fmt_in) {
    const char *fmt = ox_obj_str_get_str(fmt_in);
    char order = fmt_byte_order(&fmt);
    fmt_layout_t layout = {0, 0};
    while (*fmt != '\0') {
        fmt_item_t item = fmt_next_item(&fmt);
        layout.n_values = m_size_add(layout.n_values, item_values(item));
        if (item.letter == 's') {
            layout.size = m_size_add(layout.size, item.count);
            continue;
        }
        size_t align;
        size_t size = ox_binary_get_size(order, item.letter, &align);
        if (item.count == 0) {
            continue;
        }
        // Each value is aligned up; every size is a multiple of its alignment, so after the
        // first the values follow one another.
        size_t start = m_size_add(layout.size, align - 1) & ~(align - 1);
        layout.size = m_size_add(start, m_size_mul(item.count, size));
    }
    return layout;
}

// ---------------------------------------------------------------------------------------------
// Packing

// Fills the packed form of values into p (already checked to hold the format's size).
static void pack_values(ox_obj_t fmt_in, byte *p, const ox_obj_t *values) {
    const char *fmt = ox_obj_str_get_str(fmt_in);
    char order = fmt_byte_order(&fmt);
    byte *p_base = p;
    while (*fmt != '\0') {
        fmt_item_t item = fmt_next_item(&fmt);
        if (item.letter == 's') {
            ox_buffer_info_t info;
            ox_get_buffer(*values++, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
            size_t n = info.len < item.count ? info.len : item.count;
            memcpy(p, info.buf, n);
            memset(p + n, 0, item.count - n);
            p += item.count;
        } else if (item.letter == 'x') {
            memset(p, 0, item.count);
            p += item.count;
        } else {
            for (size_t k = 0; k < item.count; k++) {
                ox_binary_set_val(order, item.letter, *values++, p_base, &p);
            }
        }
    }
}

// The format's layout, after checking that exactly its values are given.
static fmt_layout_t pack_layout(ox_obj_t fmt_in, size_t n_values) {
    fmt_layout_t layout = fmt_layout(fmt_in);
    if (layout.n_values != n_values) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), (qstr)OX_QSTR_args, (int)layout.n_values);
    }
    return layout;
}

static ox_obj_t struct_calcsize(ox_obj_t fmt_in) {
    return ox_obj_new_int_from_uint(fmt_layout(fmt_in).size);
}
static OX_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

static ox_obj_t struct_pack(size_t n_args, const ox_obj_t *args) {
    fmt_layout_t layout = pack_layout(args[0], n_args - 1);
    vstr_t vstr;
    vstr_init_len(&vstr, layout.size);
    memset(vstr.buf, 0, layout.size);
    pack_values(args[0], (byte *)vstr.buf, args + 1);
    return ox_obj_new_bytes_from_vstr(&vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

OX_NORETURN static void raise_buffer_too_small(void) { ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small")); }

// The start of the region at offset (negative counts from the end) within a buffer of len.
static size_t buffer_offset(ox_int_t offset, size_t len) {
    if (offset < 0) {
        offset += (ox_int_t)len;
        if (offset < 0) {
            raise_buffer_too_small();
        }
    }
    return (size_t)offset;
}

static ox_obj_t struct_pack_into(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer(args[1], &info, OX_BUFFER_WRITE | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    size_t offset = buffer_offset(ox_obj_get_int(args[2]), info.len);
    fmt_layout_t layout = pack_layout(args[0], n_args - 3);
    if (offset > info.len || info.len - offset < layout.size) {
        raise_buffer_too_small();
    }
    pack_values(args[0], (byte *)info.buf + offset, args + 3);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// ---------------------------------------------------------------------------------------------
// Unpacking

static ox_obj_t unpack_values(ox_obj_t fmt_in, const byte *p, size_t n_values) {
    const char *fmt = ox_obj_str_get_str(fmt_in);
    char order = fmt_byte_order(&fmt);
    byte *p_base = (byte *)p;
    byte *pos = (byte *)p;
    ox_obj_tuple_t *res = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(ox_obj_new_tuple(n_values, nullptr));
    size_t i = 0;
    while (*fmt != '\0') {
        fmt_item_t item = fmt_next_item(&fmt);
        if (item.letter == 's') {
            res->items[i++] = ox_obj_new_bytes(pos, item.count);
            pos += item.count;
        } else if (item.letter == 'x') {
            pos += item.count;
        } else {
            for (size_t k = 0; k < item.count; k++) {
                res->items[i++] = ox_binary_get_val(order, item.letter, p_base, &pos);
            }
        }
    }
    return OX_OBJ_FROM_PTR(res);
}

static ox_obj_t struct_unpack(ox_obj_t fmt_in, ox_obj_t data_in) {
    ox_buffer_info_t info;
    ox_get_buffer(data_in, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    fmt_layout_t layout = fmt_layout(fmt_in);
    if (info.len != layout.size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_values(fmt_in, (const byte *)info.buf, layout.n_values);
}
static OX_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static ox_obj_t struct_unpack_from(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static constexpr ox_arg_t allowed_args[] = {
        {OX_QSTR_format, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_offset, OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_buffer_info_t info;
    ox_get_buffer(vals[ARG_buffer].u_obj, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    size_t offset = buffer_offset(vals[ARG_offset].u_int, info.len);
    fmt_layout_t layout = fmt_layout(vals[ARG_format].u_obj);
    if (offset > info.len || info.len - offset < layout.size) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    return unpack_values(vals[ARG_format].u_obj, (const byte *)info.buf + offset, layout.n_values);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 2, struct_unpack_from);

// ---------------------------------------------------------------------------------------------
// The module

static constexpr ox_rom_map_elem_t struct_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_struct)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_calcsize), OX_ROM_PTR(&struct_calcsize_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pack), OX_ROM_PTR(&struct_pack_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pack_into), OX_ROM_PTR(&struct_pack_into_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&struct_unpack_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_unpack_from), OX_ROM_PTR(&struct_unpack_from_obj)},
};
static OX_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);
extern const ox_obj_module_t ox_module_struct;
OX_DEFINE_CONST_MODULE(ox_module_struct, struct_module_globals);
