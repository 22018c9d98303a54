// The disk interface under the FAT module: sector reads and writes and control requests on
// the block device of a volume (implemented by extmod/vfs_fat_diskio.cpp).
#pragma once

#include <stdint.h>

typedef enum {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
} DRESULT;

typedef uint8_t DSTATUS;
#define STA_NOINIT (0x01)
#define STA_PROTECT (0x04)

// Control commands.
#define CTRL_SYNC (0)
#define GET_SECTOR_COUNT (1)
#define GET_SECTOR_SIZE (2)
#define GET_BLOCK_SIZE (3)
#define IOCTL_INIT (5)
#define IOCTL_STATUS (6)

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count);
DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count);
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff);
