// The FAT filesystem module: volume mounting and formatting, the sector window, FAT entries
// and cluster chains, directories with long names, and open files. Nothing here raises:
// every operation returns an FRESULT that the caller turns into an exception.
//
// Write order, so that a power cut loses at most the object being written: file data goes
// out first, then the FAT entries that link it (the window writes every FAT copy), then
// the directory entry. Freed chains are unlinked from their entry before they are freed.
#include "extmod/ff.h"

#include <string.h>

#include "extmod/diskio.h"
#include "extmod/ff_fields.h"
#include "extmod/ff_name.h"

// Directory entry fields.
enum : unsigned {
    // Byte offsets within a 32-byte directory entry. Short and long-name entries share the slot
    // layout, so offset 0 is a name byte in one and the sequence number in the other; the
    // attribute byte at 11 decides which reading applies.
    DIR_Name = 0,
    DIR_Attr = 11,
    DIR_CrtTime = 14,
    DIR_LstAccDate = 18,
    DIR_FstClusHI = 20,
    DIR_ModTime = 22,
    DIR_FstClusLO = 26,
    DIR_FileSize = 28,
    LDIR_Ord = 0,
    LDIR_Chksum = 13,
    SZDIRE = 32,
};
static const uint8_t AM_LFN = 0x0F;      // attribute of a long-name entry
static const uint8_t LLEF = 0x40;        // last (first stored) long-name entry
// get_fat folds the end marks of all three FAT types into this value, and put_fat cuts it to the
// entry's width: 0xFFF on FAT12, 0xFFFF on FAT16. It lies above the largest n_fatent that f_mount
// accepts, so a test of clst >= n_fatent also catches the end of a chain.
static const uint32_t CLUST_EOC = 0x0FFFFFFF;
static const uint32_t BAD_SECT = 0xFFFFFFFF; // window holds nothing valid
// Directories hold at most 65536 entries (2 MiB), which bounds every directory walk.
static const uint32_t MAX_DIR_BYTES = 0x200000;
// Positions of the 13 UTF-16 units in a long-name entry.
static constexpr uint8_t lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Extra state bits of FIL.flag.
static const uint8_t FA_MODIFIED = 0x40;

// Stamped into fs->id at each successful mount and copied into files and directories as they are
// opened. validate compares the two, so an object opened before a remount is refused afterwards.
static uint16_t fs_id_counter;

// ---------------------------------------------------------------------------------------------
// The sector window

static bool in_volume(const FATFS *fs, LBA_t sect, unsigned count) {
    // The order of the tests keeps the unsigned arithmetic from wrapping: sect is known to lie
    // inside before the space behind it is computed. With volbase 63 and volsize 100, sector 160
    // leaves 100 - 97 = 3, so a count of 3 passes and 4 does not.
    return sect >= fs->volbase && sect - fs->volbase < fs->volsize && count <= fs->volsize - (sect - fs->volbase);
}

// The one place in this module that calls disk_write. The range check means that a wrong sector
// number computed from damaged metadata ends as FR_INT_ERR instead of reaching another partition.
static FRESULT write_sectors(FATFS *fs, const uint8_t *buf, LBA_t sect, unsigned count) {
    if (!in_volume(fs, sect, count)) {
        return FR_INT_ERR;
    }
    DRESULT r = disk_write(fs->drv, buf, sect, count);
    return r == RES_OK ? FR_OK : r == RES_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

// Writes the window out if it is dirty. winsect is left alone, so the same sector can go on being
// used from memory without a new read.
static FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    LBA_t sect = fs->winsect;
    FRESULT res = write_sectors(fs, fs->win, sect, 1);
    if (res != FR_OK) {
        return res;
    }
    fs->wflag = 0;
    // A sector below fatbase wraps to a large unsigned number, so this one comparison covers both
    // ends of the first FAT. With fatbase 100, fsize 50 and two copies, sector 120 is written
    // again at 170.
    if (sect - fs->fatbase < fs->fsize) {
        // A FAT sector: every further copy gets the same contents.
        for (unsigned n = 1; n < fs->n_fats; n++) {
            sect += fs->fsize;
            res = write_sectors(fs, fs->win, sect, 1);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    return FR_OK;
}

// Makes the window hold sect, writing a dirty one out first. Any pointer into fs->win, such as the
// result of dir_entry, loses its meaning as soon as a later call moves the window. Whoever changes
// the bytes must set wflag, or the change is dropped at the next move.
static FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        // A failed read may have overwritten part of the buffer, so the window is marked as
        // holding nothing; otherwise a later request for the old sector would be answered with
        // damaged bytes.
        fs->winsect = BAD_SECT;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Writes the window, the FAT32 free count and asks the device to synchronise.
static FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res == FR_OK && fs->fs_type == FS_FAT32 && fs->fsi_flag) {
        res = move_window(fs, fs->volbase + 1);
        // Both signatures must match before the counts are stored, so a volume that keeps
        // something else in its second sector is left untouched. free_clst can still be 0xFFFFFFFF
        // here, which the format defines as an unknown count.
        if (res == FR_OK && ld32(fs->win) == 0x41615252 && ld32(fs->win + 484) == 0x61417272) {
            st32(fs->win + 488, fs->free_clst);
            st32(fs->win + 492, fs->last_clst);
            fs->wflag = 1;
            res = sync_window(fs);
        }
        fs->fsi_flag = 0;
    }
    // The synchronise request comes after the window writes above so that it covers them too.
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        res = FR_DISK_ERR;
    }
    return res;
}

// ---------------------------------------------------------------------------------------------
// FAT entries and cluster chains

static LBA_t clst2sect(const FATFS *fs, uint32_t clst) {
    // Data clusters are numbered from 2, and 0 is the answer for a number out of range, which
    // callers must test. With database 500 and csize 4, cluster 5 starts at sector 500 + 4 * 3 =
    // 512.
    if (clst < 2 || clst >= fs->n_fatent) {
        return 0;
    }
    return fs->database + (LBA_t)fs->csize * (clst - 2);
}

// The entry of clst: 0 free, 2.. the next cluster, CLUST_EOC at the end of a chain,
// 1 for anything that cannot be in a chain (out of range, bad cluster), 0xFFFFFFFF on a
// disk error.
static uint32_t get_fat(FATFS *fs, uint32_t clst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return 1;
    }
    uint32_t val;
    uint32_t eoc;
    switch (fs->fs_type) {
        case FS_FAT12: {
            // 12-bit entries can straddle two sectors.
            uint32_t bc = clst + clst / 2;
            // An entry takes one and a half bytes, so cluster 341 starts at byte 341 + 170 = 511.
            // With 512-byte sectors its second byte is the first one of the next sector, which is
            // why the low byte is saved before the window moves again.
            if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) {
                return 0xFFFFFFFF;
            }
            uint32_t lo = fs->win[bc % FF_SS];
            bc++;
            if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) {
                return 0xFFFFFFFF;
            }
            uint32_t w = lo | ((uint32_t)fs->win[bc % FF_SS] << 8);
            // Two neighbouring entries share the middle one of three bytes: an odd cluster owns
            // the upper 12 bits of the pair just read, an even one the lower 12.
            val = (clst & 1) ? w >> 4 : w & 0xFFF;
            eoc = 0xFF8;
            break;
        }
        case FS_FAT16:
            if (move_window(fs, fs->fatbase + clst / (FF_SS / 2)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            val = ld16(fs->win + clst * 2 % FF_SS);
            eoc = 0xFFF8;
            break;
        default:
            if (move_window(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            // A FAT32 entry has 28 significant bits; the top four are reserved and must not take
            // part in comparisons.
            val = ld32(fs->win + clst * 4 % FF_SS) & 0x0FFFFFFF;
            eoc = 0x0FFFFFF8;
            break;
    }
    if (val >= eoc) {
        return CLUST_EOC;
    }
    if (val == 0) {
        return 0;
    }
    // What is left is either a cluster number inside the volume or becomes 1, so a caller that has
    // ruled out the special values can use the result as a cluster directly.
    return val >= 2 && val < fs->n_fatent ? val : 1;
}

// Changes one entry in the window and marks it dirty; it reaches the disk, in all FAT copies, when
// the window moves on or is synchronised. Numbers below 2 are refused because the first two
// entries describe no cluster.
static FRESULT put_fat(FATFS *fs, uint32_t clst, uint32_t val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            if (val == CLUST_EOC) {
                val = 0xFFF;
            }
            uint32_t bc = clst + clst / 2;
            res = move_window(fs, fs->fatbase + bc / FF_SS);
            if (res != FR_OK) {
                return res;
            }
            uint8_t *p = fs->win + bc % FF_SS;
            *p = (clst & 1) ? (uint8_t)((*p & 0x0F) | ((val & 0x0F) << 4)) : (uint8_t)val;
            // The flag must be set before the window moves for the second byte: when the entry
            // straddles two sectors, that move is what writes the first half out.
            fs->wflag = 1;
            bc++;
            res = move_window(fs, fs->fatbase + bc / FF_SS);
            if (res != FR_OK) {
                return res;
            }
            p = fs->win + bc % FF_SS;
            *p = (clst & 1) ? (uint8_t)(val >> 4) : (uint8_t)((*p & 0xF0) | ((val >> 8) & 0x0F));
            break;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (FF_SS / 2));
            if (res != FR_OK) {
                return res;
            }
            st16(fs->win + clst * 2 % FF_SS, (uint16_t)val);
            break;
        default: {
            res = move_window(fs, fs->fatbase + clst / (FF_SS / 4));
            if (res != FR_OK) {
                return res;
            }
            uint8_t *p = fs->win + clst * 4 % FF_SS;
            // The reserved top four bits keep whatever value they had on the disk.
            st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
            break;
        }
    }
    fs->wflag = 1;
    return FR_OK;
}

static void count_clusters(FATFS *fs, int delta) {
    // A count above the number of data clusters means that it is not known, as after f_mount. It
    // then stays untouched until f_getfree counts the FAT, since adjusting it could turn it into a
    // believable but wrong number.
    if (fs->free_clst <= fs->n_fatent - 2) {
        fs->free_clst = (uint32_t)((int32_t)fs->free_clst + delta);
    }
    fs->fsi_flag = 1;
}

