// Byte readers: the source of bytes for the lexer and the compiled-module loader. A reader is
// an opaque state and two functions; this file gives the reader over a buffer in memory (the
// file reader belongs to the filesystem layer).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/qstr.h"

// Returned by readbyte once the input is exhausted (and on every later call).
#define OX_READER_EOF ((uintptr_t)-1)
// free_len of a memory reader whose buffer is in read-only memory: never released.
#define OX_READER_IS_ROM ((size_t)-1)

typedef struct _ox_reader_t {
    void *data;
    uintptr_t (*readbyte)(void *data); // next byte 0..255, or OX_READER_EOF
    void (*close)(void *data);         // releases data (and what it owns)
} ox_reader_t;

typedef struct _ox_reader_mem_t {
    size_t free_len; // 0: the buffer is the caller's; OX_READER_IS_ROM: in flash; else owned
    const byte *beg;
    const byte *cur;
    const byte *end;
} ox_reader_mem_t;

// A reader over len bytes at buf; free_len says who releases the buffer (see above).
void ox_reader_new_mem(ox_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// Opens the named file for reading through the filesystem (implemented with the filesystem).
void ox_reader_new_file(ox_reader_t *reader, qstr filename);
