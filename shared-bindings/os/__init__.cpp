// The os module: argument checking for the file functions (shared-module/os does the work),
// the board's identity and the functions this board cannot offer.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Gives scripts the os module as a table of thin wrappers. A path function turns its str arguments
// into C strings, calls the matching common_hal_os_* function and returns either that function's
// object or None. uname and sync do their work here instead: one builds a named tuple from build
// constants, the other walks the mount table. getenv and urandom exist but raise
// NotImplementedError. Each wrapper is wrapped in a constant function object whose kind fixes how
// many arguments may reach it, and the globals table at the end binds those objects to their
// names.
static constexpr qstr os_uname_info_fields[5] = {OX_QSTR_sysname, OX_QSTR_nodename, OX_QSTR_release, OX_QSTR_version,
                                                 OX_QSTR_machine};

// Items must stay in the order of os_uname_info_fields, since a field name is matched to a value
// by position: index 2, release, is the version, and index 4, machine, is the board name with the
// processor name. sysname and nodename both carry the processor name.
static ox_obj_t os_uname(void) {
    ox_obj_t items[5] = {
        ox_obj_new_str_from_cstr(VERDIL_PROCESSOR_NAME),
        ox_obj_new_str_from_cstr(VERDIL_PROCESSOR_NAME),
        ox_obj_new_str_from_cstr(VERDIL_VERSION),
        ox_obj_new_str_from_cstr(VERDIL_VERSION " on " VERDIL_BUILD_DATE),
        ox_obj_new_str_from_cstr(VERDIL_BOARD_NAME " with " VERDIL_PROCESSOR_NAME),
    };
    // An attribute tuple: the items, then the word that points at the field names.
    ox_obj_tuple_t *t = (ox_obj_tuple_t *)m_malloc(sizeof(ox_obj_tuple_t) + 6 * sizeof(ox_obj_t));
    t->base.type = &ox_type_attrtuple;
    // The length is 5 although six words were allocated, so the extra word stays out of indexing,
    // iteration and len().
    t->len = 5;
    // Copies just the five values; all the strings were built before the tuple was allocated, so
    // it is filled without a further allocation in between.
    memcpy(t->items, items, sizeof(items));
    // Index 5 equals the length, one past the last item, which is where an attribute tuple looks
    // for its field names. The names array is static, so the pointer stays valid as long as the
    // tuple does.
    t->items[5] = OX_OBJ_FROM_PTR(os_uname_info_fields);
    return OX_OBJ_FROM_PTR(t);
}
static OX_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static ox_obj_t os_chdir(ox_obj_t path) {
    common_hal_os_chdir(ox_obj_str_get_str(path));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static ox_obj_t os_getcwd(void) { return common_hal_os_getcwd(); }
static OX_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// The function object below accepts any number of positional arguments from zero up, so such a
// call gets NotImplementedError and not a complaint about the argument count.
static ox_obj_t os_getenv(size_t, const ox_obj_t *) { ox_raise_NotImplementedError(nullptr); }
static OX_DEFINE_CONST_FUN_OBJ_VAR(os_getenv_obj, 0, os_getenv);

static ox_obj_t os_listdir(size_t n_args, const ox_obj_t *args) {
    // args[0] may be read only when an argument was given; the bounds 0 and 1 registered below
    // keep n_args to those two values.
    return common_hal_os_listdir(n_args == 1 ? ox_obj_str_get_str(args[0]) : "");
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static ox_obj_t os_mkdir(ox_obj_t path) {
    common_hal_os_mkdir(ox_obj_str_get_str(path));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static ox_obj_t os_remove(ox_obj_t path) {
    // Scripts reach this under two names, as the globals table binds both remove and unlink to the
    // same function object.
    common_hal_os_remove(ox_obj_str_get_str(path));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static ox_obj_t os_rename(ox_obj_t old_path, ox_obj_t new_path) {
    // Both paths are converted before the rename starts; C++ does not fix which of the two
    // conversions runs first.
    common_hal_os_rename(ox_obj_str_get_str(old_path), ox_obj_str_get_str(new_path));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static ox_obj_t os_rmdir(ox_obj_t path) {
    common_hal_os_rmdir(ox_obj_str_get_str(path));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static ox_obj_t os_stat(ox_obj_t path) { return common_hal_os_stat(ox_obj_str_get_str(path)); }
static OX_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static ox_obj_t os_statvfs(ox_obj_t path) { return common_hal_os_statvfs(ox_obj_str_get_str(path)); }
static OX_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static ox_obj_t os_utime(ox_obj_t path, ox_obj_t times) {
    // times is handed on as an object, unconverted, so its meaning and checks belong to
    // common_hal_os_utime. Both arguments are required.
    common_hal_os_utime(ox_obj_str_get_str(path), times);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

// Writes out every mounted FAT volume's window and asks its block device to synchronise.
static ox_obj_t os_sync(void) {
    // The mounts form a linked list; with nothing mounted the loop body does not run and sync
    // simply returns None.
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // The cast below is valid only for FAT volumes, so mounts of another type are skipped.
        if (ox_obj_is_type(vfs->obj, &ox_fat_vfs_type)) {
            fs_user_mount_t *fat = (fs_user_mount_t *)OX_OBJ_TO_PTR(vfs->obj);
            // The order matters: this pushes the filesystem's buffered sector to the block device,
            // and the ioctl then has the device flush what it holds. The other way round, that
            // last sector could stay in the device's own buffer.
            f_syncfs(&fat->fatfs);
            ox_vfs_blockdev_ioctl(&fat->blockdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
        }
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static ox_obj_t os_urandom(ox_obj_t) { ox_raise_NotImplementedError(OX_ERROR_TEXT("No hardware random available")); }
static OX_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

static constexpr ox_rom_map_elem_t os_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_os)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_uname), OX_ROM_PTR(&os_uname_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&os_chdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&os_getcwd_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_getenv), OX_ROM_PTR(&os_getenv_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_listdir), OX_ROM_PTR(&os_listdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&os_mkdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_remove), OX_ROM_PTR(&os_remove_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rename), OX_ROM_PTR(&os_rename_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&os_rmdir_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stat), OX_ROM_PTR(&os_stat_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&os_statvfs_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_unlink), OX_ROM_PTR(&os_remove_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_utime), OX_ROM_PTR(&os_utime_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sync), OX_ROM_PTR(&os_sync_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_urandom), OX_ROM_PTR(&os_urandom_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sep), OX_OBJ_NEW_QSTR(OX_QSTR__slash_)},
};
OX_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);
// The header's extern declaration of ox_module_os gives this const object external linkage, so no
// separate declaration is needed here.
OX_DEFINE_CONST_MODULE(ox_module_os, os_module_globals);
