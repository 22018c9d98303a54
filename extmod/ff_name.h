// Inside the FAT module: names as its source files share them. A path component becomes a
// long name (UTF-16) and a short name (code page 437) with its status bits.
#pragma once

#include <stdint.h>

#include "extmod/ff.h"

// Name status bits, kept in sfn[NSFLAG].
enum : uint8_t {
    NSFLAG = 11,
    NS_LOSS = 0x01,   // the short name lost characters: it needs a numeric tail
    NS_LFN = 0x02,    // a long name must be stored
    NS_LAST = 0x04,   // the last component of the path
    NS_BODY = 0x08,   // the base name is all lower case
    NS_EXT = 0x10,    // the extension is all lower case
    NS_DOT = 0x20,    // "." or ".."
    NS_NONAME = 0x80, // the path names a directory itself, not an entry
};

typedef struct {
    uint16_t lfn[FF_MAX_LFN + 1];
    uint8_t sfn[12];
} name_t;


// Directory-entry bytes that names touch.
static const uint8_t DIR_NTres = 12; // case flags of the short name
static const uint8_t DDEM = 0xE5;    // first byte of a deleted entry
static const uint8_t NT_BODY = 0x08; // NTres: the base name is lower case
static const uint8_t NT_EXT = 0x10;  // NTres: the extension is lower case

uint16_t ff_wtoupper(uint16_t c);
uint8_t ff_uni2oem(uint16_t c);
uint16_t ff_oem2uni(uint8_t b);
uint32_t ff_utf8_next(const uint8_t **pp);
bool ff_utf8_put(char *out, unsigned *n, unsigned cap, uint32_t c);
bool ff_utf16_to_utf8(const uint16_t *s, char *out, unsigned cap);
bool ff_is_sep(uint8_t c);
FRESULT ff_create_name(name_t *nm, const char **path);
uint8_t ff_sum_sfn(const uint8_t *dir);
void ff_gen_numname(uint8_t *dst, const uint8_t *src, uint32_t seq);
void ff_sfn_to_text(const uint8_t *dir, char *out, unsigned cap);
bool ff_lfn_equal(const uint16_t *a, const uint16_t *b);
