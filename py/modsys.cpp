// The sys module: version records, the standard streams, argv, the loaded modules and exit in
// a constant table, plus its one mutable attribute, the module search path, which lives in
// the interpreter state and is reached through the module's attribute delegation.
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/runtime/sys_stdio.h"

// ---------------------------------------------------------------------------------------------
// Constant records

// A str in flash over a constant text, hashed as the interned-string table would hash it.
#define SYS_ROM_STR(obj_name, text) \
    static constexpr char obj_name##_text[] = text; \
    static constinit const ox_obj_str_t obj_name = {{&ox_type_str}, \
        qstr_hash_of(obj_name##_text, sizeof(obj_name##_text) - 1), sizeof(obj_name##_text) - 1, \
        (const byte *)obj_name##_text}

SYS_ROM_STR(sys_version_obj, "3.4.0; Verdil " VERDIL_VERSION " on " VERDIL_BUILD_DATE);
SYS_ROM_STR(sys_machine_obj, VERDIL_BOARD_NAME " with " VERDIL_PROCESSOR_NAME);
SYS_ROM_STR(sys_build_obj, VERDIL_BOARD_ID);

// The numbers of a "major.minor.micro" tag, read at compile time.
static constexpr ox_int_t version_tag_part(const char *tag, size_t part) {
    for (; part > 0; tag++) {
        part -= *tag == '.';
    }
    ox_int_t value = 0;
    for (; *tag >= '0' && *tag <= '9'; tag++) {
        value = value * 10 + (*tag - '0');
    }
    return value;
}

static constinit const ox_rom_tuple_t<3> sys_version_info_obj = {{&ox_type_tuple}, 3,
    {OX_OBJ_NEW_SMALL_INT(3), OX_OBJ_NEW_SMALL_INT(4), OX_OBJ_NEW_SMALL_INT(0)}};

static constinit const ox_rom_tuple_t<4> sys_impl_version_obj = {{&ox_type_tuple}, 4,
    {OX_OBJ_NEW_SMALL_INT(version_tag_part(VERDIL_VERSION, 0)), OX_OBJ_NEW_SMALL_INT(version_tag_part(VERDIL_VERSION, 1)),
     OX_OBJ_NEW_SMALL_INT(version_tag_part(VERDIL_VERSION, 2)), OX_OBJ_NEW_QSTR(OX_QSTR_)}};

// The compiled-module format this system loads: version 6, sub-version 3 in the features byte.
static constexpr ox_int_t SYS_OXB_HEADER = 6 | (3 << 8);

static constexpr qstr sys_impl_fields[] = {OX_QSTR_name, OX_QSTR_version, OX_QSTR__machine, OX_QSTR__oxb, OX_QSTR__build};
static constinit const ox_rom_attrtuple_t<5> sys_implementation_obj = {{{&ox_type_attrtuple}, 5,
    {OX_OBJ_NEW_QSTR(OX_QSTR_verdil), OX_ROM_PTR(&sys_impl_version_obj), OX_ROM_PTR(&sys_machine_obj),
     OX_OBJ_NEW_SMALL_INT(SYS_OXB_HEADER), OX_ROM_PTR(&sys_build_obj)}},
    sys_impl_fields};

// 2**31 - 1 does not fit a small integer: a big integer with constant digits.
static constinit const mpz_dig_t sys_maxsize_dig[] = {0xffff, 0x7fff};
static constinit const ox_obj_int_t sys_maxsize_obj = {{&ox_type_int},
    {0, 1, 2, 2, const_cast<mpz_dig_t *>(sys_maxsize_dig)}};

// ---------------------------------------------------------------------------------------------
// Functions

// exit([status]): SystemExit without arguments, or with the one given (any object).
static ox_obj_t ox_sys_exit(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_SystemExit));
    }
    ox_raise_type_arg(&ox_type_SystemExit, args[0]);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_sys_exit_obj, 0, 1, ox_sys_exit);

// ---------------------------------------------------------------------------------------------
// The module

static constexpr ox_rom_map_elem_t sys_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_sys)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_argv), OX_ROM_PTR(&ox_state_ctx.vm.ox_sys_argv_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_version), OX_ROM_PTR(&sys_version_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_version_info), OX_ROM_PTR(&sys_version_info_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_implementation), OX_ROM_PTR(&sys_implementation_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_platform), OX_OBJ_NEW_QSTR(OX_QSTR_Renode)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_byteorder), OX_OBJ_NEW_QSTR(OX_QSTR_little)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_maxsize), OX_ROM_PTR(&sys_maxsize_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_exit), OX_ROM_PTR(&ox_sys_exit_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stdin), OX_ROM_PTR(&ox_sys_stdin_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stdout), OX_ROM_PTR(&ox_sys_stdout_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_stderr), OX_ROM_PTR(&ox_sys_stderr_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_modules), OX_ROM_PTR(&ox_state_ctx.vm.ox_loaded_modules_dict)},
};
static OX_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

OX_DEFINE_CONST_MODULE(ox_module_sys, sys_module_globals);

// The names of the mutable attributes, in the order of the state's sys_mutable array.
static constexpr uint16_t sys_mutable_keys[] = {OX_QSTR_path, 0};
static_assert(sizeof(sys_mutable_keys) / sizeof(sys_mutable_keys[0]) - 1 ==
              sizeof(ox_state_ctx.vm.sys_mutable) / sizeof(ox_obj_t));

void ox_module_sys_attr(ox_obj_t, qstr attr, ox_obj_t *dest) {
    // The importer needs a sequence in sys.path, so the path can be replaced but not deleted.
    if (dest[0] != OX_OBJ_NULL && dest[1] == OX_OBJ_NULL) {
        return;
    }
    ox_module_generic_attr(attr, dest, sys_mutable_keys, OX_STATE_VM(sys_mutable));
}

void ox_sys_path_set_default(void) {
    static constexpr ox_obj_t default_path[] = {OX_OBJ_NEW_QSTR(OX_QSTR_), OX_OBJ_NEW_QSTR(OX_QSTR__slash_),
                                                OX_OBJ_NEW_QSTR(OX_QSTR__slash_lib)};
    OX_STATE_VM(sys_mutable)[0] = ox_obj_new_list(3, default_path);
}
