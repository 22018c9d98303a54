// The gc module: the collector's switches and heap figures for Python code. The automatic
// collection switch lives in the heap state and is set again by every heap start.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

static ox_obj_t py_gc_collect(void) {
    gc_collect();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, py_gc_collect);

static ox_obj_t gc_disable(void) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static ox_obj_t gc_enable(void) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static ox_obj_t gc_isenabled(void) { return ox_obj_new_bool(OX_STATE_MEM(gc_auto_collect_enabled) != 0); }
static OX_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes: those in free blocks of every area, plus the largest block the port heap could
// still give for a new area (so the sum with mem_alloc may exceed the current heap).
static ox_obj_t gc_mem_free(void) {
    gc_info_t info;
    gc_info(&info);
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)(info.free + info.max_new_split));
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static ox_obj_t gc_mem_alloc(void) {
    gc_info_t info;
    gc_info(&info);
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)info.used);
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static constexpr ox_rom_map_elem_t gc_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_gc)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_collect), OX_ROM_PTR(&gc_collect_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_disable), OX_ROM_PTR(&gc_disable_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_enable), OX_ROM_PTR(&gc_enable_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isenabled), OX_ROM_PTR(&gc_isenabled_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mem_free), OX_ROM_PTR(&gc_mem_free_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mem_alloc), OX_ROM_PTR(&gc_mem_alloc_obj)},
};
static OX_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

OX_DEFINE_CONST_MODULE(ox_module_gc, gc_module_globals);
