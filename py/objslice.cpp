// Slices: the object made by `a:b:c` subscripts and by slice(), its printing and attributes,
// and the resolution of a slice against a sequence length that every sequence shares.
#include "py/objslice.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Creates slice objects that keep their three parts as given, None included, and turns them into
// integers only once a length is known. ox_obj_slice_indices does that conversion, sending both
// bounds through resolve_bound with defaults and limits chosen by the sign of the step. The
// indices method, reached through slice_attr, offers the same conversion to scripts as a tuple.
ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step) {
    ox_obj_slice_t *o = ox_obj_malloc(ox_obj_slice_t, &ox_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return OX_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------------------------
// Resolution

OX_NORETURN static void raise_zero_step(qstr owner) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), owner);
}

// A given bound counts from the end when negative; an omitted one takes its default. Both
// end up inside lo ... hi.
static ox_int_t resolve_bound(ox_obj_t given, ox_int_t omitted, ox_int_t length, ox_int_t lo, ox_int_t hi) {
    ox_int_t i = omitted;
    // Only a given bound has the length added. The omitted default of -1 for a backward stop must
    // stay -1, since adding the length would turn it into the last index.
    if (given != ox_const_none) {
        i = ox_obj_get_int(given);
        if (i < 0) {
            i += length;
        }
    }
    // With length 5 and a positive step, a given -2 has become 3 and is kept, while -9 has become
    // -4 and is raised to 0.
    return i < lo ? lo : i > hi ? hi : i;
}

void ox_obj_slice_indices(ox_obj_t self_in, ox_int_t length, ox_bound_slice_t *result) {
    const ox_obj_slice_t *self = (const ox_obj_slice_t *)self_in.p;
    ox_int_t step = self->step == ox_const_none ? 1 : ox_obj_get_int(self->step);
    // A zero step would never move from start towards stop, and the sign test below has no case
    // for it.
    if (step == 0) {
        raise_zero_step(OX_QSTR_slice);
    }
    if (step > 0) {
        // The stop is exclusive and so may equal length: with length 5, 1:9 resolves to start 1,
        // stop 5.
        result->start = resolve_bound(self->start, 0, length, 0, length);
        result->stop = resolve_bound(self->stop, length, length, 0, length);
    } else {
        // Going backward, both limits sit one lower: the start is at most the last index, and a
        // stop of -1 lets index 0 be included. With length 5, ::-1 resolves to 4, -1, -1; with
        // length 0 both bounds become -1, so the walk is empty.
        result->start = resolve_bound(self->start, length - 1, length, -1, length - 1);
        result->stop = resolve_bound(self->stop, -1, length, -1, length - 1);
    }
    result->step = step;
}

// ---------------------------------------------------------------------------------------------
// Slots

static ox_obj_t slice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // ox_obj_new_slice takes no type and stamps ox_type_slice on its result, so a subclass could
    // not be honoured here.
    if (type != &ox_type_slice) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Cannot subclass slice"));
    }
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return ox_obj_new_slice(ox_const_none, args[0], ox_const_none); // slice(stop)
    }
    return ox_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ox_const_none);
}

static void slice_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_slice_t *self = (const ox_obj_slice_t *)self_in.p;
    ox_print_str(print, "slice(");
    ox_obj_print_helper(print, self->start, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->stop, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->step, PRINT_REPR);
    ox_print_str(print, ")");
}

// Slices are unhashable and answer no other unary operator.
static ox_obj_t slice_unary_op(ox_unary_op_t, ox_obj_t) { return OX_OBJ_NULL; }

// slice.indices(length) -> (start, stop, step)
static ox_obj_t slice_indices(ox_obj_t self_in, ox_obj_t length_in) {
    ox_bound_slice_t bound;
    ox_obj_slice_indices(self_in, ox_obj_get_int(length_in), &bound);
    ox_obj_t items[3] = {ox_obj_new_int(bound.start), ox_obj_new_int(bound.stop), ox_obj_new_int(bound.step)};
    return ox_obj_new_tuple(3, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return; // read-only
    }
    const ox_obj_slice_t *self = (const ox_obj_slice_t *)self_in.p;
    if (attr == OX_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == OX_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == OX_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == OX_QSTR_indices) {
        dest[0] = OX_ROM_PTR(&slice_indices_obj);
        // The method needs its slice as the first argument, so self goes in dest[1]; the plain
        // attributes above leave that entry alone.
        dest[1] = self_in;
    }
}

constinit const ox_obj_type_with_slots_t<4> ox_type_slice = ox_type_define(OX_QSTR_slice, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, slice_make_new), OX_SLOT(print, slice_print), OX_SLOT(unary_op, slice_unary_op),
    OX_SLOT(attr, slice_attr));
