// The FAT volume type: the virtual filesystem's method calls (open, list, create, remove,
// rename, stat, ...) carried out by the FAT module on the volume's state, and the volume
// protocol that import uses. FAT calls return codes; raising happens after they return.
#include "extmod/vfs_fat.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxerrno.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// Runs a volume's filesystem methods by handing its FATFS to the FAT module and turning the result
// codes into OSError or Python objects. Changes to entries, timestamps and the label first pass
// verify_fs_writable, which goes by the block device's flags; mounting alters those flags and may
// format the device. Listing is lazy: an iterator holds an open directory until the end, an error
// or its finaliser closes it. The tables at the end bind the functions to names on the type.
static constexpr uint8_t fresult_to_errno_table[20] = {
    0,          // FR_OK
    OX_EIO,     // FR_DISK_ERR
    OX_EIO,     // FR_INT_ERR
    OX_EBUSY,   // FR_NOT_READY
    OX_ENOENT,  // FR_NO_FILE
    OX_ENOENT,  // FR_NO_PATH
    OX_EINVAL,  // FR_INVALID_NAME
    OX_EACCES,  // FR_DENIED
    OX_EEXIST,  // FR_EXIST
    OX_EINVAL,  // FR_INVALID_OBJECT
    OX_EROFS,   // FR_WRITE_PROTECTED
    OX_ENODEV,  // FR_INVALID_DRIVE
    OX_ENODEV,  // FR_NOT_ENABLED
    OX_ENODEV,  // FR_NO_FILESYSTEM
    OX_EIO,     // FR_MKFS_ABORTED
    OX_EIO,     // FR_TIMEOUT
    OX_EIO,     // FR_LOCKED
    12,         // FR_NOT_ENOUGH_CORE: ENOMEM
    OX_EMFILE,  // FR_TOO_MANY_OPEN_FILES
    OX_EINVAL,  // FR_INVALID_PARAMETER
};

// The cast sends a negative value past the end of the table too, so one comparison covers both
// sides. FR_NO_FILE, value 4, gives OX_ENOENT; a value of 20 or more gives OX_EIO.
int ox_fresult_to_errno(FRESULT res) {
    return (unsigned)res < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[res] : OX_EIO;
}

void ox_raise_OSError_fresult(FRESULT res) { ox_raise_OSError(ox_fresult_to_errno(res)); }

static void check(FRESULT res) {
    if (res != FR_OK) {
        ox_raise_OSError_fresult(res);
    }
}

static fs_user_mount_t *vfs_of(ox_obj_t self) { return (fs_user_mount_t *)OX_OBJ_TO_PTR(self); }

// Python is shut out only when USB_WRITABLE and CONCURRENT_WRITE_PROTECTED are both set and
// IGNORE_WRITE_PROTECTION is not. Flags 0x0030 give false, while 0x0010 alone or 0x00B0 give true.
// The file opener and the disk status in disk_ioctl use the same answer.
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return (f & OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
        !((f & OX_BLOCKDEV_FLAG_USB_WRITABLE) && (f & OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED));
}

static void verify_fs_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        ox_raise_OSError(OX_EROFS);
    }
}

// ---------------------------------------------------------------------------------------------
// Timestamps

static const int64_t SECONDS_2000 = 946684800; // 2000-01-01 00:00:00

// FAT packs the date as 7 bits of years since 1980, 4 of month and 5 of day, and the time as 5
// bits of hours, 6 of minutes and 5 of two-second steps. For example 0x5821 and 0x6000 read as
// 2024-01-01 12:00:00.
static int64_t fat_time_to_seconds(uint16_t fdate, uint16_t ftime) {
    // A damaged date with month or day 0 reads as the first month or day.
    uint32_t mon = (fdate >> 5) & 0x0F, day = fdate & 0x1F;
    return timeutils_seconds_since_1970(1980 + (fdate >> 9), mon ? mon : 1, day ? day : 1, ftime >> 11,
                                        (ftime >> 5) & 0x3F, 2 * (ftime & 0x1F));
}