// A free cluster not in skip[0..nskip), searched from the last allocation on: the cluster,
// 0 when the volume is full, 1 or 0xFFFFFFFF on errors.
static uint32_t find_free(FATFS *fs, const uint32_t *skip, unsigned nskip) {
    // After a mount last_clst is 0xFFFFFFFF, so the first increment wraps to 0 and the range test
    // moves it to 2. The loop makes n_fatent - 2 passes, one for each data cluster, and wraps at
    // the end of the FAT, so a full volume is noticed after one round.
    uint32_t clst = fs->last_clst;
    for (uint32_t n = 2; n < fs->n_fatent; n++) {
        clst++;
        if (clst < 2 || clst >= fs->n_fatent) {
            clst = 2;
        }
        uint32_t val = get_fat(fs, clst);
        if (val == 0xFFFFFFFF || val == 1) {
            return val;
        }
        if (val != 0) {
            continue;
        }
        // Clusters held by an unfinished write still read as free in the FAT. Without this list
        // the search could hand one of them out twice once it has wrapped round.
        bool taken = false;
        for (unsigned i = 0; i < nskip; i++) {
            taken = taken || skip[i] == clst;
        }
        if (!taken) {
            // The search resumes behind this cluster next time. The cluster itself is not marked
            // as used here: the caller has to do that with put_fat, or pass it in skip on the next
            // call.
            fs->last_clst = clst;
            return clst;
        }
    }
    return 0;
}

// Frees the chain from clst on; with pclst (its predecessor) the chain is first cut there.
static FRESULT remove_chain(FATFS *fs, uint32_t clst, uint32_t pclst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    if (pclst != 0) {
        res = put_fat(fs, pclst, CLUST_EOC);
        if (res != FR_OK) {
            return res;
        }
    }
    // A chain can never be longer than the FAT: a loop ends as an error, not a hang.
    for (uint32_t n = 2; n < fs->n_fatent; n++) {
        // The link is read before the entry is cleared, because it is the only way to the rest of
        // the chain.
        uint32_t nxt = get_fat(fs, clst);
        // An entry that is already free ends the walk without an error, so a chain whose tail was
        // freed earlier can still be removed.
        if (nxt == 0) {
            return FR_OK;
        }
        if (nxt == 1) {
            return FR_INT_ERR;
        }
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        res = put_fat(fs, clst, 0);
        if (res != FR_OK) {
            return res;
        }
        count_clusters(fs, 1);
        if (nxt == CLUST_EOC) {
            return FR_OK;
        }
        clst = nxt;
    }
    return FR_INT_ERR;
}

// Zeroes every sector of clst through the window (the window ends holding its last sector).
static FRESULT clear_cluster(FATFS *fs, uint32_t clst, const uint8_t *first) {
    // The window doubles as the buffer for the new contents, so whatever it holds unsaved must
    // leave first.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    LBA_t sect = clst2sect(fs, clst);
    for (unsigned n = 0; n < fs->csize; n++) {
        // A caller can supply the first sector, as f_mkdir does with the dot entries; the
        // remaining sectors are zeros in either case.
        if (n == 0 && first != nullptr) {
            memcpy(fs->win, first, FF_SS);
        } else {
            memset(fs->win, 0, FF_SS);
        }
        // The window is pointed at the new sector without reading it, since all its bytes have
        // just been set.
        fs->winsect = sect + n;
        fs->wflag = 1;
        res = sync_window(fs);
        if (res != FR_OK) {
            // The buffer no longer matches anything on the disk, so it must not be taken for a
            // valid copy of that sector later.
            fs->winsect = BAD_SECT;
            return res;
        }
    }
    return FR_OK;
}

// A new, zeroed cluster at the end of the chain that ends in last (0: a chain of its own):
// the cluster, 0 when the volume is full, 1 or 0xFFFFFFFF on errors. The cluster is
// cleared before the FAT links it.
static uint32_t extend_chain_cleared(FATFS *fs, uint32_t last, const uint8_t *first) {
    uint32_t clst = find_free(fs, nullptr, 0);
    if (clst < 2 || clst == 0xFFFFFFFF) {
        return clst;
    }
    // The link from last is written after the new cluster's contents and end mark, so the old
    // chain never leads to a cluster that is not ready. Clearing matters for directories: a zero
    // first byte ends them, and old data there would be read as entries.
    if (clear_cluster(fs, clst, first) != FR_OK || put_fat(fs, clst, CLUST_EOC) != FR_OK ||
        (last != 0 && put_fat(fs, last, clst) != FR_OK)) {
        return 0xFFFFFFFF;
    }
    count_clusters(fs, -1);
    return clst;
}

// ---------------------------------------------------------------------------------------------
// The open-object table: readers share an object, a writer has it alone, and an open object
// cannot be removed or renamed.

typedef struct {
    // An open object is identified by where its directory entry lies, not by its name or first
    // cluster, because an empty file has no cluster. A null fs marks a free slot.
    FATFS *fs;
    uint32_t clu; // start cluster of the directory holding the entry
    uint32_t ofs; // offset of the entry in that directory
    uint16_t ctr; // readers, or LOCK_WRITER
} lock_t;

// A value of ctr kept apart from the reader counts, so that one field tells both how many readers
// there are and whether a writer holds the object.
static const uint16_t LOCK_WRITER = 0x100;
static lock_t lock_table[FF_FS_LOCK];

enum class access_t { read, write, remove };

// dp must stand on the entry in question, as it does after a successful path lookup. Free slots
// have a null fs and so do not match.
static int find_lock(const DIR *dp) {
    for (int i = 0; i < FF_FS_LOCK; i++) {
        const lock_t &l = lock_table[i];
        if (l.fs == dp->obj.fs && l.clu == dp->obj.sclust && l.ofs == dp->dptr) {
            return i;
        }
    }
    return -1;
}

static int free_lock_slot(void) {
    for (int i = 0; i < FF_FS_LOCK; i++) {
        if (lock_table[i].fs == nullptr) {
            return i;
        }
    }
    return -1;
}

// Tells in advance whether inc_lock would succeed, without changing the table. An object already
// open admits further readers unless a writer has it; one that is not open needs a free slot,
// except for a removal, which takes no lock.
static FRESULT chk_lock(const DIR *dp, access_t acc) {
    int i = find_lock(dp);
    if (i >= 0) {
        return acc == access_t::read && lock_table[i].ctr != LOCK_WRITER ? FR_OK : FR_LOCKED;
    }
    return acc == access_t::remove || free_lock_slot() >= 0 ? FR_OK : FR_TOO_MANY_OPEN_FILES;
}

// Takes the lock and returns the slot number plus one, so that 0 can mean failure. A new slot
// starts with ctr 0, which is what lets the writer branch tell a slot it has just made from one
// with readers in it.
static uint8_t inc_lock(const DIR *dp, access_t acc) {
    int i = find_lock(dp);
    if (i < 0) {
        i = free_lock_slot();
        if (i < 0) {
            return 0;
        }
        lock_table[i] = lock_t{dp->obj.fs, dp->obj.sclust, dp->dptr, 0};
    }
    if (acc == access_t::write) {
        if (lock_table[i].ctr != 0) {
            return 0;
        }
        lock_table[i].ctr = LOCK_WRITER;
    } else {
        if (lock_table[i].ctr == LOCK_WRITER) {
            return 0;
        }
        lock_table[i].ctr++;
    }
    return (uint8_t)(i + 1);
}

static void dec_lock(uint8_t id) {
    if (id == 0 || id > FF_FS_LOCK) {
        return;
    }
    lock_t &l = lock_table[id - 1];
    // A writer or the last reader gives the whole slot back, while any other reader just lowers
    // the count. A lockid of 0 was turned away above, so releasing twice does nothing once f_close
    // has reset it.
    if (l.ctr == LOCK_WRITER || l.ctr <= 1) {
        l = lock_t{};
    } else {
        l.ctr--;
    }
}

