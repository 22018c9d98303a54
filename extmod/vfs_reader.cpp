// The file reader: the byte source the lexer compiles a file from. It opens the file in
// binary mode through the virtual filesystem and reads it one buffer-full at a time.
#include <stddef.h>
#include <string.h>

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/stream.h"

static void reader_fill(ox_reader_vfs_t *reader, bool raise) {
    int errcode = 0;
    ox_uint_t n = ox_stream_rw(reader->file, reader->buf, reader->bufsize, &errcode, OX_STREAM_RW_READ);
    if (errcode != 0) {
        if (raise) {
            ox_raise_OSError(errcode);
        }
        n = 0;
    }
    reader->buflen = (uint8_t)n;
    reader->bufpos = 0;
}

static uintptr_t vfs_readbyte(void *data) {
    ox_reader_vfs_t *reader = (ox_reader_vfs_t *)data;
    if (reader->bufpos >= reader->buflen) {
        if (reader->buflen < reader->bufsize) {
            return OX_READER_EOF;
        }
        // An I/O error in the middle of a file is an error, never a quiet end of input.
        reader_fill(reader, true);
        if (reader->buflen == 0) {
            return OX_READER_EOF;
        }
    }
    return reader->buf[reader->bufpos++];
}

static void vfs_close(void *data) {
    ox_reader_vfs_t *reader = (ox_reader_vfs_t *)data;
    ox_stream_close(reader->file);
    m_free(reader);
}

void ox_reader_new_file(ox_reader_t *reader, qstr filename) {
    ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(filename), OX_OBJ_NEW_QSTR(OX_QSTR_rb)};
    ox_obj_t file = ox_vfs_open(2, args, nullptr);
    const ox_stream_p_t *stream = ox_get_stream_raise(file, OX_STREAM_OP_READ | OX_STREAM_OP_IOCTL);
    int errcode = 0;
    ox_uint_t size = stream->ioctl(file, OX_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == OX_STREAM_ERROR || size == 0) {
        size = OXBEL_READER_VFS_DEFAULT_BUFFER_SIZE;
    } else if (size < OXBEL_READER_VFS_MIN_BUFFER_SIZE) {
        size = OXBEL_READER_VFS_MIN_BUFFER_SIZE;
    } else if (size > OXBEL_READER_VFS_MAX_BUFFER_SIZE) {
        size = OXBEL_READER_VFS_MAX_BUFFER_SIZE;
    }
    ox_reader_vfs_t *rf = (ox_reader_vfs_t *)m_malloc(offsetof(ox_reader_vfs_t, buf) + size);
    rf->file = file;
    rf->bufsize = (uint8_t)size;
    reader_fill(rf, true);
    reader->data = rf;
    reader->readbyte = vfs_readbyte;
    reader->close = vfs_close;
}
