// Scopes of the compiler: creation, identifier lookup, closing over the identifiers of
// enclosing function scopes, and the numbering of locals, cells and free variables. The
// records are declared in py/emit.h; the compiler (py/compile.cpp) drives all of this.
#include "py/scope.h"

#include "py/emitglue.h"
#include "py/misc.h"

// Fixed names of the scopes that are not named by their definition, by scope kind.
static constexpr qstr scope_simple_name_table[] = {
    OX_QSTR__lt_module_gt_,   // SCOPE_MODULE
    OX_QSTRnull,              // SCOPE_CLASS: named by its definition
    OX_QSTR__lt_lambda_gt_,   // SCOPE_LAMBDA
    OX_QSTR__lt_listcomp_gt_, // SCOPE_LIST_COMP
    OX_QSTR__lt_dictcomp_gt_, // SCOPE_DICT_COMP
    OX_QSTR__lt_setcomp_gt_,  // SCOPE_SET_COMP
    OX_QSTR__lt_genexpr_gt_,  // SCOPE_GEN_EXPR
    OX_QSTRnull,              // SCOPE_FUNCTION: named by its definition
};
static_assert(OX_ARRAY_SIZE(scope_simple_name_table) == SCOPE_FUNCTION + 1);

scope_t *scope_new(scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        assert(OX_PARSE_NODE_IS_STRUCT(pn));
        scope->simple_name = OX_PARSE_NODE_LEAF_ARG(OX_PARSE_NODE_STRUCT(pn)->nodes[0]);
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = ox_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = OXBEL_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

// ---------------------------------------------------------------------------------------------
// Identifiers

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t alloc = scope->id_info_alloc + OXBEL_ALLOC_SCOPE_ID_INC;
        scope->id_info = (id_info_t *)m_realloc(scope->id_info, alloc * sizeof(id_info_t));
        scope->id_info_alloc = (uint16_t)alloc;
    }
    // Appended in order of first use: parameters come first because they are added before
    // the body is compiled.
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

// ---------------------------------------------------------------------------------------------
// Closing over

// The name is bound by an enclosing scope: every scope from the parent outwards that does not
// know the name yet passes it on as FREE; the first that knows it is the binding scope (or
// already passes it on), where a plain local becomes a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent;; s = s->parent) {
        assert(s->parent != nullptr); // the module scope never provides closure variables
        id_info_t *id = scope_find(s, qst);
        if (id == nullptr) {
            scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE);
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        } else {
            assert(id->kind == ID_INFO_KIND_FREE || id->kind == ID_INFO_KIND_CELL);
        }
        return;
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL || outer->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        // Any other binding (a class body, an explicit global) keeps the name global.
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Numbering

// A named * parameter is moved after the keyword-only parameters (and before **): the frame
// set-up finds it at local A + K.
static void scope_move_star_param_last(scope_t *scope) {
    id_info_t *last_plain_param = nullptr;
    for (size_t i = scope->id_info_len; i-- > 0;) {
        id_info_t *id = &scope->id_info[i];
        if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            if (last_plain_param != nullptr) {
                id_info_t tmp = *last_plain_param;
                *last_plain_param = *id;
                *id = tmp;
            }
            return;
        }
        if (last_plain_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
            last_plain_param = id;
        }
    }
}

// Free variables are numbered in the order of the parent's cells and free variables, so that
// the closure's cells line up with what the parent loads when it makes the function.
static size_t scope_number_free_vars(scope_t *scope) {
    size_t num_free = 0;
    scope_t *parent = scope->parent;
    for (size_t i = 0; i < parent->id_info_len; i++) {
        const id_info_t *outer = &parent->id_info[i];
        if (outer->kind != ID_INFO_KIND_CELL && outer->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        for (size_t j = 0; j < scope->id_info_len; j++) {
            id_info_t *id = &scope->id_info[j];
            if (id->kind == ID_INFO_KIND_FREE && id->qst == outer->qst) {
                assert(!(id->flags & ID_FLAG_IS_PARAM));
                id->local_num = (uint16_t)num_free++;
            }
        }
    }
    return num_free;
}

void scope_compute_things(scope_t *scope) {
    if (scope->scope_flags & OX_SCOPE_FLAG_VARARGS) {
        scope_move_star_param_last(scope);
    }

    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == OX_QSTR___class__) {
            // Not a slot of its own unless a method closes over it (then it is a cell).
            continue;
        }
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter keeps its slot even when it is a cell.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    if (scope->parent == nullptr) {
        return;
    }
    size_t num_free = scope_number_free_vars(scope);
    if (num_free == 0) {
        return;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)(id->local_num + num_free);
        }
    }
    scope->num_pos_args = (uint16_t)(scope->num_pos_args + num_free);
    scope->num_locals = (uint16_t)(scope->num_locals + num_free);
}
