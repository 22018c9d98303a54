// The builtins module: the read-only table of built-in names that name lookup ends in, and
// the built-in functions that live here (class building, the prompt's echo, printing,
// conversions, attribute access, iteration helpers, arithmetic helpers, introspection).
// Types and exceptions come from their own files; the default importer from builtinimport.
#include <math.h>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objcell.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "shared/readline/readline.h"

// ---------------------------------------------------------------------------------------------
// Classes and the prompt

// __build_class__(body, name, *bases): runs the class body in a fresh local namespace, then
// calls the metaclass (type, or the type of the first base) with name, bases and namespace.
static ox_obj_t ox_builtin___build_class__(size_t n_args, const ox_obj_t *args) {
    ox_obj_t namespace_dict = ox_obj_new_dict(0);
    // The caller's locals come back on every exit, also when the body raises.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = ox_globals_get();
    ctx.locals = ox_locals_get();
    nlr_push_jump_callback(&ctx.callback, nlr_jump_callback_restore_globals_locals);
    ox_locals_set((ox_obj_dict_t *)OX_OBJ_TO_PTR(namespace_dict));
    ox_obj_t cell = ox_call_function_0(args[0]);
    nlr_pop_jump_callback(true);

    ox_obj_t meta = n_args == 2 ? OX_OBJ_FROM_PTR(&ox_type_type) : OX_OBJ_FROM_PTR(ox_obj_get_type(args[2]));
    ox_obj_t meta_args[3] = {args[1], ox_obj_new_tuple(n_args - 2, args + 2), namespace_dict};
    ox_obj_t new_class = ox_call_function_n_kw(meta, 3, 0, meta_args);
    // The body's __class__ cell, when it has one; a body that is any other function may
    // return anything, which is not ours to fill.
    if (ox_obj_is_type(cell, &ox_type_cell)) {
        ox_obj_cell_set(cell, new_class);
    }
    return new_class;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj, 2, ox_builtin___build_class__);

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj, 1, 5, ox_builtin___import___default);

ox_obj_dict_t *ox_builtins_override_dict(void) {
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (override == nullptr) {
        override = (ox_obj_dict_t *)OX_OBJ_TO_PTR(ox_obj_new_dict(1));
        OX_STATE_VM(ox_module_builtins_override_dict) = override;
    }
    return override;
}

static void builtins_override_store(qstr name, ox_obj_t value) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_builtins_override_dict()), OX_OBJ_NEW_QSTR(name), value);
}

// The prompt's echo of an expression statement; `_` keeps the last value echoed.
static ox_obj_t ox_builtin___repl_print__(ox_obj_t o) {
    if (o != ox_const_none) {
        ox_obj_print_helper(&ox_plat_print, o, PRINT_REPR);
        ox_print_str(&ox_plat_print, "\n");
        builtins_override_store(OX_QSTR__, o);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin___repl_print___obj, ox_builtin___repl_print__);

// ---------------------------------------------------------------------------------------------
// Printing and text

enum { PRINT_ARG_SEP, PRINT_ARG_END, PRINT_ARG_FLUSH, PRINT_NUM_ARGS };
static constexpr ox_arg_t print_allowed_args[PRINT_NUM_ARGS] = {
    {(uint16_t)OX_QSTR_sep, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = OX_OBJ_NEW_QSTR(OX_QSTR__space_)}},
    {(uint16_t)OX_QSTR_end, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = OX_OBJ_NEW_QSTR(OX_QSTR__nl_)}},
    {(uint16_t)OX_QSTR_flush, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}}, // accepted, nothing to flush
};

// print(*objects, sep=" ", end="\n", flush=False)
static ox_obj_t ox_builtin_print(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_arg_val_t vals[PRINT_NUM_ARGS];
    ox_arg_parse_all(0, args, kwargs, PRINT_NUM_ARGS, print_allowed_args, vals);
    size_t sep_len, end_len;
    const char *sep = (const char *)ox_obj_str_get_data(vals[PRINT_ARG_SEP].u_obj, &sep_len);
    const char *end = (const char *)ox_obj_str_get_data(vals[PRINT_ARG_END].u_obj, &end_len);
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            ox_print_strn(&ox_plat_print, sep, sep_len, 0, 0, 0);
        }
        ox_obj_print_helper(&ox_plat_print, args[i], PRINT_STR);
    }
    ox_print_strn(&ox_plat_print, end, end_len, 0, 0, 0);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_print_obj, 0, ox_builtin_print);

