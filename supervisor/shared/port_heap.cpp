// The port heap over [port_heap_get_bottom(), port_heap_get_top()), kept by the TLSF allocator.
#include "supervisor/shared/port_heap.h"

#include "lib/tlsf/tlsf.h"
#include "supervisor/port.h"
#if OXBEL_ALLOC_FAIL
#include "alloc_fail.h"
#endif

// Serves blocks from one TLSF pool that covers the whole range the port hands out, allocator
// bookkeeping included. port_heap_init has to run first: until then the handle is null, so
// allocations return null, frees do nothing and the largest free size reads 0.
static tlsf_t heap;

void port_heap_init(void) {
    uint8_t *bottom = reinterpret_cast<uint8_t *>(port_heap_get_bottom());
    size_t size = reinterpret_cast<uint8_t *>(port_heap_get_top()) - bottom;
    heap = tlsf_create_with_pool(bottom, size, size);
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
#if OXBEL_ALLOC_FAIL
    if (alloc_fail_port_now()) {
        return nullptr;
    }
#endif
    return heap == nullptr ? nullptr : tlsf_malloc(heap, size);
}

void port_free(void *ptr) {
    if (heap != nullptr) {
        tlsf_free(heap, ptr);
    }
}

static void keep_largest_free(void *ptr, size_t size, bool used, void *user) {
    (void)ptr;
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

size_t port_heap_get_largest_free_size(void) {
    if (heap == nullptr) {
        return 0;
    }
    size_t largest = 0;
    tlsf_walk_pool(tlsf_get_pool(heap), keep_largest_free, &largest);
    // TLSF rounds a request up to a size class before it searches, so asking for the raw block
    // size could fail.
    return tlsf_fit_size(heap, largest);
}
