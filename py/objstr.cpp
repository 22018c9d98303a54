// Strings: the heap object, its printing and content comparison (the string methods are
// built on top of this).
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

OX_NORETURN static void raise_not_str(void) { ox_raise_TypeError(OX_ERROR_TEXT("can't convert to str implicitly")); }

bool ox_obj_is_str(ox_obj_t o) { return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str); }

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

size_t ox_obj_str_get_hash(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return qstr_hash(OX_OBJ_QSTR_VALUE(o));
    }
    ox_obj_str_t *s = (ox_obj_str_t *)OX_OBJ_TO_PTR(o);
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    return s->hash;
}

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

bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b) {
    if (ox_obj_is_qstr(a) && ox_obj_is_qstr(b)) {
        return a == b; // each byte string has exactly one id
    }
    size_t la, lb;
    const byte *da = ox_obj_str_get_data(a, &la);
    const byte *db = ox_obj_str_get_data(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}

static void str_print_quoted(const ox_print_t *print, const byte *data, size_t len) {
    // Single quotes unless the text holds one and no double quote.
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    ox_printf(print, "%c", quote);
    for (size_t i = 0; i < len; i++) {
        byte c = data[i];
        if (c == quote || c == '\\') {
            ox_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c != 0x7f) {
            ox_print_strn(print, (const char *)&data[i], 1, 0, 0, 0);
        } else if (c == '\n') {
            ox_print_str(print, "\\n");
        } else if (c == '\r') {
            ox_print_str(print, "\\r");
        } else if (c == '\t') {
            ox_print_str(print, "\\t");
        } else {
            ox_printf(print, "\\x%02x", c);
        }
    }
    ox_printf(print, "%c", quote);
}

static void str_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    size_t len;
    const byte *data = ox_obj_str_get_data(self, &len);
    if (kind == PRINT_REPR || kind == PRINT_JSON) {
        str_print_quoted(print, data, len);
    } else {
        ox_print_strn(print, (const char *)data, len, 0, 0, 0);
    }
}

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t self) {
    size_t len;
    ox_obj_str_get_data(self, &len);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)len);
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)ox_obj_str_get_hash(self));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL && ox_obj_is_str(rhs)) {
        return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
    }
    return OX_OBJ_NULL;
}

static ox_obj_t str_make_new(const ox_obj_type_t *, size_t n_args, size_t, const ox_obj_t *) {
    if (n_args == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    ox_raise_NotImplementedError(OX_ERROR_TEXT("str() conversion not available yet"));
}

bool ox_obj_is_str_or_bytes(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return true;
    }
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(type, binary_op) && OX_OBJ_TYPE_GET_SLOT(type, binary_op) == str_binary_op;
}

constinit const ox_obj_type_with_slots_t<4> ox_type_str = ox_type_define(OX_QSTR_str, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, str_make_new), OX_SLOT(print, str_print), OX_SLOT(unary_op, str_unary_op),
    OX_SLOT(binary_op, str_binary_op));

static ox_obj_str_t *str_alloc(bool raise) {
    return (ox_obj_str_t *)(raise ? m_malloc(sizeof(ox_obj_str_t)) : m_malloc_maybe(sizeof(ox_obj_str_t)));
}

ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != OX_QSTRnull) {
        return OX_OBJ_NEW_QSTR(q);
    }
    byte *buf = (byte *)m_malloc_without_collect(len + 1);
    memcpy(buf, data, len);
    buf[len] = 0;
    ox_obj_str_t *s = str_alloc(true);
    s->base.type = &ox_type_str;
    s->len = len;
    s->data = buf;
    s->hash = qstr_compute_hash(buf, len);
    return OX_OBJ_FROM_PTR(s);
}

ox_obj_t ox_obj_new_str_from_buffer_maybe(char *buf, size_t len) {
    ox_obj_str_t *s = str_alloc(false);
    if (s == nullptr) {
        return OX_OBJ_NULL;
    }
    s->base.type = &ox_type_str;
    s->len = len;
    s->data = (const byte *)buf;
    s->hash = qstr_compute_hash((const byte *)buf, len);
    return OX_OBJ_FROM_PTR(s);
}

ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len) { return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len)); }

ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    qstr q = qstr_find_strn(vstr->buf, vstr->len);
    if (q != OX_QSTRnull) {
        vstr_clear(vstr);
        return OX_OBJ_NEW_QSTR(q);
    }
    size_t len = vstr->len;
    char *buf;
    if (vstr->fixed_buf) {
        buf = (char *)m_malloc(len + 1); // the caller's buffer cannot be taken over
        memcpy(buf, vstr->buf, len);
    } else {
        buf = (char *)m_realloc(vstr->buf, len + 1);
    }
    buf[len] = '\0';
    vstr->buf = nullptr;
    ox_obj_str_t *s = str_alloc(true);
    s->base.type = &ox_type_str;
    s->len = len;
    s->data = (const byte *)buf;
    s->hash = qstr_compute_hash((const byte *)buf, len);
    return OX_OBJ_FROM_PTR(s);
}
