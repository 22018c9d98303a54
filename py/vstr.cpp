// Text buffers: growth, appending, inserting and cutting bytes. A growable buffer lives on
// the collected heap and keeps 17 to 24 bytes of slack after each growth, so appending byte
// by byte reallocates only every few bytes.
#include "py/vstr.h"

#include <string.h>

#include "py/objexcept.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Slack added after the needed size (rounded down to 8): 17 to 24 spare bytes.
static constexpr size_t VSTR_GROW_SLACK = 24;

// Does not return, so callers need no branch of their own after the call.
OX_NORETURN static void vstr_fixed_overflow(void) {
    ox_raise_msg(&ox_type_RuntimeError, nullptr);
}

// A request for zero bytes becomes one, so the buffer has room for at least a terminator.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = m_new(char, alloc);
    vstr->fixed_buf = false;
}

// The extra byte lets vstr_null_terminated_str add its NUL without growing. The len bytes count as
// used at once and are for the caller to fill.
void vstr_init_len(vstr_t *vstr, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len); // len + 1 would wrap to nothing
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// print keeps the address of vstr, so vstr must stay where it is for as long as print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, ox_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// alloc and len keep their old values, so the buffer must be initialised again before anything is
// appended.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // len never exceeds alloc, so this subtraction cannot wrap, whereas len + size could.
    if (size <= vstr->alloc - vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t needed = vstr->len + size;
    // With len and alloc both 10 and size 1, needed is 11, which rounds down to 8 and gives 32
    // bytes, 21 of them spare.
    size_t new_alloc = (needed & ~(size_t)7) + VSTR_GROW_SLACK;
    // The first test catches len + size wrapping, the second the added slack wrapping.
    if (needed < size || new_alloc < needed) {
        m_malloc_fail(SIZE_MAX); // the size does not fit the address space
    }
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

// The returned pointer holds only until the next growth, which may move the buffer.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

// Adds exactly size bytes of capacity, without slack, and leaves len alone. The result points at
// the old alloc, not at the end of the text.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = vstr->alloc + size;
    if (new_alloc < size) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    char *p = vstr->buf + vstr->alloc;
    vstr->alloc = new_alloc;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->alloc == vstr->len) {
        vstr_extend(vstr, 1);
    }
    // The NUL is not counted in len, so the next append overwrites it.
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

void vstr_add_char(vstr_t *vstr, uint32_t c) {
    assert(c <= 0x10ffff);
    if (c < 0x80) {
        vstr_add_byte(vstr, (byte)c);
        return;
    }
    // Lead byte marks and payload of the 2-, 3- and 4-byte forms.
    size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr byte lead_mark[5] = {0, 0, 0xc0, 0xe0, 0xf0};
    char *p = vstr_add_len(vstr, n);
    // Fills from the last byte back, six bits at a time: 0x20AC takes three bytes, giving 0xAC,
    // then 0x82, and the remaining 2 makes the lead byte 0xE2.
    for (size_t i = n - 1; i > 0; i--) {
        p[i] = (char)(0x80 | (c & 0x3f));
        c >>= 6;
    }
    p[0] = (char)(lead_mark[n] | c);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    // The bytes may come from this very buffer, which growing can move.
    bool from_self = vstr->buf != nullptr && str >= vstr->buf && str < vstr->buf + vstr->alloc;
    // An offset survives the move; the old pointer would not.
    size_t offset = from_self ? (size_t)(str - vstr->buf) : 0;
    vstr_ensure_extra(vstr, len);
    if (from_self) {
        str = vstr->buf + offset;
    }
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    // A position past the end turns into an append.
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, 1);
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = (char)b;
    vstr->len++;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    vstr_ins_byte(vstr, char_pos, (byte)chr);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut >= vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the bytes left avoids adding position and count, which could wrap for a huge
    // count.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // Cutting 2 bytes at position 1 of "abcdef" moves the 3 bytes "def" down, leaving "adef".
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}
