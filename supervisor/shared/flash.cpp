// The internal flash block device. Block 0 is a master boot record built on every read, with
// one FAT partition covering all flash blocks; blocks 1.. are flash blocks 0.. . The device
// works in place on memory-mapped flash: no cache, nothing buffered between calls.
#include "supervisor/shared/flash.h"

#include <string.h>

#include "supervisor/shared/tick.h"

static bool filesystem_dirty;

static void build_partition_table(uint8_t *buf) {
    memset(buf, 0, 512);
    uint8_t *entry = buf + 446;
    entry[0] = 0x00;           // not bootable
    memset(entry + 1, 0xFF, 3); // first sector in cylinder/head/sector form: unused
    entry[4] = 0x06;           // partition type
    memset(entry + 5, 0xFF, 3); // last sector: unused
    uint32_t first = 1, count = supervisor_flash_get_block_count();
    for (int i = 0; i < 4; i++) {
        entry[8 + i] = (uint8_t)(first >> (8 * i));
        entry[12 + i] = (uint8_t)(count >> (8 * i));
    }
    buf[510] = 0x55;
    buf[511] = 0xAA;
}

// Whether flash blocks [block, block + count) exist.
static bool in_flash(uint32_t block, uint32_t count) {
    uint32_t n = supervisor_flash_get_block_count();
    return block < n && count <= n - block;
}

static ox_uint_t flash_read_blocks(ox_obj_t, uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        dest += 512;
        count--;
    } else {
        block--;
    }
    if (!in_flash(block, count)) {
        return 1;
    }
    port_internal_flash_read_blocks(dest, block, count);
    return 0;
}

static ox_uint_t flash_write_blocks(ox_obj_t, const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        // The boot record is synthesised: writing it alone changes nothing; writing it with
        // flash blocks is refused as a whole.
        return count > 1 ? 1 : 0;
    }
    if (!in_flash(block - 1, count)) {
        return 1;
    }
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
    port_internal_flash_write_blocks(src, block - 1, count);
    return 0;
}

static bool flash_ioctl(ox_obj_t, uint32_t cmd, uint32_t, ox_int_t *out) {
    *out = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_INIT:
            return true;
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = supervisor_flash_get_block_size();
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ox_fat_vfs_type;
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = supervisor_flash_get_block_size();
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    ox_obj_t state = OX_OBJ_FROM_PTR(&vfs->blockdev);
    vfs->blockdev.readblocks[0] = OX_OBJ_NULL;
    vfs->blockdev.readblocks[1] = state;
    vfs->blockdev.readblocks[2] = OX_OBJ_FROM_PTR((const void *)flash_read_blocks);
    vfs->blockdev.writeblocks[0] = OX_OBJ_NULL;
    vfs->blockdev.writeblocks[1] = state;
    vfs->blockdev.writeblocks[2] = OX_OBJ_FROM_PTR((const void *)flash_write_blocks);
    vfs->blockdev.u.ioctl[0] = OX_OBJ_NULL;
    vfs->blockdev.u.ioctl[1] = state;
    vfs->blockdev.u.ioctl[2] = OX_OBJ_FROM_PTR((const void *)flash_ioctl);
}

void supervisor_flash_flush(void) {
    port_internal_flash_flush();
    if (filesystem_dirty) {
        supervisor_disable_tick();
    }
    filesystem_dirty = false;
}
