// Classes made at run time and their instances: the instance layout, the class lookup that
// walks the bases, the instance slots and the class tests (isinstance, issubclass, super).
// Types live in py/objtype.cpp, instances in py/objinstance.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct _ox_obj_fun_bc_t;

// An instance of a run-time class. subobj has one word when the class derives from a native
// type: the native object carrying the built-in behaviour (or the init marker until it exists).
typedef struct _ox_obj_instance_t {
    ox_obj_base_t base;
    ox_map_t members;
    ox_obj_t subobj[];
} ox_obj_instance_t;

// One class lookup. slot_offset is the native slot kind plus one (0: none): a native type with
// that slot answers the marker OX_OBJ_SENTINEL in dest[0], telling the caller to use the slot
// on subobj[0]. obj is the instance (null for no instance), or the class itself with is_type.
typedef struct _ox_obj_class_lookup_t {
    ox_obj_instance_t *obj;
    qstr attr;
    uint8_t slot_offset;
    bool is_type;
    ox_obj_t *dest;
} ox_obj_class_lookup_t;

constexpr uint8_t ox_class_lookup_slot(ox_slot_kind_t k) { return (uint8_t)(k + 1); }

void ox_obj_class_lookup(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type);

// The marker held in subobj[0] before the native part exists; calling it (bound to the
// instance) builds the native part, as super().__init__(...) does.
extern const struct _ox_obj_fun_builtin_var_t native_base_init_wrapper_obj;

inline bool ox_obj_is_instance_type(const ox_obj_type_t *t) { return (t->flags & OX_TYPE_FLAG_INSTANCE_TYPE) != 0; }
// A native type is one built into the firmware (not made by a class statement).
inline bool ox_obj_is_native_type(const ox_obj_type_t *t) { return !ox_obj_is_instance_type(t); }

// The native type among t's ancestors (object does not count); returns how many there are.
size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *t, const ox_obj_type_t **native_base);

ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args);
// A class call with positional arguments whose __init__ the interpreter may run in its own loop:
// as ox_obj_instance_make_new, except that when __init__ is a plain bytecode function taking
// the instance and the arguments, it is not called: *init is set to it and the new instance
// returned. The caller then calls init(instance, args...) and passes its result to
// ox_obj_instance_check_init_result. Otherwise *init is null and the call is complete.
ox_obj_t ox_obj_instance_make_new_deferring_init(const ox_obj_type_t *self, size_t n_args, const ox_obj_t *args,
                                                 struct _ox_obj_fun_bc_t **init);
// A method load on an instance of a class without properties or descriptors (not __next__,
// which native iteration may answer): the member, else the class's answer with the function
// bound to the instance, in dest as for ox_load_method. False when neither answered; the
// generic path then decides (__getattr__, the error).
bool ox_obj_instance_find_method(ox_obj_t self, qstr attr, ox_obj_t *dest);
// An attribute loaded from a class defined in Python (whose type is type itself), as
// ox_load_attr answers it, without the generic dispatch.
ox_obj_t ox_obj_class_load_attr(const ox_obj_type_t *cls, qstr attr);
// TypeError unless __init__ returned None.
void ox_obj_instance_check_init_result(ox_obj_t ret);
void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);
bool ox_obj_instance_is_callable(ox_obj_t self_in);
ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);

// The instance slots every run-time class gets, in record order.
extern const ox_slot_def_t ox_instance_slots[9];

// self itself if its type is native_type, the native part if its class derives from it, else null.
ox_obj_t ox_obj_cast_to_native_base(ox_obj_t self_in, const ox_obj_type_t *native_type);
// Raises NotImplementedError while the native part of self is not yet built.
void ox_obj_assert_native_inited(ox_obj_t self_in);

// object (a type) derives from classinfo (a type), by a depth-first walk over the parents.
bool ox_obj_is_subclass_fast(ox_obj_t object, ox_obj_t classinfo);

// super(type, obj)
typedef struct _ox_obj_super_t {
    ox_obj_base_t base;
    ox_obj_t type;
    ox_obj_t obj;
} ox_obj_super_t;

extern const ox_obj_type_with_slots_t<3> ox_type_super;

// A member found for self_in on a class with accessors: a property runs its getter, a
// descriptor its __get__; dest[0] becomes the value.
void ox_obj_instance_apply_get_accessor(ox_obj_t self_in, ox_obj_t *dest);

// super().attr for the interpreter: dest[1] is the class, dest[2] the instance; the method and
// self come back in dest[0] and dest[1].
void ox_load_super_method(qstr attr, ox_obj_t *dest);
