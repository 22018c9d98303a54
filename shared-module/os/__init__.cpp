// The os module's file operations: absolute paths against the current directory, then the
// call forwarded to the volume that serves the path.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/objlist.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxerrno.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// Rewrites an absolute path in place with "." and ".." components resolved.
static void normalise(char *p) {
    // Each entry is the output offset just behind a retained directory's slash, so going up means
    // moving out back to an earlier entry. For /a/b/../c the entries grow to 1, 3, 5; the .. drops
    // 5 and sets out to 3, and c is written there, giving /a/c.
    size_t kept[OXBEL_ALLOC_PATH_MAX / 2 + 2];
    size_t depth = 0;
    size_t out = 1, in = 1; // p[0] is "/", always kept
    kept[depth++] = 1;
    for (;;) {
        size_t start = in;
        while (p[in] != '/' && p[in] != '\0') {
            in++;
        }
        size_t n = in - start;
        bool at_end = p[in] == '\0';
        if (n == 1 && p[start] == '.') {
            out = kept[depth - 1];
        } else if (n == 2 && p[start] == '.' && p[start + 1] == '.') {
            // The root entry is never popped, so going up from the root stays at the root.
            if (depth > 1) {
                depth--;
            }
            out = kept[depth - 1];
        } else {
            // out never passes start, so text only moves towards the front; the two ranges may
            // overlap, hence memmove.
            memmove(p + out, p + start, n);
            out += n;
            if (!at_end) {
                p[out++] = '/';
                if (depth < OX_ARRAY_SIZE(kept)) {
                    kept[depth++] = out;
                }
            }
        }
        if (at_end) {
            break;
        }
        in++;
    }
    // A path that ended in .. keeps its parent's slash: /a/b/.. turns into /a/ here.
    p[out] = '\0';
}

static bool has_dotdot(const char *p) {
    for (const char *s = strstr(p, "/.."); s != nullptr; s = strstr(s + 1, "/..")) {
        // Only a whole component counts: /a/.. and /../b match, while /..b does not.
        if (s[3] == '/' || s[3] == '\0') {
            return true;
        }
    }
    return false;
}

// The absolute text of path, allocated without triggering a collection.
static char *abspath(const char *path) {
    const char *base = "";
    if (path[0] != '/') {
        // The stored current directory is created on first use; until then a null cwd_path means
        // the root, as common_hal_os_getcwd also assumes.
        if (OX_STATE_VM(cwd_path) == nullptr) {
            char *root = (char *)m_malloc_without_collect(2);
            strcpy(root, "/");
            OX_STATE_VM(cwd_path) = root;
        }
        base = OX_STATE_VM(cwd_path);
    }
    size_t base_len = strlen(base), path_len = strlen(path);
    // An absolute path has an empty base and needs no separator, nor does a base already ending in
    // a slash, such as the root. With base /lib and path a.py the allocation is 4 + 1 + 4 + 1 = 10
    // bytes.
    bool sep = base_len > 0 && base[base_len - 1] != '/';
    char *result = (char *)m_malloc_without_collect(base_len + sep + path_len + 1);
    memcpy(result, base, base_len);
    if (sep) {
        result[base_len] = '/';
    }
    memcpy(result + base_len + sep, path, path_len + 1);
    // The rewrite runs only when a .. component is present; a path whose only special components
    // are single dots comes back unchanged.
    if (has_dotdot(result)) {
        normalise(result);
    }
    return result;
}

ox_obj_t common_hal_os_path_abspath(const char *path) { return ox_obj_new_str_from_cstr(abspath(path)); }

// The volume for a path and the in-volume path as a str; directory lookups drop trailing
// separators (never below one character).
static ox_vfs_mount_t *lookup(const char *path, ox_obj_t *path_out, bool dir) {
    const char *p_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &p_out);
    size_t len = strlen(p_out);
    while (dir && len > 1 && p_out[len - 1] == '/') {
        len--;
    }
    *path_out = ox_obj_new_str(p_out, len);
    return vfs;
}

