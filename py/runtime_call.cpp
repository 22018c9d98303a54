// Calls: plain and method calls, the protected call used by finalisers, and the star forms
// (*iterable, **mapping), which gather one argument block on the Python stack and double it
// in place whenever an expansion outgrows the first estimate.
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Plain calls

ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Each call form in this file ends here. A type without a call slot raises TypeError before
    // any argument is looked at; otherwise the slot gets the caller's array as it stands, n_args +
    // 2 * n_kw words long.
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        ox_raise_TypeError(OX_ERROR_TEXT("object not callable"));
    }
    return OX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

ox_obj_t ox_call_function_0(ox_obj_t fun) { return ox_call_function_n_kw(fun, 0, 0, nullptr); }
// The address of the parameter itself serves as a one-word argument array, valid until the call
// returns.
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) { return ox_call_function_n_kw(fun, 1, 0, &arg); }
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    bool has_self = args[1] != OX_OBJ_NULL;
    // No word is copied, because self already sits directly before the first argument. With n_args
    // 2 and a self, 3 words are passed from args + 1; with a null self, 2 words from args + 2.
    return ox_call_function_n_kw(args[0], n_args + has_self, n_kw, args + 2 - has_self);
}

ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_call_function_1(fun, arg);
        // The handler record lives in this stack frame, so it must be unlinked before the function
        // returns.
        nlr_pop();
        return result;
    }
    ox_obj_print_exception(&ox_plat_print, nlr.ret_val);
    return OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// The argument block of a star call

// The block is always the newest Python-stack allocation, so growing it is releasing it and
// taking it again, twice as large, at the same address: its contents stay in place.
typedef struct _arg_block_t {
    // Start of the block on the Python stack. The address does not change while the block grows.
    ox_obj_t *words;
    // Capacity in words, not bytes. It must not be 0, since growth works by doubling.
    size_t alloc;
    size_t len;
} arg_block_t;

static void block_init(arg_block_t *block, size_t alloc) {
    block->words = (ox_obj_t *)ox_pystack_alloc(alloc * sizeof(ox_obj_t));
    block->alloc = alloc;
    block->len = 0;
}

// Makes room for n more words.
static void block_reserve(arg_block_t *block, size_t n) {
    // One doubling may not be enough: with alloc 4, len 3 and n 10 the block goes to 8 and then to
    // 16 words.
    while (block->len + n > block->alloc) {
        size_t alloc = 2 * block->alloc;
        ox_pystack_free(block->words);
        ox_obj_t *words = (ox_obj_t *)ox_pystack_alloc(alloc * sizeof(ox_obj_t));
        // This holds only while nothing else is allocated above the block, so code run between two
        // appends must have released its own Python-stack memory by then.
        assert(words == block->words);
        (void)words;
        block->alloc = alloc;
    }
}

static void block_append(arg_block_t *block, ox_obj_t word) {
    block_reserve(block, 1);
    block->words[block->len++] = word;
}

static void block_append_all(arg_block_t *block, size_t n, const ox_obj_t *words) {
    // Room is made for the whole run at once; an empty run leaves the block as it was.
    block_reserve(block, n);
    memcpy(block->words + block->len, words, n * sizeof(ox_obj_t));
    block->len += n;
}

// Keyword names must be interned: they are matched by identity.
static ox_obj_t intern_keyword(ox_obj_t key) {
    if (ox_obj_is_qstr(key)) {
        return key;
    }
    // A key that is not a string, as in f(**{1: 2}), ends the call with TypeError, and so does an
    // instance of a str subclass.
    if (!ox_obj_is_exact_type(key, &ox_type_str)) {
        ox_raise_TypeError(OX_ERROR_TEXT("can't convert to str implicitly"));
    }
    size_t len;
    const byte *data = ox_obj_str_get_data(key, &len);
    return OX_OBJ_NEW_QSTR(qstr_from_strn((const char *)data, len));
}

static void block_append_keyword(arg_block_t *block, ox_obj_t key, ox_obj_t value) {
    block_reserve(block, 2);
    block->words[block->len++] = intern_keyword(key);
    block->words[block->len++] = value;
}

// ---------------------------------------------------------------------------------------------
// Expanding the starred forms

static bool is_exact_tuple_or_list(ox_obj_t o) {
    // Subclasses are left out because they may define their own iteration, which reading the
    // stored items directly would bypass.
    return ox_obj_is_exact_type(o, &ox_type_tuple) || ox_obj_is_exact_type(o, &ox_type_list);
}

