// Formatting: a new FAT12, FAT16 or FAT32 volume on a block device, in a partition of its
// master boot record, on the whole device, or behind a new partition table. Only the disk
// functions are used; the volume is mounted by the next operation on it.
#include <string.h>

#include "extmod/diskio.h"
#include "extmod/ff.h"
#include "extmod/ff_fields.h"

// Lays out and writes an empty FAT volume. f_mkfs first finds the volume's sector range, then
// settles cluster size, FAT size and FAT type by arithmetic alone, so a request refused there has
// written no sector. The boot sector, FAT, root directory and, where needed, partition table
// follow in that order. All of them pass through the first sector of the caller's work buffer, so
// the order of steps also depends on what that buffer still holds.
static const unsigned SZDIRE = 32;

// Writes count sectors from sect with copies of buf (nothing beyond the device).
static FRESULT fill_sectors(FATFS *fs, const uint8_t *buf, LBA_t sect, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        if (disk_write(fs->drv, buf, sect + i, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len) {
    if (work == nullptr || len < FF_SS) {
        return FR_NOT_ENOUGH_CORE;
    }
    uint8_t *buf = (uint8_t *)work;
    // Cleared before the device is touched and not set again here, so the new FAT type reaches fs
    // only through the next mount.
    fs->fs_type = 0;
    ff_clear_locks(fs);
    DSTATUS stat = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (stat & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    uint32_t sz_dev = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &sz_dev) != RES_OK || sz_dev < 128) {
        return FR_DISK_ERR;
    }
    LBA_t b_vol = 0, sz_vol = sz_dev;
    bool write_mbr = false;
    if (fs->part != 0) {
        // The volume fills its partition entry, never more.
        if (fs->part > 4 || disk_read(fs->drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const uint8_t *pt = buf + 446 + 16 * (fs->part - 1);
        if (ld16(buf + 510) != 0xAA55 || pt[4] == 0) {
            return FR_MKFS_ABORTED;
        }
        b_vol = ld32(pt + 8);
        sz_vol = ld32(pt + 12);
        // b_vol is compared with sz_dev first, so the subtraction cannot wrap: with sz_dev 1000
        // and b_vol 900, a size of 100 passes and 101 is refused. A start of 0 would put the boot
        // sector over the partition table.
        if (b_vol == 0 || b_vol >= sz_dev || sz_vol > sz_dev - b_vol) {
            return FR_MKFS_ABORTED;
        }
    } else if (!(opt & FM_SFD)) {
        b_vol = 63;
        sz_vol = sz_dev - b_vol;
        write_mbr = true;
    }
    if (sz_vol < 128) {
        return FR_MKFS_ABORTED;
    }

    // Geometry: cluster size (automatic: grows with the volume), FAT size, cluster count.
    uint8_t fmt = 0;
    uint32_t pau = au / FF_SS, sz_rsv, sz_fat = 0, sz_dir, n_clst = 0, n_root;
    // Zero passes and means an automatic choice; other values must be powers of two up to 128, the
    // largest that fits the boot sector's one-byte field.
    if (pau & (pau - 1) || pau > 128) {
        return FR_INVALID_PARAMETER;
    }
    bool fat16_ok = false;
    if (opt & FM_FAT) {
        sz_rsv = 1;
        n_root = 512;
        sz_dir = n_root * SZDIRE / FF_SS;
        uint32_t p = pau;
        if (p == 0) {
            p = 1;
            // The automatic size doubles each time the volume grows fourfold: for 65536 sectors n
            // is 16, the steps 1, 4 and 16 count, and p ends at 8.
            for (uint32_t n = sz_vol / 0x1000, step = 1; step <= n && p < 64; step *= 4) {
                p <<= 1;
            }
        }
        for (; p <= 128; p <<= 1) {
            uint32_t est = sz_vol / p;
            // est ignores the space the metadata takes, so it is never below the real cluster
            // count and the FAT is large enough. Entries take 2 bytes or, for FAT12, 1.5; est 8192
            // with 512-byte sectors gives 16899 / 512, or 33 sectors.
            sz_fat = est > 0xFF4 ? (est * 2 + 4 + FF_SS - 1) / FF_SS : (est * 3 / 2 + 3 + FF_SS - 1) / FF_SS;
            if (sz_vol <= sz_rsv + sz_fat + sz_dir) {
                break;
            }
            n_clst = (sz_vol - sz_rsv - sz_fat - sz_dir) / p;
            if (n_clst <= 0xFFF4 && n_clst >= 16) {
                fat16_ok = true;
                pau = p;
                fmt = n_clst <= 4084 ? FS_FAT12 : FS_FAT16;
                break;
            }
            // Larger clusters only help when the count is too high, so a size fixed by the caller
            // or too low a count ends the search.
            if (au != 0 || n_clst < 16) {
                break;
            }
        }
    }
    if (!fat16_ok) {
        if (!(opt & FM_FAT32)) {
            return FR_MKFS_ABORTED;
        }
        sz_rsv = 32;
        n_root = 0;
        sz_dir = 0;
        uint32_t p = pau ? pau : 1;
        for (; p <= 128; p <<= 1) {
            uint32_t est = sz_vol / p;
            sz_fat = (est * 4 + 8 + FF_SS - 1) / FF_SS;
            if (sz_vol <= sz_rsv + sz_fat + p) {
                return FR_MKFS_ABORTED;
            }
            n_clst = (sz_vol - sz_rsv - sz_fat) / p;
            if (n_clst <= 0x0FFFFFF5 || pau != 0) {
                break;
            }
        }
        // Drivers tell the FAT type from the cluster count, so a volume with fewer clusters would
        // be taken for FAT16.
        if (n_clst < 0xFFF5 || n_clst > 0x0FFFFFF5) {
            return FR_MKFS_ABORTED; // too small (or large) for FAT32
        }
        pau = p;
        fmt = FS_FAT32;
    }
    LBA_t b_fat = b_vol + sz_rsv;
    LBA_t b_dir = b_fat + sz_fat;

    // Boot sector.
    memset(buf, 0, FF_SS);
    memcpy(buf, "\xEB\xFE\x90" "MSDOS5.0", 11);
    st16(buf + 11, FF_SS);
    buf[13] = (uint8_t)pau;
    st16(buf + 14, (uint16_t)sz_rsv);
    buf[16] = 1; // one FAT
    st16(buf + 17, (uint16_t)n_root);
    if (sz_vol < 0x10000) {
        st16(buf + 19, (uint16_t)sz_vol);
    } else {
        st32(buf + 32, sz_vol);
    }
    buf[21] = 0xF8;
    st16(buf + 24, 63);
    st16(buf + 26, 255);
    st32(buf + 28, b_vol);
    uint32_t vsn = make_volid();
    if (fmt == FS_FAT32) {
        st32(buf + 36, sz_fat);
        st32(buf + 44, 2);
        st16(buf + 48, 1);
        st16(buf + 50, 6);
        buf[64] = 0x80;
        buf[66] = 0x29;
        st32(buf + 67, vsn);
        memcpy(buf + 71, "NO NAME    FAT32   ", 19);
    } else {
        st16(buf + 22, (uint16_t)sz_fat);
        buf[36] = 0x80;
        buf[38] = 0x29;
        st32(buf + 39, vsn);
        memcpy(buf + 43, fmt == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
    }
    st16(buf + 510, 0xAA55);
    if (disk_write(fs->drv, buf, b_vol, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    // The buffer still holds the boot sector, so its backup in sector 6 must be written before the
    // buffer is cleared for the free-cluster information.
    if (fmt == FS_FAT32) {
        if (disk_write(fs->drv, buf, b_vol + 6, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        memset(buf, 0, FF_SS);
        st32(buf, 0x41615252);
        st32(buf + 484, 0x61417272);
        // The root directory already occupies cluster 2, so one cluster fewer than the total is
        // free.
        st32(buf + 488, n_clst - 1);
        st32(buf + 492, 2);
        st16(buf + 510, 0xAA55);
        if (disk_write(fs->drv, buf, b_vol + 7, 1) != RES_OK || disk_write(fs->drv, buf, b_vol + 1, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }

    // FAT: the two reserved entries (and the FAT32 root's end of chain), the rest free.
    memset(buf, 0, FF_SS);
    FRESULT res = fill_sectors(fs, buf, b_fat + 1, sz_fat - 1);
    if (res != FR_OK) {
        return res;
    }
    if (fmt == FS_FAT12) {
        memcpy(buf, "\xF8\xFF\xFF", 3);
    } else if (fmt == FS_FAT16) {
        memcpy(buf, "\xF8\xFF\xFF\xFF", 4);
    } else {
        memcpy(buf, "\xF8\xFF\xFF\x0F\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F", 12);
    }
    res = fill_sectors(fs, buf, b_fat, 1);
    if (res != FR_OK) {
        return res;
    }
    // Root directory: the fixed area, or cluster 2.
    memset(buf, 0, FF_SS);
    // A zero first byte ends a directory, so the whole area is cleared to keep old data from
    // showing up as entries.
    res = fill_sectors(fs, buf, b_dir, fmt == FS_FAT32 ? pau : sz_dir);
    if (res != FR_OK) {
        return res;
    }
    // Written last, so a failure in the steps above leaves sector 0 as it was.
    if (write_mbr) {
        memset(buf, 0, FF_SS);
        uint8_t *pt = buf + 446;
        memset(pt + 1, 0xFF, 3);
        pt[4] = fmt == FS_FAT32 ? 0x0C : fmt == FS_FAT12 ? 0x01 : sz_vol < 0x10000 ? 0x04 : 0x06;
        memset(pt + 5, 0xFF, 3);
        st32(pt + 8, b_vol);
        st32(pt + 12, sz_vol);
        st16(buf + 510, 0xAA55);
        if (disk_write(fs->drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
