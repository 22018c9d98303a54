// The board's user flash: 512 KiB at 0x10000000, read and written as plain memory (the
// simulator keeps it in the drive image).
#include <string.h>

#include "supervisor/shared/flash.h"

#define INTERNAL_FLASH_BASE ((uint8_t *)0x10000000u)
static const uint32_t BLOCK_SIZE = 512;
static const uint32_t BLOCK_COUNT = 1024;

uint32_t supervisor_flash_get_block_size(void) { return BLOCK_SIZE; }
uint32_t supervisor_flash_get_block_count(void) { return BLOCK_COUNT; }

void port_internal_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    memcpy(dest, INTERNAL_FLASH_BASE + block * BLOCK_SIZE, count * BLOCK_SIZE);
}

// Each block is written from its end down to its start, so that a power cut in the middle of
// a directory block leaves every 32-byte entry's first byte (free, in use or deleted) as it
// was until the rest of the entry is in place: a torn new entry still reads as free.
void port_internal_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    uint8_t *dest = INTERNAL_FLASH_BASE + block * BLOCK_SIZE;
    for (uint32_t b = 0; b < count; b++, dest += BLOCK_SIZE, src += BLOCK_SIZE) {
        for (uint32_t at = BLOCK_SIZE; at > 0; at -= 4) {
            const uint8_t *p = src + at - 4; // the source may not be word-aligned
            *(volatile uint32_t *)(dest + at - 4) = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        }
    }
}

// Writes land in flash as they are made: nothing to write back.
void port_internal_flash_flush(void) {}
