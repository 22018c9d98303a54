// Enumeration members: printing and the lookups by value and by member.
#include "shared-bindings/util/enum.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"

// Prints enumeration members as module.Type.NAME and converts between members and their numeric
// values, scanning the type's attribute table in one direction and reading the object's value
// field in the other.
void cp_enum_obj_print_helper(qstr module, const ox_print_t *print, ox_obj_t self_in) {
    const cp_enum_obj_t *self = (const cp_enum_obj_t *)self_in.p;
    ox_printf(print, "%q.%q.%q", module, (qstr)self->base.type->name, (qstr)self->name);
}

// The members' table of an enumeration type.
static const ox_map_t *members_of(const ox_obj_type_t *type) { return &OX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map; }

ox_obj_t cp_enum_find(const ox_obj_type_t *type, int value) {
    const ox_map_t *members = members_of(type);
    for (size_t i = 0; i < members->used; i++) {
        ox_obj_t member = members->table[i].value;
        // The type test must come first: a table entry of another kind has no value field to
        // compare.
        if (ox_obj_is_type(member, type) && ((const cp_enum_obj_t *)member.p)->value == value) {
            return member;
        }
    }
    return ox_const_none;
}

int cp_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name) {
    // The cast below is valid only after this check.
    if (!ox_obj_is_type(obj, type)) {
        ox_arg_error_invalid(arg_name);
    }
    return ((const cp_enum_obj_t *)obj.p)->value;
}
