// The number coding of bytecode and the decoding of a code block's prelude: variable-length
// unsigned and signed numbers, the signature and size bytes, the code information (name,
// parameter names, line table) and instruction lengths. Shared by the emitter, the
// compiled-module loader, the interpreter, function calls and the bytecode listing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/bc0.h"
#include "py/misc.h"
#include "py/obj.h"

// ---------------------------------------------------------------------------------------------
// Variable-length numbers: 7 bits per byte, most significant group first, bit 7 set on every
// byte but the last.

// Longest encoding of a 32-bit value.
#define OX_ENCODE_UINT_MAX_BYTES (5)

// Writes val to dest (when dest is not null) and returns the number of bytes it takes.
size_t ox_encode_uint(byte *dest, ox_uint_t val);
// The same for a signed value: bit 6 of the first byte is the sign, and as few groups are
// used as give the value back by sign extension.
size_t ox_encode_sint(byte *dest, ox_int_t val);

inline ox_uint_t ox_decode_uint(const byte **ptr) {
    ox_uint_t unum = 0;
    byte val;
    const byte *p = *ptr;
    do {
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return unum;
}

inline ox_uint_t ox_decode_uint_value(const byte *ptr) { return ox_decode_uint(&ptr); }

inline const byte *ox_decode_uint_skip(const byte *ptr) {
    while ((*ptr++) & 0x80) {
    }
    return ptr;
}

inline ox_int_t ox_decode_sint(const byte **ptr) {
    const byte *p = *ptr;
    // Start from all ones for a negative number so that the groups sign-extend it.
    ox_uint_t num = (*p & 0x40) ? (ox_uint_t)-1 : 0;
    byte val;
    do {
        val = *p++;
        num = (num << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return (ox_int_t)num;
}

// ---------------------------------------------------------------------------------------------
// The prelude of a code block: signature, sizes, code information, cell list

// The signature's values; n_state is the decoded S + 1.
typedef struct _ox_bytecode_signature_t {
    size_t n_state;       // locals plus the deepest value stack
    size_t n_exc_stack;   // exception-handler entries needed
    size_t scope_flags;   // OX_SCOPE_FLAG_* & 0x1f
    size_t n_pos_args;    // positional parameters, closed-over variables first
    size_t n_kwonly_args; // keyword-only parameters
    size_t n_def_pos_args;
} ox_bytecode_signature_t;

// Every signature value is at most this, as a frame counts its words and the compiler its
// parameters in 16 bits.
#define OX_BYTECODE_SIGNATURE_MAX_VALUE (0xffff)
// The longest signature of such values: the first byte, then one byte per bit of the
// keyword-only and default counts, which take one bit per following byte.
#define OX_BYTECODE_SIGNATURE_MAX_BYTES (17)
// The longest size bytes: n_cell takes one bit per byte, and there are at most 256 cells
// (their local numbers are bytes), so 9 bits; n_info takes 6 bits per byte, so 32 bits fit.
#define OX_BYTECODE_SIZES_MAX_BYTES (9)

// Writes the signature to dest (when not null); returns its length in bytes.
size_t ox_bytecode_encode_signature(byte *dest, const ox_bytecode_signature_t *sig);
// Reads the signature at *ip and moves *ip past it.
void ox_bytecode_decode_signature(const byte **ip, ox_bytecode_signature_t *sig);

// Writes the size bytes (n_info, n_cell) to dest (when not null); returns their length.
size_t ox_bytecode_encode_sizes(byte *dest, size_t n_info, size_t n_cell);
// Reads the size bytes at *ip and moves *ip past them.
void ox_bytecode_decode_sizes(const byte **ip, size_t *n_info, size_t *n_cell);

// Everything the prelude tells, with pointers into the code block.
typedef struct _ox_bytecode_prelude_t {
    ox_bytecode_signature_t sig;
    size_t n_info;
    size_t n_cell;
    size_t qstr_block_name_idx;  // index of the simple name in the module's qstr table
    const byte *arg_names;       // n_pos_args + n_kwonly_args qstr indices, var-uint each
    const byte *line_info;       // the line-number table ...
    const byte *line_info_top;   // ... up to here, where the cell list starts
    const byte *cells;           // n_cell local numbers
    const byte *opcodes;         // the first instruction
} ox_bytecode_prelude_t;

void ox_bytecode_prelude_decode(const byte *code, ox_bytecode_prelude_t *prelude);

// The source line of the instruction at bc_offset bytes from the first instruction.
size_t ox_bytecode_get_source_line(const byte *line_info, const byte *line_info_top, size_t bc_offset);

// One line-table entry: bytes to skip, then lines to skip.
typedef struct _ox_line_entry_t {
    size_t bytes;
    size_t lines;
} ox_line_entry_t;

// Writes the entries that skip the given bytes and lines to dest (when not null); returns
// their length. One byte holds up to 31 bytes and 3 lines, two bytes up to 15 bytes and 2047
// lines; bigger steps take several entries.
size_t ox_bytecode_encode_line_entries(byte *dest, size_t bytes_to_skip, size_t lines_to_skip);

// Reads the entry at *ip (which must be below top) and moves *ip past it; false when the
// table ends inside the entry.
bool ox_bytecode_decode_line_entry(const byte **ip, const byte *top, ox_line_entry_t *entry);

// ---------------------------------------------------------------------------------------------
// Instructions

// Bytes of the instruction at ip, opcode and all operand bytes included.
size_t ox_opcode_size(const byte *ip);

// The jump target of the jump instruction at ip (its opcode's format is OFFSET).
const byte *ox_bytecode_jump_target(const byte *ip);
