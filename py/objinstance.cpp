// Instances of run-time classes: creation (__new__, __init__ and the native part of a class
// derived from a built-in type), attribute load/store with properties and descriptors, and the
// slots that map the operators, printing, calls, subscripts and iteration to special methods.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Most slots here follow one path: lookup_special searches the class of the instance and gives
// three possible answers, nothing, a native base standing in, or a member ready to call, and the
// slot then fails or falls back, forwards to subobj[0], or calls the member. Creation sets up the
// state this relies on: a members map for instance attributes and, for a class with a native base,
// subobj[0], which holds a placeholder until the built-in part is made. The placeholder is
// replaced by super().__init__() or, failing that, once __init__ has returned. Attribute access
// consults the members map and the class in a different order for loads and stores, so the two
// sides must be changed together.
static ox_obj_instance_t *instance_of(ox_obj_t o) { return (ox_obj_instance_t *)OX_OBJ_TO_PTR(o); }

// The special method for `attr` on the class of self, with native slot `kind` standing in for
// a native base. dest[0] is null (not found), OX_OBJ_SENTINEL (the native part answers) or the
// member bound to self.
static void lookup_special(ox_obj_t self, qstr attr, uint8_t slot, ox_obj_t *dest) {
    // Callers pass uninitialised arrays and test dest[0] for null, so both entries are cleared
    // before the search.
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    ox_obj_class_lookup_t lookup = {instance_of(self), attr, slot, false, dest};
    ox_obj_class_lookup(&lookup, instance_of(self)->base.type);
}

// ---------------------------------------------------------------------------------------------
// The native part

static ox_obj_instance_t *instance_new(const ox_obj_type_t *cls, const ox_obj_type_t *native_base) {
    // The extra object slot is allocated only when there is a native base. Without one, subobj[0]
    // lies outside the block and must not be read.
    size_t n_sub = native_base != nullptr ? 1 : 0;
    ox_obj_instance_t *o =
        (ox_obj_instance_t *)ox_obj_malloc_helper(sizeof(ox_obj_instance_t) + n_sub * sizeof(ox_obj_t), cls);
    ox_map_init(&o->members, 0);
    if (n_sub != 0) {
        // The address of the init wrapper doubles as the mark for "not built yet". It is compared
        // by identity, so it has to be in place before __new__ or __init__ code can see the
        // object.
        o->subobj[0] = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    return o;
}

// Meaningful only for an instance created with a native base, as others have no subobj[0];
// ox_obj_instance_make_new tests native_base first for that reason.
static bool native_part_pending(const ox_obj_instance_t *self) {
    return self->subobj[0] == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
}

// The native part for the slots that hand an operation on to it; it must exist by then.
static ox_obj_t native_part(ox_obj_t self_in) {
    ox_obj_assert_native_inited(self_in);
    return instance_of(self_in)->subobj[0];
}

// The native part of a new instance, made by the native base's constructor. The constructor is
// given the native type itself, so the one built-in type that refuses subclasses is caught here.
static ox_obj_t native_part_new(const ox_obj_type_t *native_base, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (native_base == &ox_type_slice) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Cannot subclass slice"));
    }
    return OX_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
}

