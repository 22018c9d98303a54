// Enumeration members of the hardware and supervisor modules: constant objects holding a
// value and the name they print under ("module.Type.NAME"). Each enumeration is a type whose
// attribute table lists its members. Implemented in shared-bindings/util/enum.cpp.
#pragma once

#include "py/obj.h"
#include "py/oxprint.h"

typedef struct _cp_enum_obj_t {
    ox_obj_base_t base;
    uint16_t value;
    uint16_t name;
} cp_enum_obj_t;

// One member of the enumeration type `type`.
#define CP_ENUM_MEMBER(type, value, name) \
    cp_enum_obj_t { {(const ox_obj_type_t *)&(type)}, (uint16_t)(value), (uint16_t)(name) }

// The member of type with value, or None when no member has it.
ox_obj_t cp_enum_find(const ox_obj_type_t *type, int value);
// The value of a member of type; ValueError "Invalid %q" with arg_name for anything else.
int cp_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name);

void cp_enum_obj_print_helper(qstr module, const ox_print_t *print, ox_obj_t self_in);

// The print slot of an enumeration of module.
template <qstr MODULE>
void cp_enum_obj_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    cp_enum_obj_print_helper(MODULE, print, self_in);
}
