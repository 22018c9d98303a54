// What the host tools over the core (oxbc-list, oxb-cross) share: an interpreter instance on
// the host port with a large machine stack, a fatal error that ends the tool, and reading a
// source file into the collected heap.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "host_port.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/stack.h"

namespace host_tool {

// Machine stack the compiler may use before "maximum recursion depth exceeded".
constexpr size_t STACK_LIMIT = 256 * 1024;

inline const char *tool_name = "tool";
alignas(8) inline uint8_t pystack[VERDIL_PYSTACK_SIZE];

inline void write_to_file(void *data, const char *str, size_t len) { fwrite(str, 1, len, (FILE *)data); }

// A failed assertion or a raise with no handler resets the board; here it ends the tool.
inline void reset_ends_tool(uint32_t saved_word) {
    fprintf(stderr, "%s: fatal error (safe-mode word %08x)\n", tool_name, (unsigned)saved_word);
    exit(2);
}

// Starts an interpreter instance over a heap of heap_size bytes; false when there is no room.
inline bool start(const char *name, size_t heap_size, int optimise) {
    tool_name = name;
    host_set_reset_hook(reset_ends_tool);
    stack_init();
    ox_stack_ctrl_init();
    ox_stack_set_limit(STACK_LIMIT);
    port_heap_init();
    void *heap = port_malloc(heap_size, false);
    if (heap == nullptr) {
        fprintf(stderr, "%s: no memory for the heap\n", name);
        return false;
    }
    gc_init(heap, (uint8_t *)heap + heap_size);
    ox_pystack_init(pystack, pystack + sizeof(pystack));
    ox_init();
    OX_STATE_VM(ox_optimise_value) = (uint8_t)optimise;
    return true;
}

// The whole file in a heap block; false when it cannot be read.
inline bool read_source(const char *path, char **text, size_t *len) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    size_t alloc = 1024;
    size_t used = 0;
    char *buf = (char *)m_malloc(alloc);
    size_t n;
    while ((n = fread(buf + used, 1, alloc - used, f)) > 0) {
        used += n;
        if (used == alloc) {
            buf = (char *)m_realloc(buf, alloc * 2);
            alloc *= 2;
        }
    }
    fclose(f);
    *text = buf;
    *len = used;
    return true;
}

} // namespace host_tool
