// The FAT module's disk interface: sector requests on a volume turned into calls of the
// volume's block device. The drive handle is the volume object.
#include "extmod/diskio.h"
#include "extmod/vfs_fat.h"
#include "py/oxerrno.h"

// Answers the FAT module's requests for sectors and drive information by calling the volume's
// block device. Each entry point takes the drive handle as the fs_user_mount_t itself, refuses a
// null one with RES_PARERR, and reduces the outcome to a DRESULT. The write-protection status is
// worked out from the volume's flags at each request for it.
static fs_user_mount_t *volume_of(void *drv) { return (fs_user_mount_t *)drv; }

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vfs = volume_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    return ox_vfs_blockdev_read(&vfs->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vfs = volume_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    int ret = ox_vfs_blockdev_write(&vfs->blockdev, sector, count, buff);
    // A write-protected device keeps its own result code; other failures become RES_ERROR.
    return ret == -OX_EROFS ? RES_WRPRT : ret == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = volume_of(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    ox_vfs_blockdev_t *bdev = &vfs->blockdev;
    switch (cmd) {
        case CTRL_SYNC:
            ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
            return RES_OK;
        case GET_SECTOR_COUNT: {
            ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            if (!ox_obj_is_small_int(ret)) {
                return RES_ERROR;
            }
            *(uint32_t *)buff = (uint32_t)OX_OBJ_SMALL_INT_VALUE(ret);
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            // A device that gives no integer size is taken to have 512-byte sectors. The size is
            // also stored in the block device record, so both sides use the same one.
            uint16_t size = ox_obj_is_small_int(ret) ? (uint16_t)OX_OBJ_SMALL_INT_VALUE(ret) : 512;
            *(uint16_t *)buff = size;
            bdev->block_size = size;
            return RES_OK;
        }
        // One sector, the FAT module's value for an erase block of unknown size.
        case GET_BLOCK_SIZE:
            *(uint32_t *)buff = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: {
            DSTATUS stat = filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
            if (cmd == IOCTL_INIT) {
                ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_INIT, 0);
                // None or 0 from the device means it started; any other answer is reported as not
                // initialised.
                if (ret != ox_const_none && ret != OX_OBJ_NEW_SMALL_INT(0)) {
                    stat |= STA_NOINIT;
                }
            }
            *(DSTATUS *)buff = stat;
            return RES_OK;
        }
        default:
            return RES_PARERR;
    }
}
