// staticmethod and classmethod: one wrapped function each, unwrapped (and for classmethod
// bound to the class) by the runtime's member conversion. Implemented in
// py/objstaticmethod.cpp.
#pragma once

#include "py/obj.h"

typedef struct _ox_obj_static_class_method_t {
    ox_obj_base_t base;
    ox_obj_t fun;
} ox_obj_static_class_method_t;

extern const ox_obj_type_with_slots_t<1> ox_type_staticmethod;
extern const ox_obj_type_with_slots_t<1> ox_type_classmethod;

// A read-only wrapper for a native type's attribute table.
#define OX_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    constinit const ox_obj_static_class_method_t obj_name = {{&ox_type_staticmethod}, (fun_obj)}
#define OX_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    constinit const ox_obj_static_class_method_t obj_name = {{&ox_type_classmethod}, (fun_obj)}
