// The internal drive: mounting (and creating it on first boot), the write-permission flags
// that decide whether Python code may write it, and the flush the supervisor calls.
#pragma once

#include <stdbool.h>

#include "extmod/vfs_fat.h"

// How often the supervisor would flush a dirty drive; reset by every flush.
extern int filesystem_flush_interval_ms;

// Mounts the drive at "/", formatting it when it holds no filesystem and create_allowed,
// or always with force_create. False when there is no usable drive.
bool filesystem_init(bool create_allowed, bool force_create);
void filesystem_flush(void);
bool filesystem_present(void);
fs_user_mount_t *filesystem_verdil(void);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
