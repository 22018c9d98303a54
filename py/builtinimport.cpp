// The default importer behind __import__ and import statements: relative names resolved
// against the importing module, the dotted name walked component by component (loaded
// modules, built-in modules, then the directories of sys.path or the package's __path__),
// and a module found as a source file, a compiled .oxb file or a package directory loaded
// into a module object that a failed load leaves out of sys.modules.
#include <string.h>

#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/vstr.h"

OX_NORETURN static void raise_no_module(qstr full_name) {
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), full_name);
}

OX_NORETURN static void raise_no_relative(void) {
    ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
}

// ---------------------------------------------------------------------------------------------
// Module paths

// A path in the fixed buffer; `fits` turns false once anything did not fit, and such a path
// is never looked up (a cut path could name another file).
typedef struct _module_path_t {
    char buf[OXBEL_ALLOC_PATH_MAX];
    size_t len;
    bool fits;
} module_path_t;

static void path_add(module_path_t *path, const char *text, size_t len) {
    if (!path->fits || len >= sizeof(path->buf) - path->len) {
        path->fits = false;
        return;
    }
    memcpy(path->buf + path->len, text, len);
    path->len += len;
    path->buf[path->len] = '\0';
}

static void path_add_str(module_path_t *path, const char *text) { path_add(path, text, strlen(text)); }

// dir + "/" + name, or just name for the empty directory (the current one).
static void path_init(module_path_t *path, const byte *dir, size_t dir_len, qstr name) {
    path->len = 0;
    path->buf[0] = '\0';
    path->fits = true;
    if (dir_len > 0) {
        path_add(path, (const char *)dir, dir_len);
        path_add_str(path, "/");
    }
    size_t name_len;
    const byte *name_text = qstr_data(name, &name_len);
    path_add(path, (const char *)name_text, name_len);
}

// Whether path + suffix is a file; if so path keeps the suffix, else it is as it was.
static ox_import_stat_t stat_with_suffix(module_path_t *path, const char *suffix) {
    size_t len = path->len;
    bool fits = path->fits;
    path_add_str(path, suffix);
    ox_import_stat_t stat = path->fits ? ox_vfs_import_stat(path->buf) : OX_IMPORT_STAT_NO_EXIST;
    if (stat != OX_IMPORT_STAT_FILE) {
        path->len = len;
        path->fits = fits;
        path->buf[len] = '\0';
    }
    return stat;
}

// The source or the compiled file at path + stem: the source wins over the compiled file.
// On success path holds the file's name.
static bool stat_file(module_path_t *path, const char *py, const char *oxb) {
    return stat_with_suffix(path, py) == OX_IMPORT_STAT_FILE || stat_with_suffix(path, oxb) == OX_IMPORT_STAT_FILE;
}

// What a path names, in the order a module is looked for.
typedef enum {
    FOUND_NOTHING,
    FOUND_FILE,            // path holds the file name
    FOUND_PACKAGE,         // path holds the directory; init holds its __init__ file
    FOUND_PACKAGE_NO_INIT, // path holds the directory
} found_t;

static found_t stat_module(module_path_t *path, module_path_t *init) {
    if (!path->fits) {
        return FOUND_NOTHING;
    }
    if (ox_vfs_import_stat(path->buf) == OX_IMPORT_STAT_DIR) {
        *init = *path;
        if (stat_file(init, "/__init__.py", "/__init__.oxb")) {
            return FOUND_PACKAGE;
        }
        if (stat_file(path, ".py", ".oxb")) {
            return FOUND_FILE;
        }
        return FOUND_PACKAGE_NO_INIT;
    }
    return stat_file(path, ".py", ".oxb") ? FOUND_FILE : FOUND_NOTHING;
}

// ---------------------------------------------------------------------------------------------
// Loading

static bool path_is_compiled(const char *file) {
    size_t len = strlen(file);
    return len >= 4 && strcmp(file + len - 4, ".oxb") == 0;
}

