// The FAT module on a disk in memory: formatting picks FAT12, FAT16 or FAT32 from the size
// and the options, every type mounts and holds files and folders with long names, freed
// space comes back, and fsck.fat finds each volume consistent.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "extmod/ff.h"
#include "extmod/vfs_fat.h"

namespace {
// The one backing store for every volume here. The callbacks, RamVolume and fsck_status all reach
// it directly, and each new RamVolume replaces its contents, so only one volume can be in use at a
// time.
std::vector<uint8_t> disk;

// Returns 0 on success and non-zero for a range that ends past the disk, in which case nothing is
// copied. The object argument is ignored because the data comes from the shared disk.
ox_uint_t ram_read(ox_obj_t, uint8_t *dest, uint32_t block, uint32_t count) {
    if ((uint64_t)(block + count) * 512 > disk.size()) {
        return 1;
    }
    memcpy(dest, &disk[(size_t)block * 512], (size_t)count * 512);
    return 0;
}

ox_uint_t ram_write(ox_obj_t, const uint8_t *src, uint32_t block, uint32_t count) {
    if ((uint64_t)(block + count) * 512 > disk.size()) {
        return 1;
    }
    memcpy(&disk[(size_t)block * 512], src, (size_t)count * 512);
    return 0;
}

// Zeroes the result first, so INIT and SYNC succeed with 0. A command outside the four handled
// ones returns false.
bool ram_ioctl(ox_obj_t, uint32_t cmd, uint32_t, ox_int_t *out) {
    *out = 0;
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (ox_int_t)(disk.size() / 512);
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        default:
            return cmd == OX_BLOCKDEV_IOCTL_INIT || cmd == OX_BLOCKDEV_IOCTL_SYNC;
    }
}

struct RamVolume {
    fs_user_mount_t vfs;
    explicit RamVolume(size_t sectors) {
        memset(&vfs, 0, sizeof(vfs));
        // Filled with 0xFF rather than zeros, so formatting has to write every zero it depends on,
        // and an unformatted disk does not look like an empty FAT.
        disk.assign(sectors * 512, 0xFF);
        vfs.blockdev.flags = OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
        // With the native flag set, slot 2 carries a plain C function pointer cast to an object
        // word, here and in the two lines below.
        vfs.blockdev.readblocks[2] = OX_OBJ_FROM_PTR((const void *)ram_read);
        vfs.blockdev.writeblocks[2] = OX_OBJ_FROM_PTR((const void *)ram_write);
        vfs.blockdev.u.ioctl[2] = OX_OBJ_FROM_PTR((const void *)ram_ioctl);
        // The file system points back at the structure that contains it, so a RamVolume must stay
        // where it was built: a copy would still refer to the original.
        vfs.fatfs.drv = &vfs;
    }
    FATFS *fs() { return &vfs.fatfs; }
};

void write_file(FATFS *fs, const char *path, const std::string &data) {
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << path;
    unsigned done = 0;
    ASSERT_EQ(f_write(&fp, data.data(), (unsigned)data.size(), &done), FR_OK);
    // A full volume is reported through a short count while f_write itself still returns FR_OK, so
    // the count needs its own check.
    EXPECT_EQ(done, data.size());
    ASSERT_EQ(f_close(&fp), FR_OK);
}

std::string read_file(FATFS *fs, const char *path) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_READ) != FR_OK) {
        // A marker rather than an empty string, so a file that cannot be opened differs from one
        // that holds nothing.
        return "<missing>";
    }
    std::string data(f_size(&fp), '\0');
    unsigned done = 0;
    EXPECT_EQ(f_read(&fp, data.data(), (unsigned)data.size(), &done), FR_OK);
    // Cutting to the bytes actually read makes a short read show up as a mismatch in the caller's
    // comparison.
    data.resize(done);
    f_close(&fp);
    return data;
}