static ox_obj_t ox_builtin_repr(ox_obj_t o) {
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ox_obj_print_helper(&print, o, PRINT_REPR);
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_repr_obj, ox_builtin_repr);

// input([prompt]): one line from the line editor, without its end-of-line character.
static ox_obj_t ox_builtin_input(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        ox_obj_print_helper(&ox_plat_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    if (ret == 3) { // Ctrl-C
        nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
    }
    if (ret == 4 && line.len == 0) { // Ctrl-D on an empty line
        nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
    }
    ox_obj_t text = ox_obj_new_str(line.buf, line.len);
    vstr_clear(&line);
    return text;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_input_obj, 0, 1, ox_builtin_input);

// Every character made by chr is interned.
static ox_obj_t ox_builtin_chr(ox_obj_t o) {
    ox_int_t c = ox_obj_get_int(o);
    if ((ox_uint_t)c > 0x10ffff) { // negative values fail as well
        ox_raise_ValueError(OX_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    char buf[4];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
    vstr_add_char(&vstr, (uint32_t)c);
    return ox_obj_new_str_via_qstr(buf, vstr.len);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_chr_obj, ox_builtin_chr);

// The code point of a one-character str, or the value of a one-byte bytes.
static ox_obj_t ox_builtin_ord(ox_obj_t o) {
    size_t len;
    const byte *data = ox_obj_str_get_data(o, &len);
    if (ox_obj_is_str(o)) {
        if (len > 0 && utf8_charlen(data, len) == 1) {
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)utf8_get_char(data));
        }
    } else if (len == 1) {
        return OX_OBJ_NEW_SMALL_INT(data[0]);
    }
    ox_raise_TypeError(OX_ERROR_TEXT("ord expects a character"));
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_ord_obj, ox_builtin_ord);

// hex, oct and bin are the formatter's alternate forms of x: "%#x" % x, "%#o" % x and
// "{:#b}".format(x), so they take what those take and fail as they fail.
static ox_obj_t ox_builtin_hex(ox_obj_t x) {
    return ox_binary_op(OX_BINARY_OP_MODULO, OX_OBJ_NEW_QSTR(OX_QSTR__percent__hash_x), x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hex_obj, ox_builtin_hex);

static ox_obj_t ox_builtin_oct(ox_obj_t x) {
    return ox_binary_op(OX_BINARY_OP_MODULO, OX_OBJ_NEW_QSTR(OX_QSTR__percent__hash_o), x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_oct_obj, ox_builtin_oct);

static ox_obj_t ox_builtin_bin(ox_obj_t x) {
    ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(OX_QSTR__brace_open__colon__hash_b_brace_close_), x};
    return ox_obj_str_format(2, args, nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_bin_obj, ox_builtin_bin);

// ---------------------------------------------------------------------------------------------
// Objects and attributes

OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_id_obj, ox_obj_id);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_len_obj, ox_obj_len);

static ox_obj_t ox_builtin_abs(ox_obj_t x) { return ox_unary_op(OX_UNARY_OP_ABS, x); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_abs_obj, ox_builtin_abs);

static ox_obj_t ox_builtin_hash(ox_obj_t x) { return ox_unary_op(OX_UNARY_OP_HASH, x); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hash_obj, ox_builtin_hash);

static ox_obj_t ox_builtin_callable(ox_obj_t x) { return ox_obj_new_bool(ox_obj_is_callable(x)); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_callable_obj, ox_builtin_callable);

// isinstance and issubclass live with the classes (py/objtype.cpp).

// What a lookup found, as a value: a method found with its object comes back bound.
static ox_obj_t found_attr_value(const ox_obj_t *dest) {
    return dest[1] == OX_OBJ_NULL ? dest[0] : ox_obj_new_bound_meth(dest[0], dest[1]);
}

// getattr(obj, name[, default]): with a default only AttributeError is swallowed.
static ox_obj_t ox_builtin_getattr(size_t n_args, const ox_obj_t *args) {
    qstr attr = ox_obj_str_get_qstr(args[1]);
    ox_obj_t dest[2];
    if (n_args == 2) {
        ox_load_method(args[0], attr, dest);
    } else {
        ox_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == OX_OBJ_NULL) {
            return args[2];
        }
    }
    return found_attr_value(dest);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_getattr_obj, 2, 3, ox_builtin_getattr);

