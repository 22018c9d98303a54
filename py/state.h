// The interpreter state: one static record holding the thread, VM and memory state. The
// collector scans the words from the thread's dict_locals up to (not including) the VM's
// qstr_last_chunk as roots, so every root pointer of the core lives in that section.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/qstr.h"

struct _ox_obj_dict_t;
struct _ox_obj_exception_t;
struct _ox_vfs_mount_t;

// Entries of the line editor's history.
#define OXBEL_READLINE_HIST_SIZE (8)

// One area of the collected heap.
typedef struct _ox_state_mem_area_t {
    struct _ox_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
} ox_state_mem_area_t;
static_assert(sizeof(ox_state_mem_area_t) == 36, "the area record fills the first 36 bytes of an area");

typedef struct _ox_state_mem_t {
    ox_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[OXBEL_ALLOC_GC_STACK_SIZE];
    ox_state_mem_area_t *gc_area_stack[OXBEL_ALLOC_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    ox_state_mem_area_t *gc_last_free_area;
} ox_state_mem_t;

typedef struct _ox_state_thread_t {
    uint8_t *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;

    // Root section starts here.
    struct _ox_obj_dict_t *dict_locals;
    struct _ox_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    ox_obj_t ox_pending_exception; // one thread, no interrupt handlers: no volatile needed
    ox_obj_t stop_iteration_arg;
} ox_state_thread_t;

typedef struct _ox_state_vm_t {
    const qstr_pool_t *last_pool;
    void *ox_emergency_traceback_obj;
    struct _ox_obj_exception_t *ox_emergency_exception_obj;
    struct _ox_obj_exception_t *ox_kbd_exception;
    struct _ox_obj_exception_t *ox_reload_exception;
    struct _ox_obj_dict_t ox_loaded_modules_dict; // embedded, so that sys can name it in flash
    struct _ox_obj_dict_t *dict_main;
    struct _ox_obj_dict_t *ox_module_builtins_override_dict;
    const char *cwd_path;
    const char *readline_hist[OXBEL_READLINE_HIST_SIZE];
    ox_obj_list_t ox_sys_argv_obj;
    ox_obj_t board_uart_bus;
    ox_obj_t sys_mutable[1];
    struct _ox_vfs_mount_t *vfs_cur;
    struct _ox_vfs_mount_t *vfs_mount_table;
    // Root section ends here; these four words are scanned as a root range of their own.
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t ox_optimise_value;
} ox_state_vm_t;

typedef struct _ox_state_ctx_t {
    ox_state_thread_t thread;
    ox_state_vm_t vm;
    ox_state_mem_t mem;
} ox_state_ctx_t;

extern ox_state_ctx_t ox_state_ctx;

#define OX_STATE_VM(x) (ox_state_ctx.vm.x)
#define OX_STATE_MEM(x) (ox_state_ctx.mem.x)
#define OX_STATE_THREAD(x) (ox_state_ctx.thread.x)
#define OX_STATE_MAIN_THREAD(x) (ox_state_ctx.thread.x)

// The root section and the four consecutive words that follow the mount-table head.
static_assert(offsetof(ox_state_vm_t, qstr_last_chunk) == offsetof(ox_state_vm_t, vfs_mount_table) + sizeof(void *));
static_assert(offsetof(ox_state_vm_t, qstr_last_alloc) == offsetof(ox_state_vm_t, vfs_mount_table) + 2 * sizeof(void *));
static_assert(offsetof(ox_state_vm_t, qstr_last_used) == offsetof(ox_state_vm_t, vfs_mount_table) + 3 * sizeof(void *));
static_assert(offsetof(ox_state_ctx_t, vm) == sizeof(ox_state_thread_t), "thread and VM state are contiguous");