static ox_vfs_mount_t *root_mount(void) {
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

void common_hal_os_chdir(const char *path) {
    char *abs = abspath(path);
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abs, &path_out, true);
    ox_obj_t root = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
    if (vfs == OX_VFS_ROOT) {
        // OX_VFS_ROOT stands for the root itself, not for a volume to call. A volume mounted at /
        // is sent to its own root; without one, only the interpreter state changes.
        ox_vfs_mount_t *r = root_mount();
        if (r != nullptr) {
            ox_vfs_proxy_call(r, OX_QSTR_chdir, 1, &root);
        }
    } else {
        ox_vfs_proxy_call(vfs, OX_QSTR_chdir, 1, &path_out);
    }
    // Only a change the volume accepted moves the current directory.
    OX_STATE_VM(cwd_path) = abs;
    // vfs_cur and cwd_path describe the same place, one as a volume and one as text, so they are
    // set together.
    OX_STATE_VM(vfs_cur) = vfs;
}

ox_obj_t common_hal_os_getcwd(void) {
    const char *cwd = OX_STATE_VM(cwd_path);
    return ox_obj_new_str_from_cstr(cwd != nullptr ? cwd : "/");
}

ox_obj_t common_hal_os_listdir(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, true);
    if (vfs == OX_VFS_ROOT) {
        // Listing the root is passed to the volume mounted at /, and fails with EPERM when there
        // is none.
        vfs = root_mount();
        if (vfs == nullptr) {
            ox_raise_OSError(OX_EPERM);
        }
        path_out = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
    }
    ox_obj_t iter = ox_vfs_proxy_call(vfs, OX_QSTR_ilistdir, 1, &path_out);
    ox_obj_t names = ox_obj_new_list(0, nullptr);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        size_t n;
        ox_obj_t *fields;
        ox_obj_get_array(item, &n, &fields);
        // The first field of an ilistdir entry is the name; the others are dropped.
        ox_obj_list_append(names, fields[0]);
        // Background work gets a turn after each entry, so a long directory does not hold it up
        // until the end.
        background_callback_run_all();
    }
    return names;
}

void common_hal_os_mkdir(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, true);
    size_t len;
    const char *p = (const char *)ox_obj_str_get_data(path_out, &len);
    // Both cases name something that already exists: the root, and a volume's own mount point,
    // whose in-volume path is just /.
    if (vfs == OX_VFS_ROOT || (vfs != OX_VFS_NONE && len == 1 && p[0] == '/')) {
        ox_raise_OSError(OX_EEXIST);
    }
    ox_vfs_proxy_call(vfs, OX_QSTR_mkdir, 1, &path_out);
}

void common_hal_os_remove(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, false);
    ox_vfs_proxy_call(vfs, OX_QSTR_remove, 1, &path_out);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    ox_obj_t args[2];
    ox_vfs_mount_t *old_vfs = lookup(old_path, &args[0], false);
    ox_vfs_mount_t *new_vfs = lookup(new_path, &args[1], false);
    // One volume carries out the whole rename, so both paths have to lie on the same one.
    if (old_vfs != new_vfs) {
        ox_raise_OSError(OX_EPERM);
    }
    ox_vfs_proxy_call(old_vfs, OX_QSTR_rename, 2, args);
}

void common_hal_os_rmdir(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, true);
    ox_vfs_proxy_call(vfs, OX_QSTR_rmdir, 1, &path_out);
}

static ox_obj_t int_tuple(const int *values) {
    ox_obj_t items[10];
    for (int i = 0; i < 10; i++) {
        items[i] = OX_OBJ_NEW_SMALL_INT(values[i]);
    }
    return ox_obj_new_tuple(10, items);
}

ox_obj_t common_hal_os_stat(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, false);
    // The root has no volume of its own to ask, so a fixed tuple answers, with only its first
    // field set.
    if (vfs == OX_VFS_ROOT) {
        static constexpr int root[10] = {0x4000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return int_tuple(root);
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &path_out);
}

ox_obj_t common_hal_os_statvfs(const char *path) {
    ox_obj_t path_out;
    ox_vfs_mount_t *vfs = lookup(abspath(path), &path_out, false);
    if (vfs == OX_VFS_ROOT) {
        vfs = root_mount();
        // With nothing mounted at / the figures are zero except the last, which reports the path
        // length limit.
        if (vfs == nullptr) {
            static constexpr int none[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, OXBEL_ALLOC_PATH_MAX};
            return int_tuple(none);
        }
        path_out = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_statvfs, 1, &path_out);
}

void common_hal_os_utime(const char *path, ox_obj_t times) {
    ox_obj_t args[2];
    ox_vfs_mount_t *vfs = lookup(abspath(path), &args[0], false);
    // The times object goes to the volume as received, without a check here.
    args[1] = times;
    ox_vfs_proxy_call(vfs, OX_QSTR_utime, 2, args);
}
