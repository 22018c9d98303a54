// The virtual filesystem: the mount table that joins volumes into one path space, path
// lookup, calls forwarded to a volume's methods by name, the built-in `open`, the existence
// test that import uses and the file reader that feeds the lexer.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/objfun.h"
#include "py/reader.h"

// The name-length limit reported for the virtual root.
#define OXBEL_ALLOC_PATH_MAX (96)

typedef struct _ox_vfs_mount_t {
    const char *str; // mount point, starting with "/"
    size_t len;      // its length; 1 for the root mount
    ox_obj_t obj;    // the volume object
    struct _ox_vfs_mount_t *next;
} ox_vfs_mount_t;

// The virtual root that holds the mount points, and "no volume serves this path".
#define OX_VFS_ROOT ((ox_vfs_mount_t *)0)
#define OX_VFS_NONE ((ox_vfs_mount_t *)1)

typedef enum {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
} ox_import_stat_t;

// The volume protocol a volume type may offer in its protocol slot: a stat that answers
// without building Python objects.
typedef struct _ox_vfs_proto_t {
    ox_import_stat_t (*import_stat)(void *self, const char *path);
} ox_vfs_proto_t;

// The mount for path, OX_VFS_ROOT or OX_VFS_NONE; *path_out is the path inside the volume.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out);
// Calls the named method of the volume with the arguments (EPERM for the virtual root,
// ENODEV for no volume).
ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args);
// open(file, mode="r", buffering=-1, encoding=None)
ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);
OX_DECLARE_CONST_FUN_OBJ_KW(ox_builtin_open_obj);
// Whether path names a file, a directory or nothing; never raises.
ox_import_stat_t ox_vfs_import_stat(const char *path);
// Unmounts by mount point text or volume object.
ox_obj_t ox_vfs_umount(ox_obj_t mnt_in);

// Buffer sizes of the file reader: two 16-byte heap blocks (or one) less the 7 header bytes.
#define OXBEL_READER_VFS_DEFAULT_BUFFER_SIZE (2 * 16 - 7)
#define OXBEL_READER_VFS_MIN_BUFFER_SIZE (16 - 7)
#define OXBEL_READER_VFS_MAX_BUFFER_SIZE (255)

typedef struct _ox_reader_vfs_t {
    ox_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
} ox_reader_vfs_t;