// ---------------------------------------------------------------------------------------------
// Listing

typedef struct _ox_vfs_fat_ilistdir_it_t {
    ox_obj_base_t base;
    bool is_str;
    // True only while dir holds a directory that f_opendir opened and ilistdir_close has not yet
    // closed; iteration and the finaliser both go by it.
    bool open;
    DIR dir;
} ox_vfs_fat_ilistdir_it_t;

static void ilistdir_close(ox_vfs_fat_ilistdir_it_t *self) {
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
}

static ox_obj_t ilistdir_it_iternext(ox_obj_t self_in) {
    ox_vfs_fat_ilistdir_it_t *self = (ox_vfs_fat_ilistdir_it_t *)OX_OBJ_TO_PTR(self_in);
    if (!self->open) {
        return OX_OBJ_STOP_ITERATION;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    // An empty name with FR_OK marks the end of the directory. The directory is closed before
    // check, which raises on an error and would skip the close.
    if (res != FR_OK || fno.fname[0] == 0) {
        ilistdir_close(self);
        check(res);
        return OX_OBJ_STOP_ITERATION;
    }
    size_t len = strlen(fno.fname);
    // An entry is the name, the type bits (0x4000 for a directory, 0x8000 for a file), 0 for the
    // inode number FAT does not have, and the size in bytes.
    ox_obj_t items[4] = {
        self->is_str ? ox_obj_new_str(fno.fname, len) : ox_obj_new_bytes((const byte *)fno.fname, len),
        OX_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        OX_OBJ_NEW_SMALL_INT(0),
        ox_obj_new_int_from_uint(fno.fsize),
    };
    return ox_obj_new_tuple(4, items);
}

static ox_obj_t ilistdir_it_del(ox_obj_t self_in) {
    ilistdir_close((ox_vfs_fat_ilistdir_it_t *)OX_OBJ_TO_PTR(self_in));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(ilistdir_it_del_obj, ilistdir_it_del);

static constexpr ox_rom_map_elem_t ilistdir_it_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ilistdir_it_del_obj)},
};
static OX_DEFINE_CONST_DICT(ilistdir_it_locals, ilistdir_it_locals_table);

static constinit const ox_obj_type_with_slots_t<2> ox_type_vfs_fat_ilistdir_it = ox_type_define(OX_QSTR_iterator,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(ilistdir_it_iternext), OX_SLOT(locals_dict, &ilistdir_it_locals));

