// Block devices under a FAT volume. Every device of this firmware is native: its read,
// write and control functions are called with the device state held in the record.
#include "extmod/vfs_fat.h"
#include "py/oxerrno.h"
#include "py/runtime.h"

int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    ox_blockdev_read_fun_t f = (ox_blockdev_read_fun_t)self->readblocks[2].p;
    return (int)f(self->readblocks[1], buf, (uint32_t)block_num, (uint32_t)num_blocks);
}

int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    ox_blockdev_write_fun_t f = (ox_blockdev_write_fun_t)self->writeblocks[2].p;
    if (f == nullptr) {
        return -OX_EROFS;
    }
    return (int)f(self->writeblocks[1], buf, (uint32_t)block_num, (uint32_t)num_blocks);
}

ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg) {
    ox_blockdev_ioctl_fun_t f = (ox_blockdev_ioctl_fun_t)self->u.ioctl[2].p;
    ox_int_t out = 0;
    if (f != nullptr && f(self->u.ioctl[1], (uint32_t)cmd, (uint32_t)arg, &out)) {
        return OX_OBJ_NEW_SMALL_INT(out);
    }
    return ox_const_none;
}
