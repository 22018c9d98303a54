// Allocation-failure injection for the host build (OXBEL_ALLOC_FAIL): the N-th allocation
// of the collected heap (VERDIL_GC_FAIL_AT=N) and, separately, of the port heap
// (VERDIL_PORT_FAIL_AT=N) fails once, counted from the start of the process. With
// VERDIL_ALLOC_REPORT set, the counts so far go to standard error when input ends.
#pragma once

#include <stdint.h>

// True when this allocation is the one chosen to fail; counts every call.
bool alloc_fail_gc_now(void);
bool alloc_fail_port_now(void);
// Writes "allocations: gc=G port=P" to standard error when VERDIL_ALLOC_REPORT is set.
void alloc_fail_report(void);
// Clears the chosen indices from the environment so that a reset's new process runs clean.
void alloc_fail_forget(void);