static ox_obj_t ox_builtin_setattr(ox_obj_t obj, ox_obj_t name, ox_obj_t value) {
    ox_store_attr(obj, ox_obj_str_get_qstr(name), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(ox_builtin_setattr_obj, ox_builtin_setattr);

static ox_obj_t ox_builtin_hasattr(ox_obj_t obj, ox_obj_t name) {
    ox_obj_t dest[2];
    ox_load_method_protected(obj, ox_obj_str_get_qstr(name), dest, false);
    return ox_obj_new_bool(dest[0] != OX_OBJ_NULL);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_hasattr_obj, ox_builtin_hasattr);

// ---------------------------------------------------------------------------------------------
// Namespaces and introspection

static ox_obj_t ox_builtin_globals(void) { return OX_OBJ_FROM_PTR(ox_globals_get()); }
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_globals_obj, ox_builtin_globals);

static ox_obj_t ox_builtin_locals(void) { return OX_OBJ_FROM_PTR(ox_locals_get()); }
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_locals_obj, ox_builtin_locals);

// Whether attribute lookup finds name on obj. An Exception raised while looking counts as
// nothing found; anything else (an interrupt, a reload) goes on.
static bool dir_probe(ox_obj_t obj, qstr name) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(obj, name, dest);
        nlr_pop();
        return dest[0] != OX_OBJ_NULL;
    }
    if (!ox_obj_exception_match(nlr.ret_val, &ox_type_Exception)) {
        nlr_jump(nlr.ret_val);
    }
    return false;
}

// dir(): the local names in slot order. dir(obj): every interned name that attribute lookup
// finds on obj, in id order; whatever the probing raises is swallowed.
static ox_obj_t ox_builtin_dir(size_t n_args, const ox_obj_t *args) {
    ox_obj_t names = ox_obj_new_list(0, nullptr);
    if (n_args == 0) {
        const ox_map_t *map = &ox_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (ox_map_slot_is_filled(map, i)) {
                ox_obj_list_append(names, map->table[i].key);
            }
        }
        return names;
    }
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    size_t n_qstrs = pool->total_prev_len + pool->len;
    for (qstr q = 2; q < n_qstrs; q++) { // 0 is no name, 1 the empty one
        if (dir_probe(args[0], q)) {
            ox_obj_list_append(names, OX_OBJ_NEW_QSTR(q));
        }
    }
    return names;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_dir_obj, 0, 1, ox_builtin_dir);

// ---------------------------------------------------------------------------------------------
// Iteration

static ox_obj_t ox_builtin_iter(ox_obj_t o) { return ox_getiter(o, nullptr); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_iter_obj, ox_builtin_iter);

static ox_obj_t ox_builtin_next(ox_obj_t iterator) {
    ox_obj_t item = ox_iternext_allow_raise(iterator);
    if (item == OX_OBJ_STOP_ITERATION) {
        ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_next_obj, ox_builtin_next);

// The first item whose truth is `wanted` gives `wanted`; exhaustion gives the opposite.
static ox_obj_t first_with_truth(ox_obj_t iterable, bool wanted) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        if (ox_obj_is_true(item) == wanted) {
            return ox_obj_new_bool(wanted);
        }
    }
    return ox_obj_new_bool(!wanted);
}

static ox_obj_t ox_builtin_all(ox_obj_t iterable) { return first_with_truth(iterable, false); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_all_obj, ox_builtin_all);

static ox_obj_t ox_builtin_any(ox_obj_t iterable) { return first_with_truth(iterable, true); }
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_any_obj, ox_builtin_any);

// sum(iterable[, start]): start + item + item ..., the accumulator always on the left.
static ox_obj_t ox_builtin_sum(size_t n_args, const ox_obj_t *args) {
    ox_obj_t acc = n_args == 2 ? args[1] : OX_OBJ_NEW_SMALL_INT(0);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(args[0], &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        acc = ox_binary_op(OX_BINARY_OP_ADD, acc, item);
    }
    return acc;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_sum_obj, 1, 2, ox_builtin_sum);

