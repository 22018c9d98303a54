// Names in the FAT module: UTF-8 paths split into components, long names in UTF-16
// (surrogate pairs included), short names in code page 437 with their case flags, numeric
// tails and checksums.
#include "extmod/ff_name.h"

#include <string.h>

// Code page 437, bytes 0x80-0xFF, as Unicode.
static constexpr uint16_t cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Upper case for the scripts code page 437 can hold (Latin-1, Greek, Cyrillic).
uint16_t ff_wtoupper(uint16_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? (uint16_t)(c - 0x20) : c;
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
        return (uint16_t)(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return (uint16_t)(c - 0x50);
    }
    return c == 0xFF ? 0x178 : c;
}

// The code-page byte of an upper-cased character, or 0 if the page lacks it.
uint8_t ff_uni2oem(uint16_t c) {
    if (c < 0x80) {
        return (uint8_t)c;
    }
    for (unsigned i = 0; i < 128; i++) {
        if (cp437[i] == c) {
            return (uint8_t)(0x80 + i);
        }
    }
    return 0;
}

uint16_t ff_oem2uni(uint8_t b) { return b < 0x80 ? b : cp437[b - 0x80]; }

// The next code point of a UTF-8 text, or 0xFFFFFFFF for a malformed sequence.
uint32_t ff_utf8_next(const uint8_t **pp) {
    const uint8_t *p = *pp;
    uint32_t c = *p++;
    unsigned extra = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 4;
    if (extra == 4) {
        return 0xFFFFFFFF;
    }
    c &= 0x7F >> extra;
    for (unsigned i = 0; i < extra; i++) {
        if ((*p & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (*p++ & 0x3F);
    }
    if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF))) {
        return 0xFFFFFFFF;
    }
    *pp = p;
    return c;
}

// Appends code point c as UTF-8 at out[*n], within cap bytes; false when it does not fit.
bool ff_utf8_put(char *out, unsigned *n, unsigned cap, uint32_t c) {
    unsigned len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (*n + len >= cap) {
        return false;
    }
    uint8_t *p = (uint8_t *)out + *n;
    if (len == 1) {
        p[0] = (uint8_t)c;
    } else {
        for (unsigned i = len - 1; i > 0; i--) {
            p[i] = (uint8_t)(0x80 | (c & 0x3F));
            c >>= 6;
        }
        p[0] = (uint8_t)((0xF00 >> len) | c);
    }
    *n += len;
    return true;
}

// UTF-16 (surrogate pairs included) to UTF-8; false when it does not fit or is malformed.
bool ff_utf16_to_utf8(const uint16_t *s, char *out, unsigned cap) {
    unsigned n = 0;
    for (; *s; s++) {
        uint32_t c = *s;
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*++s - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            return false;
        }
        if (!ff_utf8_put(out, &n, cap, c)) {
            return false;
        }
    }
    out[n] = 0;
    return true;
}

bool ff_is_sep(uint8_t c) { return c == '/' || c == '\\'; }

