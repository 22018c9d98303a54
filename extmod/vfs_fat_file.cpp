// Files on a FAT volume: the binary (FileIO) and text (TextIOWrapper) stream types over the
// FAT module's open-file state, and opening by mode text.
#include <string.h>

#include "extmod/vfs_fat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxerrno.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

// Implements open files as heap objects that wrap the FAT module's FIL, with one set of read,
// write and control functions for both stream types. Opening parses the mode into access flags and
// a type, opens the FIL inside a new object, then attaches a seek table or moves to the end as the
// mode requires. Afterwards the stream layer calls in through the protocol records, and failures
// go back as an error number with OX_STREAM_ERROR instead of being raised.
static FIL *fil_of(ox_obj_t self) { return &((pyb_file_obj_t *)OX_OBJ_TO_PTR(self))->fp; }

static void file_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.%q %p>", (qstr)ox_obj_get_type(self)->name, OX_OBJ_TO_PTR(self));
}

static ox_uint_t file_read(ox_obj_t self, void *buf, ox_uint_t size, int *errcode) {
    unsigned n;
    FRESULT res = f_read(fil_of(self), buf, size, &n);
    if (res != FR_OK) {
        *errcode = ox_fresult_to_errno(res);
        return OX_STREAM_ERROR;
    }
    return n;
}

static ox_uint_t file_write(ox_obj_t self, const void *buf, ox_uint_t size, int *errcode) {
    unsigned n;
    FRESULT res = f_write(fil_of(self), buf, size, &n);
    if (res != FR_OK) {
        *errcode = ox_fresult_to_errno(res);
        return OX_STREAM_ERROR;
    }
    // f_write reports FR_OK even when the disk fills up, and only the count shows it: 60 of 100
    // bytes written becomes an error, though those 60 are in the file.
    if (n != size) {
        *errcode = OX_ENOSPC; // the volume is full
        return OX_STREAM_ERROR;
    }
    return n;
}

static ox_uint_t file_ioctl(ox_obj_t self, ox_uint_t request, uintptr_t arg, int *errcode) {
    FIL *fp = fil_of(self);
    FRESULT res = FR_OK;
    switch (request) {
        case OX_STREAM_SEEK: {
            ox_stream_seek_t *s = (ox_stream_seek_t *)arg;
            // Whence 0, 1 and 2 count from the start, the current position and the end; in a
            // 100-byte file whence 2 with offset -10 gives 90. Any other whence yields -1 and
            // moves nothing.
            int64_t base = s->whence == 0 ? 0 : s->whence == 1 ? (int64_t)f_tell(fp) : s->whence == 2 ? (int64_t)f_size(fp) : -1;
            if (base >= 0) {
                int64_t pos = base + s->offset;
                if (pos < 0 || pos > 0xFFFFFFFF) {
                    *errcode = OX_EINVAL;
                    return OX_STREAM_ERROR;
                }
                res = f_lseek(fp, (FSIZE_t)pos);
            }
            // The position is read back because f_lseek stops at the end of a file opened only for
            // reading, so the result can be smaller than the request.
            s->offset = (ox_off_t)f_tell(fp);
            break;
        }
        case OX_STREAM_FLUSH:
            res = f_sync(fp);
            break;
        case OX_STREAM_CLOSE:
            // Closing twice is allowed: the second finds nothing open.
            if (fp->obj.fs != nullptr) {
                res = f_close(fp);
            }
            break;
        // OX_STREAM_GET_BUFFER_SIZE ends up here too, which makes the file reader fall back to its
        // default buffer size.
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
    if (res != FR_OK) {
        *errcode = ox_fresult_to_errno(res);
        return OX_STREAM_ERROR;
    }
    return 0;
}

static constexpr ox_stream_p_t fileio_stream_p = {
    .name = 0,
    .read = file_read,
    .write = file_write,
    .ioctl = file_ioctl,
    .is_text = 0,
};

static constexpr ox_stream_p_t textio_stream_p = {
    .name = 0,
    .read = file_read,
    .write = file_write,
    .ioctl = file_ioctl,
    .is_text = 1,
};

static constexpr ox_rom_map_elem_t file_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_stream___enter___obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
static OX_DEFINE_CONST_DICT(file_locals, file_locals_table);

constinit const ox_obj_type_with_slots_t<3> ox_type_vfs_fat_fileio = ox_type_define(OX_QSTR_FileIO,
    OX_TYPE_FLAG_ITER_IS_STREAM, OX_SLOT(print, file_print), OX_SLOT(protocol, &fileio_stream_p),
    OX_SLOT(locals_dict, &file_locals));

constinit const ox_obj_type_with_slots_t<3> ox_type_vfs_fat_textio = ox_type_define(OX_QSTR_TextIOWrapper,
    OX_TYPE_FLAG_ITER_IS_STREAM, OX_SLOT(print, file_print), OX_SLOT(protocol, &textio_stream_p),
    OX_SLOT(locals_dict, &file_locals));

// Gives a read-only file the fast-seek table of its cluster runs, when memory allows.
static void attach_linkmap(pyb_file_obj_t *o) {
    // Room for the length word and the closing zero only. An empty file fits; otherwise f_lseek
    // fails with FR_NOT_ENOUGH_CORE and leaves the needed number of words in probe[0].
    uint32_t probe[2] = {2, 0};
    o->fp.cltbl = probe;
    FRESULT res = f_lseek(&o->fp, CREATE_LINKMAP);
    // probe is a local array, so the file must not keep pointing at it.
    o->fp.cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE) {
        return; // an empty file needs no table
    }
    size_t n = probe[0];
    // A file in 3 runs reports 8 words; this allocates 9 * 8 = 72 bytes, or 18 words, so the table
    // fits. A null result is no error: seeking then follows the cluster chain.
    uint32_t *table = (uint32_t *)m_malloc_maybe((n + 1) * 8);
    if (table == nullptr) {
        return;
    }
    table[0] = (uint32_t)((n + 1) * 2);
    o->fp.cltbl = table;
    if (f_lseek(&o->fp, CREATE_LINKMAP) != FR_OK) {
        o->fp.cltbl = nullptr;
        m_free(table);
    }
}

