// The stream protocol: the record of native read, write and control functions a stream type
// offers through its protocol slot, the transfer loop over them, and the generic Python-side
// stream methods written once on top (implemented in py/stream.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/objfun.h"

// What a native function returns on failure, with the error number in *errcode.
#define OX_STREAM_ERROR ((ox_uint_t)-1)

// Control requests.
#define OX_STREAM_FLUSH (1)
#define OX_STREAM_SEEK (2)
#define OX_STREAM_POLL (3)
#define OX_STREAM_CLOSE (4)
#define OX_STREAM_GET_OPTS (6)
#define OX_STREAM_SET_OPTS (7)
#define OX_STREAM_GET_DATA_OPTS (8)
#define OX_STREAM_SET_DATA_OPTS (9)
#define OX_STREAM_GET_FILENO (10)
#define OX_STREAM_GET_BUFFER_SIZE (11)

// Poll flags: the argument of OX_STREAM_POLL and the ready subset it answers.
#define OX_STREAM_POLL_RD (0x0001)
#define OX_STREAM_POLL_WR (0x0004)

// Modes of ox_stream_rw.
#define OX_STREAM_RW_READ (0)
#define OX_STREAM_RW_ONCE (1)
#define OX_STREAM_RW_WRITE (2)

// The functions ox_get_stream_raise requires.
#define OX_STREAM_OP_READ (1)
#define OX_STREAM_OP_WRITE (2)
#define OX_STREAM_OP_IOCTL (4)

typedef intptr_t ox_off_t;

// Argument of OX_STREAM_SEEK; the new position is stored back into offset.
typedef struct _ox_stream_seek_t {
    ox_off_t offset;
    int whence;
} ox_stream_seek_t;

typedef struct _ox_stream_p_t {
    uint16_t name; // protocol name; 0 for streams
    ox_uint_t (*read)(ox_obj_t obj, void *buf, ox_uint_t size, int *errcode);
    ox_uint_t (*write)(ox_obj_t obj, const void *buf, ox_uint_t size, int *errcode);
    ox_uint_t (*ioctl)(ox_obj_t obj, ox_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1; // the methods return str instead of bytes
    // Serial-port compatibility bits: carried for the types that set them, read by no
    // generic method.
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
} ox_stream_p_t;

// The protocol record of obj's type, or null.
const ox_stream_p_t *ox_get_stream(ox_obj_t obj);
// The record, which must offer every function named by flags (OX_STREAM_OP_*); else OSError
// "stream operation not supported".
const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int flags);

// Calls read (or write with OX_STREAM_RW_WRITE) until size bytes are done, a call returns 0
// or a call fails; with OX_STREAM_RW_ONCE after the first successful call. Returns the bytes
// transferred; *errcode is 0 or the error (an EAGAIN after partial progress is cleared).
ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf, ox_uint_t size, int *errcode, uint8_t flags);

// Closes the stream (raises OSError on failure); returns None.
ox_obj_t ox_stream_close(ox_obj_t stream);
// The new position, or -1 with *errcode set.
ox_off_t ox_stream_seek(ox_obj_t stream, ox_off_t offset, int whence, int *errcode);

// ---- generic methods ------------------------------------------------------------------------
// The Python-visible methods of every stream type. args[0] is the stream; n_args counts it.

// read([n]): everything until end of stream when n is absent, None or negative.
ox_obj_t ox_stream_read_method(size_t n_args, const ox_obj_t *args);
// readinto(buf[, nbytes]) / readinto(buf, off, nbytes)
ox_obj_t ox_stream_readinto_method(size_t n_args, const ox_obj_t *args);
// readline([size])
ox_obj_t ox_stream_unbuffered_readline(size_t n_args, const ox_obj_t *args);
// write(buf[, nbytes]) / write(buf, off, nbytes)
ox_obj_t ox_stream_write_method(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_stream_flush(ox_obj_t self);
// seek(offset[, whence])
ox_obj_t ox_stream_seek_method(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_stream_tell(ox_obj_t self);
// __exit__(self, *exc_info): closes the stream.
ox_obj_t ox_stream___exit__(size_t n_args, const ox_obj_t *args);
// readlines(): readline() until it returns an empty result.
ox_obj_t ox_stream_unbuffered_readlines(ox_obj_t self);
// The line iterator of OX_TYPE_FLAG_ITER_IS_STREAM types: the next line, or
// OX_OBJ_STOP_ITERATION at end of stream.
ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self);

// The method objects, for the attribute tables of stream types.
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_read_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readinto_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_unbuffered_readline_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_stream_unbuffered_readlines_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_write_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_stream_flush_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_stream_close_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_seek_obj);
OX_DECLARE_CONST_FUN_OBJ_1(ox_stream_tell_obj);
OX_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream___exit___obj);
// __enter__ of a stream: the stream itself.
OX_DECLARE_CONST_FUN_OBJ_1(ox_stream___enter___obj);
