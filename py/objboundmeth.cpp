// Bound methods: a method paired with the object it was looked up on. Calling one prepends
// the object to the arguments, in a small block on the C stack or a larger one on the Python stack.
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"

// A few arguments are gathered on the C stack: the Python-stack block and its copy cost more
// than the call they serve.
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    constexpr size_t n_local = 4;
    size_t n_words = n_args + 2 * n_kw;
    ox_obj_t local[n_local];
    ox_obj_t *block = n_words < n_local ? local : (ox_obj_t *)ox_pystack_alloc((1 + n_words) * sizeof(ox_obj_t));
    block[0] = self;
    for (size_t i = 0; i < n_words; i++) {
        block[1 + i] = args[i];
    }
    ox_obj_t result = ox_obj_is_type(meth, &ox_type_fun_bc) ? ox_obj_fun_bc_call(meth, n_args + 1, n_kw, block)
                                                             : ox_call_function_n_kw(meth, n_args + 1, n_kw, block);
    if (block != local) {
        ox_pystack_free(block);
    }
    return result;
}

static const ox_obj_bound_meth_t *bound_meth_of(ox_obj_t self_in) { return (const ox_obj_bound_meth_t *)self_in.p; }

static ox_obj_t bound_meth_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_bound_meth_t *self = bound_meth_of(self_in);
    return ox_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static ox_obj_t bound_meth_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    const ox_obj_bound_meth_t *self = bound_meth_of(self_in);
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)(self->meth.u ^ self->self.u));
}

// Two bindings are equal when they bind the same method to the same object.
static ox_obj_t bound_meth_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_type(rhs_in, &ox_type_bound_meth)) {
        return OX_OBJ_NULL;
    }
    const ox_obj_bound_meth_t *lhs = bound_meth_of(lhs_in);
    const ox_obj_bound_meth_t *rhs = bound_meth_of(rhs_in);
    return ox_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

constinit const ox_obj_type_with_slots_t<3> ox_type_bound_meth = ox_type_define(OX_QSTR_bound_method,
    OX_TYPE_FLAG_NONE, OX_SLOT(call, bound_meth_call), OX_SLOT(unary_op, bound_meth_unary_op),
    OX_SLOT(binary_op, bound_meth_binary_op));

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self) {
    ox_obj_bound_meth_t *o = ox_obj_malloc(ox_obj_bound_meth_t, &ox_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return OX_OBJ_FROM_PTR(o);
}
