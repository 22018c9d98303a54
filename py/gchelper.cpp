// Registers and machine stack as one root range: the callee-saved registers (which may hold
// the only copy of a live pointer) are stored into a buffer on the stack, then every word
// from the stack pointer up to the thread's stack top is scanned.
#include <stdint.h>

#include "py/gc.h"
#include "py/state.h"

#if defined(__arm__)

// r4-r11, r12 and sp. Thumb-1 stores only low registers, so r8-r12 and sp pass through one.
#define GC_HELPER_NUM_REGS (10)
#define GC_HELPER_SP_INDEX (9)

static inline __attribute__((always_inline)) void gc_helper_get_regs(uintptr_t *regs) {
    uintptr_t tmp;
    __asm__ volatile(
        "str r4, [%1, #0]\n\t"
        "str r5, [%1, #4]\n\t"
        "str r6, [%1, #8]\n\t"
        "str r7, [%1, #12]\n\t"
        "mov %0, r8\n\t"
        "str %0, [%1, #16]\n\t"
        "mov %0, r9\n\t"
        "str %0, [%1, #20]\n\t"
        "mov %0, r10\n\t"
        "str %0, [%1, #24]\n\t"
        "mov %0, r11\n\t"
        "str %0, [%1, #28]\n\t"
        "mov %0, r12\n\t"
        "str %0, [%1, #32]\n\t"
        "mov %0, sp\n\t"
        "str %0, [%1, #36]\n\t"
        : "=&l"(tmp)
        : "l"(regs)
        : "memory");
}

#elif defined(__i386__)

// ebx, esi, edi, ebp and esp.
#define GC_HELPER_NUM_REGS (5)
#define GC_HELPER_SP_INDEX (4)

static inline __attribute__((always_inline)) void gc_helper_get_regs(uintptr_t *regs) {
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        "movl %%esp, 16(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
}

#else

// Elsewhere the compiler spills every callee-saved register into this frame for us.
#define GC_HELPER_NUM_REGS (1)
#define GC_HELPER_SP_INDEX (0)

static inline __attribute__((always_inline)) void gc_helper_get_regs(uintptr_t *regs) {
    __builtin_unwind_init();
    regs[0] = (uintptr_t)__builtin_frame_address(0);
}

#endif

// Not inlined: the buffer and the stack pointer must belong to this frame, below every
// caller's frame.
__attribute__((noinline)) void gc_helper_collect_regs_and_stack(void) {
    uintptr_t regs[GC_HELPER_NUM_REGS];
    gc_helper_get_regs(regs);
    uintptr_t sp = regs[GC_HELPER_SP_INDEX];
    if (sp > (uintptr_t)regs) {
        sp = (uintptr_t)regs;
    }
    uintptr_t top = (uintptr_t)OX_STATE_THREAD(stack_top);
    if (top > sp) {
        gc_collect_root((void **)sp, (top - sp) / sizeof(uintptr_t));
    } else {
        // No stack top set: at least the saved registers count.
        gc_collect_root((void **)regs, GC_HELPER_NUM_REGS);
    }
    // Keeps the buffer alive (and its stores in place) until the scan has read it.
    __asm__ volatile("" : : "r"(regs) : "memory");
}
