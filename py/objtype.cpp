// The type `type`: calling a type makes an instance through its constructor slot, and
// type(name, bases, dict) builds a class record on the heap. Also the class lookup over the
// bases, the self check of methods taken from built-in types, class attributes, the subclass
// tests behind isinstance/issubclass, and super.
#include "py/objtype.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------------------------
// Walking the parents

// The parent slot of t: a type, a tuple of types, or null.
static const ox_obj_base_t *type_parent(const ox_obj_type_t *t) {
    return OX_OBJ_TYPE_HAS_SLOT(t, parent) ? (const ox_obj_base_t *)OX_OBJ_TYPE_GET_SLOT(t, parent) : nullptr;
}

static const ox_obj_tuple_t *as_bases_tuple(const ox_obj_base_t *parent) {
    return parent != nullptr && parent->type == &ox_type_tuple ? (const ox_obj_tuple_t *)parent : nullptr;
}

static const ox_obj_type_t *tuple_type_at(const ox_obj_tuple_t *bases, size_t i) {
    return (const ox_obj_type_t *)bases->items[i].p;
}

bool ox_obj_is_subclass_fast(ox_obj_t object, ox_obj_t classinfo) {
    const ox_obj_type_t *t = (const ox_obj_type_t *)object.p;
    for (;;) {
        if (OX_OBJ_FROM_PTR(t) == classinfo) {
            return true;
        }
        const ox_obj_base_t *parent = type_parent(t);
        if (parent == nullptr) {
            return false;
        }
        const ox_obj_tuple_t *bases = as_bases_tuple(parent);
        if (bases == nullptr) {
            t = (const ox_obj_type_t *)parent;
            continue;
        }
        if (bases->len == 0) {
            return false;
        }
        ox_cstack_check(); // a chain of classes with several bases each recurses as deep as it goes
        for (size_t i = 0; i + 1 < bases->len; i++) {
            if (ox_obj_is_subclass_fast(bases->items[i], classinfo)) {
                return true;
            }
        }
        t = tuple_type_at(bases, bases->len - 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Methods of built-in types taken from the type

// list.append and the like, taken from a built-in type rather than through an instance. The
// native code behind them takes its first argument for an object of that type, so the call
// checks it first; an instance of a class derived from the type passes its native part.
typedef struct _checked_fun_t {
    ox_obj_base_t base;
    const ox_obj_type_t *type;
    ox_obj_t fun;
} checked_fun_t;

// The object the native method may work on for `self`, or null.
static ox_obj_t checked_self(const ox_obj_type_t *type, ox_obj_t self) {
    const ox_obj_type_t *self_type = ox_obj_get_type(self);
    if (ox_obj_is_native_type(self_type)) {
        return ox_obj_is_subclass_fast(OX_OBJ_FROM_PTR(self_type), OX_OBJ_FROM_PTR(type)) ? self : OX_OBJ_NULL;
    }
    return ox_obj_cast_to_native_base(self, type);
}

static ox_obj_t checked_fun_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const checked_fun_t *self = (const checked_fun_t *)self_in.p;
    ox_obj_t native = n_args > 0 ? checked_self(self->type, args[0]) : OX_OBJ_NULL;
    if (native == OX_OBJ_NULL) {
        ox_arg_error_terse_mismatch();
    }
    if (native == args[0]) {
        return ox_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    size_t n_words = n_args + 2 * n_kw;
    ox_obj_t *with_native = m_new(ox_obj_t, n_words);
    memcpy(with_native, args, n_words * sizeof(ox_obj_t));
    with_native[0] = native;
    ox_obj_t result = ox_call_function_n_kw(self->fun, n_args, n_kw, with_native);
    m_free(with_native);
    return result;
}

// It binds and prints as the built-in function it holds.
static constinit const ox_obj_type_with_slots_t<1> checked_fun_type = ox_type_define(OX_QSTR_function,
    OX_TYPE_FLAG_BINDS_SELF | OX_TYPE_FLAG_BUILTIN_FUN, OX_SLOT(call, checked_fun_call));

// A built-in function in the table of a built-in type other than object, looked up on the type.
static bool needs_self_check(const ox_obj_type_t *type, ox_obj_t member) {
    return ox_obj_is_native_type(type) && type != &ox_type_object && ox_obj_is_obj(member) &&
           (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_BUILTIN_FUN) && ox_obj_get_type(member) != &checked_fun_type;
}

static ox_obj_t checked_fun_new(const ox_obj_type_t *type, ox_obj_t fun) {
    checked_fun_t *o = ox_obj_malloc(checked_fun_t, &checked_fun_type);
    o->type = type;
    o->fun = fun;
    return OX_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------------------------
// Class lookup

// A native type with the searched slot answers for the native part.
static bool native_slot_matches(const ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type) {
    if (lookup->slot_offset == 0 || !ox_obj_is_native_type(type)) {
        return false;
    }
    ox_slot_kind_t kind = (ox_slot_kind_t)(lookup->slot_offset - 1);
    return ox_type_has_slot(type, kind) || (kind == OX_SLOT_iter && (type->flags & OX_TYPE_FLAG_ITER_IS_ITERNEXT));
}

// The object a member found on type binds to: a native type's members act on the native part.
static inline __attribute__((always_inline)) bool acts_on_native_part(const ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type) {
    // (super may hand a class as obj: it has no native part.)
    return lookup->obj != nullptr && !lookup->is_type && ox_obj_is_native_type(type) && type != &ox_type_object &&
           ox_obj_is_instance_type(lookup->obj->base.type);
}

static bool native_part_pending(const ox_obj_instance_t *obj) {
    return obj->subobj[0] == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
}

// The object a member found on type binds to: a native type's members act on the native
// part, which must exist by then.
static ox_obj_t binding_target(const ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type) {
    if (acts_on_native_part(lookup, type)) {
        ox_obj_assert_native_inited(OX_OBJ_FROM_PTR(lookup->obj));
        return lookup->obj->subobj[0];
    }
    return OX_OBJ_FROM_PTR(lookup->obj);
}

// dest from the member found in type's namespace: bound, wrapped or as it is.
static void answer_with_member(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type, ox_obj_t member) {
    if (lookup->is_type && needs_self_check(type, member)) {
        lookup->dest[0] = checked_fun_new(type, member);
    } else if (lookup->is_type) {
        ox_convert_member_lookup(OX_OBJ_NULL, (const ox_obj_type_t *)lookup->obj, member, lookup->dest);
    } else {
        ox_convert_member_lookup(binding_target(lookup, type), type, member, lookup->dest);
    }
}

// Where a search was answered from a class namespace: the class and the slot.
struct found_member_t {
    const ox_obj_type_t *in;
    const ox_map_elem_t *elem;
};

// Looks in one type only; true when the search is over.
static bool class_lookup_here(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type, found_member_t *found) {
    if (native_slot_matches(lookup, type)) {
        lookup->dest[0] = OX_OBJ_SENTINEL;
        return true;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        ox_map_t *map = const_cast<ox_map_t *>(&OX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
        ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(lookup->attr), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            answer_with_member(lookup, type, elem->value);
            *found = {type, elem};
            return true;
        }
    }
    // Native types may answer attributes through their attr slot rather than a table (a
    // native part not yet built has none).
    if (acts_on_native_part(lookup, type) && !native_part_pending(lookup->obj)) {
        ox_load_method_maybe(lookup->obj->subobj[0], lookup->attr, lookup->dest);
        return lookup->dest[0] != OX_OBJ_NULL;
    }
    return false;
}

// ---- where attributes were found --------------------------------------------------------------

// Where a plain lookup (no native slot) starting at a class last found an attribute: the class
// and the slot of its namespace. An entry holds while ox_class_epoch is unchanged (no class
// namespace gained a name that could now be found first, no class was made) and the slot
// still holds the name (it was not removed, the table not rebuilt); the member is read live.
// Only classes without a native base are recorded: their walk depends on nothing else.
struct class_cache_entry_t {
    const ox_obj_type_t *start;
    const ox_obj_type_t *found_in;
    const ox_map_t *map;
    const ox_map_elem_t *table;
    uint32_t epoch;
    uint16_t attr;
    uint16_t slot;
};
static constexpr size_t CLASS_CACHE_BITS = 6;
static class_cache_entry_t class_cache[1u << CLASS_CACHE_BITS];

static class_cache_entry_t *class_cache_entry(const ox_obj_type_t *start, qstr attr) {
    uint32_t h = ((uint32_t)(uintptr_t)start ^ (uint32_t)attr) * 0x9E3779B1u; // as the name cache
    return &class_cache[h >> (32 - CLASS_CACHE_BITS)];
}

static const ox_map_elem_t *class_cache_find(const ox_obj_type_t *start, qstr attr, const ox_obj_type_t **found_in) {
    const class_cache_entry_t *e = class_cache_entry(start, attr);
    if (e->start != start || e->attr != attr || e->epoch != ox_class_epoch || e->map->table != e->table ||
        e->slot >= e->map->alloc) {
        return nullptr;
    }
    const ox_map_elem_t *elem = &e->table[e->slot];
    if (elem->key != OX_OBJ_NEW_QSTR(attr)) {
        return nullptr;
    }
    *found_in = e->found_in;
    return elem;
}

static void class_cache_note(const ox_obj_type_t *start, qstr attr, const found_member_t &found) {
    const ox_map_t *map = &OX_OBJ_TYPE_GET_SLOT(found.in, locals_dict)->map;
    size_t slot = (size_t)(found.elem - map->table);
    const ox_obj_type_t *native_base = nullptr;
    if (map->is_ordered || slot > 0xffff || attr > 0xffff || ox_obj_instance_count_native_bases(start, &native_base) != 0) {
        return;
    }
    *class_cache_entry(start, attr) = {start, found.in, map, map->table, ox_class_epoch, (uint16_t)attr, (uint16_t)slot};
}

static void class_lookup_walk(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type, found_member_t *found);

void ox_obj_class_lookup(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type) {
    found_member_t found = {nullptr, nullptr};
    if (lookup->slot_offset != 0 || !ox_obj_is_instance_type(type)) {
        class_lookup_walk(lookup, type, &found);
        return;
    }
    const ox_obj_type_t *found_in;
    const ox_map_elem_t *elem = class_cache_find(type, lookup->attr, &found_in);
    if (elem != nullptr) {
        answer_with_member(lookup, found_in, elem->value);
        return;
    }
    class_lookup_walk(lookup, type, &found);
    if (found.in != nullptr && lookup->dest[0] != OX_OBJ_NULL) {
        class_cache_note(type, lookup->attr, found);
    }
}

// Depth first, left to right; object is never searched.
static void class_lookup_walk(ox_obj_class_lookup_t *lookup, const ox_obj_type_t *type, found_member_t *found) {
    for (;;) {
        if (class_lookup_here(lookup, type, found)) {
            return;
        }
        const ox_obj_base_t *parent = type_parent(type);
        if (parent == nullptr) {
            return;
        }
        const ox_obj_tuple_t *bases = as_bases_tuple(parent);
        if (bases != nullptr) {
            if (bases->len == 0) {
                return;
            }
            // Depth first, left to right: all but the last base by recursion.
            ox_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const ox_obj_type_t *base = tuple_type_at(bases, i);
                if (base == &ox_type_object) {
                    continue;
                }
                class_lookup_walk(lookup, base, found);
                if (lookup->dest[0] != OX_OBJ_NULL) {
                    return;
                }
            }
            type = tuple_type_at(bases, bases->len - 1);
        } else {
            type = (const ox_obj_type_t *)parent;
        }
        if (type == &ox_type_object) {
            return; // object is never searched by a normal lookup
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Building a class

// A property, or anything with __get__, __set__ or __delete__ (probed with errors suppressed).
static bool is_descriptor(ox_obj_t value) {
    if (ox_obj_is_type(value, &ox_type_property)) {
        return true;
    }
    static constexpr uint16_t accessor_names[] = {OX_QSTR___get__, OX_QSTR___set__, OX_QSTR___delete__};
    for (uint16_t name : accessor_names) {
        ox_obj_t dest[2];
        ox_load_method_protected(value, name, dest, true);
        if (dest[0] != OX_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *t, const ox_obj_type_t **native_base) {
    if (t == &ox_type_object) {
        return 0;
    }
    if (ox_obj_is_native_type(t)) {
        *native_base = t;
        return 1;
    }
    const ox_obj_base_t *parent = type_parent(t);
    if (parent == nullptr) {
        return 0;
    }
    ox_cstack_check(); // one level of native recursion per generation of classes
    const ox_obj_tuple_t *bases = as_bases_tuple(parent);
    if (bases == nullptr) {
        return ox_obj_instance_count_native_bases((const ox_obj_type_t *)parent, native_base);
    }
    size_t count = 0;
    for (size_t i = 0; i < bases->len; i++) {
        count += ox_obj_instance_count_native_bases(tuple_type_at(bases, i), native_base);
    }
    return count;
}

// Checks each base and marks the classes among them as subclassed; true when any base has
// special accessors (the new class inherits the flag).
static bool check_bases(const ox_obj_tuple_t *bases) {
    bool inherits_accessors = false;
    for (size_t i = 0; i < bases->len; i++) {
        if (!ox_obj_is_type(bases->items[i], &ox_type_type)) {
            ox_raise_msg(&ox_type_TypeError, nullptr);
        }
        ox_obj_type_t *base = (ox_obj_type_t *)OX_OBJ_TO_PTR(bases->items[i]);
        if (!OX_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            ox_raise_TypeError(OX_ERROR_TEXT("type isn't an acceptable base type"));
        }
        if (ox_obj_is_instance_type(base)) {
            base->flags |= OX_TYPE_FLAG_IS_SUBCLASSED;
        }
        inherits_accessors |= (base->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) != 0;
    }
    return inherits_accessors;
}

// Appends one slot to a record being built.
static void class_add_slot(ox_obj_type_t *t, ox_slot_kind_t kind, ox_slot_t value) {
    size_t used = 0;
    for (uint8_t index : t->slot_index) {
        used += index != 0;
    }
    const_cast<ox_slot_t *>(ox_type_slots(t))[used] = value;
    t->slot_index[kind] = (uint8_t)(used + 1);
}

static ox_obj_type_t *class_record_new(qstr name, const ox_obj_tuple_t *bases, ox_obj_t locals) {
    const void *parent = nullptr;
    if (bases->len == 1) {
        parent = bases->items[0].p;
    } else if (bases->len > 1) {
        parent = bases;
    }
    const ox_obj_type_t *first = bases->len > 0 ? tuple_type_at(bases, 0) : nullptr;
    bool has_protocol = first != nullptr && OX_OBJ_TYPE_HAS_SLOT(first, protocol);
    size_t n_slots = OX_ARRAY_SIZE(ox_instance_slots) + 1 + (parent != nullptr) + has_protocol;

    ox_obj_type_t *t = (ox_obj_type_t *)m_malloc0(sizeof(ox_obj_type_t) + n_slots * sizeof(ox_slot_t));
    t->base.type = &ox_type_type;
    t->flags = OX_TYPE_FLAG_INSTANCE_TYPE | OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
               OX_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    t->name = (uint16_t)name;
    for (const ox_slot_def_t &def : ox_instance_slots) {
        class_add_slot(t, def.kind, def.value);
    }
    class_add_slot(t, OX_SLOT_locals_dict, ox_slot_t{.locals_dict = (const ox_obj_dict_t *)locals.p});
    // From now on a new name in the namespace may change lookups through this class; and a
    // new class may sit where a collected one was.
    ((ox_obj_dict_t *)locals.p)->map.is_class_locals = 1;
    ox_class_epoch++;
    if (parent != nullptr) {
        class_add_slot(t, OX_SLOT_parent, ox_slot_t{.parent = parent});
    }
    if (has_protocol) {
        class_add_slot(t, OX_SLOT_protocol, ox_slot_t{.protocol = OX_OBJ_TYPE_GET_SLOT(first, protocol)});
    }
    return t;
}

static bool is_plain_function(ox_obj_t o) {
    return ox_obj_is_obj(o) && o != OX_OBJ_NULL && ox_obj_get_type(o)->name == OX_QSTR_function;
}

// Visits the namespace: sets the accessor flag, wraps __new__ as a static method and calls
// each __set_name__(owner, name) once the class is complete, in table order.
static void class_visit_namespace(ox_obj_type_t *t, ox_map_t *map) {
    // The table may change under the calls, so the (value, name) queue is taken first.
    ox_obj_t *queue = m_new(ox_obj_t, 2 * map->used + 1);
    size_t n = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        ox_obj_t value = map->table[i].value;
        if (!(t->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && is_descriptor(value)) {
            t->flags |= OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        ox_obj_t dest[2];
        ox_load_method_protected(value, OX_QSTR___set_name__, dest, true);
        if (dest[0] != OX_OBJ_NULL) {
            queue[n++] = value;
            queue[n++] = map->table[i].key;
        }
    }
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___new__), OX_MAP_LOOKUP);
    if (elem != nullptr && is_plain_function(elem->value)) {
        ox_obj_t fun = elem->value;
        elem->value = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_staticmethod), fun);
    }
    for (size_t i = 0; i < n; i += 2) {
        ox_obj_t call[4];
        ox_load_method(queue[i], OX_QSTR___set_name__, call);
        call[2] = OX_OBJ_FROM_PTR(t);
        call[3] = queue[i + 1];
        ox_call_method_n_kw(2, 0, call);
    }
    m_free(queue);
}

// A base made by a user metaclass is an instance whose native part is the class itself; the
// new class is built on those class records, so the bases tuple is copied with them in place.
static const ox_obj_tuple_t *bases_as_classes(const ox_obj_tuple_t *bases) {
    ox_obj_tuple_t *copy = nullptr;
    for (size_t i = 0; i < bases->len; i++) {
        ox_obj_t base = bases->items[i];
        const ox_obj_type_t *base_type = ox_obj_get_type(base);
        if (base_type == &ox_type_type || !ox_obj_is_instance_type(base_type)) {
            continue;
        }
        ox_obj_t cls = ox_obj_cast_to_native_base(base, &ox_type_type);
        if (cls == OX_OBJ_NULL) {
            continue; // not a class: check_bases refuses it
        }
        ox_obj_assert_native_inited(base);
        if (copy == nullptr) {
            copy = (ox_obj_tuple_t *)ox_obj_new_tuple(bases->len, bases->items).p;
        }
        copy->items[i] = cls;
    }
    return copy != nullptr ? copy : bases;
}

static ox_obj_t class_new(ox_obj_t name_in, ox_obj_t bases_in, ox_obj_t locals) {
    if (!ox_obj_is_str(name_in) || !ox_obj_is_exact_type(bases_in, &ox_type_tuple) ||
        !ox_obj_is_type(locals, &ox_type_dict)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    const ox_obj_tuple_t *bases = bases_as_classes((const ox_obj_tuple_t *)bases_in.p);
    bool inherits_accessors = check_bases(bases);
    ox_obj_type_t *t = class_record_new(ox_obj_str_get_qstr(name_in), bases, locals);
    if (inherits_accessors) {
        t->flags |= OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    const ox_obj_type_t *native_base;
    if (ox_obj_instance_count_native_bases(t, &native_base) > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    class_visit_namespace(t, ox_obj_dict_get_map(locals));
    return OX_OBJ_FROM_PTR(t);
}

// type(x) is the type of x; type(name, bases, dict) makes a class.
static ox_obj_t type_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (n_args == 0 || n_kw != 0) {
        ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false)); // raises
    }
    if (n_args == 1) {
        return OX_OBJ_FROM_PTR(ox_obj_get_type(args[0]));
    }
    if (n_args != 3) {
        ox_raise_TypeError(OX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    return class_new(args[0], args[1], args[2]);
}

// ---------------------------------------------------------------------------------------------
// The type `type`

static void type_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", (qstr)((const ox_obj_type_t *)self.p)->name);
}

static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *self = (const ox_obj_type_t *)self_in.p;
    if (!OX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ox_raise_TypeError(OX_ERROR_TEXT("can't create instance"));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// Storing a descriptor on a class that has none yet turns on the accessor checks.
static void type_note_descriptor(ox_obj_type_t *self, ox_obj_t value) {
    if ((self->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) || !is_descriptor(value)) {
        return;
    }
    if (self->flags & OX_TYPE_FLAG_IS_SUBCLASSED) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't add special method to already-subclassed class"));
    }
    self->flags |= OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
}

// A class's attribute into dest (null when it has none): its name, or what its lookup answers.
static void type_load_attr(const ox_obj_type_t *self, qstr attr, ox_obj_t *dest) {
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(self->name);
        return;
    }
    ox_obj_class_lookup_t lookup = {(ox_obj_instance_t *)self, attr, 0, true, dest};
    ox_obj_class_lookup(&lookup, self);
}

ox_obj_t ox_obj_class_load_attr(const ox_obj_type_t *cls, qstr attr) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    type_load_attr(cls, attr, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
    return dest[1] == OX_OBJ_NULL ? dest[0] : ox_obj_new_bound_meth(dest[0], dest[1]);
}

static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_type_t *self = (ox_obj_type_t *)OX_OBJ_TO_PTR(self_in);
    if (dest[0] == OX_OBJ_NULL) {
        type_load_attr(self, attr, dest);
        return;
    }
    if (!OX_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    ox_map_t *map = const_cast<ox_map_t *>(&OX_OBJ_TYPE_GET_SLOT(self, locals_dict)->map);
    if (map->is_fixed) {
        return; // built-in types cannot be changed
    }
    if (dest[1] == OX_OBJ_NULL) {
        if (ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    type_note_descriptor(self, dest[1]);
    ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OX_OBJ_NULL;
}

constinit const ox_obj_type_with_slots_t<4> ox_type_type =
    ox_type_define(OX_QSTR_type, OX_TYPE_FLAG_NONE, OX_SLOT(make_new, type_make_new), OX_SLOT(print, type_print),
        OX_SLOT(call, type_call), OX_SLOT(attr, type_attr));

// ---------------------------------------------------------------------------------------------
// isinstance and issubclass

// The type record o stands for, or null when o is no class. An instance of a class derived
// from `type` carries the class it made as its native part.
static ox_obj_t as_class(ox_obj_t o) {
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_t cls = ox_obj_cast_to_native_base(o, &ox_type_type);
    return cls != OX_OBJ_NULL && ox_obj_is_type(cls, &ox_type_type) ? cls : OX_OBJ_NULL;
}

// cls against a class or a tuple of classes; every class derives from object.
static ox_obj_t class_matches(const ox_obj_type_t *cls, ox_obj_t classinfo) {
    if (classinfo == OX_OBJ_FROM_PTR(cls)) {
        return ox_const_true; // the commonest question, answered without the walk
    }
    size_t n = 1;
    ox_obj_t *entries = &classinfo;
    if (ox_obj_is_exact_type(classinfo, &ox_type_tuple)) {
        ox_obj_tuple_get(classinfo, &n, &entries);
    }
    for (size_t i = 0; i < n; i++) {
        ox_obj_t entry = as_class(entries[i]);
        if (entry == OX_OBJ_NULL) {
            ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (entry == OX_OBJ_FROM_PTR(&ox_type_object) || ox_obj_is_subclass_fast(OX_OBJ_FROM_PTR(cls), entry)) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

static ox_obj_t ox_builtin_isinstance(ox_obj_t obj, ox_obj_t classinfo) {
    return class_matches(ox_obj_get_type(obj), classinfo);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_isinstance_obj, ox_builtin_isinstance);

static ox_obj_t ox_builtin_issubclass(ox_obj_t cls_in, ox_obj_t classinfo) {
    ox_obj_t cls = as_class(cls_in);
    if (cls == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return class_matches((const ox_obj_type_t *)cls.p, classinfo);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_issubclass_obj, ox_builtin_issubclass);

// ---------------------------------------------------------------------------------------------
// super

// super(type, obj) is only meaningful for an obj (or a class) derived from type; the lookup
// relies on it. A class made by a user metaclass stands for the class record it carries, both
// as the type and as a class in place of an instance, so the pair is rewritten to the records.
static void super_check(ox_obj_t *type, ox_obj_t *obj) {
    ox_obj_t type_cls = as_class(*type);
    if (type_cls == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("first argument to super() must be type"));
    }
    *type = type_cls;
    ox_obj_t obj_type = OX_OBJ_FROM_PTR(ox_obj_get_type(*obj));
    if (ox_obj_is_type(*obj, &ox_type_type) || !ox_obj_is_subclass_fast(obj_type, type_cls)) {
        // Not an instance of type: it must be a class derived from it (in a metaclass's
        // method the metaclass instance is an instance first).
        ox_obj_t obj_cls = as_class(*obj);
        if (obj_cls == OX_OBJ_NULL || !ox_obj_is_subclass_fast(obj_cls, type_cls)) {
            ox_raise_msg(&ox_type_TypeError, nullptr);
        }
        *obj = obj_cls;
    }
}

static ox_obj_t super_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The compiler supplies both arguments for the zero-argument form.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    ox_obj_t super_type = args[0];
    ox_obj_t super_obj = args[1];
    super_check(&super_type, &super_obj);
    ox_obj_super_t *o = ox_obj_malloc(ox_obj_super_t, type);
    o->type = super_type;
    o->obj = super_obj;
    return OX_OBJ_FROM_PTR(o);
}

static void super_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_super_t *self = (const ox_obj_super_t *)self_in.p;
    ox_print_str(print, "<super: ");
    ox_obj_print_helper(print, self->type, PRINT_STR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->obj, PRINT_STR);
    ox_print_str(print, ">");
}

// object.__init__: accepts the instance and does nothing.
static ox_obj_t object___init__(ox_obj_t) { return ox_const_none; }
static OX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);


// Searches the parents of type on behalf of obj.
static void super_lookup(const ox_obj_type_t *type, ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    const ox_obj_base_t *parent = type_parent(type);
    if (parent == nullptr) {
        return;
    }
    // For a class in place of an instance the lookup is one on that class (members stay
    // unbound, class methods get the class); only an instance has a native part whose
    // constructor super().__init__() reaches.
    bool on_class = ox_obj_is_type(obj, &ox_type_type);
    uint8_t slot = attr == OX_QSTR___init__ && !on_class ? ox_class_lookup_slot(OX_SLOT_make_new) : 0;
    ox_obj_class_lookup_t lookup = {(ox_obj_instance_t *)OX_OBJ_TO_PTR(obj), attr, slot, on_class, dest};
    const ox_obj_tuple_t *bases = as_bases_tuple(parent);
    if (bases != nullptr) {
        for (size_t i = 0; i < bases->len && dest[0] == OX_OBJ_NULL; i++) {
            if (tuple_type_at(bases, i) != &ox_type_object) {
                ox_obj_class_lookup(&lookup, tuple_type_at(bases, i));
            }
        }
    } else if ((const void *)parent != &ox_type_object) {
        ox_obj_class_lookup(&lookup, (const ox_obj_type_t *)parent);
    }
}

static void super_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return; // load only
    }
    const ox_obj_super_t *self = (const ox_obj_super_t *)self_in.p;
    super_lookup((const ox_obj_type_t *)self->type.p, self->obj, attr, dest);
    if (dest[0] == OX_OBJ_SENTINEL) {
        dest[0] = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
    } else if (dest[0] != OX_OBJ_NULL) {
        ox_obj_instance_apply_get_accessor(self->obj, dest);
    } else {
        // Last comes object itself, whose table is only __init__.
        ox_obj_class_lookup_t lookup = {(ox_obj_instance_t *)OX_OBJ_TO_PTR(self->obj), attr, 0, false, dest};
        ox_obj_class_lookup(&lookup, &ox_type_object);
        if (dest[0] == OX_OBJ_NULL && attr == OX_QSTR___init__) {
            dest[0] = OX_OBJ_FROM_PTR(&object___init___obj);
            dest[1] = self->obj;
        }
    }
}

constinit const ox_obj_type_with_slots_t<3> ox_type_super = ox_type_define(OX_QSTR_super, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, super_make_new), OX_SLOT(print, super_print), OX_SLOT(attr, super_attr));

void ox_load_super_method(qstr attr, ox_obj_t *dest) {
    // The first parameter may have been rebound to anything by now.
    super_check(&dest[1], &dest[2]);
    ox_obj_super_t super = {{&ox_type_super}, dest[1], dest[2]};
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    super_attr(OX_OBJ_FROM_PTR(&super), attr, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
}
