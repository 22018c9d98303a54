// Attribute and method lookup on any object (the type's attr slot, then its attribute
// table), the conversion of table members into what a lookup yields (binding, static and
// class methods, properties), and attribute store and delete.
//
// A lookup fills dest[2]: dest[0] is the attribute (null if none) and dest[1] null for a plain
// value or the object to bind for a method, so dest[0](dest[1], ...) calls it. A store hands
// the attr slot dest = (OX_OBJ_SENTINEL, value), value null to delete, and the slot reports
// success by setting dest[0] to null.
#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Member conversion

// The class a classmethod binds to.
static ox_obj_t classmethod_class(ox_obj_t self, const ox_obj_type_t *type) {
    if (self == OX_OBJ_NULL) {
        return OX_OBJ_FROM_PTR(type);
    }
    if (ox_obj_is_type(self, &ox_type_type)) {
        return self; // looked up on a class
    }
    return OX_OBJ_FROM_PTR(ox_obj_get_type(self));
}

// Runs a property's getter on self.
static ox_obj_t property_read(ox_obj_t property, ox_obj_t self) {
    size_t n_proxy;
    const ox_obj_t *proxy = ox_obj_property_get(property, &n_proxy);
    if (proxy[0] == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
    }
    return ox_call_function_1(proxy[0], self);
}

void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest) {
    if (!ox_obj_is_obj(member)) {
        dest[0] = member;
        return;
    }
    const ox_obj_type_t *member_type = ox_obj_get_type(member);
    if (member_type->flags & OX_TYPE_FLAG_BINDS_SELF) {
        // Built-in functions stored in a class made at run time stay plain functions.
        bool stays_unbound = (member_type->flags & OX_TYPE_FLAG_BUILTIN_FUN) && (type->flags & OX_TYPE_FLAG_INSTANCE_TYPE);
        dest[0] = member;
        dest[1] = stays_unbound ? OX_OBJ_NULL : self;
    } else if (member_type == &ox_type_staticmethod) {
        dest[0] = ((const ox_obj_static_class_method_t *)member.p)->fun;
    } else if (member_type == &ox_type_classmethod) {
        dest[0] = ((const ox_obj_static_class_method_t *)member.p)->fun;
        dest[1] = classmethod_class(self, type);
    } else if (member_type == &ox_type_property && !(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE) && self != OX_OBJ_NULL) {
        // Properties of run-time classes are run by the class's own attr slot.
        dest[0] = property_read(member, self);
    } else {
        dest[0] = member;
    }
}

// ---------------------------------------------------------------------------------------------
// Lookup

// The entry for attr in the type's attribute table, or null.
static ox_map_elem_t *type_table_lookup(const ox_obj_type_t *type, qstr attr) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    const ox_obj_dict_t *locals_dict = OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
    assert(ox_obj_is_type(OX_OBJ_FROM_PTR(locals_dict), &ox_type_dict));
    return ox_map_lookup(const_cast<ox_map_t *>(&locals_dict->map), OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
}

void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);

    // Iterators implemented natively answer __next__ with the built-in next bound to them.
    if (attr == OX_QSTR___next__ && (type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM))) {
        dest[0] = OX_ROM_PTR(&ox_builtin_next_obj);
        dest[1] = obj;
        return;
    }

    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        OX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        dest[1] = OX_OBJ_NULL; // the slot asks for the attribute table as well
    }

    ox_map_elem_t *elem = type_table_lookup(type, attr);
    if (elem == nullptr) {
        return;
    }
    ox_obj_t member = elem->value;
    if (ox_obj_is_type(member, &ox_type_property) && !(type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        return; // properties count only on types that declare accessors
    }
    ox_convert_member_lookup(obj, type, member, dest);
}

void ox_load_method(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(obj, attr, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
}

ox_obj_t ox_load_attr(ox_obj_t obj, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method(obj, attr, dest);
    if (dest[1] == OX_OBJ_NULL) {
        return dest[0];
    }
    return ox_obj_new_bound_meth(dest[0], dest[1]);
}

void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    if (!catch_all_exc && !ox_obj_exception_match(nlr.ret_val, &ox_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    dest[0] = OX_OBJ_NULL; // swallowed: nothing found
    dest[1] = OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// Store and delete

// Runs a native property's setter (value given) or deleter (value null); false when the
// property lacks that accessor.
static bool property_write(ox_obj_t property, ox_obj_t obj, ox_obj_t value) {
    size_t n_proxy;
    const ox_obj_t *proxy = ox_obj_property_get(property, &n_proxy);
    size_t which = value != OX_OBJ_NULL ? 1 : 2;
    if (n_proxy <= which || proxy[which] == ox_const_none) {
        return false;
    }
    if (value != OX_OBJ_NULL) {
        ox_call_function_2(proxy[which], obj, value);
    } else {
        ox_call_function_1(proxy[which], obj);
    }
    return true;
}

void ox_store_attr(ox_obj_t obj, qstr attr, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ox_obj_t dest[2] = {OX_OBJ_SENTINEL, value};
        OX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == OX_OBJ_NULL) {
            return;
        }
    } else if (obj != OX_OBJ_NULL) {
        ox_map_elem_t *elem = type_table_lookup(type, attr);
        if (elem != nullptr && ox_obj_is_type(elem->value, &ox_type_property) && property_write(elem->value, obj, value)) {
            return;
        }
    }
    ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
}