static ox_obj_t fat_vfs_ilistdir(size_t n_args, const ox_obj_t *args) {
    fs_user_mount_t *self = vfs_of(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        is_str = !ox_obj_is_type(args[1], &ox_type_bytes);
        path = ox_obj_str_get_str(args[1]);
    }
    ox_vfs_fat_ilistdir_it_t *it = (ox_vfs_fat_ilistdir_it_t *)ox_obj_malloc_with_finaliser_helper(
        sizeof(ox_vfs_fat_ilistdir_it_t), &ox_type_vfs_fat_ilistdir_it);
    it->is_str = is_str;
    // Set before f_opendir, since a failure raises and leaves the object to the collector; its
    // finaliser must then find nothing to close.
    it->open = false;
    FRESULT res = f_opendir(&self->fatfs, &it->dir, path);
    check(res);
    it->open = true;
    return OX_OBJ_FROM_PTR(it);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---------------------------------------------------------------------------------------------
// Entries

static ox_obj_t fat_vfs_open(ox_obj_t self, ox_obj_t path, ox_obj_t mode) {
    return ox_vfs_fat_file_open(vfs_of(self), path, mode);
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open);

static ox_obj_t fat_vfs_mkdir(ox_obj_t self_in, ox_obj_t path) {
    fs_user_mount_t *self = vfs_of(self_in);
    verify_fs_writable(self);
    check(f_mkdir(&self->fatfs, ox_obj_str_get_str(path)));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

// Removes a file (want_dir false) or an empty directory (true).
static ox_obj_t remove_entry(ox_obj_t self_in, ox_obj_t path_in, bool want_dir) {
    fs_user_mount_t *self = vfs_of(self_in);
    verify_fs_writable(self);
    const char *path = ox_obj_str_get_str(path_in);
    FILINFO fno;
    // f_unlink accepts files and empty directories alike, so the kind is read first to keep remove
    // and rmdir apart. A missing path already raises here.
    check(f_stat(&self->fatfs, path, &fno));
    bool is_dir = fno.fattrib & AM_DIR;
    if (is_dir != want_dir) {
        ox_raise_OSError(is_dir ? OX_EISDIR : OX_ENOTDIR);
    }
    // A file object nobody refers to may still hold the entry open; the retry collects it and runs
    // the lambda again. A directory with entries is refused with FR_DENIED, raised as OX_EACCES.
    check(ox_vfs_fat_retry_after_collect([&] { return f_unlink(&self->fatfs, path); }));
    return ox_const_none;
}

static ox_obj_t fat_vfs_remove(ox_obj_t self, ox_obj_t path) { return remove_entry(self, path, false); }
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static ox_obj_t fat_vfs_rmdir(ox_obj_t self, ox_obj_t path) { return remove_entry(self, path, true); }
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

static ox_obj_t fat_vfs_rename(ox_obj_t self_in, ox_obj_t old_in, ox_obj_t new_in) {
    fs_user_mount_t *self = vfs_of(self_in);
    verify_fs_writable(self);
    const char *old_path = ox_obj_str_get_str(old_in);
    const char *new_path = ox_obj_str_get_str(new_in);
    // Kept as a lambda because it may run up to three times: at first, after a collection, and
    // after the old target has been removed.
    auto rename = [&] { return f_rename(&self->fatfs, old_path, new_path); };
    FRESULT res = ox_vfs_fat_retry_after_collect(rename);
    if (res == FR_EXIST) {
        // Replacing a file: it goes first, then the rename is tried again.
        FILINFO fno;
        check(f_stat(&self->fatfs, new_path, &fno));
        // A directory in the target's place is not replaced, and raising here leaves both entries
        // as they were.
        if (fno.fattrib & AM_DIR) {
            ox_raise_OSError(OX_EISDIR);
        }
        check(ox_vfs_fat_retry_after_collect([&] { return f_unlink(&self->fatfs, new_path); }));
        res = rename();
    }
    check(res);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

// The current directory is kept in the volume's FATFS, so each volume has its own, and relative
// paths are resolved against it. Nothing is written to disk, hence no writable check.
static ox_obj_t fat_vfs_chdir(ox_obj_t self_in, ox_obj_t path) {
    check(f_chdir(&vfs_of(self_in)->fatfs, ox_obj_str_get_str(path)));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static ox_obj_t fat_vfs_getcwd(ox_obj_t self_in) {
    char buf[OXBEL_ALLOC_PATH_MAX + 1];
    check(f_getcwd(&vfs_of(self_in)->fatfs, buf, sizeof(buf)));
    return ox_obj_new_str(buf, strlen(buf));
}
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// The fields follow Python's os.stat: mode, inode, device, links, user, group, size, then three
// times. One moment fills all three times, and the fields without a FAT value are 0.
static ox_obj_t stat_tuple(uint32_t mode, FSIZE_t size, int64_t t) {
    ox_obj_t time = ox_obj_new_int((ox_int_t)t);
    ox_obj_t items[10] = {
        OX_OBJ_NEW_SMALL_INT(mode), OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0), ox_obj_new_int_from_uint(size), time, time, time,
    };
    return ox_obj_new_tuple(10, items);
}

static ox_obj_t fat_vfs_stat(ox_obj_t self_in, ox_obj_t path_in) {
    const char *path = ox_obj_str_get_str(path_in);
    // The root has no directory entry for f_stat to return, so it is answered here as a directory
    // of size 0 dated 2000-01-01.
    if (path[0] == 0 || (path[0] == '/' && path[1] == 0)) {
        return stat_tuple(0x4000, 0, SECONDS_2000);
    }
    FILINFO fno;
    FRESULT res = f_stat(&vfs_of(self_in)->fatfs, path, &fno);
    if (res != FR_OK) {
        // With the heap locked the caller gets None instead of a tuple or an exception, so a
        // caller that can run in that state has to test for it.
        if (gc_is_locked()) {
            return ox_const_none; // no heap to raise with
        }
        ox_raise_OSError_fresult(res);
    }
    int64_t t = fat_time_to_seconds(fno.fdate, fno.ftime);
    return stat_tuple((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000, fno.fsize, t);
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static ox_obj_t fat_vfs_statvfs(ox_obj_t self_in, ox_obj_t) {
    fs_user_mount_t *self = vfs_of(self_in);
    uint32_t nclst;
    check(f_getfree(&self->fatfs, &nclst));
    ox_obj_t bsize = ox_obj_new_int_from_uint((ox_uint_t)self->fatfs.csize * FF_SS);
    // Blocks are clusters. n_fatent is their count plus 2, because FAT numbers data clusters from
    // 2; a value of 1002 means 1000 blocks. Free and available blocks are the same figure, and the
    // last item is the longest file name.
    ox_obj_t items[10] = {
        bsize, bsize, ox_obj_new_int_from_uint(self->fatfs.n_fatent - 2), ox_obj_new_int_from_uint(nclst),
        ox_obj_new_int_from_uint(nclst), OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(FF_MAX_LFN),
    };
    return ox_obj_new_tuple(10, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

static ox_obj_t fat_vfs_utime(ox_obj_t self_in, ox_obj_t path_in, ox_obj_t times) {
    fs_user_mount_t *self = vfs_of(self_in);
    verify_fs_writable(self);
    if (!ox_obj_is_type(times, &ox_type_tuple)) {
        ox_raise_type_arg(&ox_type_TypeError, times);
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(times, &n, &items);
    if (n != 2) {
        ox_raise_type_arg(&ox_type_TypeError, times);
    }
    ox_int_t secs = ox_obj_get_int(items[0]);
    ox_obj_get_int(items[1]); // only checked
    // FAT times run from 1980-01-01 to 2107-12-31 23:59:58.
    static const int64_t fat_first = 315532800, fat_last = 4354819198LL;
    // The range keeps the packed year within its 7 bits: 1980 gives 0 and 2107 gives 127. The year
    // 2108 would give 128 and, cut to 16 bits below, come out as 1980.
    if (secs < fat_first || secs > fat_last) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    FILINFO fno;
    // The reverse of fat_time_to_seconds: 2024-01-01 packs as 44 << 9, 1 << 5 and 1, which is
    // 0x5821. Halving drops an odd second, so 12:00:31 is stored as 12:00:30.
    fno.fdate = (uint16_t)(((tm.tm_year - 1980) << 9) | (tm.tm_mon << 5) | tm.tm_mday);
    fno.ftime = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    check(f_utime(&self->fatfs, ox_obj_str_get_str(path_in), &fno));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

// ---------------------------------------------------------------------------------------------
// Mounting and the volume's properties

static ox_obj_t fat_vfs_mount(ox_obj_t self_in, ox_obj_t readonly, ox_obj_t mkfs) {
    fs_user_mount_t *self = vfs_of(self_in);
    // Read-only for Python is expressed as writable over USB, which takes effect only together
    // with the concurrent-protection flag. The change stays even if a step below raises.
    if (ox_obj_is_true(readonly)) {
        self->blockdev.flags |= OX_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        self->blockdev.flags &= (uint16_t)~OX_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    if (self->blockdev.flags & OX_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!ox_obj_is_true(mkfs)) {
            ox_raise_OSError_fresult(FR_NO_FILESYSTEM);
        }
        uint8_t working_buf[FF_SS];
        // FM_SFD puts the filesystem on the whole device with no partition table, and FM_FAT asks
        // for FAT12 or FAT16. The 0 leaves the cluster size to the FAT module, which uses the
        // one-sector buffer as its work area.
        check(f_mkfs(&self->fatfs, FM_FAT | FM_SFD, 0, working_buf, sizeof(working_buf)));
    }
    // Cleared only after formatting has succeeded, so a failed attempt can be repeated with
    // another mount.
    self->blockdev.flags &= (uint16_t)~OX_BLOCKDEV_FLAG_NO_FILESYSTEM;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

static ox_obj_t fat_vfs_umount(ox_obj_t) { return ox_const_none; }
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

static ox_obj_t fat_vfs_get_readonly(ox_obj_t self_in) { return ox_obj_new_bool(!filesystem_is_writable_by_python(vfs_of(self_in))); }
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
static OX_DEFINE_CONST_PROPERTY(fat_vfs_readonly_obj, OX_ROM_PTR(&fat_vfs_get_readonly_obj), ox_const_none, ox_const_none);

static ox_obj_t fat_vfs_get_label(ox_obj_t self_in) {
    char label[34];
    check(f_getlabel(&vfs_of(self_in)->fatfs, label, nullptr));
    return ox_obj_new_str(label, strlen(label));
}
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

static ox_obj_t fat_vfs_set_label(ox_obj_t self_in, ox_obj_t label) {
    fs_user_mount_t *self = vfs_of(self_in);
    verify_fs_writable(self);
    FRESULT res = f_setlabel(&self->fatfs, ox_obj_str_get_str(label));
    if (res == FR_WRITE_PROTECTED) {
        ox_raise_OSError_errno_str(OX_EROFS, ox_obj_new_str_from_cstr("Read-only filesystem"));
    }
    check(res);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
static OX_DEFINE_CONST_PROPERTY(fat_vfs_label_obj, OX_ROM_PTR(&fat_vfs_get_label_obj), OX_ROM_PTR(&fat_vfs_set_label_obj),
                                ox_const_none);

// The volume protocol: existence without building objects.
static ox_import_stat_t fat_vfs_import_stat(void *self_in, const char *path) {
    fs_user_mount_t *self = (fs_user_mount_t *)self_in;
    FILINFO fno;
    // A failure of any kind, an I/O error included, is answered as not existing, and nothing is
    // raised.
    if (f_stat(&self->fatfs, path, &fno) != FR_OK) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
}

static constexpr ox_vfs_proto_t fat_vfs_proto = {fat_vfs_import_stat};

static constexpr ox_rom_map_elem_t fat_vfs_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_open), OX_ROM_PTR(&fat_vfs_open_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ilistdir), OX_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&fat_vfs_mkdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&fat_vfs_rmdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&fat_vfs_chdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&fat_vfs_getcwd_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_remove), OX_ROM_PTR(&fat_vfs_remove_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rename), OX_ROM_PTR(&fat_vfs_rename_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stat), OX_ROM_PTR(&fat_vfs_stat_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&fat_vfs_statvfs_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mount), OX_ROM_PTR(&fat_vfs_mount_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_umount), OX_ROM_PTR(&fat_vfs_umount_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_utime), OX_ROM_PTR(&fat_vfs_utime_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readonly), OX_ROM_PTR(&fat_vfs_readonly_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_label), OX_ROM_PTR(&fat_vfs_label_obj)},
};
static OX_DEFINE_CONST_DICT(fat_vfs_locals, fat_vfs_locals_table);

// Python code reaches the methods through locals_dict, while native code calls the import check
// through the protocol slot.
constinit const ox_obj_type_with_slots_t<2> ox_fat_vfs_type = ox_type_define(OX_QSTR_VfsFat, OX_TYPE_FLAG_NONE,
    OX_SLOT(protocol, &fat_vfs_proto), OX_SLOT(locals_dict, &fat_vfs_locals));
