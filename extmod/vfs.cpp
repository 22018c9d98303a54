// The virtual filesystem: path lookup over the mount table, calls forwarded to a volume's
// methods by name, the built-in `open`, the existence test of import and unmounting.
#include "extmod/vfs.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxerrno.h"
#include "py/runtime.h"

// Routes paths and calls to mounted volumes. The lookup turns a path into a mount and the path
// inside it, or into one of two marker values that are not real mounts; open and the import test
// start from it and must deal with those markers before using the volume object. The mount table
// and the current volume are shared state: lookups read them, and unmounting changes both. The
// first matching mount in the list wins.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out) {
    *path_out = path;
    bool absolute = path[0] == '/';
    if (!absolute && OX_STATE_VM(vfs_cur) != OX_VFS_ROOT) {
        // A relative path goes to the current volume, which resolves it itself.
        *path_out = path;
        return OX_STATE_VM(vfs_cur);
    }
    const char *rest = absolute ? path + 1 : path;
    // Reached by "/" and, when the virtual root is current, by an empty path; both mean the
    // virtual root even if a volume is mounted at "/".
    if (*rest == '\0') {
        *path_out = "/";
        return OX_VFS_ROOT;
    }
    size_t rest_len = strlen(rest);
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // A root mount accepts every remaining path, so mounts behind it in the list are not
        // reached; it has to come last.
        if (vfs->len == 1) {
            *path_out = absolute ? path : rest;
            return vfs;
        }
        size_t len = vfs->len - 1;
        // Both sides are compared without their leading slash. For the mount "/sd", "/sd/a.txt"
        // gives len 2 and the inner path "/a.txt", while "/sdx" has an 'x' at rest[2] and does not
        // match.
        if (len <= rest_len && strncmp(rest, vfs->str + 1, len) == 0) {
            if (rest[len] == '/') {
                *path_out = rest + len;
                return vfs;
            }
            if (rest[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    *path_out = path; // callers read it whatever the answer
    return OX_VFS_NONE;
}

ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args) {
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_ENODEV);
    }
    if (vfs == OX_VFS_ROOT) {
        ox_raise_OSError(OX_EPERM);
    }
    // Two slots for the method and its self, then room for two arguments: n_args must not exceed
    // 2.
    ox_obj_t meth[2 + 2];
    ox_load_method(vfs->obj, meth_name, meth);
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return ox_call_method_n_kw(n_args, 0, meth);
}

// The in-volume part of a path as a string of the same kind (str or bytes) as the path.
static ox_obj_t path_in_volume(ox_obj_t path_in, ox_vfs_mount_t **vfs_out) {
    const char *path = ox_obj_str_get_str(path_in);
    const char *p_out;
    *vfs_out = ox_vfs_lookup_path(path, &p_out);
    // An unchanged pointer means the lookup stripped nothing, so the caller's object is reused
    // without creating a new string.
    if (p_out == path) {
        return path_in;
    }
    return ox_obj_new_str_of_type(ox_obj_get_type(path_in), (const byte *)p_out, strlen(p_out));
}

// The order must match the table below, because the parsed values are indexed with these
// constants.
enum { OPEN_ARG_FILE, OPEN_ARG_MODE, OPEN_ARG_BUFFERING, OPEN_ARG_ENCODING, OPEN_NUM_ARGS };
static constexpr ox_arg_t open_allowed_args[OPEN_NUM_ARGS] = {
    {(uint16_t)OX_QSTR_file, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
    {(uint16_t)OX_QSTR_mode, OX_ARG_OBJ, {.u_rom_obj = OX_OBJ_NEW_QSTR(OX_QSTR_r)}},
    {(uint16_t)OX_QSTR_buffering, OX_ARG_INT, {.u_int = -1}},
    {(uint16_t)OX_QSTR_encoding, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
};

ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_val_t vals[OPEN_NUM_ARGS];
    ox_arg_parse_all(n_args, args, kw_args, OPEN_NUM_ARGS, open_allowed_args, vals);
    ox_vfs_mount_t *vfs;
    // path_in_volume also sets vfs, so this line has to run before the call that uses it.
    ox_obj_t call_args[2] = {path_in_volume(vals[OPEN_ARG_FILE].u_obj, &vfs), vals[OPEN_ARG_MODE].u_obj};
    return ox_vfs_proxy_call(vfs, OX_QSTR_open, 2, call_args);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_open_obj, 1, ox_vfs_open);

ox_import_stat_t ox_vfs_import_stat(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &path_out);
    if (vfs == OX_VFS_NONE || vfs == OX_VFS_ROOT) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    const ox_obj_type_t *type = ox_obj_get_type(vfs->obj);
    if (OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        const ox_vfs_proto_t *proto = (const ox_vfs_proto_t *)OX_OBJ_TYPE_GET_SLOT(type, protocol);
        // No exception handler is active here, so an implementation of import_stat must report
        // failure through its result and not raise.
        return proto->import_stat(OX_OBJ_TO_PTR(vfs->obj), path_out);
    }
    // A volume without the protocol: its stat under a handler, any failure meaning absent.
    ox_import_stat_t result = OX_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    // An exception in the block returns here with a nonzero value and skips it, leaving result at
    // "no exist". The normal way through must reach nlr_pop, so the block must not be left early.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t arg = ox_obj_new_str(path_out, strlen(path_out));
        ox_obj_t st = ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &arg);
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(st, &len, &items);
        result = (ox_obj_get_int(items[0]) & 0x4000) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}

ox_obj_t ox_vfs_umount(ox_obj_t mnt_in) {
    const char *mnt_str = nullptr;
    size_t mnt_len = 0;
    if (ox_obj_is_str(mnt_in)) {
        mnt_str = (const char *)ox_obj_str_get_data(mnt_in, &mnt_len);
    }
    for (ox_vfs_mount_t **link = &OX_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        ox_vfs_mount_t *vfs = *link;
        // Text must equal the mount point exactly, so "/sd/" does not unmount "/sd"; an argument
        // that is not a str is compared by identity with the volume object.
        bool match = mnt_str != nullptr ? vfs->len == mnt_len && memcmp(vfs->str, mnt_str, mnt_len) == 0 : vfs->obj == mnt_in;
        if (!match) {
            continue;
        }
        *link = vfs->next;
        // The current volume must not keep pointing to an unlinked mount, since relative paths go
        // straight to it.
        if (OX_STATE_VM(vfs_cur) == vfs) {
            OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
        }
        ox_obj_t meth[2];
        // Called after the unlinking, so the volume is out of the table even if its umount method
        // raises.
        ox_load_method(vfs->obj, OX_QSTR_umount, meth);
        ox_call_method_n_kw(0, 0, meth);
        return ox_const_none;
    }
    ox_raise_OSError(OX_EINVAL);
}
