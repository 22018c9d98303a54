// Argument checking: every shape error is the one terse mismatch message; the validators
// name the parameter by its interned name.
#include "py/argcheck.h"

#include "py/runtime.h"

void ox_arg_error_terse_mismatch(void) { ox_raise_TypeError(OX_ERROR_TEXT("argument num/types mismatch")); }

// sig holds the minimum count from bit 17 up, the maximum in bits 1 to 16 and the keyword flag in
// bit 0. 0x20004 thus means one or two positional arguments and no keywords.
void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t min = sig >> 17;
    size_t max = (sig >> 1) & 0xffff;
    bool takes_kw = (sig & 1) != 0;
    if (n_kw != 0 && !takes_kw) {
        ox_arg_error_terse_mismatch();
    }
    // Keyword arguments do not count towards the minimum; n_args is compared on its own.
    if (n_args < min || n_args > max) {
        ox_arg_error_terse_mismatch();
    }
}

// The given word converted for the parameter's kind.
static ox_arg_val_t arg_convert(const ox_arg_t *param, ox_obj_t given) {
    ox_arg_val_t val;
    // The mask drops the REQUIRED and KW_ONLY flags, which share the word with the kind. Object
    // parameters take the default case and pass through unconverted.
    switch (param->flags & OX_ARG_KIND_MASK) {
        case OX_ARG_BOOL:
            val.u_bool = ox_obj_is_true(given);
            break;
        case OX_ARG_INT:
            val.u_int = ox_obj_get_int(given);
            break;
        default:
            val.u_obj = given;
            break;
    }
    return val;
}

// Fills out_vals in table order, so it needs room for n_allowed entries. Slot i comes from pos[i]
// while positional values last, then from a keyword of that name, then from the default.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed, const ox_arg_t *allowed,
                      ox_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        const ox_arg_t *param = &allowed[i];
        ox_obj_t given;
        if (i < n_pos) {
            // A positional value has reached a keyword-only entry, so the caller gave too many of
            // them.
            if (param->flags & OX_ARG_KW_ONLY) {
                ox_arg_error_terse_mismatch();
            }
            pos_found++;
            given = pos[i];
        } else {
            // Keywords are looked up only for slots that no positional value filled; the count of
            // hits is compared with the map's size at the end.
            ox_map_elem_t *kw = kws == nullptr ? nullptr : ox_map_lookup(kws, OX_OBJ_NEW_QSTR(param->qst), OX_MAP_LOOKUP);
            if (kw == nullptr) {
                if (param->flags & OX_ARG_REQUIRED) {
                    ox_arg_error_terse_mismatch();
                }
                out_vals[i] = param->defval; // defaults are stored ready to use
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        out_vals[i] = arg_convert(param, given);
    }
    // Too many positional values, or a keyword no parameter has.
    if (pos_found < n_pos || (kws != nullptr && kws_found < kws->used)) {
        // A keyword that repeats a positional argument also ends here. With one positional value
        // and one keyword naming parameter 0, that keyword is not looked up, so kws_found is 0
        // while used is 1.
        ox_arg_error_terse_mismatch();
    }
}

void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals) {
    ox_map_t kw_args;
    // With n_pos 2 and n_kw 1, args[2] is the name and args[3] its value, so args must hold n_pos
    // + 2 * n_kw entries.
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    ox_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---------------------------------------------------------------------------------------------
// Validators

ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name) {
    if (i < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    // Both bounds are accepted values.
    if (i < min || i > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

ox_int_t ox_arg_validate_length(ox_int_t length, ox_int_t required_length, qstr arg_name) {
    if (length != required_length) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

ox_int_t ox_arg_validate_index_range(ox_int_t index, ox_int_t min, ox_int_t max, qstr arg_name) {
    // max is the last valid index, not the length. A failure raises IndexError, unlike the
    // ValueError of the integer checks above.
    if (index < min || index > max) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name) {
    if (!ox_obj_is_type(obj, type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
            (qstr)ox_obj_get_type(obj)->name);
    }
    return obj;
}

void ox_arg_error_invalid(qstr arg_name) { ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), arg_name); }

void raise_deinited_error(void) {
    ox_raise_ValueError(OX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}
