// help(): the welcome text, the built-in modules in four columns, and for any other object its
// type and the entries of the methods dict that belongs to it.
#include "py/builtin.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Columns of the module list are this wide; a longer name pushes on to the next multiple.
static constexpr int HELP_COLUMN_WIDTH = 18;
static constexpr size_t HELP_COLUMNS = 4;

void ox_help_add_from_map(ox_obj_t list, const ox_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        // A row that holds no module (a table's placeholder) names none.
        if (ox_map_slot_is_filled(map, i) && map->table[i].value != ox_const_none) {
            ox_obj_list_append(list, map->table[i].key);
        }
    }
}

static void help_print_welcome(void) {
    ox_printf(&ox_plat_print,
        "Welcome to Nimbrel Verdil %s!\r\n\r\nVisit https://verdil.invalid for more information.\r\n\r\n"
        "To list built-in modules type `help(\"modules\")`.\r\n",
        VERDIL_VERSION);
}

// The module names sorted by bytes, column by column: row r holds r, r + rows, r + 2 rows, ...
static void help_print_modules(void) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_help_add_from_map(list, &ox_builtin_module_map.map);
    ox_help_add_from_map(list, &ox_builtin_extensible_module_map.map);
    ox_obj_list_sort(1, &list, nullptr);
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    size_t rows = (len + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < HELP_COLUMNS; c++) {
            size_t i = r + c * rows;
            if (i >= len) {
                break;
            }
            size_t name_len;
            const char *name = (const char *)qstr_data(OX_OBJ_QSTR_VALUE(items[i]), &name_len);
            ox_print_strn(&ox_plat_print, name, name_len, 0, 0, 0);
            bool last_in_row = c + 1 == HELP_COLUMNS || i + rows >= len;
            if (last_in_row) {
                break;
            }
            int pad = HELP_COLUMN_WIDTH - (int)name_len;
            while (pad <= 0) {
                pad += HELP_COLUMN_WIDTH;
            }
            for (; pad > 0; pad--) {
                ox_print_str(&ox_plat_print, " ");
            }
        }
        ox_print_str(&ox_plat_print, "\n");
    }
    ox_print_str(&ox_plat_print, "Plus any modules on the filesystem\r\n");
}

// The dict whose entries help lists for obj: a module's globals, a type's own methods, or
// the methods of the object's type; null when there is none.
static const ox_map_t *help_map_of(ox_obj_t obj) {
    if (ox_obj_is_type(obj, &ox_type_module)) {
        return &ox_obj_module_get_globals(obj)->map;
    }
    const ox_obj_type_t *type = ox_obj_is_type(obj, &ox_type_type) ? (const ox_obj_type_t *)OX_OBJ_TO_PTR(obj)
                                                                  : ox_obj_get_type(obj);
    const ox_obj_dict_t *dict = OX_OBJ_TYPE_GET_SLOT_OR_NULL(type, locals_dict);
    return dict == nullptr ? nullptr : &dict->map;
}

static void help_print_object(ox_obj_t obj) {
    ox_print_str(&ox_plat_print, "object ");
    ox_obj_print_helper(&ox_plat_print, obj, PRINT_STR);
    ox_printf(&ox_plat_print, " is of type %q\r\n", (qstr)ox_obj_get_type(obj)->name);
    const ox_map_t *map = help_map_of(obj);
    if (map == nullptr) {
        return;
    }
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            ox_print_str(&ox_plat_print, "  ");
            ox_obj_print_helper(&ox_plat_print, map->table[i].key, PRINT_STR);
            ox_print_str(&ox_plat_print, " -- ");
            ox_obj_print_helper(&ox_plat_print, map->table[i].value, PRINT_STR);
            ox_print_str(&ox_plat_print, "\n");
        }
    }
}

// help([obj]); only the interned "modules" itself (not an equal str) asks for the module list.
static ox_obj_t ox_builtin_help(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        help_print_welcome();
    } else if (args[0] == OX_OBJ_NEW_QSTR(OX_QSTR_modules)) {
        help_print_modules();
    } else {
        help_print_object(args[0]);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_help_obj, 0, 1, ox_builtin_help);
