// The host's stand-in for the board's user flash: 512 KiB in memory, erased at first use,
// or the image file named by VERDIL_DRIVE, mapped so that every write lands in the file.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "supervisor/shared/flash.h"

static const uint32_t BLOCK_SIZE = 512;
static const uint32_t BLOCK_COUNT = 1024;
// Null until the first read or write; after that it holds the same memory, mapping or heap, for
// the life of the process.
static uint8_t *flash;

static uint8_t *flash_memory(void) {
    if (flash != nullptr) {
        return flash;
    }
    size_t size = (size_t)BLOCK_SIZE * BLOCK_COUNT;
    const char *path = getenv("VERDIL_DRIVE");
    int fd = path != nullptr ? open(path, O_RDWR | O_CREAT, 0644) : -1;
    if (fd >= 0) {
        off_t old = lseek(fd, 0, SEEK_END);
        // Only a file shorter than 524288 bytes is extended, because touching mapped pages past a
        // file's end faults. A length of zero beforehand marks a new drive; a file that had
        // contents takes the other branch and keeps them.
        if (old < (off_t)size && ftruncate(fd, (off_t)size) == 0 && old == 0) {
            void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                // The extension reads as zeros, while erased flash reads as 0xFF.
                memset(m, 0xFF, size);
                flash = (uint8_t *)m;
            }
        } else {
            void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            flash = m != MAP_FAILED ? (uint8_t *)m : nullptr;
        }
        // The mapping stays valid after the descriptor is closed.
        close(fd);
    }
    // Reached without VERDIL_DRIVE, or when opening or mapping failed; the contents then last only
    // as long as the process.
    if (flash == nullptr) {
        flash = (uint8_t *)malloc(size);
        memset(flash, 0xFF, size);
    }
    return flash;
}

uint32_t supervisor_flash_get_block_size(void) { return BLOCK_SIZE; }
uint32_t supervisor_flash_get_block_count(void) { return BLOCK_COUNT; }

void port_internal_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    memcpy(dest, flash_memory() + block * BLOCK_SIZE, count * BLOCK_SIZE);
}

void port_internal_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    memcpy(flash_memory() + block * BLOCK_SIZE, src, count * BLOCK_SIZE);
}

void port_internal_flash_flush(void) {}
