// zip(*iterables): yields tuples of one item from each iterable, in order, until the first
// of them is exhausted; zip() yields nothing.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Pairs up any number of iterables by holding one iterator for each in the array that trails the
// object, so the allocation is sized from the argument count. Construction asks each argument for
// its iterator once; each later step advances them left to right into a fresh tuple.
typedef struct _ox_obj_zip_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t iters[];
} ox_obj_zip_t;

static ox_obj_t zip_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    ox_obj_zip_t *o = (ox_obj_zip_t *)ox_obj_malloc_helper(sizeof(ox_obj_zip_t) + n_args * sizeof(ox_obj_t), &ox_type_zip);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = ox_getiter(args[i], nullptr);
    }
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t zip_iternext(ox_obj_t self_in) {
    ox_obj_zip_t *self = (ox_obj_zip_t *)OX_OBJ_TO_PTR(self_in);
    // Without this test the loop below would run zero times and zip() would yield empty tuples
    // without end.
    if (self->n_iters == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t tuple = ox_obj_new_tuple(self->n_iters, nullptr);
    ox_obj_t *items;
    size_t len;
    ox_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; i++) {
        ox_obj_t item = ox_iternext(self->iters[i]);
        // Items already taken in this round are dropped: zip([1, 2], [3]) takes the 2 before the
        // second iterator ends.
        if (item == OX_OBJ_STOP_ITERATION) {
            m_free(OX_OBJ_TO_PTR(tuple)); // never seen by anyone: given back at once
            return OX_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    return tuple;
}

constinit const ox_obj_type_with_slots_t<2> ox_type_zip = ox_type_define(OX_QSTR_zip, OX_TYPE_FLAG_ITER_IS_ITERNEXT,
    OX_SLOT(make_new, zip_make_new), OX_SLOT_ITERNEXT(zip_iternext));
