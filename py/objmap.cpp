// map(fun, *iterables): yields fun applied to one item of each iterable, taken in order,
// until the first of them is exhausted.
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/runtime.h"

typedef struct _ox_obj_map_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t fun;
    ox_obj_t iters[];
} ox_obj_map_t;

// Argument arrays up to this size live on the machine stack; longer ones on the heap.
static constexpr size_t MAP_STACK_ARGS = 4;

static ox_obj_t map_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, OX_OBJ_FUN_ARGS_MAX, false));
    size_t n_iters = n_args - 1;
    ox_obj_map_t *o = (ox_obj_map_t *)ox_obj_malloc_helper(sizeof(ox_obj_map_t) + n_iters * sizeof(ox_obj_t), &ox_type_map);
    o->n_iters = n_iters;
    o->fun = args[0];
    for (size_t i = 0; i < n_iters; i++) {
        o->iters[i] = ox_getiter(args[i + 1], nullptr);
    }
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t map_iternext(ox_obj_t self_in) {
    ox_obj_map_t *self = (ox_obj_map_t *)OX_OBJ_TO_PTR(self_in);
    // A fresh array each step: fun may itself advance this map.
    ox_obj_t stack_args[MAP_STACK_ARGS] = {};
    ox_obj_t *items = self->n_iters <= MAP_STACK_ARGS ? stack_args : m_new(ox_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ox_obj_t item = ox_iternext(self->iters[i]);
        if (item == OX_OBJ_STOP_ITERATION) {
            if (items != stack_args) {
                m_free(items);
            }
            return OX_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    ox_obj_t result = ox_call_function_n_kw(self->fun, self->n_iters, 0, items);
    if (items != stack_args) {
        m_free(items);
    }
    return result;
}

constinit const ox_obj_type_with_slots_t<2> ox_type_map = ox_type_define(OX_QSTR_map, OX_TYPE_FLAG_ITER_IS_ITERNEXT,
    OX_SLOT(make_new, map_make_new), OX_SLOT_ITERNEXT(map_iternext));
