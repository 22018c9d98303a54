// The internal drive: one static FAT volume on the flash device and its static mount record,
// made at start-up and kept for the whole power cycle. Also the FAT module's two services,
// the timestamp of written entries and the serial number of a new volume.
#include "supervisor/shared/filesystem.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/oxconfig.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/flash.h"

static fs_user_mount_t _internal_vfs;
static ox_vfs_mount_t _internal_mount;

int filesystem_flush_interval_ms = VERDIL_FILESYSTEM_FLUSH_INTERVAL_MS;

// 2016-09-01 16:43:34: the board has no clock, so every entry gets this time.
uint32_t get_fattime(void) { return 0x49218571; }

// No random source: the low bits of the nanosecond clock.
uint32_t make_volid(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    uint64_t counts = ticks * 32 + subticks; // 32768 Hz counts
    return (uint32_t)(counts * 1000000000ull / 32768);
}

// Formats the drive with its label, an empty /code.py and /lib.
static bool make_drive(FATFS *fs) {
    uint8_t working_buf[FF_SS];
    if (f_mkfs(fs, FM_FAT, 0, working_buf, sizeof(working_buf)) != FR_OK) {
        return false;
    }
    filesystem_flush();
    if (f_setlabel(fs, "VERDIL") != FR_OK) {
        return false;
    }
    FIL fp;
    if (f_open(fs, &fp, "/code.py", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_close(&fp);
    }
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    filesystem_flush();
    return true;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_internal_vfs;
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    _internal_mount.len = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    bool format = force_create || (res == FR_NO_FILESYSTEM && create_allowed);
    if (!format && res != FR_OK) {
        return false;
    }
    if (format && !make_drive(&vfs->fatfs)) {
        return false;
    }
    _internal_mount.str = "/";
    _internal_mount.len = 1;
    _internal_mount.obj = OX_OBJ_FROM_PTR(vfs);
    _internal_mount.next = nullptr;
    OX_STATE_VM(vfs_mount_table) = &_internal_mount;
    OX_STATE_VM(vfs_cur) = &_internal_mount;
    return true;
}

void filesystem_flush(void) {
    filesystem_flush_interval_ms = VERDIL_FILESYSTEM_FLUSH_INTERVAL_MS;
    // The volume's sector window is the one place written data waits in RAM.
    if (filesystem_present()) {
        f_syncfs(&_internal_vfs.fatfs);
    }
    supervisor_flash_flush();
    // The board keeps no separate cache to release.
}

bool filesystem_present(void) { return _internal_mount.len != 0; }

fs_user_mount_t *filesystem_verdil(void) { return filesystem_present() ? &_internal_vfs : nullptr; }

static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= (uint16_t)~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_internal_vfs, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_internal_vfs, concurrent_write_protection);
}
