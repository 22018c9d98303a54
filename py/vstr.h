// Text buffers: a byte buffer that grows on the collected heap, or a fixed buffer lent by
// the caller that raises RuntimeError instead of growing. Growth failures raise MemoryError
// (py/malloc.cpp). The contents are not NUL-terminated unless asked for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

struct _ox_print_t;

typedef struct _vstr_t {
    size_t alloc;   // bytes available in buf
    size_t len;     // bytes in use
    char *buf;
    bool fixed_buf; // buf belongs to the caller: never reallocated or freed
} vstr_t;

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// Initialises vstr and points print at it, so that everything printed is appended.
void vstr_init_print(vstr_t *vstr, size_t alloc, struct _ox_print_t *print);
void vstr_clear(vstr_t *vstr);

inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(const vstr_t *vstr) { return vstr->len; }
inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }

void vstr_ensure_extra(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, byte b);
void vstr_add_char(vstr_t *vstr, uint32_t c);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
