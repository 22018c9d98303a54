// The default importer behind __import__ and import statements. Built-in modules are found
// by name; the search of sys.path (files, packages, compiled modules) joins it with the
// filesystem, so until then any other name raises the importer's "no module named" error.
#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

ox_obj_t ox_builtin___import___default(size_t, const ox_obj_t *args) {
    size_t len;
    const byte *name = ox_obj_str_get_data(args[0], &len);
    qstr module_name = qstr_from_strn((const char *)name, len);
    ox_obj_t module = ox_module_get_builtin(module_name, false);
    if (module != OX_OBJ_NULL) {
        return module;
    }
    module = ox_module_get_builtin(module_name, true); // after the file search, once there is one
    if (module != OX_OBJ_NULL) {
        return module;
    }
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), module_name);
}