static void expand_iterable(arg_block_t *block, ox_obj_t iterable) {
    if (is_exact_tuple_or_list(iterable)) {
        size_t len;
        ox_obj_t *items;
        // Points into the sequence's own storage, so the words are copied at once, before other
        // Python code can run and change a list.
        ox_obj_get_array(iterable, &len, &items);
        block_append_all(block, len, items);
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    // The length is not needed here: each append grows the block if the estimate was too low.
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        block_append(block, item);
    }
}

static void expand_dict(arg_block_t *block, ox_obj_t dict) {
    ox_map_t *map = ox_obj_dict_get_map(dict);
    // The scan covers the allocated slots, not just the number of entries, because filled and
    // unfilled slots can be mixed.
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            block_append_keyword(block, map->table[i].key, map->table[i].value);
        }
    }
}

// Any other mapping: its keys() iterated, each value fetched with __getitem__.
static void expand_mapping(arg_block_t *block, ox_obj_t mapping) {
    ox_obj_t keys_call[2];
    ox_load_method(mapping, OX_QSTR_keys, keys_call);
    ox_obj_t keys = ox_call_method_n_kw(0, 0, keys_call);
    // Holds the method, its self and one argument. The lookup is done once, and only the last word
    // changes from key to key.
    ox_obj_t getitem[3];
    ox_load_method(mapping, OX_QSTR___getitem__, getitem);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(keys, &iter_buf);
    for (ox_obj_t key; (key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        getitem[2] = key;
        ox_obj_t value = ox_call_method_n_kw(1, 0, getitem);
        block_append_keyword(block, key, value);
    }
}

// Bit i stands for positional argument i: a map of 5 (binary 101) stars arguments 0 and 2.
// Arguments from position 31 on count as unstarred.
static bool is_starred(ox_uint_t star_map, size_t i) { return i < 31 && ((star_map >> i) & 1) != 0; }

ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args) {
    // For example, 0x0203 means 3 positional words and 2 keyword pairs.
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    ox_obj_t fun = *args++;
    ox_obj_t self = have_self ? *args++ : OX_OBJ_NULL; // may still be null
    const ox_obj_t *kw_args = args + n_args;
    // The bitmap follows the last pair: with 3 positional words and 2 pairs, the pairs fill
    // args[3] to args[6] and the bitmap is args[7].
    ox_uint_t star_map = (ox_uint_t)OX_OBJ_SMALL_INT_VALUE(kw_args[2 * n_kw]);

    // First estimate: room for self, each starred argument of known length in full, and each
    // ** dict in full.
    size_t n_pos_words = n_args + 1;
    for (size_t i = 0; i < n_args; i++) {
        if (is_starred(star_map, i)) {
            ox_obj_t len = ox_obj_len_maybe(args[i]);
            if (len != OX_OBJ_NULL) {
                // The starred argument was already counted as one word, hence the - 1. For f(a,
                // *t) with 3 items in t the sum is 2 + 1 + 2 = 5. An argument of unknown length
                // keeps its single word.
                n_pos_words += (size_t)OX_OBJ_SMALL_INT_VALUE(len) - 1;
            }
        }
    }
    size_t n_kw_pairs = n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t value = kw_args[2 * i + 1];
        if (kw_args[2 * i] == OX_OBJ_NULL && ox_obj_is_exact_type(value, &ox_type_dict)) {
            // The ** entry gives way to its contents, so an empty dict takes one pair off the
            // count.
            n_kw_pairs += ox_obj_dict_len(value) - 1;
        }
    }

    arg_block_t block;
    block_init(&block, n_pos_words + 2 * n_kw_pairs);
    if (self != OX_OBJ_NULL) {
        block_append(&block, self);
    }
    for (size_t i = 0; i < n_args; i++) {
        if (is_starred(star_map, i)) {
            expand_iterable(&block, args[i]);
        } else {
            block_append(&block, args[i]);
        }
    }
    // Must be read before the first keyword is added, as it marks where the positional words end.
    size_t n_pos = block.len;

    // Iterables of unknown length may have used up the room meant for keywords.
    block_reserve(&block, 2 * n_kw_pairs);
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t key = kw_args[2 * i];
        ox_obj_t value = kw_args[2 * i + 1];
        if (key != OX_OBJ_NULL) {
            block_append_keyword(&block, key, value);
        } else if (ox_obj_is_exact_type(value, &ox_type_dict)) {
            expand_dict(&block, value);
        } else {
            expand_mapping(&block, value);
        }
    }

    // The pair count comes from the words really gathered, not from the estimate: 9 words with 5
    // positional leave 2 pairs.
    ox_obj_t result = ox_call_function_n_kw(fun, n_pos, (block.len - n_pos) / 2, block.words);
    ox_pystack_free(block.words);
    return result;
}
