// range: an immutable arithmetic sequence held as three machine integers, with length,
// indexing, slicing into a new range, printing, and an iterator that lives in the caller's
// iterator buffer so that `for i in range(n)` allocates nothing beyond the range itself.
#include "py/objrange.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// The iterator

static ox_obj_t range_it_iternext(ox_obj_t self_in) {
    ox_obj_range_it_t *self = (ox_obj_range_it_t *)OX_OBJ_TO_PTR(self_in);
    bool more = self->step > 0 ? self->cur < self->stop : self->cur > self->stop;
    if (!more) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t value = ox_obj_new_int(self->cur);
    if (__builtin_add_overflow(self->cur, self->step, &self->cur)) {
        self->cur = self->stop; // the next value lies beyond every machine integer: done
    }
    return value;
}

constinit const ox_obj_type_with_slots_t<1> ox_type_range_it =
    ox_type_define(OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT_ITERNEXT(range_it_iternext));

// ---------------------------------------------------------------------------------------------
// The range

static const ox_obj_range_t *range_of(ox_obj_t self_in) { return (const ox_obj_range_t *)self_in.p; }

static ox_obj_t range_new(ox_int_t start, ox_int_t stop, ox_int_t step) {
    ox_obj_range_t *o = ox_obj_malloc(ox_obj_range_t, &ox_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return OX_OBJ_FROM_PTR(o);
}

// The number of values, clamped at 0. The difference of two machine integers may need 33
// bits, so it is taken in 64; every length fits an unsigned word.
static size_t range_len(const ox_obj_range_t *self) {
    int64_t span = (int64_t)self->stop - self->start;
    int64_t len = self->step > 0 ? (span + self->step - 1) / self->step : (span + self->step + 1) / self->step;
    return len < 0 ? 0 : (size_t)len;
}

// start + i * step; wrapping arithmetic is exact because the true value is a machine integer.
static ox_int_t range_value_at(ox_int_t start, ox_int_t step, ox_int_t i) {
    return (ox_int_t)((ox_uint_t)start + (ox_uint_t)i * (ox_uint_t)step);
}

static ox_obj_t range_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return range_new(0, ox_obj_get_int(args[0]), 1); // range(stop)
    }
    ox_int_t start = ox_obj_get_int(args[0]);
    ox_int_t stop = ox_obj_get_int(args[1]);
    ox_int_t step = n_args == 3 ? ox_obj_get_int(args[2]) : 1;
    if (step == 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), (qstr)OX_QSTR_range);
    }
    return range_new(start, stop, step);
}

static void range_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_range_t *self = range_of(self_in);
    ox_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        ox_print_str(print, ")");
    } else {
        ox_printf(print, ", %d)", (int)self->step);
    }
}

static ox_obj_t range_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len = range_len(range_of(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len > 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(len);
        default:
            return OX_OBJ_NULL; // unhashable, and equal only to itself
    }
}

static void range_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return; // read-only
    }
    const ox_obj_range_t *self = range_of(self_in);
    if (attr == OX_QSTR_start) {
        dest[0] = ox_obj_new_int(self->start);
    } else if (attr == OX_QSTR_stop) {
        dest[0] = ox_obj_new_int(self->stop);
    } else if (attr == OX_QSTR_step) {
        dest[0] = ox_obj_new_int(self->step);
    }
}

static ox_obj_t range_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL; // immutable
    }
    const ox_obj_range_t *self = range_of(self_in);
    size_t len = range_len(self);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t s;
        ox_obj_slice_indices(index, (ox_int_t)len, &s);
        return range_new(range_value_at(self->start, self->step, s.start),
            range_value_at(self->start, self->step, s.stop), (ox_int_t)((ox_uint_t)self->step * (ox_uint_t)s.step));
    }
    if (len > (size_t)OX_SMALL_INT_MAX) {
        // A range may hold more values than a signed index reaches: count from the end in
        // unsigned arithmetic.
        ox_int_t i = ox_obj_get_int(index);
        size_t from_start = i < 0 ? len - (size_t)(-(int64_t)i) : (size_t)i;
        if ((i < 0 && (size_t)(-(int64_t)i) > len) || from_start >= len) {
            ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), (qstr)OX_QSTR_index);
        }
        return ox_obj_new_int(range_value_at(self->start, self->step, (ox_int_t)from_start));
    }
    size_t i = ox_get_index(self->base.type, len, index, false);
    return ox_obj_new_int(range_value_at(self->start, self->step, (ox_int_t)i));
}

static ox_obj_t range_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    const ox_obj_range_t *self = range_of(self_in);
    ox_obj_range_it_t *it = (ox_obj_range_it_t *)iter_buf;
    it->base.type = &ox_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return OX_OBJ_FROM_PTR(it);
}

constinit const ox_obj_type_with_slots_t<6> ox_type_range = ox_type_define(OX_QSTR_range, OX_TYPE_FLAG_NONE,
    OX_SLOT(make_new, range_make_new), OX_SLOT(print, range_print), OX_SLOT(unary_op, range_unary_op),
    OX_SLOT(attr, range_attr), OX_SLOT(subscr, range_subscr), OX_SLOT_GETITER(range_getiter));
