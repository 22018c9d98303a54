// The firmware's root set for the collected heap, and the limit on the heap's growth. The
// core calls gc_collect() when an allocation does not fit and gc_get_max_new_split() when
// it sizes a new area.
#include "py/gc.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/port_heap.h"

// The words of the Python stack in use: frames, star-call argument blocks, argument copies.
static void collect_pystack(void) {
    uint8_t *start = OX_STATE_THREAD(pystack_start);
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    if (start != nullptr && cur > start) {
        gc_collect_root((void **)start, (size_t)(cur - start) / sizeof(void *));
    }
}

void gc_collect(void) {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    collect_pystack();
    // The mount-table head and the interned-string chunk being filled (with its two sizes).
    gc_collect_root((void **)&OX_STATE_VM(vfs_mount_table), 4);
    port_gc_collect();
    background_callback_gc_collect();
    gc_collect_end();
}

size_t gc_get_max_new_split(void) { return port_heap_get_largest_free_size(); }
