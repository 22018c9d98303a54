// Closures: calling one prefixes the arguments with the cells and calls the function. Small
// argument blocks are built on the machine stack, larger ones on the heap.
#include "py/objclosure.h"

#include "py/runtime.h"

// Words of the largest argument block built on the machine stack.
#define CLOSURE_STACK_ARGS_MAX (5)

// Copies n words (src may be null when n is 0).
static void copy_words(ox_obj_t *dest, const ox_obj_t *src, size_t n) {
    if (n != 0) {
        memcpy(dest, src, n * sizeof(ox_obj_t));
    }
}

static ox_obj_t closure_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_closure_t *self = (ox_obj_closure_t *)OX_OBJ_TO_PTR(self_in);
    size_t n_call = n_args + 2 * n_kw;
    size_t n_total = self->n_closed + n_call;
    ox_obj_t stack_args[CLOSURE_STACK_ARGS_MAX];
    ox_obj_t *block = n_total <= CLOSURE_STACK_ARGS_MAX ? stack_args : m_new(ox_obj_t, n_total);
    copy_words(block, self->closed, self->n_closed);
    copy_words(block + self->n_closed, args, n_call);
    ox_obj_t result = ox_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, block);
    if (block != stack_args) {
        // On an exception the block is left to the collector.
        m_free(block);
    }
    return result;
}

constinit const ox_obj_type_with_slots_t<1> ox_type_closure =
    ox_type_define(OX_QSTR_closure, OX_TYPE_FLAG_BINDS_SELF, OX_SLOT(call, closure_call));

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed) {
    size_t n_bytes = sizeof(ox_obj_closure_t) + n_closed * sizeof(ox_obj_t);
    ox_obj_closure_t *o = (ox_obj_closure_t *)ox_obj_malloc_helper(n_bytes, &ox_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    copy_words(o->closed, closed, n_closed);
    return OX_OBJ_FROM_PTR(o);
}