// Parses one path component into a long name and a short name with its status.
FRESULT ff_create_name(name_t *nm, const char **path) {
    const uint8_t *p = (const uint8_t *)*path;
    unsigned di = 0;
    for (;;) {
        if (*p < ' ' || ff_is_sep(*p)) {
            break;
        }
        uint32_t uc = ff_utf8_next(&p);
        if (uc == 0xFFFFFFFF || (uc < 0x80 && strchr("\"*:<>?|\x7F", (int)uc))) {
            return FR_INVALID_NAME;
        }
        if (uc >= 0x10000) {
            if (di + 2 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            uc -= 0x10000;
            nm->lfn[di++] = (uint16_t)(0xD800 + (uc >> 10));
            uc = 0xDC00 + (uc & 0x3FF);
        } else if (di >= FF_MAX_LFN) {
            return FR_INVALID_NAME;
        }
        nm->lfn[di++] = (uint16_t)uc;
    }
    while (ff_is_sep(*p)) {
        p++;
    }
    *path = (const char *)p;
    uint8_t cf = *p < ' ' ? NS_LAST : 0;
    memset(nm->sfn, ' ', 11);

    if ((di == 1 && nm->lfn[0] == '.') || (di == 2 && nm->lfn[0] == '.' && nm->lfn[1] == '.')) {
        nm->lfn[di] = 0;
        memset(nm->sfn, '.', di);
        nm->sfn[NSFLAG] = cf | NS_DOT;
        return FR_OK;
    }
    // Trailing spaces and dots are not part of a name.
    while (di > 0 && (nm->lfn[di - 1] == ' ' || nm->lfn[di - 1] == '.')) {
        di--;
    }
    if (di == 0) {
        return FR_INVALID_NAME;
    }
    nm->lfn[di] = 0;

    // The short name: leading spaces and dots dropped, the last dot starts the extension.
    unsigned si = 0;
    while (nm->lfn[si] == ' ' || nm->lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS | NS_LFN;
    }
    unsigned dot = di; // index after the last dot, or 0 when there is none past the start
    while (dot > 0 && nm->lfn[dot - 1] != '.') {
        dot--;
    }
    if (dot <= si) {
        dot = 0;
    }
    unsigned i = 0, limit = 8;
    bool upper[2] = {false, false}, lower[2] = {false, false};
    for (;;) {
        uint16_t wc = nm->lfn[si++];
        if (wc == 0) {
            break;
        }
        if (wc == ' ' || (wc == '.' && si != dot)) {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        if (i >= limit || si == dot) {
            if (limit == 11) {
                cf |= NS_LOSS | NS_LFN; // extension too long
                break;
            }
            if (si != dot) {
                cf |= NS_LOSS | NS_LFN; // base name too long
            }
            if (dot == 0 || si > dot) {
                break;
            }
            si = dot;
            i = 8;
            limit = 11;
            continue;
        }
        unsigned part = limit == 11;
        uint8_t b;
        if (wc >= 0x80) {
            cf |= NS_LFN;
            b = ff_uni2oem(ff_wtoupper(wc));
            if (b == 0) {
                b = '_';
                cf |= NS_LOSS;
            }
        } else if (strchr("+,;=[]", wc)) {
            b = '_';
            cf |= NS_LOSS | NS_LFN;
        } else {
            if (wc >= 'A' && wc <= 'Z') {
                upper[part] = true;
            } else if (wc >= 'a' && wc <= 'z') {
                lower[part] = true;
                wc -= 0x20;
            }
            b = (uint8_t)wc;
        }
        nm->sfn[i++] = b;
    }
    if (nm->sfn[0] == ' ') {
        return FR_INVALID_NAME;
    }
    if (nm->sfn[0] == DDEM) {
        nm->sfn[0] = 0x05; // a real first byte 0xE5 is stored as 0x05
    }
    if ((upper[0] && lower[0]) || (upper[1] && lower[1])) {
        cf |= NS_LFN;
    }
    if (!(cf & NS_LFN)) {
        cf |= (lower[0] ? NS_BODY : 0) | (lower[1] ? NS_EXT : 0);
    }
    nm->sfn[NSFLAG] = cf;
    return FR_OK;
}

uint8_t ff_sum_sfn(const uint8_t *dir) {
    uint8_t sum = 0;
    for (unsigned n = 0; n < 11; n++) {
        sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + dir[n]);
    }
    return sum;
}

// The short name with the numeric tail "~seq".
void ff_gen_numname(uint8_t *dst, const uint8_t *src, uint32_t seq) {
    memcpy(dst, src, 11);
    char tail[8];
    unsigned i = 7;
    do {
        tail[i--] = (char)('0' + seq % 10);
        seq /= 10;
    } while (seq != 0 && i > 0);
    tail[i] = '~';
    unsigned j = 0;
    while (j < i && dst[j] != ' ') {
        j++;
    }
    while (j < 8) {
        dst[j++] = i < 8 ? (uint8_t)tail[i++] : ' ';
    }
}

// The display form of a short name (case flags applied) as UTF-8.
void ff_sfn_to_text(const uint8_t *dir, char *out, unsigned cap) {
    unsigned n = 0;
    for (unsigned i = 0; i < 11; i++) {
        uint8_t b = dir[i];
        if (b == ' ') {
            continue;
        }
        if (i == 8 && !ff_utf8_put(out, &n, cap, '.')) {
            break;
        }
        if (i == 0 && b == 0x05) {
            b = DDEM;
        }
        if (b >= 'A' && b <= 'Z' && (dir[DIR_NTres] & (i < 8 ? NT_BODY : NT_EXT))) {
            b += 0x20;
        }
        if (!ff_utf8_put(out, &n, cap, ff_oem2uni(b))) {
            break;
        }
    }
    out[n] = 0;
}

bool ff_lfn_equal(const uint16_t *a, const uint16_t *b) {
    for (; *a && *b; a++, b++) {
        if (ff_wtoupper(*a) != ff_wtoupper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

