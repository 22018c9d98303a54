// Name completion at the friendly prompt. The word before the cursor is followed through its
// dotted parts from __main__; then every interned string is tried, in creation order, as an
// ending of its last part. Completion needs no tables of its own: a name that exists at all
// has been interned.
#include "shared/readline/completion.h"

#include <string.h>

#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"

namespace {

constexpr size_t COLUMN_WIDTH = 16;             // candidates start at multiples of this
constexpr size_t LINE_WIDTH = 4 * COLUMN_WIDTH; // and never pass this column
constexpr size_t MIN_GAP = 2;                   // spaces at least between two candidates
constexpr char IMPORT_WORD[] = "import ";
constexpr size_t IMPORT_LEN = sizeof(IMPORT_WORD) - 1;
constexpr qstr FIRST_NAME = 2; // the null and the empty string are never candidates

// Where the candidates come from: attributes of `obj` (and, at the top level, the built-in
// names), or the built-in module names after "import ".
struct scope_t {
    ox_obj_t obj;
    bool top_level;
    bool modules;
};

// The candidates found so far.
struct matches_t {
    qstr first = OX_QSTRnull;
    qstr last = OX_QSTRnull;
    size_t common = 0; // length of the prefix all candidates share
};

} // namespace

static bool is_word_char(byte c) { return unichar_isident(c) || c == '.'; }

// __main__ or builtins, taken from the module table as they are (fetching them by import could
// run a module's __init__).
static ox_obj_t core_module(qstr name) {
    ox_map_t *modules = const_cast<ox_map_t *>(&ox_builtin_module_map.map);
    return ox_map_lookup(modules, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP)->value;
}

// obj.name, or null when it is missing or looking it up raised (nothing may escape from Tab).
static ox_obj_t attr_protected(ox_obj_t obj, qstr name) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_load_attr(obj, name);
        nlr_pop();
        return value;
    }
    return OX_OBJ_NULL;
}

static bool has_attr(ox_obj_t obj, qstr name) {
    ox_obj_t dest[2];
    ox_load_method_protected(obj, name, dest, true);
    return dest[0] != OX_OBJ_NULL;
}

static bool is_builtin_module(qstr name) {
    const ox_obj_dict_t *maps[] = {&ox_builtin_module_map, &ox_builtin_extensible_module_map};
    for (const ox_obj_dict_t *map : maps) {
        if (ox_map_lookup(const_cast<ox_map_t *>(&map->map), OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP) != nullptr) {
            return true;
        }
    }
    return false;
}

// A name at the top level belongs to __main__ or is a built-in.
static ox_obj_t scope_attr(const scope_t &scope, qstr name) {
    ox_obj_t value = attr_protected(scope.obj, name);
    if (value == OX_OBJ_NULL && scope.top_level) {
        value = attr_protected(core_module(OX_QSTR_builtins), name);
    }
    return value;
}

static bool scope_has(const scope_t &scope, qstr name) {
    if (scope.modules) {
        return is_builtin_module(name);
    }
    return has_attr(scope.obj, name) || (scope.top_level && has_attr(core_module(OX_QSTR_builtins), name));
}

// Every interned name from the first real one to the newest.
static qstr names_end(void) {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

static bool is_candidate(const scope_t &scope, qstr q, const char *prefix, size_t prefix_len) {
    size_t len;
    const byte *name = qstr_data(q, &len);
    if (len < prefix_len || memcmp(name, prefix, prefix_len) != 0) {
        return false;
    }
    // Without a prefix the private names stay out of the way.
    if (prefix_len == 0 && len > 0 && name[0] == '_') {
        return false;
    }
    return scope_has(scope, q);
}

static size_t shared_prefix(qstr a, qstr b) {
    size_t len_a, len_b;
    const byte *text_a = qstr_data(a, &len_a);
    const byte *text_b = qstr_data(b, &len_b);
    size_t n = 0;
    while (n < len_a && n < len_b && text_a[n] == text_b[n]) {
        n++;
    }
    return n;
}

static matches_t find_matches(const scope_t &scope, const char *prefix, size_t prefix_len) {
    matches_t m;
    for (qstr q = FIRST_NAME, end = names_end(); q < end; q++) {
        if (!is_candidate(scope, q, prefix, prefix_len)) {
            continue;
        }
        if (m.first == OX_QSTRnull) {
            m.first = q;
            m.common = qstr_len(q);
        } else {
            size_t shared = shared_prefix(m.first, q);
            m.common = shared < m.common ? shared : m.common;
        }
        m.last = q;
    }
    return m;
}

// The candidates in columns of 16, none passing column 64; the list starts on a new line.
static void print_matches(const scope_t &scope, const char *prefix, size_t prefix_len, const matches_t &m,
                          const ox_print_t *print) {
    size_t column = LINE_WIDTH; // so that the first candidate starts a line
    for (qstr q = m.first; q <= m.last; q++) {
        if (!is_candidate(scope, q, prefix, prefix_len)) {
            continue;
        }
        size_t len;
        const char *name = (const char *)qstr_data(q, &len);
        size_t start = (column + MIN_GAP + COLUMN_WIDTH - 1) / COLUMN_WIDTH * COLUMN_WIDTH;
        if (start + len > LINE_WIDTH) {
            ox_print_str(print, "\n");
            column = 0;
        } else {
            for (; column < start; column++) {
                ox_print_str(print, " ");
            }
        }
        print->print_strn(print->data, name, len);
        column += len;
    }
    ox_print_str(print, "\n");
}

// A word at the start of the line that begins "import " is finished to it.
static int complete_import_word(const char *str, const char *word, size_t word_len, const char **compl_str) {
    if (word != str || word_len == 0 || word_len >= IMPORT_LEN || memcmp(word, IMPORT_WORD, word_len) != 0) {
        return 0;
    }
    *compl_str = IMPORT_WORD + word_len;
    return (int)(IMPORT_LEN - word_len);
}

int ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str) {
    const char *end = str + len;
    const char *word = end;
    while (word > str && is_word_char((byte)word[-1])) {
        word--;
    }

    // Follow the dotted parts; the text after the last dot is what is to be completed.
    scope_t scope = {core_module(OX_QSTR___main__), true, false};
    const char *prefix = word;
    // (An empty line may come without a buffer at all: no search then.)
    for (const char *dot; prefix < end && (dot = (const char *)memchr(prefix, '.', (size_t)(end - prefix))) != nullptr;) {
        qstr part = qstr_find_strn(prefix, (size_t)(dot - prefix));
        if (part == OX_QSTRnull) {
            return 0;
        }
        scope.obj = scope_attr(scope, part);
        if (scope.obj == OX_OBJ_NULL) {
            return 0;
        }
        scope.top_level = false;
        prefix = dot + 1;
    }
    size_t prefix_len = (size_t)(end - prefix);
    scope.modules = len >= IMPORT_LEN && memcmp(str, IMPORT_WORD, IMPORT_LEN) == 0;

    matches_t m = find_matches(scope, prefix, prefix_len);
    if (m.first == OX_QSTRnull) {
        return complete_import_word(str, word, (size_t)(end - word), compl_str);
    }
    if (m.first == m.last || m.common > prefix_len) {
        *compl_str = qstr_str(m.first) + prefix_len;
        return (int)(m.common - prefix_len);
    }
    print_matches(scope, prefix, prefix_len, m, print);
    return -1;
}
