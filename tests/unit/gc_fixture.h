// A fresh collected heap for unit tests, made the way the supervisor starts an instance: an
// 8192-byte first area from the port heap under gc_init, torn down by gc_deinit. The
// interpreter state is saved and its roots cleared around each test, and the stack top is
// set so that the collector scans the test's own frames.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "py/gc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/shared/port_heap.h"

// Top of the main thread's stack (glibc): everything the test's frames hold lies below it.
extern "C" void *__libc_stack_end;

namespace gc_test {

// Heap addresses that the collector must not see: an odd word never names a block.
inline uintptr_t hide(const void *p) { return (uintptr_t)p ^ 1; }
inline void *reveal(uintptr_t h) { return (void *)(h ^ 1); }

// Overwrites dead stack below the caller, so that stale copies of pointers left by earlier
// calls cannot keep objects alive. Unsanitized, so the buffer lies on the real stack.
__attribute__((noinline, no_sanitize_address)) inline void wipe_stack_below(void) {
    volatile uint8_t buf[16 * 1024];
    for (size_t i = 0; i < sizeof(buf); i++) {
        buf[i] = 0;
    }
    __asm__ volatile("" : : "r"(buf) : "memory");
}

inline void port_heap_ready(void) {
    // Idempotent across suites: an initialised port heap always has room left.
    if (port_heap_get_largest_free_size() == 0) {
        port_heap_init();
    }
}

} // namespace gc_test

class GcHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kFirstAreaBytes = VERDIL_HEAP_START_SIZE;
    // Room for the test runner's own frames above the code under test.
    static constexpr size_t kStackLimitBytes = 512 * 1024;
    uint8_t *heap_block = nullptr;
    // Set by fixtures that also run ox_init over the heap (interned strings, fixed exceptions).
    bool with_runtime = false;

    void SetUp() override {
        gc_test::port_heap_ready();
        memcpy((void *)&saved_state, (const void *)&ox_state_ctx, sizeof(saved_state));
        memset((void *)&ox_state_ctx.thread, 0, sizeof(ox_state_ctx.thread));
        memset((void *)&ox_state_ctx.vm, 0, sizeof(ox_state_ctx.vm));
        ox_stack_set_top(__libc_stack_end);
        ox_stack_set_limit(kStackLimitBytes);
        heap_block = (uint8_t *)port_malloc(kFirstAreaBytes, false);
        ASSERT_NE(heap_block, nullptr);
        StartInstance();
        gc_test::wipe_stack_below();
    }

    void TearDown() override {
        StopInstance();
        port_free(heap_block);
        memcpy((void *)&ox_state_ctx, (const void *)&saved_state, sizeof(saved_state));
    }

    void StartInstance() {
        gc_init(heap_block, heap_block + kFirstAreaBytes);
        if (with_runtime) {
            ox_init();
        }
    }

    void StopInstance() {
        if (with_runtime) {
            qstr_reset();
        }
        gc_deinit();
    }

    static gc_info_t Info() {
        gc_info_t info;
        gc_info(&info);
        return info;
    }

private:
    ox_state_ctx_t saved_state;
};

// The heap with the interpreter's own start-up objects, for code that raises.
class GcRuntimeTest : public GcHeapTest {
protected:
    void SetUp() override {
        with_runtime = true;
        GcHeapTest::SetUp();
    }
};