// The running choice of min/max: an item replaces the best only when op(key, best_key) is
// the True object itself, so ties keep the first.
typedef struct _min_max_best_t {
    ox_obj_t key_fun; // null: the item is its own key
    ox_binary_op_t op;
    ox_obj_t item;    // null until the first item
    ox_obj_t key;
} min_max_best_t;

static void min_max_consider(min_max_best_t *best, ox_obj_t item) {
    ox_obj_t key = best->key_fun == OX_OBJ_NULL ? item : ox_call_function_1(best->key_fun, item);
    if (best->item == OX_OBJ_NULL || ox_binary_op(best->op, key, best->key) == ox_const_true) {
        best->item = item;
        best->key = key;
    }
}

// The value of a keyword argument, or null; kwargs may be null when a native caller has none.
static ox_obj_t kwarg_or_null(ox_map_t *kwargs, qstr name) {
    ox_map_elem_t *elem = kwargs == nullptr ? nullptr : ox_map_lookup(kwargs, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

ox_obj_t ox_builtin_min_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs, ox_binary_op_t op) {
    min_max_best_t best = {kwarg_or_null(kwargs, OX_QSTR_key), op, OX_OBJ_NULL, OX_OBJ_NULL};
    if (n_args > 1) {
        for (size_t i = 0; i < n_args; i++) {
            min_max_consider(&best, args[i]);
        }
        return best.item;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(args[0], &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        min_max_consider(&best, item);
    }
    if (best.item != OX_OBJ_NULL) {
        return best.item;
    }
    ox_obj_t default_value = kwarg_or_null(kwargs, OX_QSTR_default);
    if (default_value == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("arg is an empty sequence"));
    }
    return default_value;
}

static ox_obj_t ox_builtin_min(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    return ox_builtin_min_max(n_args, args, kwargs, OX_BINARY_OP_LESS);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_min_obj, 1, ox_builtin_min);

static ox_obj_t ox_builtin_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    return ox_builtin_min_max(n_args, args, kwargs, OX_BINARY_OP_MORE);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_max_obj, 1, ox_builtin_max);

// ---------------------------------------------------------------------------------------------
// Arithmetic

static ox_obj_t ox_builtin_divmod(ox_obj_t a, ox_obj_t b) { return ox_binary_op(OX_BINARY_OP_DIVMOD, a, b); }
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_divmod_obj, ox_builtin_divmod);

static ox_obj_t ox_builtin_pow(size_t n_args, const ox_obj_t *args) {
    if (n_args == 3) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("3-arg pow() not supported"));
    }
    return ox_binary_op(OX_BINARY_OP_POWER, args[0], args[1]);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_pow_obj, 2, 3, ox_builtin_pow);

// An integer rounded to a multiple of 10 ** -n (n < 0), ties to the even multiple; done with
// the runtime operators so that big integers round the same way.
static ox_obj_t round_int_to_tens(ox_obj_t x, ox_int_t n) {
    ox_obj_t mult = ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(10), ox_obj_new_int(-n));
    ox_obj_t half = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, mult, OX_OBJ_NEW_SMALL_INT(2));
    ox_obj_t rem = ox_binary_op(OX_BINARY_OP_MODULO, x, mult);
    ox_obj_t rounded = ox_binary_op(OX_BINARY_OP_SUBTRACT, x, rem);
    if (ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE, half, rem))) {
        return rounded;
    }
    bool round_up = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE, rem, half));
    if (!round_up) { // a tie: towards the even multiple
        ox_obj_t quotient = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, x, mult);
        round_up = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_AND, quotient, OX_OBJ_NEW_SMALL_INT(1)));
    }
    return round_up ? ox_binary_op(OX_BINARY_OP_ADD, rounded, mult) : rounded;
}

// round(x[, n]): integers (not bools) stay integers; anything else is rounded as a float,
// to an integer without n and to a float with it.
static ox_obj_t ox_builtin_round(size_t n_args, const ox_obj_t *args) {
    ox_obj_t x = args[0];
    if (ox_obj_is_small_int(x) || ox_obj_is_exact_type(x, &ox_type_int)) {
        if (n_args == 1) {
            return x;
        }
        ox_int_t n = ox_obj_get_int(args[1]);
        return n >= 0 ? x : round_int_to_tens(x, n);
    }
    ox_float_t f = ox_obj_get_float(x);
    if (n_args == 1) {
        return ox_obj_new_int_from_float(nearbyintf(f));
    }
    ox_float_t m = powf(10.0f, (ox_float_t)ox_obj_get_int(args[1]));
    return ox_obj_new_float(nearbyintf(f * m) / m);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_round_obj, 1, 2, ox_builtin_round);