// Runs the file's code as the module's code: its dict is globals and locals while it runs
// (the previous ones come back afterwards, also when the code raises).
static void exec_file_in_module(ox_obj_t module, const char *file) {
    ox_module_context_t *context = (ox_module_context_t *)OX_OBJ_TO_PTR(module);
    ox_obj_t globals = OX_OBJ_FROM_PTR(context->globals);
    qstr file_name = qstr_from_str(file);

    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = ox_globals_get();
    saved.locals = ox_locals_get();
    nlr_push_jump_callback(&saved.callback, nlr_jump_callback_restore_globals_locals);
    ox_globals_set(context->globals);
    ox_locals_set(context->globals);

    ox_raw_code_t *rc;
    if (path_is_compiled(file)) {
        ox_compiled_module_t cm = {context, nullptr};
        ox_raw_code_load_file(file_name, &cm);
        rc = cm.rc;
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file_name));
    } else {
        // __file__ first: nothing may raise between opening the file and the parser, which
        // closes it on every way out.
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file_name));
        ox_lexer_t *lex = ox_lexer_new_from_file(file_name);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        rc = ox_compile_to_raw_code(&tree, file_name, false, context);
    }
    ox_call_function_0(ox_make_function_from_proto_fun(rc, context, nullptr));
    nlr_pop_jump_callback(true);
}

// The clean-up of a load that raises: the module leaves sys.modules.
static void forget_module(void *name) {
    ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR((qstr)(uintptr_t)name),
                  OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

static ox_obj_t load_module(qstr full_name, qstr level_name, ox_obj_t outer, found_t found, module_path_t *path,
                            module_path_t *init) {
    ox_obj_t module = ox_obj_new_module(full_name);
    nlr_jump_callback_node_call_function_1_t cleanup;
    cleanup.func = forget_module;
    cleanup.arg = (void *)(uintptr_t)full_name;
    nlr_push_jump_callback(&cleanup.callback, nlr_jump_callback_call_function_1);

    ox_obj_t globals = OX_OBJ_FROM_PTR(ox_obj_module_get_globals(module));
    if (found == FOUND_FILE) {
        exec_file_in_module(module, path->buf);
    } else {
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(OX_QSTR___path__), ox_obj_new_str(path->buf, path->len));
        if (found == FOUND_PACKAGE) {
            exec_file_in_module(module, init->buf);
        }
    }
    gc_collect(); // returns the compiler's temporary memory
    if (outer != OX_OBJ_NULL) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_obj_module_get_globals(outer)), OX_OBJ_NEW_QSTR(level_name), module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// ---------------------------------------------------------------------------------------------
// The search

static void sys_path_items(size_t *n, ox_obj_t **items) { ox_obj_get_array(OX_STATE_VM(sys_mutable)[0], n, items); }

static ox_obj_t loaded_module(qstr full_name) {
    ox_map_elem_t *elem =
        ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(full_name), OX_MAP_LOOKUP);
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

// The first component of a name: built-ins, the directories of sys.path, then the
// extensible built-ins.
static ox_obj_t import_top_level(qstr name) {
    ox_obj_t module = ox_module_get_builtin(name, false);
    if (module != OX_OBJ_NULL) {
        return module;
    }
    size_t n_dirs;
    ox_obj_t *dirs;
    sys_path_items(&n_dirs, &dirs);
    module_path_t path, init;
    for (size_t i = 0; i < n_dirs; i++) {
        size_t dir_len;
        const byte *dir = ox_obj_str_get_data(dirs[i], &dir_len);
        path_init(&path, dir, dir_len, name);
        found_t found = stat_module(&path, &init);
        if (found != FOUND_NOTHING) {
            return load_module(name, name, OX_OBJ_NULL, found, &path, &init);
        }
    }
    module = ox_module_get_builtin(name, true);
    if (module == OX_OBJ_NULL) {
        raise_no_module(name);
    }
    return module;
}

// A later component: a module bound in a built-in package, or a file in the package's __path__.
static ox_obj_t import_submodule(qstr full_name, qstr level_name, ox_obj_t outer) {
    ox_obj_dict_t *outer_globals = ox_obj_module_get_globals(outer);
    if (outer_globals->map.is_fixed) {
        ox_map_elem_t *elem = ox_map_lookup(&outer_globals->map, OX_OBJ_NEW_QSTR(level_name), OX_MAP_LOOKUP);
        if (elem != nullptr && ox_obj_is_type(elem->value, &ox_type_module)) {
            return elem->value;
        }
    }
    ox_map_elem_t *pkg_path = ox_map_lookup(&outer_globals->map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP);
    if (pkg_path == nullptr || !ox_obj_is_str(pkg_path->value)) {
        raise_no_module(full_name);
    }
    size_t dir_len;
    const byte *dir = ox_obj_str_get_data(pkg_path->value, &dir_len);
    module_path_t path, init;
    path_init(&path, dir, dir_len, level_name);
    found_t found = stat_module(&path, &init);
    if (found == FOUND_NOTHING) {
        raise_no_module(full_name);
    }
    return load_module(full_name, level_name, outer, found, &path, &init);
}