ox_obj_t ox_vfs_fat_file_open(fs_user_mount_t *vfs, ox_obj_t path_in, ox_obj_t mode_in) {
    const char *mode = ox_obj_str_get_str(mode_in);
    uint8_t flags = 0;
    int n_kind = 0, n_plus = 0, n_type = 0;
    const ox_obj_type_t *type = &ox_type_vfs_fat_textio;
    for (const char *c = mode; *c; c++) {
        switch (*c) {
            case 'r':
                flags |= FA_READ;
                n_kind++;
                break;
            case 'w':
                flags |= FA_WRITE | FA_CREATE_ALWAYS;
                n_kind++;
                break;
            case 'x':
                flags |= FA_WRITE | FA_CREATE_NEW;
                n_kind++;
                break;
            case 'a':
                flags |= FA_WRITE | FA_OPEN_ALWAYS;
                n_kind++;
                break;
            case '+':
                flags |= FA_READ | FA_WRITE;
                n_plus++;
                break;
            case 'b':
                type = &ox_type_vfs_fat_fileio;
                n_type++;
                break;
            case 't':
                type = &ox_type_vfs_fat_textio;
                n_type++;
                break;
            default:
                // Later letters can only raise 99 further, so an unknown one always fails the test
                // below.
                n_kind = 99;
                break;
        }
    }
    // Exactly one of r, w, x and a is required: rb+ passes, while rw counts 2 and b alone counts
    // 0, and both raise.
    if (n_kind != 1 || n_plus > 1 || n_type > 1) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_mode);
    }
    if ((flags & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        ox_raise_OSError(OX_EROFS);
    }
    pyb_file_obj_t *o = (pyb_file_obj_t *)ox_obj_malloc_with_finaliser_helper(sizeof(pyb_file_obj_t), type);
    const char *path = ox_obj_str_get_str(path_in);
    FRESULT res = ox_vfs_fat_retry_after_collect([&] { return f_open(&vfs->fatfs, &o->fp, path, flags); });
    if (res != FR_OK) {
        m_free(o);
        ox_raise_OSError_errno_str(ox_fresult_to_errno(res), path_in);
    }
    // Only plain reading qualifies, since a file cannot grow while it uses a seek table.
    if (flags == FA_READ) {
        attach_linkmap(o);
    }
    // Only mode a sets this flag. The move to the end happens once, at opening; file_write then
    // writes at the current position.
    if (flags & FA_OPEN_ALWAYS) {
        res = f_lseek(&o->fp, f_size(&o->fp));
        if (res != FR_OK) {
            // Closed before raising so that the entry is not held open until a collection.
            f_close(&o->fp);
            ox_raise_OSError_fresult(res);
        }
    }
    return OX_OBJ_FROM_PTR(o);
}
