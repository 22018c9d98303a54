// Compiled modules (.oxb files): the loader that rebuilds a module's qstr and constant tables
// and its tree of raw code from a byte reader, and the writer that produces the same format
// from compiled code (used by the host tool oxb-cross). Implemented in py/persistentcode.cpp.
#pragma once

#include "py/emitglue.h"
#include "py/oxprint.h"
#include "py/reader.h"

// File header: magic, format version, features (sub-version in bits 0..1, native architecture
// in bits 2..5 and 7, bit 6 architecture flags), bits in a small integer of the producer.
#define OX_PERSISTENT_MAGIC ('V')
#define OX_PERSISTENT_MAGIC_FOREIGN ('O') // files of the other toolchain
#define OX_PERSISTENT_VERSION (6)
#define OX_PERSISTENT_SUB_VERSION (3)
#define OX_PERSISTENT_FEATURE_ARCH_FLAGS (0x40)
constexpr unsigned OX_PERSISTENT_FEATURES_ARCH(unsigned features) { return (features >> 2) & 0x2f; }

// Object entries of the constant table.
enum : uint8_t {
    OX_PERSISTENT_OBJ_FUN_TABLE = 0,
    OX_PERSISTENT_OBJ_NONE = 1,
    OX_PERSISTENT_OBJ_FALSE = 2,
    OX_PERSISTENT_OBJ_TRUE = 3,
    OX_PERSISTENT_OBJ_ELLIPSIS = 4,
    OX_PERSISTENT_OBJ_STR = 5,
    OX_PERSISTENT_OBJ_BYTES = 6,
    OX_PERSISTENT_OBJ_INT = 7,
    OX_PERSISTENT_OBJ_FLOAT = 8,
    OX_PERSISTENT_OBJ_COMPLEX = 9,
    OX_PERSISTENT_OBJ_TUPLE = 10,
};

// A module being loaded: the context whose constants receive the tables, and the top-level
// raw code (the result).
typedef struct _ox_compiled_module_t {
    ox_module_context_t *context;
    ox_raw_code_t *rc;
} ox_compiled_module_t;

// Reads a whole .oxb file into cm. The reader is closed when loading ends, normally or by an
// exception. Anything malformed raises ValueError "incompatible .oxb file" before it is used.
void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm);
// The same over the named file.
void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm);
// Reads a .oxb file held in memory (len bytes at buf, the caller's).
void ox_raw_code_load_mem(const byte *buf, size_t len, ox_compiled_module_t *cm);

// Writes cm (compiled with its context) in the .oxb format to print.
void ox_raw_code_save(const ox_compiled_module_t *cm, const ox_print_t *print);