// Called when a volume is mounted or unmounted: the files open on it become invalid at that
// moment, and their slots would otherwise stay taken.
void ff_clear_locks(const FATFS *fs) {
    for (lock_t &l : lock_table) {
        if (l.fs == fs) {
            l = lock_t{};
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Directories

static uint32_t ld_clust(const FATFS *fs, const uint8_t *dir) {
    // The upper half of the number is read on FAT32 alone, because the other types have 16-bit
    // cluster numbers.
    uint32_t cl = ld16(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= (uint32_t)ld16(dir + DIR_FstClusHI) << 16;
        if (cl == fs->dirbase) {
            cl = 0; // the root is always cluster 0 here
        }
    }
    return cl;
}

// The counterpart of ld_clust: the FAT32 root is stored as 0, which is the form that ".." entries
// use for a parent that is the root.
static void st_clust(const FATFS *fs, uint8_t *dir, uint32_t cl) {
    if (fs->fs_type == FS_FAT32 && cl == fs->dirbase) {
        cl = 0;
    }
    st16(dir + DIR_FstClusLO, (uint16_t)cl);
    st16(dir + DIR_FstClusHI, fs->fs_type == FS_FAT32 ? (uint16_t)(cl >> 16) : 0);
}

// On FAT12 and FAT16 the root is a run of sectors in front of the data area, without a cluster
// chain, so it cannot grow.
static bool dir_is_fixed_root(const DIR *dp) { return dp->obj.sclust == 0 && dp->obj.fs->fs_type != FS_FAT32; }

// Moves dp to byte offset ofs by following the chain from the directory's first cluster, so the
// cost grows with the offset. It sets dptr, clust and sect together; dir_next relies on the three
// agreeing.
static FRESULT dir_sdi(DIR *dp, uint32_t ofs) {
    FATFS *fs = dp->obj.fs;
    uint32_t limit = dir_is_fixed_root(dp) ? (uint32_t)fs->n_rootdir * SZDIRE : MAX_DIR_BYTES;
    if (ofs >= limit) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    uint32_t clst = dp->obj.sclust;
    if (clst == 0 && fs->fs_type == FS_FAT32) {
        clst = fs->dirbase;
    }
    // The fixed root is addressed by sector alone. clust 0 is what tells dir_next later that there
    // is no chain to follow.
    if (clst == 0) {
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / FF_SS;
        return FR_OK;
    }
    uint32_t csz = (uint32_t)fs->csize * FF_SS;
    // Each pass skips one cluster. With 1024-byte clusters, offset 2600 follows two links and
    // leaves 552, which is the second 512-byte sector of the third cluster.
    while (ofs >= csz) {
        clst = get_fat(fs, clst);
        if (clst == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        if (clst < 2 || clst >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        ofs -= csz;
    }
    dp->clust = clst;
    dp->sect = clst2sect(fs, clst) + ofs / FF_SS;
    return dp->sect != 0 ? FR_OK : FR_INT_ERR;
}

// The entry under the directory position, in the window.
static uint8_t *dir_entry(DIR *dp) {
    // sect 0 means that the position has run off the end of the directory. The caller gets null
    // for that and for a disk error alike.
    if (dp->sect == 0 || move_window(dp->obj.fs, dp->sect) != FR_OK) {
        return nullptr;
    }
    return dp->obj.fs->win + dp->dptr % FF_SS;
}

// Steps to the next entry; FR_NO_FILE at the end. With stretch, a full directory (other
// than the fixed root) grows by a cleared cluster.
static FRESULT dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    uint32_t ofs = dp->dptr + SZDIRE;
    if (dp->sect == 0 || ofs >= MAX_DIR_BYTES) {
        dp->sect = 0;
        return FR_NO_FILE;
    }
    // The sector changes only when the offset reaches a sector boundary; between boundaries just
    // dptr advances.
    if (ofs % FF_SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            // Checking the root size at sector boundaries is enough because f_mount accepts only
            // root sizes that fill whole sectors.
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
        } else if ((ofs / FF_SS) % fs->csize == 0) {
            // The offset has reached a cluster boundary: with two 512-byte sectors per cluster,
            // offset 1024 gives 1024 / 512 = 2, a multiple of csize, so the next sector comes from
            // the FAT rather than from sect + 1.
            uint32_t clst = get_fat(fs, dp->clust);
            if (clst == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            if (clst == CLUST_EOC) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                // The new cluster comes back zeroed, so the entry after the last one written still
                // reads as the end of the directory.
                clst = extend_chain_cleared(fs, dp->clust, nullptr);
                if (clst == 0) {
                    return FR_DENIED;
                }
                if (clst == 0xFFFFFFFF) {
                    return FR_DISK_ERR;
                }
            }
            if (clst < 2 || clst >= fs->n_fatent) {
                return FR_INT_ERR;
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// What dir_read gathers.
enum class read_kind_t { items, volume, dots };

// Gathers the 13 units of one long-name entry into lfn; false when it is malformed.
static bool pick_lfn(uint16_t *lfn, const uint8_t *dir) {
    // The low six bits number the pieces of a name from 1, and 20 pieces of 13 units are the most
    // the format allows. The check bounds the index computed below.
    unsigned ord = dir[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > 20) {
        return false;
    }
    unsigned i = (ord - 1) * 13;
    uint16_t wc = 1;
    for (unsigned s = 0; s < 13; s++) {
        uint16_t uc = ld16(dir + lfn_ofs[s]);
        // wc keeps the last unit stored. Once it is 0 the name has ended, and the rest of the
        // entry must be 0xFFFF padding or the entry counts as malformed.
        if (wc != 0) {
            if (i > FF_MAX_LFN) {
                return false;
            }
            lfn[i++] = wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // A name whose length is a multiple of 13 is stored without a terminator, so it is added here.
    // The entry flagged LLEF holds the tail of the name and is the only one that needs this.
    if ((dir[LDIR_Ord] & LLEF) && wc != 0) {
        if (i > FF_MAX_LFN) {
            return false;
        }
        lfn[i] = 0;
    }
    return true;
}

// Reads from the current position to the next entry of the kind asked for, with its long
// name in lfn (empty when it has none); FR_NO_FILE at the end of the directory.
static FRESULT dir_read(DIR *dp, uint16_t *lfn, read_kind_t kind) {
    // ord is the number of the piece expected next: 0xFF means no valid sequence is running and 0
    // means the name is complete. A name of 20 units is stored as the entries 0x42 and 0x01 before
    // its short entry, so ord goes 2, 1, 0.
    uint8_t ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    while (dp->sect != 0) {
        uint8_t *e = dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        uint8_t b = e[DIR_Name];
        // A zero first byte marks the end: no entry after it is in use. Clearing sect makes later
        // calls report the end at once.
        if (b == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        uint8_t attr = e[DIR_Attr] & 0x3F;
        if (b == DDEM) {
            ord = 0xFF;
        } else if (attr == AM_LFN) {
            // The last piece of a name is stored first, so it starts the sequence. blk_ofs
            // remembers its position, which is how dir_remove later finds all the entries of the
            // name.
            if (b & LLEF) {
                sum = e[LDIR_Chksum];
                b &= (uint8_t)~LLEF;
                ord = b;
                dp->blk_ofs = dp->dptr;
            }
            ord = (b == ord && sum == e[LDIR_Chksum] && pick_lfn(lfn, e)) ? (uint8_t)(ord - 1) : 0xFF;
        } else {
            // A volume label is told by its attribute with the archive bit ignored. Dot entries
            // are passed over unless asked for, which lets f_readdir and dir_empty see just the
            // real contents.
            bool is_vol = (attr & ~AM_ARC) == AM_VOL;
            bool is_dot = b == '.';
            bool wanted = kind == read_kind_t::volume ? is_vol : !is_vol && (kind == read_kind_t::dots || !is_dot);
            if (wanted) {
                // The long name counts only if all its pieces were seen and their checksum fits
                // this short entry. Otherwise the pieces are leftovers, for example from a system
                // that renamed the file without knowing long names, and the short name stands
                // alone.
                if (ord != 0 || sum != ff_sum_sfn(e)) {
                    lfn[0] = 0;
                    dp->blk_ofs = 0xFFFFFFFF;
                }
                return FR_OK;
            }
            ord = 0xFF;
        }
        FRESULT res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_NO_FILE;
}

// Finds the entry named nm from the start of the directory.
static FRESULT dir_find(DIR *dp, const name_t *nm) {
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    uint16_t lfn[FF_MAX_LFN + 1];
    // The names "." and ".." exist only as short entries, so they are compared as raw 11-byte
    // names.
    bool dots = nm->sfn[NSFLAG] & NS_DOT;
    for (;;) {
        res = dir_read(dp, lfn, dots ? read_kind_t::dots : read_kind_t::items);
        if (res != FR_OK) {
            return res;
        }
        // dir_read succeeds with the sector of the found entry in the window, so it can be
        // addressed without another read. On success the window and dp both stay on that entry,
        // which the callers rely on.
        const uint8_t *e = dp->obj.fs->win + dp->dptr % FF_SS;
        if (dots) {
            if (memcmp(e, nm->sfn, 11) == 0) {
                return FR_OK;
            }
        } else if ((lfn[0] && ff_lfn_equal(lfn, nm->lfn)) || (!(nm->sfn[NSFLAG] & NS_LOSS) && memcmp(e, nm->sfn, 11) == 0)) {
            return FR_OK;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Whether a short name is already used in the directory, apart from the entry at ignore.
static FRESULT sfn_taken(DIR *dp, const uint8_t *sfn, uint32_t ignore, bool *taken) {
    FRESULT res = dir_sdi(dp, 0);
    // The long names are of no interest here, but dir_read needs somewhere to put them.
    uint16_t dummy[FF_MAX_LFN + 1];
    while (res == FR_OK) {
        res = dir_read(dp, dummy, read_kind_t::dots);
        if (res != FR_OK) {
            break;
        }
        // The raw 11 bytes are compared, because two entries of one directory must not share a
        // short name even when their long names differ.
        if (dp->dptr != ignore && memcmp(dp->obj.fs->win + dp->dptr % FF_SS, sfn, 11) == 0) {
            *taken = true;
            return FR_OK;
        }
        res = dir_next(dp, false);
    }
    *taken = false;
    return res == FR_NO_FILE ? FR_OK : res;
}

// Positions dp on the first of n consecutive free entries, growing the directory if needed.
static FRESULT dir_alloc(DIR *dp, unsigned n) {
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    // Deleted entries and entries behind the end mark both count as free, but they must adjoin,
    // since a long name and its short entry have to be stored in one unbroken run.
    unsigned run = 0;
    uint32_t start = 0;
    for (;;) {
        uint8_t *e = dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        if (e[DIR_Name] == DDEM || e[DIR_Name] == 0) {
            if (run++ == 0) {
                start = dp->dptr;
            }
            if (run == n) {
                // The scan stands on the last entry of the run by now, so dp goes back to the
                // first one.
                return dir_sdi(dp, start);
            }
        } else {
            run = 0;
        }
        res = dir_next(dp, true);
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_DENIED : res;
        }
    }
}

static void set_times(uint8_t *dir, bool created) {
    // The clock value holds the date in its upper 16 bits and the time in the lower ones. One
    // 32-bit store therefore fills a time field and the date field behind it, and tm >> 16 is the
    // date alone.
    uint32_t tm = get_fattime();
    if (created) {
        dir[13] = 0;
        st32(dir + DIR_CrtTime, tm);
    }
    st32(dir + DIR_ModTime, tm);
    st16(dir + DIR_LstAccDate, (uint16_t)(tm >> 16));
}

// Writes the long-name entries and a cleared short entry for nm; dp ends on the short
// entry. ignore: an entry whose short name may be reused (the old name of a rename).
static FRESULT dir_register(DIR *dp, name_t *nm, uint32_t ignore) {
    uint8_t *sfn = nm->sfn;
    uint8_t flags = sfn[NSFLAG];
    if (flags & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    bool taken = false;
    FRESULT res = FR_OK;
    if (!(flags & NS_LOSS)) {
        res = sfn_taken(dp, sfn, ignore, &taken);
        if (res != FR_OK) {
            return res;
        }
        // The plain short name belongs to another file, so a numbered one is used instead, and the
        // name as given has to be kept in long-name entries.
        if (taken) {
            flags |= NS_LOSS | NS_LFN;
        }
    }
    if (flags & NS_LOSS) {
        uint8_t base[11];
        // The unnumbered form is kept aside so that each attempt numbers the original name and not
        // the result of the attempt before.
        memcpy(base, sfn, 11);
        uint32_t seq = 1;
        for (;; seq++) {
            if (seq > 99999) {
                return FR_DENIED;
            }
            ff_gen_numname(sfn, base, seq);
            res = sfn_taken(dp, sfn, ignore, &taken);
            if (res != FR_OK) {
                return res;
            }
            if (!taken) {
                break;
            }
        }
        // These flags describe the letter case of a name that fits a short entry. A numbered name
        // comes with long-name entries that hold the exact spelling, so the flags are dropped.
        flags &= (uint8_t)~(NS_BODY | NS_EXT);
    }
    unsigned len = 0;
    while (nm->lfn[len]) {
        len++;
    }
    // Rounds up to whole entries of 13 units: a name of 13 needs (13 + 12) / 13 = 1 and a name of
    // 14 needs 2. The short entry adds one more to the run.
    unsigned n_lfn = (flags & NS_LFN) ? (len + 12) / 13 : 0;
    res = dir_alloc(dp, n_lfn + 1);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = dp->obj.fs;
    // The sum is taken over the final short name, after any numbering. dir_read compares it to tie
    // the long-name entries to the short one, so it cannot be computed earlier.
    uint8_t sum = ff_sum_sfn(sfn);
    // Pieces are stored from the last to the first, so the entry with the highest number opens the
    // run and carries LLEF.
    for (unsigned ord = n_lfn; ord > 0; ord--) {
        uint8_t *e = dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        memset(e, 0, SZDIRE);
        e[LDIR_Ord] = (uint8_t)(ord | (ord == n_lfn ? LLEF : 0));
        e[DIR_Attr] = AM_LFN;
        e[LDIR_Chksum] = sum;
        unsigned i = (ord - 1) * 13;
        uint16_t wc = 0;
        for (unsigned s = 0; s < 13; s++, i++) {
            // After the name: one terminator, then padding.
            wc = i < len ? nm->lfn[i] : i == len ? 0 : 0xFFFF;
            st16(e + lfn_ofs[s], wc);
        }
        fs->wflag = 1;
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    uint8_t *e = dir_entry(dp);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    // The attribute, times, cluster and size are left at zero here; the caller fills them in while
    // the entry is still in the window.
    memset(e, 0, SZDIRE);
    memcpy(e, sfn, 11);
    e[DIR_NTres] = (uint8_t)(((flags & NS_BODY) ? NT_BODY : 0) | ((flags & NS_EXT) ? NT_EXT : 0));
    fs->wflag = 1;
    return FR_OK;
}

// Marks the entry under dp and its long-name entries deleted.
static FRESULT dir_remove(DIR *dp) {
    // dptr is the short entry, which is stored last. The loop runs from the first long-name entry
    // up to it, or covers the short entry alone when blk_ofs says there is no long name.
    uint32_t last = dp->dptr;
    FRESULT res = dp->blk_ofs == 0xFFFFFFFF ? FR_OK : dir_sdi(dp, dp->blk_ofs);
    while (res == FR_OK) {
        uint8_t *e = dir_entry(dp);
        if (e == nullptr) {
            return FR_DISK_ERR;
        }
        e[DIR_Name] = DDEM;
        dp->obj.fs->wflag = 1;
        if (dp->dptr >= last) {
            break;
        }
        res = dir_next(dp, false);
        if (res == FR_NO_FILE) {
            res = FR_INT_ERR;
        }
    }
    return res;
}

static void get_fileinfo(const DIR *dp, const uint16_t *lfn, FILINFO *fno) {
    const uint8_t *e = dp->obj.fs->win + dp->dptr % FF_SS;
    ff_sfn_to_text(e, fno->altname, sizeof(fno->altname));
    // The short name stands in when there is no long one or when its UTF-8 form does not fit into
    // fname.
    if (!(lfn[0] && ff_utf16_to_utf8(lfn, fno->fname, sizeof(fno->fname)))) {
        memcpy(fno->fname, fno->altname, sizeof(fno->altname));
    }
    fno->fattrib = e[DIR_Attr] & 0x3F;
    fno->fsize = ld32(e + DIR_FileSize);
    fno->ftime = ld16(e + DIR_ModTime);
    fno->fdate = ld16(e + DIR_ModTime + 2);
}

// ---------------------------------------------------------------------------------------------
// Mounting

static FRESULT mount_volume(FATFS *fs);

// The signature at 510 is shared by boot sectors and partition tables. The jump opcode at the
// start and the sector size at 11 tell a FAT boot sector from a partition table.
static bool is_boot_sector(const uint8_t *b) {
    return ld16(b + 510) == 0xAA55 && (b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8) && ld16(b + 11) == FF_SS;
}

FRESULT f_mount(FATFS *fs) {
    // The volume counts as unmounted until the last step sets the type, so an early return leaves
    // it unusable rather than half set up. Unsaved contents of the window from before are
    // discarded.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = BAD_SECT;
    ff_clear_locks(fs);
    DSTATUS stat = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    // The value for a device that does not report its size: with it the limits checked below no
    // longer restrict anything.
    uint32_t sz_dev = 0xFFFFFFFF;
    disk_ioctl(fs->drv, GET_SECTOR_COUNT, &sz_dev);
    if (disk_read(fs->drv, fs->win, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    LBA_t bsect = 0, sz_part = sz_dev;
    if (fs->part != 0 || (!is_boot_sector(fs->win) && ld16(fs->win + 510) == 0xAA55)) {
        // The volume is a partition of the master boot record (the first one unless named).
        if (ld16(fs->win + 510) != 0xAA55 || fs->part > 4) {
            return FR_NO_FILESYSTEM;
        }
        // The table has four 16-byte entries from byte 446, so partition 2 is found at 446 + 16 =
        // 462.
        const uint8_t *pt = fs->win + 446 + 16 * (fs->part ? fs->part - 1 : 0);
        bsect = ld32(pt + 8);
        sz_part = ld32(pt + 12);
        // The start is compared with the device size first, so that sz_dev - bsect cannot wrap.
        if (pt[4] == 0 || bsect == 0 || sz_part == 0 || bsect >= sz_dev || sz_part > sz_dev - bsect) {
            return FR_NO_FILESYSTEM;
        }
        if (disk_read(fs->drv, fs->win, bsect, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    const uint8_t *b = fs->win;
    if (!is_boot_sector(b)) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t csize = b[13], rsvd = ld16(b + 14), nfats = b[16], nroot = ld16(b + 17);
    // Small volumes store these sizes in 16-bit fields; a zero there means that the 32-bit field
    // holds the value.
    uint32_t tsect = ld16(b + 19) ? ld16(b + 19) : ld32(b + 32);
    uint32_t fsize = ld16(b + 22) ? ld16(b + 22) : ld32(b + 36);
    // csize must be a power of two because the file code finds the sector within a cluster with a
    // mask of csize - 1. A root size in multiples of 16 entries fills whole sectors, which
    // dir_next depends on.
    if (csize == 0 || (csize & (csize - 1)) || csize > 128 || rsvd == 0 || nfats < 1 || nfats > 2 || nroot % 16 ||
        fsize == 0 || tsect > sz_part) {
        return FR_NO_FILESYSTEM;
    }
    // Sectors in front of the data area: the reserved ones, all FAT copies and the fixed root, at
    // 16 entries of 32 bytes per sector. The sum is 64 bits wide so that a huge fsize cannot wrap
    // past the check below.
    uint64_t sysect = (uint64_t)rsvd + (uint64_t)fsize * nfats + nroot / 16;
    if (tsect <= sysect) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t nclst = (uint32_t)((tsect - sysect) / csize);
    // The number of clusters alone decides the type, as the format prescribes: 4084 clusters are
    // FAT12, 4085 are FAT16, and from 65525 on it is FAT32. The type strings in the boot sector
    // are not consulted.
    uint8_t fmt = nclst <= 4084 ? FS_FAT12 : nclst <= 65524 ? FS_FAT16 : FS_FAT32;
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t n_fatent = nclst + 2;
    uint64_t fat_bytes;
    fs->fatbase = bsect + rsvd;
    if (fmt == FS_FAT32) {
        // On FAT32 the root is an ordinary chain, so dirbase is a cluster number there; on the
        // other types it is a sector number. Code using dirbase has to look at fs_type first.
        fs->dirbase = ld32(b + 44);
        if (nroot != 0 || ld16(b + 42) != 0 || fs->dirbase < 2 || fs->dirbase >= n_fatent) {
            return FR_NO_FILESYSTEM;
        }
        fat_bytes = (uint64_t)n_fatent * 4;
    } else {
        if (nroot == 0) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = fs->fatbase + fsize * nfats;
        fat_bytes = fmt == FS_FAT16 ? (uint64_t)n_fatent * 2 : (uint64_t)n_fatent * 3 / 2 + (n_fatent & 1);
    }
    // The FAT must be large enough for an entry for each cluster, or get_fat would read past it
    // into the next area.
    if (fsize < (fat_bytes + FF_SS - 1) / FF_SS) {
        return FR_NO_FILESYSTEM;
    }
    fs->csize = (uint16_t)csize;
    fs->n_fats = (uint8_t)nfats;
    fs->n_rootdir = (uint16_t)nroot;
    fs->n_fatent = n_fatent;
    fs->fsize = fsize;
    fs->volbase = bsect;
    fs->volsize = tsect;
    fs->database = bsect + (LBA_t)sysect;
    // Both values start out unknown: f_getfree counts the free clusters on first use, and
    // find_free begins at cluster 2.
    fs->free_clst = fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0;
    fs->cdir = 0;
    strcpy(fs->cwd, "/");
    fs->id = ++fs_id_counter;
    fs->fs_type = fmt;
    return FR_OK;
}

// Saves the window and the free count before the volume is given up. The locks and the type are
// cleared even if that fails, so the volume ends unmounted in any case.
FRESULT f_umount(FATFS *fs) {
    FRESULT res = fs->fs_type ? sync_fs(fs) : FR_OK;
    ff_clear_locks(fs);
    fs->fs_type = 0;
    return res;
}

// Every operation mounts a volume that is not mounted yet (after a format, for example).
static FRESULT mount_volume(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    return fs->fs_type != 0 ? FR_OK : f_mount(fs);
}

static bool writable(FATFS *fs) {
    // stat starts at 0, so a device that leaves it unchanged counts as writable.
    DSTATUS stat = 0;
    disk_ioctl(fs->drv, IOCTL_STATUS, &stat);
    return !(stat & STA_PROTECT);
}

// ---------------------------------------------------------------------------------------------
// Paths

// Resolves path relative to the current directory: dp ends on the entry of the last
// component, or, with NS_NONAME, dp->obj.sclust is the directory the path names.
static FRESULT follow_path(DIR *dp, name_t *nm, const char *path) {
    FATFS *fs = dp->obj.fs;
    // Cluster 0 stands for the root on all types, so a leading separator starts there and anything
    // else starts in the current directory.
    dp->obj.sclust = ff_is_sep((uint8_t)*path) ? 0 : fs->cdir;
    while (ff_is_sep((uint8_t)*path)) {
        path++;
    }
    dp->blk_ofs = 0xFFFFFFFF;
    if ((uint8_t)*path < ' ') {
        nm->sfn[NSFLAG] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = ff_create_name(nm, &path);
        if (res != FR_OK) {
            return res;
        }
        uint8_t ns = nm->sfn[NSFLAG];
        if (ns & NS_DOT) {
            // In the root ".." stays in the root, as there is no such entry to look up; elsewhere
            // the directory's own ".." entry gives the parent. A single "." changes nothing.
            if (nm->sfn[1] == '.' && dp->obj.sclust != 0) {
                res = dir_find(dp, nm);
                if (res != FR_OK) {
                    return res == FR_NO_FILE ? FR_NO_PATH : res;
                }
                dp->obj.sclust = ld_clust(fs, fs->win + dp->dptr % FF_SS);
            }
            if (ns & NS_LAST) {
                nm->sfn[NSFLAG] = NS_NONAME;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp, nm);
        if (res != FR_OK) {
            // FR_NO_FILE is kept for the last component. f_open and f_mkdir depend on that: it
            // tells them that the parent exists, with dp->obj.sclust naming it, and that a new
            // entry can be made there.
            return res == FR_NO_FILE && !(ns & NS_LAST) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        const uint8_t *e = fs->win + dp->dptr % FF_SS;
        if (!(e[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        uint32_t cl = ld_clust(fs, e);
        if (cl != 0 && cl >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        dp->obj.sclust = cl;
    }
}

// Mounts and resolves a path; the usual start of every path operation.
static FRESULT find_path(FATFS *fs, DIR *dj, name_t *nm, const char *path) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    dj->obj.fs = fs;
    return follow_path(dj, nm, path);
}

// Resolves a path that must name an entry (not a directory origin).
static FRESULT find_entry(FATFS *fs, DIR *dj, name_t *nm, const char *path) {
    FRESULT res = find_path(fs, dj, nm, path);
    if (res == FR_OK && (nm->sfn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    return res;
}

// ---------------------------------------------------------------------------------------------
// Files

static FRESULT validate(FFOBJID *obj) {
    // An object can be used only while the mount it was opened under lasts: closing it clears fs,
    // unmounting clears fs_type and a remount changes id.
    if (obj == nullptr || obj->fs == nullptr || obj->fs->fs_type == 0 || obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Until the open has succeeded the object belongs to no volume, so validate refuses it after a
    // failed open.
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    // Any flag besides reading asks for sole use of the file, the create and open-always modes
    // included.
    access_t acc = (mode & ~FA_READ) ? access_t::write : access_t::read;
    DIR dj;
    name_t nm;
    FRESULT res = find_entry(fs, &dj, &nm, path);
    if ((res == FR_OK || res == FR_NO_FILE) && acc == access_t::write && !writable(fs)) {
        res = FR_WRITE_PROTECTED;
    }
    if (res == FR_OK) {
        res = chk_lock(&dj, acc);
    }
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            // The lock table is checked before the entry is made, so that a full table does not
            // leave an empty new file behind.
            res = free_lock_slot() >= 0 ? dir_register(&dj, &nm, 0xFFFFFFFF) : FR_TOO_MANY_OPEN_FILES;
            if (res == FR_OK) {
                uint8_t *e = dir_entry(&dj);
                set_times(e, true);
                e[DIR_Attr] = AM_ARC;
            }
            // From here on a file that was just made is handled like a truncated one, so
            // FA_MODIFIED is set below and closing it writes the entry even if nothing is written
            // to it.
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            uint8_t *e = dir_entry(&dj);
            if (e == nullptr) {
                res = FR_DISK_ERR;
            } else if (e[DIR_Attr] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (mode & FA_CREATE_ALWAYS) {
                // Truncate: the entry lets go of its chain before the chain is freed.
                uint32_t cl = ld_clust(fs, e);
                set_times(e, true);
                e[DIR_Attr] = AM_ARC;
                st_clust(fs, e, 0);
                st32(e + DIR_FileSize, 0);
                fs->wflag = 1;
                if (cl != 0) {
                    res = sync_window(fs);
                    if (res == FR_OK) {
                        res = remove_chain(fs, cl, 0);
                    }
                    // The next search starts at the first cluster just freed, so new contents tend
                    // to take the place of the old.
                    fs->last_clst = cl - 1;
                }
            }
        }
    } else if (res == FR_OK) {
        uint8_t *e = dir_entry(&dj);
        if (e == nullptr) {
            res = FR_DISK_ERR;
        } else if (e[DIR_Attr] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (e[DIR_Attr] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    uint8_t *e = dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    fp->obj.sclust = ld_clust(fs, e);
    fp->obj.objsize = ld32(e + DIR_FileSize);
    // A first cluster outside the volume, or a size without any cluster, means a damaged entry.
    // Refusing it here spares the read and write paths from starting on it.
    if ((fp->obj.sclust != 0 && fp->obj.sclust >= fs->n_fatent) || (fp->obj.sclust == 0 && fp->obj.objsize != 0)) {
        return FR_INT_ERR;
    }
    // The place of the entry is remembered, so f_sync can update the size and first cluster
    // without resolving the path again.
    fp->dir_sect = dj.sect;
    fp->dir_ofs = (uint16_t)(dj.dptr % FF_SS);
    fp->lockid = inc_lock(&dj, acc);
    if (fp->lockid == 0) {
        return FR_INT_ERR;
    }
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = e[DIR_Attr];
    fp->flag = (uint8_t)(mode | ((mode & FA_CREATE_ALWAYS) ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->sect = 0;
    fp->clust = 0;
    fp->cltbl = nullptr;
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) {
        res = f_lseek(fp, fp->obj.objsize);
        if (res != FR_OK) {
            f_close(fp); // the caller gets no open file, so nothing may stay locked
        }
    }
    return res;
}

// The cluster holding offset ofs, from the fast-seek table (0 past its end).
static uint32_t clmt_clust(const FIL *fp, FSIZE_t ofs) {
    // The table holds pairs of run length and first cluster, ended by a 0. With the pairs 3, 10
    // and 2, 20, the fifth cluster of the file has index 4: the first run takes off 3, and index 1
    // in the second run gives 21.
    const uint32_t *tbl = fp->cltbl + 1;
    uint32_t cl = ofs / FF_SS / fp->obj.fs->csize;
    for (;;) {
        uint32_t ncl = *tbl++;
        if (ncl == 0) {
            return 0;
        }
        if (cl < ncl) {
            return cl + *tbl;
        }
        cl -= ncl;
        tbl++;
    }
}

// A file object that is valid, has no error left from an earlier call and was opened with
// every flag of `access` (0 for none): FR_OK, else the reason it cannot be used.
static FRESULT usable_file(FIL *fp, uint8_t access) {
    FRESULT res = validate(&fp->obj);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        // An error is kept in the object and returned again by later calls, because the position
        // and the cluster may no longer agree after it.
        return (FRESULT)fp->err;
    }
    return (fp->flag & access) == access ? FR_OK : FR_DENIED;
}

FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br) {
    *br = 0;
    FRESULT res = usable_file(fp, FA_READ);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    uint8_t *out = (uint8_t *)buff;
    // Reading stops at the file size, so a call at the end succeeds with *br at 0.
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if (btr > remain) {
        btr = remain;
    }
    while (btr > 0) {
        unsigned cnt;
        // A new sector has to be located only at a sector boundary; in between, fp->sect from an
        // earlier step or from f_lseek still applies.
        if (fp->fptr % FF_SS == 0) {
            unsigned csect = (fp->fptr / FF_SS) & (fs->csize - 1);
            if (csect == 0) {
                // At a cluster boundary fp->clust is still the cluster before it, so the next one
                // comes from its FAT entry, or from the table if there is one. The start of the
                // file has no predecessor and takes sclust.
                uint32_t clst = fp->fptr == 0 ? fp->obj.sclust
                    : fp->cltbl != nullptr    ? clmt_clust(fp, fp->fptr)
                                              : get_fat(fs, fp->clust);
                if (clst == 0xFFFFFFFF) {
                    return (FRESULT)(fp->err = FR_DISK_ERR);
                }
                if (clst < 2 || clst >= fs->n_fatent) {
                    return (FRESULT)(fp->err = FR_INT_ERR); // the chain ends before the file
                }
                fp->clust = clst;
            }
            LBA_t sect = clst2sect(fs, fp->clust) + csect;
            unsigned cc = btr / FF_SS;
            if (cc > 0) {
                // Whole sectors go straight to the caller; a newer copy in the window wins.
                if (csect + cc > fs->csize) {
                    // One transfer must stay inside the cluster, since the next one may lie
                    // elsewhere: starting at sector 6 of 8, a request for 5 sectors is cut to 2
                    // and the loop carries on.
                    cc = fs->csize - csect;
                }
                if (disk_read(fs->drv, out, sect, cc) != RES_OK) {
                    return (FRESULT)(fp->err = FR_DISK_ERR);
                }
                // The subtraction is unsigned, so a window sector below sect gives a huge number
                // and fails the test as well.
                if (fs->wflag && fs->winsect - sect < cc) {
                    memcpy(out + (fs->winsect - sect) * FF_SS, fs->win, FF_SS);
                }
                cnt = cc * FF_SS;
                goto advance;
            }
            fp->sect = sect;
        }
        if (move_window(fs, fp->sect) != FR_OK) {
            return (FRESULT)(fp->err = FR_DISK_ERR);
        }
        cnt = FF_SS - fp->fptr % FF_SS;
        if (cnt > btr) {
            cnt = btr;
        }
        memcpy(out, fs->win + fp->fptr % FF_SS, cnt);
    advance:
        out += cnt;
        fp->fptr += cnt;
        *br += cnt;
        btr -= cnt;
    }
    return FR_OK;
}

// Clusters a write has taken but not yet linked in the FAT: their data goes out first.
typedef struct {
    uint32_t prev; // the cluster the first one follows, 0 when it starts the file
    unsigned n;
    uint32_t clst[8];
} pending_t;

static FRESULT commit_pending(FATFS *fs, pending_t *p) {
    FRESULT res = FR_OK;
    // Links the new clusters to each other and ends the chain first; the file's old last cluster
    // is joined to them afterwards. Until that step the file's chain is unchanged. Moving the
    // window to the FAT also writes out a data sector still waiting in it.
    for (unsigned i = 0; i < p->n && res == FR_OK; i++) {
        res = put_fat(fs, p->clst[i], i + 1 < p->n ? p->clst[i + 1] : CLUST_EOC);
    }
    if (res == FR_OK && p->n > 0 && p->prev != 0) {
        res = put_fat(fs, p->prev, p->clst[0]);
    }
    count_clusters(fs, -(int)p->n);
    p->n = 0;
    return res;
}

// The cluster that follows fp->clust for a write at a cluster boundary: the next one of
// the chain, or a new one (pending). 0: the volume is full.
static FRESULT next_write_cluster(FIL *fp, pending_t *p, uint32_t *out) {
    FATFS *fs = fp->obj.fs;
    uint32_t clst;
    if (fp->fptr == 0) {
        clst = fp->obj.sclust;
    } else if (p->n > 0 && fp->clust == p->clst[p->n - 1]) {
        // The current cluster is itself pending, and its FAT entry still reads as free. Asking
        // get_fat would look like a broken chain, but it is simply the end so far.
        clst = 0;
    } else {
        clst = get_fat(fs, fp->clust);
        if (clst == CLUST_EOC) {
            clst = 0;
        } else if (clst < 2) {
            return FR_INT_ERR;
        }
    }
    if (clst == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    if (clst != 0) {
        *out = clst;
        return FR_OK;
    }
    // The list is full, so its clusters are linked now. fp->clust is then the last one linked and
    // becomes prev for the next batch.
    if (p->n == sizeof(p->clst) / sizeof(p->clst[0])) {
        FRESULT res = commit_pending(fs, p);
        if (res != FR_OK) {
            return res;
        }
    }
    clst = find_free(fs, p->clst, p->n);
    if (clst == 1) {
        return FR_INT_ERR;
    }
    if (clst == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    if (clst != 0) {
        if (p->n == 0) {
            p->prev = fp->fptr == 0 ? 0 : fp->clust;
        }
        p->clst[p->n++] = clst;
        // An empty file gets its first cluster here. It is recorded in the object at once, while
        // the directory entry learns of it in f_sync.
        if (fp->fptr == 0) {
            fp->obj.sclust = clst;
        }
    }
    *out = clst;
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw) {
    *bw = 0;
    FRESULT res = usable_file(fp, FA_WRITE);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    const uint8_t *in = (const uint8_t *)buff;
    if (fp->fptr + btw < fp->fptr) {
        // The sum has wrapped, so the request is cut to end at 0xFFFFFFFF: from position
        // 0xFFFFFFF0 a write of 32 bytes becomes 15.
        btw = 0xFFFFFFFF - fp->fptr; // a file stays below 4 GiB
    }
    pending_t p = {0, 0, {}};
    while (btw > 0 && res == FR_OK) {
        unsigned cnt;
        if (fp->fptr % FF_SS == 0) {
            unsigned csect = (fp->fptr / FF_SS) & (fs->csize - 1);
            if (csect == 0) {
                uint32_t clst = 0;
                res = next_write_cluster(fp, &p, &clst);
                if (res != FR_OK || clst == 0) {
                    break; // an error, or the volume is full: a short write
                }
                fp->clust = clst;
            }
            LBA_t sect = clst2sect(fs, fp->clust) + csect;
            unsigned cc = btw / FF_SS;
            if (cc > 0) {
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                res = write_sectors(fs, in, sect, cc);
                if (res != FR_OK) {
                    break;
                }
                // A dirty window would later put the old contents back over what has just been
                // written, so it is refreshed and marked as saved.
                if (fs->winsect - sect < cc) {
                    // The window holds one of these sectors: it takes the new contents.
                    memcpy(fs->win, in + (fs->winsect - sect) * FF_SS, FF_SS);
                    fs->wflag = 0;
                }
                cnt = cc * FF_SS;
                goto advance;
            }
            if (fp->fptr >= fp->obj.objsize) {
                // A sector past the end holds nothing worth reading.
                res = sync_window(fs);
                if (res != FR_OK) {
                    break;
                }
                // The window becomes this sector without a disk read, and move_window below then
                // finds it already there. The zeros keep old bytes of the disk from appearing
                // behind the new data.
                memset(fs->win, 0, FF_SS);
                fs->winsect = sect;
            }
            fp->sect = sect;
        }
        res = move_window(fs, fp->sect);
        if (res != FR_OK) {
            break;
        }
        cnt = FF_SS - fp->fptr % FF_SS;
        if (cnt > btw) {
            cnt = btw;
        }
        memcpy(fs->win + fp->fptr % FF_SS, in, cnt);
        fs->wflag = 1;
    advance:
        in += cnt;
        fp->fptr += cnt;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        *bw += cnt;
        btw -= cnt;
    }
    // The data is on the disk or in the window; the FAT links follow it out.
    FRESULT linked = commit_pending(fs, &p);
    if (res == FR_OK) {
        res = linked;
    }
    // The entry on the disk is out of date from now on; f_sync or f_close brings it up to date.
    fp->flag |= FA_MODIFIED;
    if (res != FR_OK) {
        fp->err = (uint8_t)res;
    }
    return res;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = validate(&fp->obj);
    if (res != FR_OK || !(fp->flag & FA_MODIFIED)) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    // Data and FAT leave the window before the directory entry takes the new size.
    res = sync_window(fs);
    if (res == FR_OK) {
        // The entry is found through the position saved at f_open. This holds because an open file
        // cannot be renamed or removed, so its entry stays where it was.
        res = move_window(fs, fp->dir_sect);
    }
    if (res != FR_OK) {
        return res;
    }
    uint8_t *e = fs->win + fp->dir_ofs;
    e[DIR_Attr] |= AM_ARC;
    st_clust(fs, e, fp->obj.sclust);
    st32(e + DIR_FileSize, fp->obj.objsize);
    set_times(e, false);
    fs->wflag = 1;
    fp->flag &= (uint8_t)~FA_MODIFIED;
    // Writes the directory sector and the free count, then asks the device to synchronise.
    return sync_fs(fs);
}

FRESULT f_close(FIL *fp) {
    FRESULT res = FR_OK;
    if (fp->flag & FA_WRITE) {
        res = f_sync(fp);
    }
    if (validate(&fp->obj) == FR_OK || fp->obj.fs != nullptr) {
        dec_lock(fp->lockid);
    }
    fp->lockid = 0;
    fp->obj.fs = nullptr;
    // Closing a file that is closed already, or whose volume was unmounted meanwhile, is reported
    // as a success.
    return res == FR_INVALID_OBJECT ? FR_OK : res;
}

// Creates the fast-seek table in fp->cltbl: cltbl[0] is its size in words on entry and the
// size needed on return.
static FRESULT create_linkmap(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    uint32_t *tbl = fp->cltbl + 1;
    // The size and the final 0 take two words and each run of adjacent clusters two more. A file
    // in two runs, 3 clusters from 10 and 2 from 20, needs 6: the table reads 6, 3, 10, 2, 20, 0.
    uint32_t tlen = fp->cltbl[0], ulen = 2;
    uint32_t cl = fp->obj.sclust;
    uint32_t steps = 0;
    if (cl != 0) {
        do {
            uint32_t tcl = cl, ncl = 0, pcl;
            ulen += 2;
            do {
                pcl = cl;
                ncl++;
                cl = get_fat(fs, cl);
                if (cl == 0xFFFFFFFF) {
                    return FR_DISK_ERR;
                }
                // A free or invalid link inside the chain is an error, and the step count stops a
                // chain that loops back on itself.
                if (cl < 2 || ++steps >= fs->n_fatent) {
                    return FR_INT_ERR;
                }
            } while (cl == pcl + 1);
            // Runs that no longer fit are still counted, so the caller learns from cltbl[0] how
            // large the table has to be.
            if (ulen <= tlen) {
                *tbl++ = ncl;
                *tbl++ = tcl;
            }
        } while (cl < fs->n_fatent);
    }
    fp->cltbl[0] = ulen;
    if (ulen > tlen) {
        return FR_NOT_ENOUGH_CORE;
    }
    *tbl = 0;
    return FR_OK;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = usable_file(fp, 0);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fp->cltbl != nullptr && ofs == CREATE_LINKMAP) {
        return create_linkmap(fp);
    }
    if (ofs > fp->obj.objsize) {
        if (!(fp->flag & FA_WRITE)) {
            ofs = fp->obj.objsize;
        } else {
            // Seeking past the end of a writable file extends it with zeros, written in
            // the usual order.
            static const uint8_t zeros[64] = {};
            // The move to the old end is an ordinary seek, since the target no longer exceeds the
            // size; the zeros then go through f_write, which allocates clusters and raises the
            // size.
            res = f_lseek(fp, fp->obj.objsize);
            while (res == FR_OK && fp->fptr < ofs) {
                unsigned n = ofs - fp->fptr < sizeof(zeros) ? ofs - fp->fptr : sizeof(zeros), done;
                res = f_write(fp, zeros, n, &done);
                if (res == FR_OK && done < n) {
                    // f_write reports a full volume as a short count without an error, which would
                    // keep this loop running for ever.
                    res = FR_DENIED; // full
                }
            }
            return res;
        }
    }
    if (fp->cltbl != nullptr) {
        fp->fptr = ofs;
        if (ofs > 0) {
            // The lookup uses the byte before the target. At an exact cluster boundary this gives
            // the cluster that ends there, which is what f_read and f_write expect to find in
            // fp->clust.
            fp->clust = clmt_clust(fp, ofs - 1);
            LBA_t sect = clst2sect(fs, fp->clust);
            if (sect == 0) {
                return (FRESULT)(fp->err = FR_INT_ERR);
            }
            fp->sect = sect + ((ofs - 1) / FF_SS & (fs->csize - 1));
        }
        return FR_OK;
    }
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    fp->sect = 0;
    if (ofs == 0) {
        return FR_OK;
    }
    uint32_t bcs = (uint32_t)fs->csize * FF_SS;
    uint32_t clst;
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
        // With 4096-byte clusters, going from 5000 to 9000 resumes at 4999 rounded down, 4096, and
        // leaves 4904. One link is followed, fptr becomes 8192 and 808 remain, so the target is
        // the second 512-byte sector of that cluster. A target in an earlier cluster starts over
        // from the beginning, as the chain runs forwards only.
        fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1); // continue from the current cluster
        ofs -= fp->fptr;
        clst = fp->clust;
    } else {
        clst = fp->obj.sclust;
    }
    if (clst < 2 || clst >= fs->n_fatent) {
        return (FRESULT)(fp->err = FR_INT_ERR);
    }
    fp->clust = clst;
    // The comparison is strict so that a target on a cluster boundary stays in the cluster that
    // ends there. The next read or write then takes the following link itself, or allocates one.
    while (ofs > bcs) {
        ofs -= bcs;
        fp->fptr += bcs;
        clst = get_fat(fs, clst);
        if (clst == 0xFFFFFFFF) {
            return (FRESULT)(fp->err = FR_DISK_ERR);
        }
        if (clst < 2 || clst >= fs->n_fatent) {
            return (FRESULT)(fp->err = FR_INT_ERR);
        }
        fp->clust = clst;
    }
    fp->fptr += ofs;
    // On a sector boundary no sector is needed, because the next read or write works it out.
    if (ofs % FF_SS) {
        fp->sect = clst2sect(fs, clst) + (ofs / FF_SS);
    }
    return FR_OK;
}

// ---------------------------------------------------------------------------------------------
// Directories and entries

FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    name_t nm;
    FRESULT res = find_path(fs, dp, &nm, path);
    if (res == FR_OK && !(nm.sfn[NSFLAG] & NS_NONAME)) {
        const uint8_t *e = fs->win + dp->dptr % FF_SS;
        if (e[DIR_Attr] & AM_DIR) {
            // Up to here dp described the parent with the entry found in it; now it becomes the
            // directory that is to be listed.
            dp->obj.sclust = ld_clust(fs, e);
        } else {
            res = FR_NO_PATH;
        }
    }
    if (res == FR_OK) {
        dp->obj.id = fs->id;
        res = dir_sdi(dp, 0);
    }
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_closedir(DIR *dp) {
    FRESULT res = validate(&dp->obj);
    dp->obj.fs = nullptr;
    return res;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FRESULT res = validate(&dp->obj);
    if (res != FR_OK) {
        return res;
    }
    // A null fno rewinds the directory to its first entry.
    if (fno == nullptr) {
        return dir_sdi(dp, 0);
    }
    uint16_t lfn[FF_MAX_LFN + 1];
    res = dir_read(dp, lfn, read_kind_t::items);
    // The end of the listing is not an error: the caller recognises it by the empty name.
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    // The details are taken before stepping on, because dir_next may move the window to the FAT
    // and away from the entry.
    get_fileinfo(dp, lfn, fno);
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    DIR dj;
    name_t nm;
    FRESULT res = find_path(fs, &dj, &nm, path);
    if (res != FR_OK || fno == nullptr) {
        return res;
    }
    if (nm.sfn[NSFLAG] & NS_NONAME) {
        // A directory named by "." or ".." components has no entry of its own here: it
        // reads like the root, a directory dated 2000-01-01.
        memset(fno, 0, sizeof(*fno));
        fno->fattrib = AM_DIR;
        // A FAT date holds the years since 1980 above bit 9, the month from bit 5 and the day
        // below: 20 << 9 plus 32 plus 1 is 0x2821.
        fno->fdate = (uint16_t)(((2000 - 1980) << 9) | (1 << 5) | 1);
        return FR_OK;
    }
    uint16_t lfn[FF_MAX_LFN + 1];
    lfn[0] = 0;
    if (dj.blk_ofs != 0xFFFFFFFF) {
        memcpy(lfn, nm.lfn, sizeof(lfn));
    }
    get_fileinfo(&dj, lfn, fno);
    return FR_OK;
}

// Whether directory cl holds nothing but its dot entries.
static FRESULT dir_empty(FATFS *fs, uint32_t cl, bool *empty) {
    DIR sd;
    sd.obj.fs = fs;
    sd.obj.sclust = cl;
    uint16_t lfn[FF_MAX_LFN + 1];
    FRESULT res = dir_sdi(&sd, 0);
    if (res == FR_OK) {
        res = dir_read(&sd, lfn, read_kind_t::items);
    }
    *empty = res == FR_NO_FILE;
    return res == FR_NO_FILE ? FR_OK : res;
}

// The entry of an existing path other than "." or "..", that no open file holds, on a
// writable volume: what removing or renaming needs.
static FRESULT find_changeable_entry(FATFS *fs, DIR *dj, name_t *nm, const char *path, uint8_t **entry) {
    FRESULT res = find_entry(fs, dj, nm, path);
    if (res == FR_OK && (nm->sfn[NSFLAG] & NS_DOT)) {
        res = FR_INVALID_NAME;
    }
    if (res == FR_OK) {
        res = chk_lock(dj, access_t::remove);
    }
    if (res != FR_OK) {
        return res;
    }
    if (!writable(fs)) {
        return FR_WRITE_PROTECTED;
    }
    *entry = dir_entry(dj);
    return *entry == nullptr ? FR_DISK_ERR : FR_OK;
}

FRESULT f_unlink(FATFS *fs, const char *path) {
    DIR dj;
    name_t nm;
    uint8_t *e;
    FRESULT res = find_changeable_entry(fs, &dj, &nm, path, &e);
    if (res != FR_OK) {
        return res;
    }
    if (e[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Read now because dir_empty moves the window, after which e no longer points at this entry.
    uint32_t dclst = ld_clust(fs, e);
    if (e[DIR_Attr] & AM_DIR) {
        // The current directory cannot be removed, as cdir would be left pointing at freed
        // clusters.
        if (dclst == 0 || dclst == fs->cdir) {
            return FR_DENIED;
        }
        bool empty = false;
        res = dir_empty(fs, dclst, &empty);
        if (res != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    // The entry goes before its chain is freed.
    res = dir_remove(&dj);
    if (res == FR_OK) {
        res = sync_window(fs);
    }
    if (res == FR_OK && dclst != 0) {
        res = remove_chain(fs, dclst, 0);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    DIR dj;
    name_t nm;
    FRESULT res = find_path(fs, &dj, &nm, path);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (!writable(fs)) {
        return FR_WRITE_PROTECTED;
    }
    // The new directory's cluster, with its dot entries, is written and linked before the
    // parent gets the entry that names it.
    uint8_t first[FF_SS];
    memset(first, 0, sizeof(first));
    memset(first, ' ', 11);
    first[0] = '.';
    first[DIR_Attr] = AM_DIR;
    set_times(first, true);
    memcpy(first + SZDIRE, first, SZDIRE);
    first[SZDIRE + 1] = '.';
    // The ".." entry names the parent; after FR_NO_FILE that is the directory the lookup stopped
    // in. A parent that is the root is stored as 0.
    st_clust(fs, first + SZDIRE, dj.obj.sclust);
    uint32_t dcl = find_free(fs, nullptr, 0);
    if (dcl == 0) {
        return FR_DENIED;
    }
    if (dcl == 1) {
        return FR_INT_ERR;
    }
    if (dcl == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    st_clust(fs, first, dcl);
    res = clear_cluster(fs, dcl, first);
    if (res == FR_OK) {
        res = put_fat(fs, dcl, CLUST_EOC);
    }
    if (res != FR_OK) {
        return res;
    }
    // The cluster is marked in the FAT before dir_register runs, which may itself need a cluster
    // to enlarge the parent and must not be given this one.
    count_clusters(fs, -1);
    res = dir_register(&dj, &nm, 0xFFFFFFFF);
    if (res == FR_OK) {
        uint8_t *e = dir_entry(&dj);
        set_times(e, true);
        e[DIR_Attr] = AM_DIR;
        st_clust(fs, e, dcl);
        fs->wflag = 1;
        return sync_fs(fs);
    }
    // No entry names the new cluster, so it is given back. The caller gets the error from
    // dir_register, not the result of the clean-up.
    remove_chain(fs, dcl, 0);
    sync_fs(fs);
    return res;
}

// The parent of directory cl, from its ".." entry.
static FRESULT parent_of(FATFS *fs, uint32_t cl, uint32_t *parent) {
    DIR sd;
    sd.obj.fs = fs;
    sd.obj.sclust = cl;
    // The second entry of any directory but the root is "..". The check of its name below keeps a
    // damaged directory from sending the walk in f_rename to an arbitrary cluster.
    FRESULT res = dir_sdi(&sd, SZDIRE);
    uint8_t *e = res == FR_OK ? dir_entry(&sd) : nullptr;
    if (e == nullptr) {
        return res == FR_OK ? FR_DISK_ERR : res;
    }
    if (e[0] != '.' || e[1] != '.') {
        return FR_INT_ERR;
    }
    *parent = ld_clust(fs, e);
    return FR_OK;
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    DIR djo, djn;
    name_t nm;
    uint8_t *e;
    FRESULT res = find_changeable_entry(fs, &djo, &nm, path_old, &e);
    if (res != FR_OK) {
        return res;
    }
    uint8_t saved[SZDIRE];
    // The lookup of the new path moves the window, so the old entry is copied first.
    memcpy(saved, e, SZDIRE);
    bool is_dir = saved[DIR_Attr] & AM_DIR;
    uint32_t moved = ld_clust(fs, saved);

    res = find_path(fs, &djn, &nm, path_new);
    bool same_dir = res != FR_INVALID_NAME && djn.obj.sclust == djo.obj.sclust;
    if (res == FR_OK) {
        if (nm.sfn[NSFLAG] & (NS_NONAME | NS_DOT)) {
            return FR_INVALID_NAME;
        }
        // The new name finds the old entry itself (the same name, or only its case
        // changed): the name is rewritten, never treated as a file in the way.
        if (!(same_dir && djn.dptr == djo.dptr)) {
            return FR_EXIST;
        }
        // From here on a missing target and a target that is the old entry itself are treated
        // alike.
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (is_dir && djn.obj.sclust != djo.obj.sclust) {
        // A directory cannot move into itself or below itself.
        uint32_t cl = djn.obj.sclust;
        // Climbs from the new parent to the root, cluster 0, looking for the directory being
        // moved. The depth limit ends the climb if damaged \"..\" entries form a circle.
        for (uint32_t depth = 0; cl != 0; depth++) {
            if (cl == moved || depth >= fs->n_fatent) {
                return FR_INVALID_NAME;
            }
            res = parent_of(fs, cl, &cl);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    // Within one directory the old entry's short name may be taken over, since that entry is about
    // to go. In another directory no entry is exempt.
    res = dir_register(&djn, &nm, same_dir ? djo.dptr : 0xFFFFFFFF);
    if (res != FR_OK) {
        return res;
    }
    e = dir_entry(&djn);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    uint8_t ntres = e[DIR_NTres];
    // Times, first cluster and size come from the old entry, while the name and the case flags
    // stay as dir_register wrote them for the new name.
    memcpy(e + 13, saved + 13, SZDIRE - 13);
    e[DIR_Attr] = (uint8_t)(saved[DIR_Attr] | (is_dir ? 0 : AM_ARC));
    e[DIR_NTres] = ntres;
    fs->wflag = 1;
    // A directory that changes its parent needs its own ".." entry changed too, or paths through
    // it would lead back to the old place.
    if (is_dir && djn.obj.sclust != djo.obj.sclust && moved != 0) {
        DIR sd;
        sd.obj.fs = fs;
        sd.obj.sclust = moved;
        res = dir_sdi(&sd, SZDIRE);
        uint8_t *dot = res == FR_OK ? dir_entry(&sd) : nullptr;
        if (dot != nullptr && dot[0] == '.' && dot[1] == '.') {
            st_clust(fs, dot, djn.obj.sclust);
            fs->wflag = 1;
        }
    }
    // The new entry exists before the old one goes.
    res = dir_remove(&djo);
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    DIR dj;
    name_t nm;
    FRESULT res = find_path(fs, &dj, &nm, path);
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_NO_PATH : res;
    }
    uint32_t cl = dj.obj.sclust;
    if (!(nm.sfn[NSFLAG] & NS_NONAME)) {
        const uint8_t *e = fs->win + dj.dptr % FF_SS;
        if (!(e[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        cl = ld_clust(fs, e);
    }
    // The directory's text: components applied to the old text ("." and ".." resolved).
    char text[FF_CWD_MAX];
    size_t len = 0;
    // A relative path is applied to the current text: from "/a/b", the path "../c" first drops "b"
    // and its separator, giving "/a", and then appends "/c".
    if (!ff_is_sep((uint8_t)*path)) {
        len = strlen(fs->cwd);
        memcpy(text, fs->cwd, len);
    }
    // The text is kept without a trailing separator while it is being built, so the root is the
    // empty string here and becomes "/" at the end.
    while (len > 0 && text[len - 1] == '/') {
        len--;
    }
    const char *p = path;
    while (*p) {
        while (ff_is_sep((uint8_t)*p)) {
            p++;
        }
        const char *start = p;
        while (*p && !ff_is_sep((uint8_t)*p)) {
            p++;
        }
        size_t n = (size_t)(p - start);
        if (n == 0 || (n == 1 && start[0] == '.')) {
            continue;
        }
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (len > 0 && text[len - 1] != '/') {
                len--;
            }
            if (len > 0) {
                len--;
            }
            continue;
        }
        // Leaves room for the separator and the final zero. The volume has not been changed yet,
        // so a path that is too long leaves the old directory in force.
        if (len + 1 + n >= sizeof(text)) {
            return FR_NOT_ENOUGH_CORE;
        }
        text[len++] = '/';
        memcpy(text + len, start, n);
        len += n;
    }
    if (len == 0) {
        text[len++] = '/';
    }
    text[len] = 0;
    // The text and the cluster change together, after everything that can fail.
    memcpy(fs->cwd, text, len + 1);
    fs->cdir = cl;
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    size_t n = strlen(fs->cwd);
    if (n + 1 > len) {
        return FR_NOT_ENOUGH_CORE;
    }
    memcpy(buff, fs->cwd, n + 1);
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    // The count is not known yet, so the whole FAT is read once. After that count_clusters keeps
    // the number current.
    if (fs->free_clst > fs->n_fatent - 2) {
        uint32_t n = 0;
        for (uint32_t clst = 2; clst < fs->n_fatent; clst++) {
            uint32_t val = get_fat(fs, clst);
            if (val == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            n += val == 0;
        }
        fs->free_clst = n;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}

FRESULT f_syncfs(FATFS *fs) { return fs->fs_type != 0 ? sync_fs(fs) : FR_OK; }

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    DIR dj;
    name_t nm;
    FRESULT res = find_entry(fs, &dj, &nm, path);
    if (res != FR_OK) {
        return res;
    }
    if (!writable(fs)) {
        return FR_WRITE_PROTECTED;
    }
    uint8_t *e = dir_entry(&dj);
    if (e == nullptr) {
        return FR_DISK_ERR;
    }
    // Only the modification time and date are replaced; the creation time and the access date
    // stay.
    st16(e + DIR_ModTime, fno->ftime);
    st16(e + DIR_ModTime + 2, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

// ---------------------------------------------------------------------------------------------
// The volume label

// Offset of the label in the boot sector.
static unsigned bs_label_ofs(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? 71 : 43; }

FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    if (label != nullptr) {
        DIR dj;
        dj.obj.fs = fs;
        dj.obj.sclust = 0;
        uint16_t lfn[FF_MAX_LFN + 1];
        res = dir_sdi(&dj, 0);
        if (res == FR_OK) {
            res = dir_read(&dj, lfn, read_kind_t::volume);
        }
        unsigned n = 0;
        if (res == FR_OK) {
            const uint8_t *e = fs->win + dj.dptr % FF_SS;
            unsigned end = 11;
            while (end > 0 && e[end - 1] == ' ') {
                end--;
            }
            for (unsigned i = 0; i < end && ff_utf8_put(label, &n, 34, ff_oem2uni(e[i])); i++) {
            }
        }
        label[n] = 0;
        // A volume without a label entry gives an empty string rather than an error.
        if (res == FR_NO_FILE) {
            res = FR_OK;
        }
    }
    if (res == FR_OK && vsn != nullptr) {
        res = move_window(fs, fs->volbase);
        if (res == FR_OK) {
            *vsn = ld32(fs->win + bs_label_ofs(fs) - 4);
        }
    }
    return res;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    uint8_t text[11];
    memset(text, ' ', sizeof(text));
    unsigned n = 0;
    const uint8_t *p = (const uint8_t *)label;
    while (*p) {
        uint32_t uc = ff_utf8_next(&p);
        // Labels are stored in upper case in the OEM character set. A character beyond 16 bits
        // gives 0 and is then rejected with the control characters.
        uint8_t b = uc < 0x10000 ? ff_uni2oem(ff_wtoupper((uint16_t)uc)) : 0;
        if (uc == 0xFFFFFFFF || b < ' ' || strchr("\"*+,./:;<=>?[]|\x7F", b) || n >= sizeof(text)) {
            return FR_INVALID_NAME;
        }
        text[n++] = b;
    }
    while (n > 0 && text[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && text[0] == DDEM) {
        // A label that begins with the byte marking deleted entries would read as deleted, so the
        // format's substitute value is stored instead.
        text[0] = 0x05;
    }
    if (!writable(fs)) {
        return FR_WRITE_PROTECTED;
    }
    DIR dj;
    dj.obj.fs = fs;
    dj.obj.sclust = 0;
    uint16_t lfn[FF_MAX_LFN + 1];
    res = dir_sdi(&dj, 0);
    if (res == FR_OK) {
        res = dir_read(&dj, lfn, read_kind_t::volume);
    }
    if (res == FR_OK) {
        uint8_t *e = fs->win + dj.dptr % FF_SS;
        if (n > 0) {
            memcpy(e, text, sizeof(text));
            set_times(e, false);
        } else {
            // An empty label removes the entry; it has no long-name entries that would have to go
            // with it.
            e[DIR_Name] = DDEM;
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE && n > 0) {
        // The root has no label entry yet, so a single free entry is taken, enlarging the root
        // where its type allows.
        res = dir_alloc(&dj, 1);
        uint8_t *e = res == FR_OK ? dir_entry(&dj) : nullptr;
        if (e != nullptr) {
            memset(e, 0, SZDIRE);
            memcpy(e, text, sizeof(text));
            e[DIR_Attr] = AM_VOL;
            set_times(e, false);
            fs->wflag = 1;
        } else if (res == FR_OK) {
            res = FR_DISK_ERR;
        }
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    // The boot sector carries the same label, so that tools reading either agree.
    res = move_window(fs, fs->volbase);
    if (res == FR_OK) {
        // "NO NAME" padded to 11 bytes is the format's customary text for a volume without a
        // label.
        memcpy(fs->win + bs_label_ofs(fs), n > 0 ? text : (const uint8_t *)"NO NAME    ", sizeof(text));
        fs->wflag = 1;
        res = sync_fs(fs);
    }
    return res;
}
