// Properties: construction with fget/fset/fdel/doc, and the getter/setter/deleter methods,
// each of which returns a new property with one accessor replaced.
#include "py/objproperty.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Builds property objects that hold three accessors in a fixed order: getter, setter, deleter.
// Construction and the three replacing methods all end in property_new, which copies a whole proxy
// array into a newly allocated object, so none of them changes an existing property. Other code
// reads the accessors through ox_obj_property_get.
static ox_obj_property_t *property_new(const ox_obj_type_t *type, const ox_obj_t *proxy) {
    ox_obj_property_t *o = ox_obj_malloc(ox_obj_property_t, type);
    memcpy(o->proxy, proxy, sizeof(o->proxy));
    return o;
}

static ox_obj_t property_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // These values index vals after parsing, so their order must match the rows of allowed_args.
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    // An argument left out takes its None default, so property(f) ends up with the accessors f,
    // None, None.
    static constexpr ox_arg_t allowed_args[] = {
        {OX_QSTR_fget, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_fset, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_fdel, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_doc, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // The documentation string is accepted and dropped.
    ox_obj_t proxy[3] = {vals[ARG_fget].u_obj, vals[ARG_fset].u_obj, vals[ARG_fdel].u_obj};
    return OX_OBJ_FROM_PTR(property_new(type, proxy));
}

// A copy of self with accessor `which` replaced by fun.
static ox_obj_t property_replace(ox_obj_t self_in, size_t which, ox_obj_t fun) {
    const ox_obj_property_t *self = (const ox_obj_property_t *)self_in.p;
    // The copy starts with self's own type and all three accessors, and only the copy is then
    // written to: replacing the setter of (f, None, None) with g gives (f, g, None) and leaves
    // self as it was.
    ox_obj_property_t *p = property_new(self->base.type, self->proxy);
    p->proxy[which] = fun;
    return OX_OBJ_FROM_PTR(p);
}

// The indices 0, 1 and 2 must agree with the order in which property_make_new fills proxy.
static ox_obj_t property_getter(ox_obj_t self_in, ox_obj_t fun) { return property_replace(self_in, 0, fun); }
static ox_obj_t property_setter(ox_obj_t self_in, ox_obj_t fun) { return property_replace(self_in, 1, fun); }
static ox_obj_t property_deleter(ox_obj_t self_in, ox_obj_t fun) { return property_replace(self_in, 2, fun); }

static OX_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
static OX_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
static OX_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static constexpr ox_rom_map_elem_t property_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_getter), OX_ROM_PTR(&property_getter_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_setter), OX_ROM_PTR(&property_setter_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_deleter), OX_ROM_PTR(&property_deleter_obj)},
};
static OX_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

constinit const ox_obj_type_with_slots_t<2> ox_type_property = ox_type_define(OX_QSTR_property, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, property_make_new), OX_SLOT(locals_dict, &property_locals_dict));

const ox_obj_t *ox_obj_property_get(ox_obj_t self_in, size_t *n_proxy) {
    assert(ox_obj_is_type(self_in, &ox_type_property));
    *n_proxy = 3;
    // This points into the property itself, not at a copy, so it is valid only as long as the
    // object is.
    return ((const ox_obj_property_t *)self_in.p)->proxy;
}
