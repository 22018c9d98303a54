// Argument checking for native functions and constructors: the one-word signature check,
// the table-driven parser of positional and keyword arguments, and the validators whose
// messages name the offending parameter. Implemented in py/argcheck.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/map.h"
#include "py/obj.h"

// Parameter kinds and flags of ox_arg_t.flags.
enum : uint16_t {
    OX_ARG_BOOL = 0x001,
    OX_ARG_INT = 0x002,
    OX_ARG_OBJ = 0x003,
    OX_ARG_KIND_MASK = 0x0ff,
    OX_ARG_REQUIRED = 0x100,
    OX_ARG_KW_ONLY = 0x200,
};

typedef union _ox_arg_val_t {
    bool u_bool;
    ox_int_t u_int;
    ox_obj_t u_obj;
    ox_obj_t u_rom_obj;
} ox_arg_val_t;

// One parameter: its name, kind and flags, and the default taken when it is absent.
typedef struct _ox_arg_t {
    uint16_t qst;
    uint16_t flags;
    ox_arg_val_t defval;
} ox_arg_t;
static_assert(sizeof(ox_arg_t) == 8, "a parameter description is two words");

OX_NORETURN void ox_arg_error_terse_mismatch(void);

void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// kws: a map of keyword arguments keyed by interned names, or null.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed, const ox_arg_t *allowed,
                      ox_arg_val_t *out_vals);
// The same over a raw argument array: n_pos values, then n_kw (name, value) pairs.
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals);

// Each returns its first argument when it passes.
ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name);
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
ox_int_t ox_arg_validate_length(ox_int_t length, ox_int_t required_length, qstr arg_name);
ox_int_t ox_arg_validate_index_range(ox_int_t index, ox_int_t min, ox_int_t max, qstr arg_name);
// The exact type only: no subclasses, and never a small int, qstr, float or immediate.
ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name);

OX_NORETURN void ox_arg_error_invalid(qstr arg_name);
OX_NORETURN void raise_deinited_error(void);
