// The FAT volume object and its files: the block device a volume sits on, the volume type
// that answers the virtual filesystem's method calls, the two file types, and the mapping
// from the FAT module's results to error numbers.
#pragma once

#include "extmod/ff.h"
#include "py/gc.h"
#include "py/obj.h"

// Block-device flags.
#define OX_BLOCKDEV_FLAG_NATIVE (0x0001)       // read/write/ioctl are native functions
#define OX_BLOCKDEV_FLAG_FREE_OBJ (0x0002)     // the volume object lives on the collected heap
#define OX_BLOCKDEV_FLAG_HAVE_IOCTL (0x0004)   // the device has ioctl (else sync/count)
#define OX_BLOCKDEV_FLAG_NO_FILESYSTEM (0x0008)
#define OX_BLOCKDEV_FLAG_USB_WRITABLE (0x0010)
#define OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED (0x0020)
#define OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION (0x0080)

// Block-device control requests.
#define OX_BLOCKDEV_IOCTL_INIT (1)
#define OX_BLOCKDEV_IOCTL_DEINIT (2)
#define OX_BLOCKDEV_IOCTL_SYNC (3)
#define OX_BLOCKDEV_IOCTL_BLOCK_COUNT (4)
#define OX_BLOCKDEV_IOCTL_BLOCK_SIZE (5)

// Native device functions; state is the device record's readblocks[1].
typedef ox_uint_t (*ox_blockdev_read_fun_t)(ox_obj_t state, uint8_t *dest, uint32_t block, uint32_t count);
typedef ox_uint_t (*ox_blockdev_write_fun_t)(ox_obj_t state, const uint8_t *src, uint32_t block, uint32_t count);
// Whether the command was handled; *out receives its integer answer.
typedef bool (*ox_blockdev_ioctl_fun_t)(ox_obj_t state, uint32_t cmd, uint32_t arg, ox_int_t *out);

typedef struct _ox_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // [method or null, self or device state, native function, argument words]
    ox_obj_t readblocks[5];
    ox_obj_t writeblocks[5];
    union {
        ox_obj_t ioctl[4];
        struct {
            ox_obj_t sync[2];
            ox_obj_t count[2];
        } old;
    } u;
} ox_vfs_blockdev_t;

typedef struct _fs_user_mount_t {
    ox_obj_base_t base;
    ox_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
} fs_user_mount_t;

typedef struct _pyb_file_obj_t {
    ox_obj_base_t base;
    FIL fp;
} pyb_file_obj_t;

extern const ox_obj_type_with_slots_t<2> ox_fat_vfs_type;
extern const ox_obj_type_with_slots_t<3> ox_type_vfs_fat_fileio;
extern const ox_obj_type_with_slots_t<3> ox_type_vfs_fat_textio;

// The error number of a FAT result.
int ox_fresult_to_errno(FRESULT res);
OX_NORETURN void ox_raise_OSError_fresult(FRESULT res);

// Block-device calls: 0 on success, a negative error number on failure.
int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
// The device's answer: an integer word, or None when it has none.
ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg);

// Whether Python code may write the volume (write-protection flags above).
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);

// Runs a FAT operation again after a collection when an open object stood in its way: a
// file that nothing refers to any more is closed by its finaliser, as it would have been
// had its last reference been dropped at once.
template <typename F>
FRESULT ox_vfs_fat_retry_after_collect(F op) {
    FRESULT res = op();
    if (res == FR_LOCKED || res == FR_TOO_MANY_OPEN_FILES) {
        gc_collect();
        res = op();
    }
    return res;
}

// Opens path on the volume with the mode text; the file object.
ox_obj_t ox_vfs_fat_file_open(fs_user_mount_t *vfs, ox_obj_t path, ox_obj_t mode);
