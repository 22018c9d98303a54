// The port heap: memory that outlives one interpreter instance (saved traceback, next-code
// request, status-bar state) and the interpreter's own stack and first heap area. One TLSF
// pool over the RAM between the zeroed data and the machine stack; freed explicitly.
#pragma once

#include <stddef.h>

void port_heap_init(void);
// Null when the heap cannot give `size` bytes; `dma_capable` makes no difference on this board.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The largest size one port_malloc can get now.
size_t port_heap_get_largest_free_size(void);
