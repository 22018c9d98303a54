// libFuzzer target: the FAT module over a mutated drive image. Each input is the image (a
// whole number of 512-byte sectors, padded); the target mounts it, walks every directory,
// reads every file, writes, renames and deletes a file, and mounts it again. Any result code
// is fine; a sanitizer report, a board reset or a hang is a crash. The module works on the
// image through a native block device, as it works on the board's flash.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fuzz_common.h"
#include "extmod/ff.h"
#include "extmod/vfs_fat.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"

namespace {

const size_t SECTOR = 512;
const size_t MAX_SECTORS = 256; // 128 KiB: room for FAT12 and FAT16 volumes
uint8_t image[MAX_SECTORS * SECTOR];
size_t image_sectors;

ox_uint_t image_read(ox_obj_t, uint8_t *dest, uint32_t block, uint32_t count) {
    if (block >= image_sectors || count > image_sectors - block) {
        return 1;
    }
    memcpy(dest, image + block * SECTOR, count * SECTOR);
    return 0;
}

ox_uint_t image_write(ox_obj_t, const uint8_t *src, uint32_t block, uint32_t count) {
    if (block >= image_sectors || count > image_sectors - block) {
        return 1;
    }
    memcpy(image + block * SECTOR, src, count * SECTOR);
    return 0;
}

bool image_ioctl(ox_obj_t, uint32_t cmd, uint32_t, ox_int_t *out) {
    *out = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_INIT:
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (ox_int_t)image_sectors;
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = SECTOR;
            return true;
        default:
            return false;
    }
}

void volume_init(fs_user_mount_t *vfs) {
    memset(vfs, 0, sizeof(*vfs));
    vfs->base.type = &ox_fat_vfs_type;
    vfs->blockdev.flags = OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = SECTOR;
    vfs->fatfs.drv = vfs;
    ox_obj_t state = OX_OBJ_FROM_PTR(&vfs->blockdev);
    vfs->blockdev.readblocks[1] = state;
    vfs->blockdev.readblocks[2] = OX_OBJ_FROM_PTR((const void *)image_read);
    vfs->blockdev.writeblocks[1] = state;
    vfs->blockdev.writeblocks[2] = OX_OBJ_FROM_PTR((const void *)image_write);
    vfs->blockdev.u.ioctl[1] = state;
    vfs->blockdev.u.ioctl[2] = OX_OBJ_FROM_PTR((const void *)image_ioctl);
}

// Bounds on the walk, so that a directory loop in the image ends the input, not the run.
const int MAX_DEPTH = 6;
const int MAX_ENTRIES = 200;
int entries_seen;

void read_file(FATFS *fs, const char *path) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_READ) != FR_OK) {
        return;
    }
    uint8_t buf[700]; // not a sector multiple, so reads straddle sectors
    unsigned got = 0;
    for (int i = 0; i < 64 && f_read(&fp, buf, sizeof(buf), &got) == FR_OK && got != 0; i++) {
    }
    f_lseek(&fp, f_size(&fp) / 2);
    f_read(&fp, buf, sizeof(buf), &got);
    f_close(&fp);
}

void walk(FATFS *fs, const char *path, int depth) {
    DIR dir;
    if (depth > MAX_DEPTH || f_opendir(fs, &dir, path) != FR_OK) {
        return;
    }
    FILINFO info;
    while (entries_seen < MAX_ENTRIES && f_readdir(&dir, &info) == FR_OK && info.fname[0] != 0) {
        entries_seen++;
        char child[300];
        snprintf(child, sizeof(child), "%s/%s", strcmp(path, "/") == 0 ? "" : path, info.fname);
        FILINFO again;
        f_stat(fs, child, &again);
        if (info.fattrib & AM_DIR) {
            walk(fs, child, depth + 1);
        } else {
            read_file(fs, child);
        }
    }
    f_closedir(&dir);
}

void write_one(FATFS *fs) {
    FIL fp;
    if (f_open(fs, &fp, "/fuzz_new.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        static const char text[] = "written by the fuzz target, long enough to take a second sector\n";
        unsigned written;
        for (int i = 0; i < 12; i++) {
            f_write(&fp, text, sizeof(text) - 1, &written);
        }
        f_close(&fp);
    }
    f_mkdir(fs, "/fuzzdir");
    f_rename(fs, "/fuzz_new.txt", "/fuzzdir/renamed with a long name.txt");
    uint32_t free_clusters;
    f_getfree(fs, &free_clusters);
    f_unlink(fs, "/fuzzdir/renamed with a long name.txt");
    f_unlink(fs, "/fuzzdir");
    f_syncfs(fs);
}


} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > sizeof(image)) {
        return 0;
    }
    // Sectors past the input read as erased flash.
    memset(image, 0xFF, sizeof(image));
    memcpy(image, data, size);
    image_sectors = (size + SECTOR - 1) / SECTOR;
    if (image_sectors < 8) {
        image_sectors = 8;
    }
    // The volume's block-device calls go through the interpreter's object layer.
    fuzz_instance_t inst = fuzz_start_instance(VERDIL_STACK_SAFETY_MARGIN * 8);
    static fs_user_mount_t vfs;
    volume_init(&vfs);
    if (f_mount(&vfs.fatfs) == FR_OK) {
        entries_seen = 0;
        walk(&vfs.fatfs, "/", 0);
        write_one(&vfs.fatfs);
        f_umount(&vfs.fatfs);
        if (f_mount(&vfs.fatfs) == FR_OK) {
            entries_seen = 0;
            walk(&vfs.fatfs, "/", 0);
            f_umount(&vfs.fatfs);
        }
    }
    ff_clear_locks(&vfs.fatfs);
    if (!stack_ok()) {
        fprintf(stderr, "fuzz_fat: stack guard overwritten\n");
        abort();
    }
    fuzz_stop_instance(inst);
    return 0;
}