// sorted(iterable, *, key=None, reverse=False): a new list, sorted by list.sort's routine.
static ox_obj_t ox_builtin_sorted(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("must use keyword argument for key function"));
    }
    ox_obj_t list = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_list), args[0]);
    ox_obj_list_sort(1, &list, kwargs);
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_sorted_obj, 1, ox_builtin_sorted);

// ---------------------------------------------------------------------------------------------
// The table

// Each row names its interned string in full so that the string generator sees it.
#define ROW(name_qstr, object) {OX_OBJ_NEW_QSTR(name_qstr), OX_ROM_PTR(object)}

// Names whose types or functions are not part of this build yet are left out; the rows
// keep their relative order.
static constexpr ox_rom_map_elem_t ox_module_builtins_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_builtins)},
    ROW(OX_QSTR___build_class__, &ox_builtin___build_class___obj),
    ROW(OX_QSTR___import__, &ox_builtin___import___obj),
    ROW(OX_QSTR___repl_print__, &ox_builtin___repl_print___obj),

    // Types.
    ROW(OX_QSTR_bool, &ox_type_bool),
    ROW(OX_QSTR_bytes, &ox_type_bytes),
    ROW(OX_QSTR_bytearray, &ox_type_bytearray),
    ROW(OX_QSTR_dict, &ox_type_dict),
    ROW(OX_QSTR_enumerate, &ox_type_enumerate),
    ROW(OX_QSTR_filter, &ox_type_filter),
    ROW(OX_QSTR_float, &ox_type_float),
    ROW(OX_QSTR_int, &ox_type_int),
    ROW(OX_QSTR_list, &ox_type_list),
    ROW(OX_QSTR_map, &ox_type_map),
    ROW(OX_QSTR_memoryview, &ox_type_memoryview),
    ROW(OX_QSTR_object, &ox_type_object),
    ROW(OX_QSTR_property, &ox_type_property),
    ROW(OX_QSTR_range, &ox_type_range),
    ROW(OX_QSTR_reversed, &ox_type_reversed),
    ROW(OX_QSTR_set, &ox_type_set),
    ROW(OX_QSTR_slice, &ox_type_slice),
    ROW(OX_QSTR_str, &ox_type_str),
    ROW(OX_QSTR_super, &ox_type_super),
    ROW(OX_QSTR_tuple, &ox_type_tuple),
    ROW(OX_QSTR_type, &ox_type_type),
    ROW(OX_QSTR_zip, &ox_type_zip),
    ROW(OX_QSTR_classmethod, &ox_type_classmethod),
    ROW(OX_QSTR_staticmethod, &ox_type_staticmethod),

    {OX_OBJ_NEW_QSTR(OX_QSTR_Ellipsis), ox_const_ellipsis},

    // Functions.
    ROW(OX_QSTR_abs, &ox_builtin_abs_obj),
    ROW(OX_QSTR_all, &ox_builtin_all_obj),
    ROW(OX_QSTR_any, &ox_builtin_any_obj),
    ROW(OX_QSTR_bin, &ox_builtin_bin_obj),
    ROW(OX_QSTR_callable, &ox_builtin_callable_obj),
    ROW(OX_QSTR_chr, &ox_builtin_chr_obj),
    ROW(OX_QSTR_compile, &ox_builtin_compile_obj),
    ROW(OX_QSTR_dir, &ox_builtin_dir_obj),
    ROW(OX_QSTR_divmod, &ox_builtin_divmod_obj),
    ROW(OX_QSTR_eval, &ox_builtin_eval_obj),
    ROW(OX_QSTR_exec, &ox_builtin_exec_obj),
    ROW(OX_QSTR_getattr, &ox_builtin_getattr_obj),
    ROW(OX_QSTR_setattr, &ox_builtin_setattr_obj),
    ROW(OX_QSTR_globals, &ox_builtin_globals_obj),
    ROW(OX_QSTR_hasattr, &ox_builtin_hasattr_obj),
    ROW(OX_QSTR_hash, &ox_builtin_hash_obj),
    ROW(OX_QSTR_help, &ox_builtin_help_obj),
    ROW(OX_QSTR_hex, &ox_builtin_hex_obj),
    ROW(OX_QSTR_id, &ox_builtin_id_obj),
    ROW(OX_QSTR_input, &ox_builtin_input_obj),
    ROW(OX_QSTR_isinstance, &ox_builtin_isinstance_obj),
    ROW(OX_QSTR_issubclass, &ox_builtin_issubclass_obj),
    ROW(OX_QSTR_iter, &ox_builtin_iter_obj),
    ROW(OX_QSTR_len, &ox_builtin_len_obj),
    ROW(OX_QSTR_locals, &ox_builtin_locals_obj),
    ROW(OX_QSTR_max, &ox_builtin_max_obj),
    ROW(OX_QSTR_min, &ox_builtin_min_obj),
    ROW(OX_QSTR_next, &ox_builtin_next_obj),
    ROW(OX_QSTR_oct, &ox_builtin_oct_obj),
    ROW(OX_QSTR_ord, &ox_builtin_ord_obj),
    ROW(OX_QSTR_pow, &ox_builtin_pow_obj),
    ROW(OX_QSTR_print, &ox_builtin_print_obj),
    ROW(OX_QSTR_repr, &ox_builtin_repr_obj),
    ROW(OX_QSTR_round, &ox_builtin_round_obj),
    ROW(OX_QSTR_sorted, &ox_builtin_sorted_obj),
    ROW(OX_QSTR_sum, &ox_builtin_sum_obj),

    // Exception classes.
    ROW(OX_QSTR_BaseException, &ox_type_BaseException),
    ROW(OX_QSTR_ArithmeticError, &ox_type_ArithmeticError),
    ROW(OX_QSTR_AssertionError, &ox_type_AssertionError),
    ROW(OX_QSTR_AttributeError, &ox_type_AttributeError),
    ROW(OX_QSTR_EOFError, &ox_type_EOFError),
    ROW(OX_QSTR_Exception, &ox_type_Exception),
    ROW(OX_QSTR_GeneratorExit, &ox_type_GeneratorExit),
    ROW(OX_QSTR_ImportError, &ox_type_ImportError),
    ROW(OX_QSTR_IndentationError, &ox_type_IndentationError),
    ROW(OX_QSTR_IndexError, &ox_type_IndexError),
    ROW(OX_QSTR_KeyboardInterrupt, &ox_type_KeyboardInterrupt),
    ROW(OX_QSTR_ReloadException, &ox_type_ReloadException),
    ROW(OX_QSTR_KeyError, &ox_type_KeyError),
    ROW(OX_QSTR_LookupError, &ox_type_LookupError),
    ROW(OX_QSTR_MemoryError, &ox_type_MemoryError),
    ROW(OX_QSTR_NameError, &ox_type_NameError),
    ROW(OX_QSTR_NotImplementedError, &ox_type_NotImplementedError),
    ROW(OX_QSTR_OSError, &ox_type_OSError),
    ROW(OX_QSTR_TimeoutError, &ox_type_TimeoutError),
    ROW(OX_QSTR_ConnectionError, &ox_type_ConnectionError),
    ROW(OX_QSTR_BrokenPipeError, &ox_type_BrokenPipeError),
    ROW(OX_QSTR_OverflowError, &ox_type_OverflowError),
    ROW(OX_QSTR_RuntimeError, &ox_type_RuntimeError),
    ROW(OX_QSTR_StopIteration, &ox_type_StopIteration),
    ROW(OX_QSTR_SyntaxError, &ox_type_SyntaxError),
    ROW(OX_QSTR_SystemExit, &ox_type_SystemExit),
    ROW(OX_QSTR_TypeError, &ox_type_TypeError),
    ROW(OX_QSTR_UnicodeError, &ox_type_UnicodeError),
    ROW(OX_QSTR_ValueError, &ox_type_ValueError),
    ROW(OX_QSTR_ZeroDivisionError, &ox_type_ZeroDivisionError),

    // Files.
    ROW(OX_QSTR_open, &ox_builtin_open_obj),
};

OX_DEFINE_CONST_DICT(ox_module_builtins_globals, ox_module_builtins_globals_table);
