// The Python stack: a small bump allocator, strictly last-in first-out, from which the
// bytecode interpreter takes frames and argument arrays. A raise releases everything
// allocated since the catching handler was set up (nlr_jump restores the saved level).
#pragma once

#include <stddef.h>

void ox_pystack_init(void *start, void *end);
// n_bytes rounded up to OXBEL_PYSTACK_ALIGN; raises RuntimeError "pystack exhausted" when full.
void *ox_pystack_alloc(size_t n_bytes);
// Releases ptr and every block allocated after it.
void ox_pystack_free(void *ptr);
// Bytes in use, and the stack's whole size.
size_t ox_pystack_usage(void);
size_t ox_pystack_limit(void);
