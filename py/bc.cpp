// The number coding of bytecode: variable-length numbers, the signature and size bytes of
// the prelude, the line-number table and instruction lengths.
#include "py/bc.h"

// ---------------------------------------------------------------------------------------------
// Variable-length numbers

// Copies the n groups gathered least significant first in buf to dest, most significant
// first, with bit 7 on all but the last.
static size_t emit_groups(byte *dest, const byte *buf, size_t n) {
    // A null dest only measures: the length is returned either way, so a caller can size a buffer
    // first.
    if (dest != nullptr) {
        for (size_t i = 0; i < n; i++) {
            byte g = buf[n - 1 - i];
            dest[i] = (i + 1 < n) ? (byte)(g | 0x80) : g;
        }
    }
    return n;
}

size_t ox_encode_uint(byte *dest, ox_uint_t val) {
    byte buf[OX_ENCODE_UINT_MAX_BYTES];
    size_t n = 0;
    // The body runs at least once, so 0 takes one byte. 300 gathers 0x2c then 0x02 and is emitted
    // as 0x82 0x2c.
    do {
        buf[n++] = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    return emit_groups(dest, buf, n);
}

size_t ox_encode_sint(byte *dest, ox_int_t val) {
    byte buf[OX_ENCODE_UINT_MAX_BYTES + 1];
    size_t n = 0;
    do {
        buf[n++] = val & 0x7f;
        val >>= 7; // arithmetic: the sign spreads
    } while (val != 0 && val != -1);
    // The top group's bit 6 is the sign the decoder sees; add a group when it disagrees.
    bool top_says_negative = (buf[n - 1] & 0x40) != 0;
    // 64 leaves the group 0x40, which alone would read as negative, so it becomes 0x80 0x40. -65
    // leaves 0x3f and becomes 0xff 0x3f, while -1 fits in the single byte 0x7f.
    if (val == 0 && top_says_negative) {
        buf[n++] = 0x00;
    } else if (val == -1 && !top_says_negative) {
        buf[n++] = 0x7f;
    }
    return emit_groups(dest, buf, n);
}

// ---------------------------------------------------------------------------------------------
// Signature and sizes

// Appends one byte to dest (if any) and counts it.
static inline void put_byte(byte *dest, size_t *n, byte b) {
    if (dest != nullptr) {
        dest[*n] = b;
    }
    (*n)++;
}

// The first byte holds four bits of S, one of E and two of A; later bytes add two bits of S and
// one of each other value, lowest bits first. With n_state 20, one positional argument and the
// rest zero, S is 19 and the result is 0x99 0x10. n_state must be at least 1, since it is stored
// less one.
size_t ox_bytecode_encode_signature(byte *dest, const ox_bytecode_signature_t *sig) {
    size_t S = sig->n_state - 1;
    size_t E = sig->n_exc_stack;
    // Only the low five scope flags are stored; higher ones do not survive a round trip.
    size_t F = sig->scope_flags & 0x1f;
    size_t A = sig->n_pos_args;
    size_t K = sig->n_kwonly_args;
    size_t D = sig->n_def_pos_args;
    size_t n = 0;
    byte z = (byte)((S & 0xf) << 3 | (E & 1) << 2 | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // z is held back one step, because its continuation bit depends on what is left. F, K and D
    // have no place in the first byte, so a nonzero one forces a second.
    while (S | E | F | A | K | D) {
        put_byte(dest, &n, z | 0x80);
        z = (byte)((F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    put_byte(dest, &n, z);
    return n;
}

void ox_bytecode_decode_signature(const byte **ip, ox_bytecode_signature_t *sig) {
    const byte *p = *ip;
    byte z = *p++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t F = 0;
    size_t A = z & 3;
    size_t K = 0;
    size_t D = 0;
    // Bits past a value's width would be a corrupt signature: they are not shifted in.
    constexpr unsigned int width = 8 * sizeof(size_t);
    // n counts continuation bytes, and each shift starts above the bits the first byte gave: 4 for
    // S, 2 for A, 1 for E, 0 for the others.
    for (unsigned int n = 0; z & 0x80; n++) {
        z = *p++;
        if (4 + 2 * n < width) {
            S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        }
        // A has the largest shift of these five, so its bound keeps the other four in range too.
        if (2 + n < width) {
            F |= (size_t)((z >> 6) & 1) << n;
            K |= (size_t)((z >> 3) & 1) << n;
            A |= (size_t)((z >> 2) & 1) << (2 + n);
            E |= (size_t)((z >> 1) & 1) << (1 + n);
            D |= (size_t)(z & 1) << n;
        }
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    *ip = p;
}

// Each byte carries six bits of n_info above one bit of n_cell, lowest bits first: 70 and 1 give
// 0x8d 0x02.
size_t ox_bytecode_encode_sizes(byte *dest, size_t n_info, size_t n_cell) {
    size_t n = 0;
    do {
        byte z = (byte)((n_info & 0x3f) << 1 | (n_cell & 1));
        n_cell >>= 1;
        n_info >>= 6;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        put_byte(dest, &n, z);
    } while (n_info | n_cell);
    return n;
}

void ox_bytecode_decode_sizes(const byte **ip, size_t *n_info, size_t *n_cell) {
    const byte *p = *ip;
    byte z = *p++;
    size_t I = (z >> 1) & 0x3f;
    size_t C = z & 1;
    constexpr unsigned int width = 8 * sizeof(size_t);
    for (unsigned int n = 0; z & 0x80; n++) {
        z = *p++;
        if (6 + 6 * n < width) {
            I |= (size_t)((z >> 1) & 0x3f) << (6 + 6 * n);
        }
        if (1 + n < width) {
            C |= (size_t)(z & 1) << (1 + n);
        }
    }
    *n_info = I;
    *n_cell = C;
    *ip = p;
}

// The parts have to be decoded in this order, as each starts where the previous one ends. The
// pointers stored in prelude point into code, which must outlive them.
void ox_bytecode_prelude_decode(const byte *code, ox_bytecode_prelude_t *prelude) {
    const byte *ip = code;
    ox_bytecode_decode_signature(&ip, &prelude->sig);
    ox_bytecode_decode_sizes(&ip, &prelude->n_info, &prelude->n_cell);
    // n_info is counted from here, after the size bytes, and spans the name index, the argument
    // names and the line table.
    const byte *info = ip;
    prelude->qstr_block_name_idx = ox_decode_uint(&ip);
    prelude->arg_names = ip;
    // Argument names vary in length, so the line table is found only by stepping over each one.
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i++) {
        ip = ox_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = info + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

// ---------------------------------------------------------------------------------------------
// Line-number table

size_t ox_bytecode_encode_line_entries(byte *dest, size_t bytes_to_skip, size_t lines_to_skip) {
    size_t n = 0;
    while (bytes_to_skip > 0 || lines_to_skip > 0) {
        size_t b, l;
        // A short entry holds up to 31 bytes and 3 lines, a long one up to 15 bytes and 2047
        // lines. Up to 6 lines fit two short entries, no larger than a long one; more than 15
        // bytes must be reduced by a short entry first.
        if (lines_to_skip <= 6 || bytes_to_skip > 0xf) {
            b = bytes_to_skip < 31 ? bytes_to_skip : 31;
            // Lines wait until the last of the bytes is covered, or the line would change too
            // early: 40 bytes and 2 lines give 0x1f, then 0x49.
            l = bytes_to_skip > 31 ? 0 : (lines_to_skip < 3 ? lines_to_skip : 3);
            put_byte(dest, &n, (byte)(b | (l << 5)));
        } else {
            b = bytes_to_skip;
            l = lines_to_skip < 2047 ? lines_to_skip : 2047;
            // Bits 8 to 10 of the line count go into bits 4 to 6 here: 5 bytes and 300 lines give
            // 0x95 0x2c.
            put_byte(dest, &n, (byte)(0x80 | b | ((l >> 4) & 0x70)));
            put_byte(dest, &n, (byte)(l & 0xff));
        }
        bytes_to_skip -= b;
        lines_to_skip -= l;
    }
    return n;
}

// The caller must ensure *ip is below top, as the first byte is read unchecked. A long entry cut
// off by top returns false and leaves *ip unmoved.
bool ox_bytecode_decode_line_entry(const byte **ip, const byte *top, ox_line_entry_t *entry) {
    const byte *p = *ip;
    byte c = *p++;
    if ((c & 0x80) == 0) {
        entry->bytes = c & 0x1f;
        entry->lines = c >> 5;
    } else {
        if (p >= top) {
            return false;
        }
        entry->bytes = c & 0x0f;
        entry->lines = ((size_t)(c << 4) & 0x700) | *p++;
    }
    *ip = p;
    return true;
}

size_t ox_bytecode_get_source_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t source_line = 1;
    ox_line_entry_t entry;
    while (line_info < line_info_top && ox_bytecode_decode_line_entry(&line_info, line_info_top, &entry)) {
        if (entry.bytes > bc_offset) {
            break;
        }
        bc_offset -= entry.bytes;
        source_line += entry.lines;
    }
    return source_line;
}

// ---------------------------------------------------------------------------------------------
// Instructions

size_t ox_opcode_size(const byte *ip) {
    const byte *p = ip;
    byte op = *p++;
    switch (OX_BC_FORMAT(op)) {
        case OX_BC_FORMAT_QSTR:
        case OX_BC_FORMAT_VAR_UINT:
            p = ox_decode_uint_skip(p);
            break;
        case OX_BC_FORMAT_OFFSET:
            // Bit 7 of the first offset byte selects the two-byte form, the same test the jump
            // decoder makes.
            p += (*p & 0x80) ? 2 : 1;
            break;
        default:
            break;
    }
    if (OX_BC_HAS_EXTRA_BYTE(op)) {
        p++;
    }
    return (size_t)(p - ip);
}

const byte *ox_bytecode_jump_target(const byte *ip) {
    bool is_signed = OX_BC_JUMP_IS_SIGNED(*ip);
    const byte *p = ip + 1;
    ox_int_t offset;
    if ((*p & 0x80) == 0) {
        offset = *p++;
        if (is_signed) {
            // Signed offsets are stored with a bias, so 0x45 means 5 and 0x3f means -1; the
            // two-byte form uses 0x4000 instead.
            offset -= 0x40;
        }
    } else {
        offset = (ox_int_t)((p[0] & 0x7f) | (p[1] << 7));
        p += 2;
        if (is_signed) {
            offset -= 0x4000;
        }
    }
    // The offset counts from the byte after itself, not from the opcode.
    return p + offset;
}
