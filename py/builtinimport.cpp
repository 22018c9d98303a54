// The default importer behind __import__ and import statements. Until the import machinery
// (module search on sys.path, packages, loading) is part of the build, no module can be
// found: every import raises the importer's own "no module named" error.
#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"

ox_obj_t ox_builtin___import___default(size_t, const ox_obj_t *args) {
    size_t len;
    const byte *name = ox_obj_str_get_data(args[0], &len);
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), qstr_from_strn((const char *)name, len));
}