// super().__init__(...) for a class with a native base: builds the native part from the
// arguments (without self; keywords passed on).
static ox_obj_t native_base_init_wrapper(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    const ox_obj_type_t *native_base = nullptr;
    if (!ox_obj_is_instance_type(ox_obj_get_type(args[0])) ||
        ox_obj_instance_count_native_bases(ox_obj_get_type(args[0]), &native_base) == 0) {
        ox_arg_error_terse_mismatch(); // only an instance with a native part has one to build
    }
    ox_obj_instance_t *self = instance_of(args[0]);
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    ox_obj_t *flat = m_new(ox_obj_t, n_args - 1 + 2 * n_kw + 1);
    memcpy(flat, args + 1, (n_args - 1) * sizeof(ox_obj_t));
    size_t k = n_args - 1;
    for (size_t i = 0; n_kw != 0 && i < kw_args->alloc; i++) {
        if (ox_map_slot_is_filled(kw_args, i)) {
            flat[k++] = kw_args->table[i].key;
            flat[k++] = kw_args->table[i].value;
        }
    }
    self->subobj[0] = native_part_new(native_base, n_args - 1, n_kw, flat);
    m_free(flat);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

ox_obj_t ox_obj_cast_to_native_base(ox_obj_t self_in, const ox_obj_type_t *native_type) {
    const ox_obj_type_t *self_type = ox_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (!ox_obj_is_instance_type(self_type) ||
        !ox_obj_is_subclass_fast(OX_OBJ_FROM_PTR(self_type), OX_OBJ_FROM_PTR(native_type))) {
        return OX_OBJ_NULL;
    }
    return native_part(self_in);
}

void ox_obj_assert_native_inited(ox_obj_t self_in) {
    if (ox_obj_is_instance_type(ox_obj_get_type(self_in)) && native_part_pending(instance_of(self_in))) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// ---------------------------------------------------------------------------------------------
// Creation

// A real __new__ runs first; a result that is not exactly of this class is returned as it is.
static ox_obj_t call_new(const ox_obj_type_t *cls, ox_obj_t new_fn, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    return ox_call_method_self_n_kw(new_fn, OX_OBJ_FROM_PTR(cls), n_args, n_kw, args);
}

// The method __init__ of a new instance, bound (init[1] the instance) or not; init[0] is null
// when there is none.
static void lookup_init(ox_obj_t self, ox_obj_t *init) { lookup_special(self, OX_QSTR___init__, 0, init); }

static void run_init(const ox_obj_t *init, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (init[0] == OX_OBJ_NULL) {
        return;
    }
    ox_obj_t ret = init[1] == OX_OBJ_NULL ? ox_call_function_n_kw(init[0], n_args, n_kw, args)
                                          : ox_call_method_self_n_kw(init[0], init[1], n_args, n_kw, args);
    ox_obj_instance_check_init_result(ret);
}

void ox_obj_instance_check_init_result(ox_obj_t ret) {
    if (ret != ox_const_none) {
        ox_raise_TypeError(OX_ERROR_TEXT("__init__() should return None"));
    }
}

// The object a class call starts from: what a real __new__ returns, or a fresh instance.
// *skip_init is set when __new__ answered something not exactly of this class.
static ox_obj_t new_for_class_call(const ox_obj_type_t *self, const ox_obj_type_t *native_base, size_t n_args,
                                   size_t n_kw, const ox_obj_t *args, bool *skip_init) {
    ox_obj_t new_fn[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_obj_class_lookup_t lookup = {nullptr, OX_QSTR___new__, ox_class_lookup_slot(OX_SLOT_make_new), false, new_fn};
    ox_obj_class_lookup(&lookup, self);
    *skip_init = false;
    if (new_fn[0] != OX_OBJ_NULL && new_fn[0] != OX_OBJ_SENTINEL) {
        ox_obj_t o = call_new(self, new_fn[0], n_args, n_kw, args);
        *skip_init = ox_obj_get_type(o) != self;
        return o;
    }
    return OX_OBJ_FROM_PTR(instance_new(self, native_base));
}

// A native part that __init__ did not build is built from the class call's arguments.
static void build_pending_native_part(ox_obj_t o, const ox_obj_type_t *native_base, size_t n_args, size_t n_kw,
                                      const ox_obj_t *args) {
    ox_obj_instance_t *inst = instance_of(o);
    if (native_base != nullptr && native_part_pending(inst)) {
        inst->subobj[0] = native_part_new(native_base, n_args, n_kw, args);
    }
}

// A class call. With defer_to given, a plain bytecode __init__ taking the arguments is not
// run but handed back there (the caller runs it); otherwise it runs here.
static ox_obj_t make_instance(const ox_obj_type_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args,
                              ox_obj_fun_bc_t **defer_to) {
    const ox_obj_type_t *native_base = nullptr;
    ox_obj_instance_count_native_bases(self, &native_base);
    bool skip_init;
    ox_obj_t o = new_for_class_call(self, native_base, n_args, n_kw, args, &skip_init);
    if (skip_init) {
        return o; // __init__ is skipped
    }
    ox_obj_t init[2];
    lookup_init(o, init);
    if (defer_to != nullptr && n_kw == 0 && native_base == nullptr && init[1] == o &&
        ox_obj_is_type(init[0], &ox_type_fun_bc) &&
        ox_fun_bc_call_is_plain((const ox_obj_fun_bc_t *)init[0].p, n_args + 1, 0)) {
        *defer_to = (ox_obj_fun_bc_t *)init[0].p;
        return o;
    }
    run_init(init, n_args, n_kw, args);
    build_pending_native_part(o, native_base, n_args, n_kw, args);
    return o;
}

ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    return make_instance(self, n_args, n_kw, args, nullptr);
}

ox_obj_t ox_obj_instance_make_new_deferring_init(const ox_obj_type_t *self, size_t n_args, const ox_obj_t *args,
                                                 ox_obj_fun_bc_t **init_out) {
    *init_out = nullptr;
    return make_instance(self, n_args, 0, args, init_out);
}

// ---------------------------------------------------------------------------------------------
// Attributes

static bool is_never_forwarded(qstr attr) {
    // The accessor code below probes members for __get__, __set__ and __delete__. If such a probe
    // reached a member's __getattr__, an object that answers to arbitrary names would be mistaken
    // for a descriptor.
    static constexpr uint16_t names[] = {
        OX_QSTR___getattr__, OX_QSTR___set_name__, OX_QSTR___get__, OX_QSTR___set__, OX_QSTR___delete__};
    for (uint16_t name : names) {
        if (attr == name) {
            return true;
        }
    }
    return false;
}

// A found member on a class with accessors: a property runs its getter, a descriptor its __get__.
void ox_obj_instance_apply_get_accessor(ox_obj_t self_in, ox_obj_t *dest) {
    ox_obj_t member = dest[0];
    if (ox_obj_is_type(member, &ox_type_property)) {
        size_t n_proxy;
        // The three proxy entries are getter, setter and deleter, in that order, with None for one
        // that was not supplied.
        const ox_obj_t *proxy = ox_obj_property_get(member, &n_proxy);
        if (proxy[0] == ox_const_none) {
            ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ox_call_function_1(proxy[0], self_in);
        // The value is final. A self left in dest[1] by the lookup would make the caller treat it
        // as a method to be bound.
        dest[1] = OX_OBJ_NULL;
        return;
    }
    // Laid out for the call: method, its self, then the two arguments of __get__, the instance and
    // its class. When there is no __get__, dest stays as the lookup left it, so ordinary methods
    // keep their binding.
    ox_obj_t get[4];
    ox_load_method_maybe(member, OX_QSTR___get__, get);
    if (get[0] != OX_OBJ_NULL) {
        get[2] = self_in;
        get[3] = OX_OBJ_FROM_PTR(ox_obj_get_type(self_in));
        dest[0] = ox_call_method_n_kw(2, 0, get);
        dest[1] = OX_OBJ_NULL;
    }
}

bool ox_obj_instance_find_method(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = instance_of(self_in);
    assert(!(self->base.type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && attr != OX_QSTR___next__);
    ox_map_elem_t *elem = ox_map_quick_find(&self->members, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        dest[1] = OX_OBJ_NULL;
        return true;
    }
    if (!ox_map_is_scanned(&self->members)) {
        return false; // not known to be absent
    }
    // dest may hold the object itself: it is written only with an answer.
    ox_obj_t found[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_obj_class_lookup_t lookup = {self, attr, 0, false, found};
    ox_obj_class_lookup(&lookup, self->base.type);
    if (found[0] == OX_OBJ_NULL) {
        return false;
    }
    dest[0] = found[0];
    dest[1] = found[1];
    return true;
}

// The members map is searched first, then the class, and __getattr__ last, only when both have
// failed. An entry in the map therefore hides a class member of the same name, a property
// included.
static void instance_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = instance_of(self_in);
    ox_map_elem_t *elem = ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    ox_obj_class_lookup_t lookup = {self, attr, 0, false, dest};
    ox_obj_class_lookup(&lookup, self->base.type);
    if (dest[0] != OX_OBJ_NULL) {
        // The flag spares other classes the accessor probe on each class member they load. A class
        // holding a property or descriptor must carry it, or the load returns the raw object.
        if (self->base.type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
            ox_obj_instance_apply_get_accessor(self_in, dest);
        }
        return;
    }
    if (is_never_forwarded(attr)) {
        return;
    }
    ox_obj_t getattr[3];
    lookup_special(self_in, OX_QSTR___getattr__, 0, getattr);
    if (getattr[0] != OX_OBJ_NULL) {
        getattr[2] = OX_OBJ_NEW_QSTR(attr);
        dest[0] = ox_call_method_n_kw(1, 0, getattr);
        dest[1] = OX_OBJ_NULL;
    }
}

// A property's setter or deleter, or a descriptor's __set__/__delete__; false when the class
// has nothing for attr and the members map takes the change.
static bool store_through_accessor(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    ox_obj_t member[2];
    lookup_special(self_in, attr, 0, member);
    if (member[0] == OX_OBJ_NULL) {
        return false;
    }
    if (ox_obj_is_type(member[0], &ox_type_property)) {
        size_t n_proxy;
        const ox_obj_t *proxy = ox_obj_property_get(member[0], &n_proxy);
        // Entry 1, the setter, serves a store and entry 2, the deleter, a delete; a null value is
        // what marks a delete.
        ox_obj_t accessor = proxy[value != OX_OBJ_NULL ? 1 : 2];
        if (accessor == ox_const_none) {
            ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
        }
        if (value != OX_OBJ_NULL) {
            ox_call_function_2(accessor, self_in, value);
        } else {
            ox_call_function_1(accessor, self_in);
        }
        return true;
    }
    ox_obj_t call[4];
    ox_load_method_maybe(member[0], value != OX_OBJ_NULL ? OX_QSTR___set__ : OX_QSTR___delete__, call);
    // An ordinary class attribute has no __set__ or __delete__. Returning false sends the change
    // to the members map, where a stored value then hides the class attribute for this instance.
    if (call[0] == OX_OBJ_NULL) {
        return false;
    }
    call[2] = self_in;
    call[3] = value;
    // A delete passes one argument, the instance, so the null in call[3] is not handed on.
    ox_call_method_n_kw(value != OX_OBJ_NULL ? 2 : 1, 0, call);
    return true;
}

// Store (value given) or delete (value null); false when a deleted name is missing.
static bool instance_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    ox_obj_instance_t *self = instance_of(self_in);
    // Accessors must come before the map. Loads look in the map first, so storing there directly
    // would hide the property from then on.
    if ((self->base.type->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && store_through_accessor(self_in, attr, value)) {
        return true;
    }
    if (value == OX_OBJ_NULL) {
        return ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

// A null dest[0] on entry asks for a load; otherwise dest[1] is the value to store, or null to
// delete. Success of a store or delete is reported by clearing dest[0], so deleting a missing name
// leaves it set.
void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else if (instance_store_attr(self_in, attr, dest[1])) {
        dest[0] = OX_OBJ_NULL; // done
    }
}

// ---------------------------------------------------------------------------------------------
// Operators

// Special names of the operators classes may define; 0 where none is looked up.
struct unary_op_name_t {
    ox_unary_op_t op;
    uint16_t name;
};
static constexpr unary_op_name_t unary_op_names[] = {
    {OX_UNARY_OP_BOOL, OX_QSTR___bool__},
    {OX_UNARY_OP_LEN, OX_QSTR___len__},
    {OX_UNARY_OP_HASH, OX_QSTR___hash__},
    {OX_UNARY_OP_INT_MAYBE, OX_QSTR___int__},
    {OX_UNARY_OP_FLOAT_MAYBE, OX_QSTR___float__},
};

static qstr unary_op_name(ox_unary_op_t op) {
    for (const unary_op_name_t &row : unary_op_names) {
        if (row.op == op) {
            return row.name;
        }
    }
    return OX_QSTRnull;
}

struct binary_op_name_t {
    ox_binary_op_t op;
    uint16_t name;
};
static constexpr binary_op_name_t binary_op_names[] = {
    {OX_BINARY_OP_LESS, OX_QSTR___lt__},
    {OX_BINARY_OP_MORE, OX_QSTR___gt__},
    {OX_BINARY_OP_EQUAL, OX_QSTR___eq__},
    {OX_BINARY_OP_LESS_EQUAL, OX_QSTR___le__},
    {OX_BINARY_OP_MORE_EQUAL, OX_QSTR___ge__},
    {OX_BINARY_OP_NOT_EQUAL, OX_QSTR___ne__},
    {OX_BINARY_OP_INPLACE_ADD, OX_QSTR___iadd__},
    {OX_BINARY_OP_INPLACE_SUBTRACT, OX_QSTR___isub__},
    {OX_BINARY_OP_ADD, OX_QSTR___add__},
    {OX_BINARY_OP_SUBTRACT, OX_QSTR___sub__},
    {OX_BINARY_OP_CONTAINS, OX_QSTR___contains__},
};

static qstr binary_op_name(ox_binary_op_t op) {
    for (const binary_op_name_t &row : binary_op_names) {
        if (row.op == op) {
            return row.name;
        }
    }
    return OX_QSTRnull;
}

// Guards direct reads of subobj[0] in the operator slots for names that have no special method,
// where no lookup has confirmed a native base.
static bool has_native_part(ox_obj_t self_in) {
    const ox_obj_type_t *native_base = nullptr;
    return ox_obj_instance_count_native_bases(ox_obj_get_type(self_in), &native_base) != 0;
}

// The right operand of an operation handed on to the native part: when it is itself an
// instance with a built native part, that part stands in for it, so that the built-in code
// meets an object it knows (Num(1) + Num(2) adds two ints, L([1]) == L([1]) compares lists).
static ox_obj_t native_operand(ox_obj_t rhs) {
    if (!ox_obj_is_obj(rhs) || rhs == OX_OBJ_NULL || !ox_obj_is_instance_type(ox_obj_get_type(rhs)) ||
        !has_native_part(rhs) || native_part_pending(instance_of(rhs))) {
        return rhs;
    }
    return instance_of(rhs)->subobj[0];
}

// Identity hash, unless the class defines __eq__ (then instances are unhashable).
static ox_obj_t default_hash(ox_obj_t self_in) {
    // Slot 0 keeps a native base's own comparison from counting as __eq__. The hash is the object
    // word shifted right by one, so 0x20001000 gives 0x10000800; a null result reports the
    // operation as unsupported.
    ox_obj_t eq[2];
    lookup_special(self_in, OX_QSTR___eq__, 0, eq);
    return eq[0] == OX_OBJ_NULL ? OX_OBJ_NEW_SMALL_INT((ox_int_t)(self_in.u >> 1)) : OX_OBJ_NULL;
}

static ox_obj_t instance_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    qstr name = unary_op_name(op);
    if (name == OX_QSTRnull) {
        return has_native_part(self_in) ? ox_unary_op(op, native_part(self_in)) : OX_OBJ_NULL;
    }
    ox_obj_t member[2];
    lookup_special(self_in, name, ox_class_lookup_slot(OX_SLOT_unary_op), member);
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_unary_op(op, native_part(self_in));
    }
    if (member[0] == OX_OBJ_NULL) {
        return op == OX_UNARY_OP_HASH ? default_hash(self_in) : OX_OBJ_NULL;
    }
    ox_obj_t val = ox_call_method_n_kw(0, 0, member);
    if (op == OX_UNARY_OP_HASH) {
        return OX_OBJ_NEW_SMALL_INT(ox_obj_get_int_truncated(val));
    }
    if (op == OX_UNARY_OP_LEN) {
        // Callers size buffers and argument blocks by it: it must be a count.
        ox_int_t len = ox_obj_get_int(val);
        if (len < 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("__len__() should return >= 0"));
        }
        if (!OX_SMALL_INT_FITS(len)) {
            ox_raise_OverflowError_varg(OX_ERROR_TEXT("overflow converting long int to machine word"));
        }
        return OX_OBJ_NEW_SMALL_INT(len);
    }
    if (op == OX_UNARY_OP_INT_MAYBE && !ox_obj_is_small_int(val) && !ox_obj_is_type(val, &ox_type_int)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    return val;
}

static ox_obj_t instance_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    qstr name = binary_op_name(op);
    if (name == OX_QSTRnull) {
        return has_native_part(lhs_in) ? ox_binary_op(op, native_part(lhs_in), native_operand(rhs_in)) : OX_OBJ_NULL;
    }
    ox_obj_t member[3];
    lookup_special(lhs_in, name, ox_class_lookup_slot(OX_SLOT_binary_op), member);
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_binary_op(op, native_part(lhs_in), native_operand(rhs_in));
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    member[2] = rhs_in;
    ox_obj_t res = ox_call_method_n_kw(1, 0, member);
    return op == OX_BINARY_OP_CONTAINS ? ox_obj_new_bool(ox_obj_is_true(res)) : res;
}

// ---------------------------------------------------------------------------------------------
// Printing, calls, subscripts, iteration, buffer

static void instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_instance_t *self = instance_of(self_in);
    ox_obj_t member[2];
    lookup_special(self_in, kind == PRINT_STR ? OX_QSTR___str__ : OX_QSTR___repr__,
        ox_class_lookup_slot(OX_SLOT_print), member);
    if (member[0] == OX_OBJ_NULL && kind == PRINT_STR) {
        lookup_special(self_in, OX_QSTR___repr__, 0, member);
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        ox_obj_t native = native_part(self_in);
        if (ox_obj_is_native_exception_instance(native)) {
            // The class's own name stands in for the native exception's.
            if (kind != PRINT_STR) {
                ox_printf(print, "%q", (qstr)self->base.type->name);
            }
            ox_obj_print_helper(print, native, (ox_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
        } else {
            ox_obj_print_helper(print, native, kind);
        }
        return;
    }
    if (member[0] != OX_OBJ_NULL) {
        ox_obj_print_helper(print, ox_call_method_n_kw(0, 0, member), PRINT_STR);
        return;
    }
    ox_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self_in.p);
}

// The sentinel counts as callable too, matching ox_obj_instance_call, which forwards that case to
// the native part. Both must use the same lookup to agree.
bool ox_obj_instance_is_callable(ox_obj_t self_in) {
    ox_obj_t member[2];
    lookup_special(self_in, OX_QSTR___call__, ox_class_lookup_slot(OX_SLOT_call), member);
    return member[0] != OX_OBJ_NULL;
}

ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t member[2];
    lookup_special(self_in, OX_QSTR___call__, ox_class_lookup_slot(OX_SLOT_call), member);
    if (member[0] == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("object not callable"));
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_call_function_n_kw(native_part(self_in), n_args, n_kw, args);
    }
    if (member[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return ox_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

// value: OX_OBJ_SENTINEL to load, null to delete, else the value to store.
static ox_obj_t instance_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    qstr name = value == OX_OBJ_SENTINEL ? OX_QSTR___getitem__
                : value == OX_OBJ_NULL   ? OX_QSTR___delitem__
                                         : OX_QSTR___setitem__;
    ox_obj_t member[4];
    lookup_special(self_in, name, ox_class_lookup_slot(OX_SLOT_subscr), member);
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_obj_subscr(native_part(self_in), index, value);
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    member[2] = index;
    member[3] = value;
    bool is_store = value != OX_OBJ_SENTINEL && value != OX_OBJ_NULL;
    ox_obj_t ret = ox_call_method_n_kw(is_store ? 2 : 1, 0, member);
    return value == OX_OBJ_SENTINEL ? ret : ox_const_none;
}

ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_t member[2];
    lookup_special(self_in, OX_QSTR___iter__, ox_class_lookup_slot(OX_SLOT_iter), member);
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        return ox_getiter(native_part(self_in), iter_buf);
    }
    return ox_call_method_n_kw(0, 0, member);
}

static int instance_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags) {
    ox_obj_t member[2];
    lookup_special(self_in, OX_QSTRnull, ox_class_lookup_slot(OX_SLOT_buffer), member);
    if (member[0] != OX_OBJ_SENTINEL) {
        return 1; // only a native base has a buffer
    }
    ox_obj_t native = native_part(self_in);
    return OX_OBJ_TYPE_GET_SLOT(ox_obj_get_type(native), buffer)(native, bufinfo, flags);
}

// A slot's presence does not show that a class defines the matching method; that is settled by the
// lookup on each call. Hence printing has a default text, calling raises, the buffer slot returns
// 1, and operators, subscripts and iteration can return null.
constinit const ox_slot_def_t ox_instance_slots[9] = {
    OX_SLOT(make_new, ox_obj_instance_make_new),
    OX_SLOT(print, instance_print),
    OX_SLOT(call, ox_obj_instance_call),
    OX_SLOT(unary_op, instance_unary_op),
    OX_SLOT(binary_op, instance_binary_op),
    OX_SLOT(attr, ox_obj_instance_attr),
    OX_SLOT(subscr, instance_subscr),
    OX_SLOT_GETITER(ox_obj_instance_getiter),
    OX_SLOT(buffer, instance_get_buffer),
};
