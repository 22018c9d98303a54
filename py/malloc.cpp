// The allocation layer over the collected heap: m_malloc and friends turn the collector's
// flags into block flags and its null answers into MemoryError where the caller wants one.
#include "py/misc.h"

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ox_raise_msg_varg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (uint)num_bytes);
}

// Every block comes zeroed, so M_MALLOC_ENSURE_ZEROED needs nothing here.
void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    unsigned int gc_flags = ((flags & M_MALLOC_WITH_FINALISER) ? GC_ALLOC_FLAG_HAS_FINALISER : 0) |
                            ((flags & M_MALLOC_COLLECT) ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }

void *m_malloc_maybe(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_COLLECT); }

void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR); }

void *m_malloc_maybe_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, 0); }

// A reallocation keeps the block's finaliser and scan flags (the collector copies them).
void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }
