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

void port_internal_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    memcpy(INTERNAL_FLASH_BASE + block * BLOCK_SIZE, src, count * BLOCK_SIZE);
}

// Writes land in flash as they are made: nothing to write back.
void port_internal_flash_flush(void) {}
