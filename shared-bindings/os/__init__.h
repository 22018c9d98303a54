// The os module: file and directory operations on the virtual filesystem, and the board's
// identity. The common_hal_os_* functions (shared-module/os) do the work.
#pragma once

#include "py/obj.h"

ox_obj_t common_hal_os_path_abspath(const char *path);
void common_hal_os_chdir(const char *path);
ox_obj_t common_hal_os_getcwd(void);
ox_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ox_obj_t common_hal_os_stat(const char *path);
ox_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ox_obj_t times);

extern const struct _ox_obj_module_t ox_module_os;
