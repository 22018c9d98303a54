// The Python stack: start, end and the current top live in the thread state; allocation
// bumps the top, release moves it back.
#include "py/pystack.h"

#include <assert.h>
#include <stdint.h>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

void ox_pystack_init(void *start, void *end) {
    OX_STATE_THREAD(pystack_start) = (uint8_t *)start;
    OX_STATE_THREAD(pystack_end) = (uint8_t *)end;
    OX_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *ox_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    size_t available = (size_t)(OX_STATE_THREAD(pystack_end) - cur);
    // Sizes, not pointers, are compared, and the request first unrounded: neither cur + n
    // nor the rounding may wrap for a huge request.
    if (n_bytes > available || OX_ALIGN_UP(n_bytes, (size_t)OXBEL_PYSTACK_ALIGN) > available) {
        ox_raise_msg_str(&ox_type_RuntimeError, OX_QSTR_pystack_space_exhausted);
    }
    OX_STATE_THREAD(pystack_cur) = cur + OX_ALIGN_UP(n_bytes, (size_t)OXBEL_PYSTACK_ALIGN);
    return cur;
}

void ox_pystack_free(void *ptr) {
    assert((uint8_t *)ptr >= OX_STATE_THREAD(pystack_start));
    assert((uint8_t *)ptr <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}

size_t ox_pystack_usage(void) {
    return (size_t)(OX_STATE_THREAD(pystack_cur) - OX_STATE_THREAD(pystack_start));
}

size_t ox_pystack_limit(void) {
    return (size_t)(OX_STATE_THREAD(pystack_end) - OX_STATE_THREAD(pystack_start));
}
