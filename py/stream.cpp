// The stream protocol's shared machinery: finding a type's protocol record, the transfer
// loop, and the generic stream methods (read, readinto, readline, write, flush, seek, tell,
// close) built on the native functions. EAGAIN is the one error that becomes a None result;
// every other error is raised as OSError with its number.
#include "py/stream.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxerrno.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Chunk size of read() without a size.
static const size_t STREAM_READALL_CHUNK = 256;

// ---- the protocol record ----------------------------------------------------------------------

const ox_stream_p_t *ox_get_stream(ox_obj_t obj) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    return static_cast<const ox_stream_p_t *>(OX_OBJ_TYPE_GET_SLOT(type, protocol));
}

const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int flags) {
    const ox_stream_p_t *p = ox_get_stream(obj);
    if (p == nullptr || ((flags & OX_STREAM_OP_READ) && p->read == nullptr) ||
        ((flags & OX_STREAM_OP_WRITE) && p->write == nullptr) ||
        ((flags & OX_STREAM_OP_IOCTL) && p->ioctl == nullptr)) {
        ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("stream operation not supported"));
    }
    return p;
}

// ---- transfers ----------------------------------------------------------------------------------

ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf_in, ox_uint_t size, int *errcode, uint8_t flags) {
    const ox_stream_p_t *p = ox_get_stream(stream);
    uint8_t *buf = static_cast<uint8_t *>(buf_in);
    *errcode = 0;
    ox_uint_t done = 0;
    while (size > 0) {
        ox_uint_t n = (flags & OX_STREAM_RW_WRITE) ? p->write(stream, buf, size, errcode)
                                                   : p->read(stream, buf, size, errcode);
        if (n == 0) {
            return done; // end of stream (or a write that makes no progress)
        }
        if (n == OX_STREAM_ERROR) {
            // Bytes already transferred must not be lost to a "try again later".
            if (*errcode == OX_EAGAIN && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (flags & OX_STREAM_RW_ONCE) {
            return n;
        }
        buf += n;
        size -= n;
        done += n;
    }
    return done;
}

// An ioctl request without a result: OSError on failure, else None.
static ox_obj_t stream_ioctl_none(ox_obj_t stream, ox_uint_t request) {
    const ox_stream_p_t *p = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    int error;
    if (p->ioctl(stream, request, 0, &error) == OX_STREAM_ERROR) {
        ox_raise_OSError(error);
    }
    return ox_const_none;
}

ox_obj_t ox_stream_close(ox_obj_t stream) { return stream_ioctl_none(stream, OX_STREAM_CLOSE); }

ox_off_t ox_stream_seek(ox_obj_t stream, ox_off_t offset, int whence, int *errcode) {
    const ox_stream_p_t *p = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek = {offset, whence};
    *errcode = 0;
    if (p->ioctl(stream, OX_STREAM_SEEK, (uintptr_t)&seek, errcode) == OX_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

// ---- helpers of the methods ---------------------------------------------------------------------

// The collected bytes as the stream's result type; the buffer is consumed. Text must be
// valid UTF-8.
static ox_obj_t stream_result(const ox_stream_p_t *p, vstr_t *vstr) {
    if (!p->is_text) {
        return ox_obj_new_bytes_from_vstr(vstr);
    }
    if (!utf8_check((const uint8_t *)vstr->buf, vstr->len)) {
        vstr_clear(vstr);
        nlr_raise(ox_obj_new_exception(&ox_type_UnicodeError));
    }
    return ox_obj_new_str_from_utf8_vstr(vstr);
}

// The result of a transfer: its count, None for EAGAIN, or the raised error.
static ox_obj_t transfer_result(ox_uint_t count, int error) {
    if (error == OX_EAGAIN) {
        return ox_const_none;
    }
    if (error != 0) {
        ox_raise_OSError(error);
    }
    return ox_obj_new_int_from_uint(count);
}

// Length of the UTF-8 sequence that byte b starts; bytes that start none count as 5.
static size_t utf8_sequence_length(uint8_t b) {
    if (b < 0x80) {
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        return 2;
    }
    if ((b & 0xF0) == 0xE0) {
        return 3;
    }
    return (b & 0xF8) == 0xF0 ? 4 : 5;
}

// read() without a size: chunks until end of stream.
static ox_obj_t stream_readall(ox_obj_t self, const ox_stream_p_t *p) {
    vstr_t vstr;
    vstr_init(&vstr, STREAM_READALL_CHUNK);
    for (;;) {
        char *chunk = vstr_add_len(&vstr, STREAM_READALL_CHUNK);
        int error;
        ox_uint_t n = p->read(self, chunk, STREAM_READALL_CHUNK, &error);
        if (n == OX_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, STREAM_READALL_CHUNK);
            if (error != OX_EAGAIN) {
                ox_raise_OSError(error);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return ox_const_none;
            }
            break;
        }
        vstr_cut_tail_bytes(&vstr, STREAM_READALL_CHUNK - n);
        if (n == 0) {
            break;
        }
    }
    return stream_result(p, &vstr);
}

// read(n) on a text stream: n characters, reading more bytes while the last character read
// is incomplete.
static ox_obj_t stream_read_text(ox_obj_t self, const ox_stream_p_t *p, size_t n) {
    vstr_t vstr;
    vstr_init(&vstr, n);
    size_t bytes_wanted = n;
    size_t chars_wanted = n;
    size_t scan = 0;
    while (bytes_wanted > 0) {
        char *dest = vstr_add_len(&vstr, bytes_wanted);
        int error;
        ox_uint_t got = ox_stream_rw(self, dest, bytes_wanted, &error, OX_STREAM_RW_READ);
        vstr_cut_tail_bytes(&vstr, bytes_wanted - got);
        if (error != 0) {
            if (error != OX_EAGAIN) {
                ox_raise_OSError(error);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return ox_const_none;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        bytes_wanted = 0;
        while (scan < vstr.len && chars_wanted > 0) {
            size_t len = utf8_sequence_length((uint8_t)vstr.buf[scan]);
            if (scan + len > vstr.len) {
                bytes_wanted = (chars_wanted - 1) + (scan + len - vstr.len);
                break;
            }
            scan += len;
            chars_wanted--;
        }
        if (scan == vstr.len) {
            bytes_wanted = chars_wanted;
        }
    }
    return stream_result(p, &vstr);
}

// read(n) on a binary stream: one transfer of n bytes.
static ox_obj_t stream_read_binary(ox_obj_t self, const ox_stream_p_t *p, size_t n) {
    vstr_t vstr;
    vstr_init_len(&vstr, n);
    int error;
    ox_uint_t got = ox_stream_rw(self, vstr.buf, n, &error, OX_STREAM_RW_READ);
    if (error != 0) {
        vstr_clear(&vstr);
        if (error == OX_EAGAIN) {
            return ox_const_none;
        }
        ox_raise_OSError(error);
    }
    vstr.len = got;
    return stream_result(p, &vstr);
}

// ---- methods ------------------------------------------------------------------------------------

ox_obj_t ox_stream_read_method(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *p = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_int_t n = -1;
    if (n_args > 1 && args[1] != ox_const_none) {
        n = ox_obj_get_int(args[1]);
    }
    if (n < 0) {
        return stream_readall(args[0], p);
    }
    return p->is_text ? stream_read_text(args[0], p, (size_t)n) : stream_read_binary(args[0], p, (size_t)n);
}

// The part of a buffer argument that readinto and write work on: buf[, count] or
// buf, offset, count. The offset is clamped to the buffer, the count to what remains.
static void buffer_window(size_t n_args, const ox_obj_t *args, ox_uint_t flags, uint8_t **start, size_t *len) {
    ox_buffer_info_t info;
    ox_get_buffer(args[1], &info, flags | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    size_t offset = 0;
    size_t count = info.len;
    if (n_args == 3) {
        count = (size_t)ox_obj_get_int_truncated(args[2]);
    } else if (n_args >= 4) {
        offset = (size_t)ox_obj_get_int_truncated(args[2]);
        count = (size_t)ox_obj_get_int_truncated(args[3]);
    }
    if (offset > info.len) {
        offset = info.len;
    }
    if (count > info.len - offset) {
        count = info.len - offset;
    }
    *start = static_cast<uint8_t *>(info.buf) + offset;
    *len = count;
}

// readinto() and write(): one transfer between the stream and a buffer window.
static ox_obj_t stream_transfer(size_t n_args, const ox_obj_t *args, int stream_op, ox_uint_t buffer_flags, int rw) {
    ox_get_stream_raise(args[0], stream_op);
    uint8_t *start;
    size_t len;
    buffer_window(n_args, args, buffer_flags, &start, &len);
    int error;
    ox_uint_t done = ox_stream_rw(args[0], start, len, &error, rw);
    return transfer_result(done, error);
}

ox_obj_t ox_stream_readinto_method(size_t n_args, const ox_obj_t *args) {
    return stream_transfer(n_args, args, OX_STREAM_OP_READ, OX_BUFFER_WRITE, OX_STREAM_RW_READ);
}

ox_obj_t ox_stream_write_method(size_t n_args, const ox_obj_t *args) {
    return stream_transfer(n_args, args, OX_STREAM_OP_WRITE, OX_BUFFER_READ, OX_STREAM_RW_WRITE);
}

// A line read byte by byte may stop inside a character (at the size limit): the rest of
// that character's bytes follow.
static void stream_finish_char(ox_obj_t self, vstr_t *vstr) {
    size_t start = vstr->len;
    while (start > 0 && start + 4 > vstr->len && ((uint8_t)vstr->buf[start - 1] & 0xC0) == 0x80) {
        start--;
    }
    if (start == 0 || start + 4 <= vstr->len) {
        return;
    }
    size_t need = utf8_sequence_length((uint8_t)vstr->buf[start - 1]);
    size_t have = vstr->len - (start - 1);
    if (need > 4 || have >= need) {
        return;
    }
    char *dest = vstr_add_len(vstr, need - have);
    int error;
    ox_uint_t got = ox_stream_rw(self, dest, need - have, &error, OX_STREAM_RW_READ);
    vstr_cut_tail_bytes(vstr, need - have - got);
    if (error != 0 && error != OX_EAGAIN) {
        ox_raise_OSError(error);
    }
}

ox_obj_t ox_stream_unbuffered_readline(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *p = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_int_t max_size = -1;
    if (n_args > 1 && args[1] != ox_const_none) {
        max_size = ox_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, max_size >= 0 ? (size_t)max_size : 16);
    // One byte at a time: a line must not consume input beyond its end.
    while (max_size < 0 || vstr.len < (size_t)max_size) {
        char *dest = vstr_add_len(&vstr, 1);
        int error;
        ox_uint_t n = p->read(args[0], dest, 1, &error);
        if (n == OX_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (error != OX_EAGAIN) {
                ox_raise_OSError(error);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return ox_const_none;
            }
            break;
        }
        if (n == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        if (*dest == '\n') {
            break;
        }
    }
    if (p->is_text) {
        stream_finish_char(args[0], &vstr);
    }
    return stream_result(p, &vstr);
}

ox_obj_t ox_stream_unbuffered_readlines(ox_obj_t self) {
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    for (;;) {
        ox_obj_t line = ox_stream_unbuffered_readline(1, &self);
        if (line == ox_const_none || ox_obj_get_int(ox_obj_len(line)) == 0) {
            return lines;
        }
        ox_obj_list_append(lines, line);
    }
}

ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self) {
    ox_obj_t line = ox_stream_unbuffered_readline(1, &self);
    if (line == ox_const_none || ox_obj_get_int(ox_obj_len(line)) == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    return line;
}

ox_obj_t ox_stream_flush(ox_obj_t self) { return stream_ioctl_none(self, OX_STREAM_FLUSH); }

ox_obj_t ox_stream_seek_method(size_t n_args, const ox_obj_t *args) {
    ox_off_t offset = ox_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)ox_obj_get_int(args[2]) : 0;
    // A negative absolute position is refused here; relative ones are the stream's to judge.
    if (whence == 0 && offset < 0) {
        ox_raise_OSError(OX_EINVAL);
    }
    int error;
    ox_off_t position = ox_stream_seek(args[0], offset, whence, &error);
    if (error != 0) {
        ox_raise_OSError(error);
    }
    return ox_obj_new_int_from_uint((ox_uint_t)position);
}

ox_obj_t ox_stream_tell(ox_obj_t self) {
    const ox_obj_t args[3] = {self, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(1)};
    return ox_stream_seek_method(3, args);
}

ox_obj_t ox_stream___exit__(size_t, const ox_obj_t *args) { return ox_stream_close(args[0]); }

// ---- method objects -----------------------------------------------------------------------------

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_read_obj, 1, 2, ox_stream_read_method);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readinto_obj, 2, 4, ox_stream_readinto_method);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_unbuffered_readline_obj, 1, 2, ox_stream_unbuffered_readline);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_unbuffered_readlines_obj, ox_stream_unbuffered_readlines);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_write_obj, 2, 4, ox_stream_write_method);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_flush_obj, ox_stream_flush);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_close_obj, ox_stream_close);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_seek_obj, 2, 3, ox_stream_seek_method);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_tell_obj, ox_stream_tell);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream___exit___obj, 1, 4, ox_stream___exit__);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream___enter___obj, ox_identity);
