// Dicts: construction, the store/load/delete operations the runtime uses for namespaces and
// keyword dictionaries, printing in table order, and the subscript and operator slots.
#include "py/objdict.h"

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Construction and access

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args) {
    // Sets up a dict in storage the caller provides, so the type word must be written by hand;
    // ox_obj_new_dict below leaves that to the allocation macro.
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n_args);
}

ox_obj_t ox_obj_new_dict(size_t n_args) {
    ox_obj_dict_t *dict = ox_obj_malloc(ox_obj_dict_t, &ox_type_dict);
    ox_map_init(&dict->map, n_args);
    return OX_OBJ_FROM_PTR(dict);
}

// Despite the name, ox_type_dict is the one type tested for.
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_dict); }

size_t ox_obj_dict_len(ox_obj_t self_in) { return ox_obj_dict_get_map(self_in)->used; }

// Store and delete call this before their lookup, because those lookup modes change the table.
// Deleting a missing key from a fixed dict therefore raises TypeError, not KeyError.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}

OX_NORETURN static void raise_key_error(ox_obj_t key) { ox_raise_type_arg(&ox_type_KeyError, key); }

ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t key) {
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(key);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    ox_obj_dict_t *self = (ox_obj_dict_t *)OX_OBJ_TO_PTR(self_in);
    ox_ensure_not_fixed(self);
    // The returned slot is written without a null check, so this lookup mode has to yield a slot
    // or raise. An existing key keeps its slot and has its value replaced.
    ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key) {
    ox_obj_dict_t *self = (ox_obj_dict_t *)OX_OBJ_TO_PTR(self_in);
    ox_ensure_not_fixed(self);
    ox_map_elem_t *elem = ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    // The raise does not return, so elem is non-null from here on.
    if (elem == nullptr) {
        raise_key_error(key);
    }
    elem->value = OX_OBJ_NULL; // the slot keeps nothing alive
    return self_in;
}

// ---------------------------------------------------------------------------------------------
// Slots

static void dict_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    // Anything but JSON is printed as repr, including str(d), so nested strings keep their quotes:
    // {'a': 'b'}.
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "{");
    // A flag rather than i != 0, because slot 0 may be vacant: with slots 2 and 5 filled, the
    // separator must first appear before slot 5.
    bool first = true;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            ox_print_str(print, ", ");
        }
        first = false;
        ox_obj_t key = map->table[i].key;
        // A key such as 7 is wrapped to give "7", while a string key brings its own quotes from
        // the JSON printer and would be quoted twice.
        bool quote_key = kind == PRINT_JSON && !ox_obj_is_str(key); // JSON keys are strings
        if (quote_key) {
            ox_print_str(print, "\"");
        }
        ox_obj_print_helper(print, key, kind);
        if (quote_key) {
            ox_print_str(print, "\"");
        }
        ox_print_str(print, ": ");
        ox_obj_print_helper(print, map->table[i].value, kind);
    }
    ox_print_str(print, "}");
}

static ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t used = ox_obj_dict_len(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)used);
        default:
            return OX_OBJ_NULL; // dicts are unhashable
    }
}

// Equal when rhs is an exact dict of the same size holding every key of lhs with an equal value.
static bool dict_equal(ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (!ox_obj_is_exact_type(rhs_in, &ox_type_dict)) {
        return false;
    }
    ox_map_t *lhs = ox_obj_dict_get_map(lhs_in);
    ox_map_t *rhs = ox_obj_dict_get_map(rhs_in);
    // Equal counts make a one-way check enough: if rhs has as many keys as lhs and holds all of
    // those, it can have no others. {1: 2} against {1: 2, 3: 4} stops here with 1 != 2.
    if (lhs->used != rhs->used) {
        return false;
    }
    for (size_t i = 0; i < lhs->alloc; i++) {
        if (!ox_map_slot_is_filled(lhs, i)) {
            continue;
        }
        ox_map_elem_t *other = ox_map_lookup(rhs, lhs->table[i].key, OX_MAP_LOOKUP);
        // The null test must come first, since a key missing from rhs has no value to compare.
        if (other == nullptr || !ox_obj_equal(lhs->table[i].value, other->value)) {
            return false;
        }
    }
    return true;
}

static ox_obj_t dict_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    switch (op) {
        case OX_BINARY_OP_CONTAINS:
            // Membership looks at keys alone, and a missing key gives False instead of KeyError.
            return ox_obj_new_bool(ox_map_lookup(ox_obj_dict_get_map(lhs_in), rhs_in, OX_MAP_LOOKUP) != nullptr);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(dict_equal(lhs_in, rhs_in));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t dict_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // The value argument selects the operation: the sentinel loads, null deletes, and a real
    // object is stored. None is returned after a delete or store, so the dict those helpers return
    // does not leak out as the result.
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_dict_get(self_in, index);
    }
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(self_in, index);
    } else {
        ox_obj_dict_store(self_in, index, value);
    }
    return ox_const_none;
}

constinit const ox_obj_type_with_slots_t<4> ox_type_dict = ox_type_define(OX_QSTR_dict, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(print, dict_print), OX_SLOT(unary_op, dict_unary_op), OX_SLOT(binary_op, dict_binary_op),
    OX_SLOT(subscr, dict_subscr));