// fsck.fat -n on the disk from the given byte offset; -1 when the tool is not there.
int fsck_status(size_t offset) {
    char path[] = "/tmp/verdil-fat-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return -1;
    }
    FILE *f = fdopen(fd, "wb");
    // Starting at the offset drops an MBR in front, so the image begins with the volume's own boot
    // sector, as fsck.fat expects.
    fwrite(disk.data() + offset, 1, disk.size() - offset, f);
    // Closing flushes the buffered image and also closes fd; it must happen before fsck.fat opens
    // the file by name.
    fclose(f);
    std::string cmd = std::string("fsck.fat -n ") + path + " >/dev/null 2>&1";
    int status = system(cmd.c_str());
    remove(path);
    // Only a normal exit has a status. A child ended by a signal gives -1, which fails the
    // callers' comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FatModule, FormatsMountsAndHoldsFilesOfEveryType) {
    const struct {
        size_t sectors;
        uint8_t opt;
        // Cluster size in bytes, where 0 leaves the choice to f_mkfs. With 512, 70000 sectors give
        // more than the 65525 clusters that separate FAT16 from FAT32.
        uint32_t au;
        uint8_t type;
        size_t volume_offset; // where the volume starts (an MBR before it without FM_SFD)
    } cases[] = {
        {1024, FM_FAT | FM_SFD, 0, FS_FAT12, 0},
        {32768, FM_FAT | FM_SFD, 0, FS_FAT16, 0},
        {70000, FM_FAT32 | FM_SFD, 512, FS_FAT32, 0},
        {70000, FM_FAT | FM_FAT32 | FM_SFD, 512, FS_FAT32, 0}, // too many clusters for FAT16
        {4096, FM_FAT, 0, FS_FAT12, 63 * 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sectors);
        RamVolume v(c.sectors);
        uint8_t work[512];
        ASSERT_EQ(f_mkfs(v.fs(), c.opt, c.au, work, sizeof(work)), FR_OK);
        ASSERT_EQ(f_mount(v.fs()), FR_OK);
        EXPECT_EQ(v.fs()->fs_type, c.type);
        // volbase counts sectors: a partition starting at sector 63 gives 63 * 512 = 32256 bytes.
        EXPECT_EQ(v.fs()->volbase * 512, c.volume_offset);
        uint32_t free_before = 0;
        // Taken before any folder or file exists, as the baseline that the count after all
        // removals must equal.
        ASSERT_EQ(f_getfree(v.fs(), &free_before), FR_OK);
        ASSERT_EQ(f_mkdir(v.fs(), "/A Folder With A Long Name"), FR_OK);
        // The parent is spelled in another case on purpose: lookups ignore case, while the stored
        // name keeps the case it was created with.
        ASSERT_EQ(f_mkdir(v.fs(), "/a folder with a long name/sub"), FR_OK);
        std::string big;
        // Gives 20 + 270 + 3600 + 10000 = 13890 bytes, enough to need a chain of 28 clusters when
        // a cluster is one sector.
        for (int i = 0; i < 3000; i++) {
            big += std::to_string(i) + ",";
        }
        write_file(v.fs(), "/A Folder With A Long Name/sub/Numbers In A File.csv", big);
        for (int i = 0; i < 40; i++) {
            // Enough entries to grow a folder past its first cluster.
            write_file(v.fs(), ("/A Folder With A Long Name/entry number " + std::to_string(i) + ".txt").c_str(),
                       std::string(i, 'x'));
        }
        ASSERT_EQ(f_setlabel(v.fs(), "TESTVOL"), FR_OK);
        EXPECT_EQ(read_file(v.fs(), "/a folder with a long name/SUB/numbers in a file.CSV"), big);
        EXPECT_EQ(read_file(v.fs(), "/A Folder With A Long Name/entry number 39.txt"), std::string(39, 'x'));
        EXPECT_EQ(fsck_status(c.volume_offset), 0) << "fsck.fat finds the volume consistent";

        // Moves the file from a subfolder to the root, so the entry changes folder while the
        // contents must stay the same.
        ASSERT_EQ(f_rename(v.fs(), "/A Folder With A Long Name/sub/Numbers In A File.csv", "/moved.csv"), FR_OK);
        EXPECT_EQ(read_file(v.fs(), "/moved.csv"), big);
        ASSERT_EQ(f_unlink(v.fs(), "/moved.csv"), FR_OK);
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(f_unlink(v.fs(), ("/A Folder With A Long Name/entry number " + std::to_string(i) + ".txt").c_str()), FR_OK);
        }
        // The 40 files are gone but "sub" is still inside, so removal must be refused until the
        // child is deleted.
        EXPECT_EQ(f_unlink(v.fs(), "/A Folder With A Long Name"), FR_DENIED) << "not empty";
        ASSERT_EQ(f_unlink(v.fs(), "/A Folder With A Long Name/sub"), FR_OK);
        ASSERT_EQ(f_unlink(v.fs(), "/A Folder With A Long Name"), FR_OK);
        // A fresh mount counts the free clusters from the FAT itself.
        ASSERT_EQ(f_mount(v.fs()), FR_OK);
        uint32_t free_after = 0;
        ASSERT_EQ(f_getfree(v.fs(), &free_after), FR_OK);
        EXPECT_EQ(free_after, free_before);
        char label[34];
        ASSERT_EQ(f_getlabel(v.fs(), label, nullptr), FR_OK);
        EXPECT_STREQ(label, "TESTVOL");
        EXPECT_EQ(fsck_status(c.volume_offset), 0);
    }
}

