// Lists: storage (capacity at least 4, doubling on append), construction, printing, length
// and truth, comparison with other lists, indexing, and iteration through a polymorphic
// sequence iterator that fits the caller's buffer.
#include "py/objlist.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

#define LIST_MIN_ALLOC (4)

static ox_obj_list_t *list_of(ox_obj_t self_in) { return (ox_obj_list_t *)OX_OBJ_TO_PTR(self_in); }

// ---------------------------------------------------------------------------------------------
// Storage and construction

void ox_obj_list_init(ox_obj_list_t *o, size_t n) {
    o->base.type = &ox_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new0(ox_obj_t, o->alloc);
}

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    ox_obj_list_t *o = ox_obj_malloc(ox_obj_list_t, &ox_type_list);
    ox_obj_list_init(o, n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = list_of(self_in);
    if (self->len >= self->alloc) {
        self->items = (ox_obj_t *)m_realloc(self->items, 2 * self->alloc * sizeof(ox_obj_t));
        memset(self->items + self->alloc, 0, self->alloc * sizeof(ox_obj_t));
        self->alloc *= 2;
    }
    self->items[self->len++] = arg;
    return ox_const_none;
}

void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_list_t *self = list_of(self_in);
    *len = self->len;
    *items = self->items;
}

void ox_obj_list_set_len(ox_obj_t self_in, size_t len) {
    ox_obj_list_t *self = list_of(self_in);
    assert(len <= self->len);
    memset(self->items + len, 0, (self->len - len) * sizeof(ox_obj_t));
    self->len = len;
}

void ox_obj_list_store(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    self->items[ox_get_index(self->base.type, self->len, index, false)] = value;
}

static ox_obj_t list_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 1) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(args[0], &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            ox_obj_list_append(list, item);
        }
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Slots

static void list_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const ox_obj_list_t *o = list_of(o_in);
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_list_t *self = list_of(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)self->len);
        default:
            return OX_OBJ_NULL; // lists are unhashable
    }
}

static ox_obj_t list_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    switch (op) {
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE_EQUAL: {
            if (!ox_obj_is_type(rhs_in, &ox_type_list)) {
                // A list equals no other kind of object and is not ordered against one.
                return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
            }
            const ox_obj_list_t *lhs = list_of(lhs_in);
            const ox_obj_list_t *rhs = list_of(rhs_in);
            return ox_obj_new_bool(ox_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    if (value == OX_OBJ_SENTINEL) {
        return self->items[ox_get_index(self->base.type, self->len, index, false)];
    }
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL; // deletion comes with the list methods
    }
    ox_obj_list_store(self_in, index, value);
    return ox_const_none;
}

static ox_obj_t list_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_seq_iter_t *it = (ox_obj_polymorph_seq_iter_t *)OX_OBJ_TO_PTR(self_in);
    const ox_obj_list_t *list = list_of(it->seq);
    if (it->cur >= list->len) {
        return OX_OBJ_STOP_ITERATION; // the length is read afresh: the list may change
    }
    return list->items[it->cur++];
}

static ox_obj_t list_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_obj_new_polymorph_seq_iter(iter_buf, list_it_iternext, self_in);
}

constinit const ox_obj_type_with_slots_t<6> ox_type_list = ox_type_define(OX_QSTR_list, OX_TYPE_FLAG_PRINT_JSON,
    OX_SLOT(make_new, list_make_new), OX_SLOT(print, list_print), OX_SLOT(unary_op, list_unary_op),
    OX_SLOT(binary_op, list_binary_op), OX_SLOT(subscr, list_subscr), OX_SLOT_GETITER(list_getiter));
