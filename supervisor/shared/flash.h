// The internal flash as a block device for the FAT module: a synthesised master boot record
// in block 0, the flash blocks behind it, and the flush that ends a burst of writes.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"

// The port's flash geometry and raw access (bounds are the caller's).
uint32_t supervisor_flash_get_block_size(void);
uint32_t supervisor_flash_get_block_count(void);
void port_internal_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
void port_internal_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
void port_internal_flash_flush(void);

// Makes vfs a FAT volume on partition 1 of the flash device.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
void supervisor_flash_flush(void);