// ---------------------------------------------------------------------------------------------
// Relative names

// The absolute name for `from <level dots><name> import ...` inside the module of `globals`.
static qstr resolve_relative(ox_obj_t globals_in, const byte *name, size_t name_len, ox_int_t level) {
    ox_obj_dict_t *globals;
    if (globals_in == ox_const_none) {
        globals = ox_globals_get();
    } else if (ox_obj_is_dict_or_ordereddict(globals_in)) {
        globals = (ox_obj_dict_t *)OX_OBJ_TO_PTR(globals_in);
    } else {
        ox_raise_TypeError(nullptr);
    }
    ox_map_elem_t *cur = ox_map_lookup(&globals->map, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_MAP_LOOKUP);
    if (cur == nullptr || !ox_obj_is_str(cur->value)) {
        raise_no_relative(); // no module to be relative to
    }
    if (ox_map_lookup(&globals->map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP) != nullptr) {
        level -= 1; // a package's own name is its first level
    }
    size_t cur_len;
    const byte *cur_name = ox_obj_str_get_data(cur->value, &cur_len);
    for (; level > 0; level--) {
        while (cur_len > 0 && cur_name[cur_len - 1] != '.') {
            cur_len--;
        }
        if (cur_len == 0) {
            raise_no_relative(); // past the top-level package
        }
        cur_len--; // the dot
    }
    if (cur_len == 0) {
        raise_no_relative();
    }
    size_t len = cur_len + (name_len > 0 ? 1 + name_len : 0);
    char *buf = (char *)ox_pystack_alloc(len);
    memcpy(buf, cur_name, cur_len);
    if (name_len > 0) {
        buf[cur_len] = '.';
        memcpy(buf + cur_len + 1, name, name_len);
    }
    qstr absolute = qstr_from_strn(buf, len);
    ox_pystack_free(buf);
    return absolute;
}

// ---------------------------------------------------------------------------------------------
// __import__

ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args) {
    ox_obj_t fromlist = n_args > 3 ? args[3] : ox_const_none;
    ox_int_t level = n_args > 4 ? ox_obj_get_int(args[4]) : 0;
    if (level < 0) {
        ox_raise_ValueError(nullptr);
    }
    size_t name_len;
    const byte *name_text = ox_obj_str_get_data(args[0], &name_len);
    qstr name = level > 0 ? resolve_relative(n_args > 1 ? args[1] : ox_const_none, name_text, name_len, level)
                          : qstr_from_strn((const char *)name_text, name_len);

    size_t len;
    const byte *text = qstr_data(name, &len);
    if (len == 0) {
        ox_raise_ValueError(nullptr);
    }
    // With an empty search path the loaded modules are ignored too, which forces built-ins.
    size_t n_dirs;
    ox_obj_t *dirs;
    sys_path_items(&n_dirs, &dirs);
    bool use_loaded = n_dirs > 0;

    ox_obj_t top = OX_OBJ_NULL;
    ox_obj_t outer = OX_OBJ_NULL;
    for (size_t start = 0, end = 0; start <= len; start = end + 1) {
        end = start;
        while (end < len && text[end] != '.') {
            end++;
        }
        if (end == start) {
            raise_no_module(name); // an empty component ("a..b", "a.")
        }
        qstr full_name = qstr_from_strn((const char *)text, end);
        qstr level_name = qstr_from_strn((const char *)text + start, end - start);
        ox_obj_t module = use_loaded ? loaded_module(full_name) : OX_OBJ_NULL;
        if (module == OX_OBJ_NULL) {
            module = outer == OX_OBJ_NULL ? import_top_level(full_name) : import_submodule(full_name, level_name, outer);
        }
        if (top == OX_OBJ_NULL) {
            top = module;
        }
        outer = module;
    }
    return fromlist != ox_const_none ? outer : top;
}