// Random creates, appends, overwrites, renames and removals against a model of the files:
// every file reads back as the model says, free space adds up, fsck.fat agrees.
TEST(FatModule, RandomOperationsMatchAModel) {
    for (unsigned seed = 1; seed <= 5; seed++) {
        SCOPED_TRACE(seed);
        RamVolume v(seed <= 3 ? 1025 : 200); // the small one fills up
        bool filled = false;
        v.vfs.fatfs.part = 0;
        uint8_t work[512];
        ASSERT_EQ(f_mkfs(v.fs(), FM_FAT | FM_SFD, 0, work, sizeof(work)), FR_OK);
        // No f_mount comes between the format and this call, so the volume is mounted on first
        // use.
        ASSERT_EQ(f_mkdir(v.fs(), "/Sub Folder"), FR_OK);
        // Pairs of full path and expected contents. Paths stay unique: a create looks for an
        // existing entry first, and a rename to a taken name changes nothing.
        std::vector<std::pair<std::string, std::string>> model;
        uint32_t rnd = seed * 2654435761u;
        auto next = [&](uint32_t n) {
            rnd = rnd * 1103515245u + 12345u;
            // The low bits of this kind of generator repeat with short periods, so they are
            // shifted out before the remainder. n must not be 0.
            return (rnd >> 8) % n;
        };
        auto find = [&](const std::string &name) {
            for (size_t i = 0; i < model.size(); i++) {
                if (model[i].first == name) {
                    return (int)i;
                }
            }
            return -1;
        };
        for (int step = 0; step < 400; step++) {
            // Only 2 * 30 * 2 = 120 names are possible, so 400 steps hit existing files often.
            // Files renamed below never match again and stay until the end.
            std::string name = std::string(next(2) ? "/Sub Folder/" : "/") + "File Number " + std::to_string(next(30)) +
                               (next(2) ? ".txt" : ".TXT.long extension");
            int at = find(name);
            switch (next(5)) {
                case 0:
                case 1: { // create or overwrite
                    std::string data(next(3000), (char)('a' + next(26)));
                    FIL fp;
                    FRESULT res = f_open(v.fs(), &fp, name.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
                    // Accepted only for a new name. Overwriting reuses an existing entry, so a
                    // refusal there is a real failure.
                    if (res == FR_DENIED && at < 0) {
                        filled = true; // no cluster left to grow the folder for a new entry
                        break;
                    }
                    ASSERT_EQ(res, FR_OK) << name;
                    unsigned done = 0;
                    ASSERT_EQ(f_write(&fp, data.data(), (unsigned)data.size(), &done), FR_OK);
                    ASSERT_EQ(f_close(&fp), FR_OK);
                    if (done < data.size()) {
                        data.resize(done); // the volume filled up
                        filled = true;
                    }
                    if (at >= 0) {
                        model[at].second = data;
                    } else {
                        model.push_back({name, data});
                    }
                    break;
                }
                case 2: { // append
                    if (at < 0) {
                        break;
                    }
                    std::string more(next(700), (char)('A' + next(26)));
                    FIL fp;
                    ASSERT_EQ(f_open(v.fs(), &fp, name.c_str(), FA_WRITE | FA_OPEN_APPEND), FR_OK);
                    unsigned done = 0;
                    ASSERT_EQ(f_write(&fp, more.data(), (unsigned)more.size(), &done), FR_OK);
                    ASSERT_EQ(f_close(&fp), FR_OK);
                    // Only the bytes that reached the volume join the model: if 300 of 500 fit,
                    // 300 are appended.
                    model[at].second += more.substr(0, done);
                    filled = filled || done < more.size();
                    break;
                }
                case 3: { // remove
                    // Both folders exist throughout, so an absent name gives FR_NO_FILE and not a
                    // path error.
                    EXPECT_EQ(f_unlink(v.fs(), name.c_str()), at >= 0 ? FR_OK : FR_NO_FILE) << name;
                    if (at >= 0) {
                        model.erase(model.begin() + at);
                    }
                    break;
                }
                default: { // rename within the folder, to a name that may be taken
                    if (at < 0) {
                        break;
                    }
                    // Keeps everything up to the last slash: "/Sub Folder/File Number 7.txt" can
                    // become "/Sub Folder/Renamed 4.dat".
                    std::string to = name.substr(0, name.rfind('/') + 1) + "Renamed " + std::to_string(next(10)) + ".dat";
                    FRESULT res = f_rename(v.fs(), name.c_str(), to.c_str());
                    // Tested before the full-folder case, because a taken name must give FR_EXIST
                    // even when the volume is full.
                    if (find(to) >= 0) {
                        EXPECT_EQ(res, FR_EXIST);
                    } else if (res == FR_DENIED) {
                        filled = true; // the folder cannot grow for the new name: the old one stays
                    } else {
                        ASSERT_EQ(res, FR_OK) << name << " -> " << to;
                        model[at].first = to;
                    }
                    break;
                }
            }
        }
        uint64_t used = 0;
        for (const auto &entry : model) {
            EXPECT_EQ(read_file(v.fs(), entry.first.c_str()), entry.second) << entry.first;
            // Rounds up to whole 512-byte clusters: 513 bytes count as 2 and an empty file as 0.
            // The sum relies on clusters of one sector.
            used += (entry.second.size() + 511) / 512;
        }
        uint32_t free_clusters = 0;
        ASSERT_EQ(f_mount(v.fs()), FR_OK);
        ASSERT_EQ(f_getfree(v.fs(), &free_clusters), FR_OK);
        // Every cluster is free, a file's, a folder's (the subfolder may have grown).
        uint32_t folder = v.fs()->n_fatent - 2 - free_clusters - (uint32_t)used;
        // n_fatent is the cluster count plus the two reserved FAT entries. The subfolder holds at
        // least one cluster; if free and used exceeded the total, the unsigned subtraction would
        // wrap and break the upper bound.
        EXPECT_GE(folder, 1u);
        EXPECT_LE(folder, 16u);
        EXPECT_EQ(fsck_status(0), 0);
        // Proves that seeds 4 and 5 really reached the full-volume paths, and that the larger
        // volume never did.
        EXPECT_EQ(filled, seed > 3);
    }
}

TEST(FatModule, FormatRefusesWhatDoesNotFit) {
    RamVolume v(1024);
    uint8_t work[512];
    // 1024 sectors cannot supply the cluster count FAT32 requires.
    EXPECT_EQ(f_mkfs(v.fs(), FM_FAT32 | FM_SFD, 0, work, sizeof(work)), FR_MKFS_ABORTED);
    // The work buffer must hold at least one 512-byte sector, and 100 bytes do not.
    EXPECT_EQ(f_mkfs(v.fs(), FM_FAT | FM_SFD, 0, work, 100), FR_NOT_ENOUGH_CORE);
    // Neither refused format may leave a mountable volume behind.
    EXPECT_EQ(f_mount(v.fs()), FR_NO_FILESYSTEM);
}
} // namespace
