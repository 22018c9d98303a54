// The FAT filesystem module: FAT12/16/32 volumes on a 512-byte-sector block device, in the
// form in which every call names its volume state. Long names (VFAT) are held as UTF-8,
// short names in code page 437. All data passes through one sector window per volume.
// The block device is reached through the disk functions of extmod/diskio.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t LBA_t;
typedef uint32_t FSIZE_t;

typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,
    FR_INT_ERR,
    FR_NOT_READY,
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
} FRESULT;

#define FF_SS (512)       // sector size
#define FF_MAX_LFN (255)  // UTF-16 units of a long name
#define FF_FS_LOCK (10)   // files open at once over all volumes
#define FF_CWD_MAX (97)   // current-directory text, with its terminator

// Open modes.
#define FA_READ (0x01)
#define FA_WRITE (0x02)
#define FA_OPEN_EXISTING (0x00)
#define FA_CREATE_NEW (0x04)
#define FA_CREATE_ALWAYS (0x08)
#define FA_OPEN_ALWAYS (0x10)
#define FA_OPEN_APPEND (0x30)

// Format options of f_mkfs.
#define FM_FAT (0x01)
#define FM_FAT32 (0x02)
#define FM_SFD (0x08) // no partition table: the volume starts at sector 0

// Attributes.
#define AM_RDO (0x01)
#define AM_HID (0x02)
#define AM_SYS (0x04)
#define AM_VOL (0x08)
#define AM_DIR (0x10)
#define AM_ARC (0x20)

#define FS_FAT12 (1)
#define FS_FAT16 (2)
#define FS_FAT32 (3)

// f_lseek with this offset fills the file's fast-seek table instead of moving.
#define CREATE_LINKMAP ((FSIZE_t)0xFFFFFFFF)

typedef struct _FATFS {
    void *drv;          // the block device's owner, handed to the disk functions
    uint8_t part;       // partition entry (1-4) of the master boot record, 0: none
    uint8_t fs_type;    // FS_FAT12/16/32, 0 while not mounted
    uint8_t n_fats;     // FAT copies
    uint8_t wflag;      // the window holds unwritten changes
    uint8_t fsi_flag;   // FAT32: the free count changed since the last sync
    uint16_t id;        // changes at every mount; open objects carry it
    uint16_t csize;     // sectors per cluster
    uint16_t n_rootdir; // FAT12/16 root directory entries
    uint32_t last_clst; // last allocated cluster (search hint)
    uint32_t free_clst; // free clusters, 0xFFFFFFFF while unknown
    uint32_t cdir;      // current directory's start cluster, 0 for the root
    uint32_t n_fatent;  // clusters + 2
    uint32_t fsize;     // sectors per FAT
    LBA_t volbase;      // first sector of the volume
    LBA_t volsize;      // sectors of the volume
    LBA_t fatbase;      // first FAT sector
    LBA_t dirbase;      // root directory: first sector (FAT12/16) or cluster (FAT32)
    LBA_t database;     // first sector of cluster 2
    LBA_t winsect;      // sector in the window
    char cwd[FF_CWD_MAX]; // current directory as text ("/" for the root)
    uint8_t win[FF_SS];
} FATFS;

// What open files and directories share: where the object is and what it holds.
typedef struct {
    FATFS *fs;
    uint16_t id;     // fs->id at open
    uint8_t attr;
    uint32_t sclust; // first cluster, 0 for an empty file (or the FAT12/16 root)
    FSIZE_t objsize;
} FFOBJID;

typedef struct {
    FFOBJID obj;
    uint8_t flag;    // open mode and state bits
    uint8_t err;     // a failure that stops the file
    uint8_t lockid;  // slot in the open-object table, 1-based
    FSIZE_t fptr;
    uint32_t clust;  // cluster of fptr (the one before it at a cluster boundary)
    LBA_t sect;      // sector of fptr when it is valid, else 0
    LBA_t dir_sect;  // sector holding the directory entry
    uint16_t dir_ofs; // offset of the entry in that sector
    uint32_t *cltbl; // fast-seek table, or null
} FIL;

typedef struct {
    FFOBJID obj;
    uint32_t dptr;    // byte offset of the current entry in the directory
    uint32_t clust;   // its cluster (0 in the FAT12/16 root)
    LBA_t sect;       // its sector, 0 at the end
    uint32_t blk_ofs; // offset of the first long-name entry of the current item, or 0xFFFFFFFF
} DIR;

typedef struct {
    FSIZE_t fsize;
    uint16_t fdate;
    uint16_t ftime;
    uint8_t fattrib;
    char altname[13];
    char fname[FF_MAX_LFN + 1]; // UTF-8; the short name when the long one does not fit
} FILINFO;

#define f_size(fp) ((fp)->obj.objsize)
#define f_tell(fp) ((fp)->fptr)

FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);
FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br);
FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path);
FRESULT f_closedir(DIR *dp);
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const char *path);
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len);
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// Writes out what the volume holds in memory (the window); open files keep their own state.
FRESULT f_syncfs(FATFS *fs);
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn);
FRESULT f_setlabel(FATFS *fs, const char *label);
FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len);

// Forgets every open object of the volume (when no file object can exist any more).
void ff_clear_locks(const FATFS *fs);

// Services the system supplies.
uint32_t get_fattime(void); // FAT date << 16 | FAT time
uint32_t make_volid(void);  // serial number of a new volume
