// Non-local return for the board (ARMv6-M, Thumb-1): saving and restoring the return
// address, the callee-saved registers r4-r11 and sp. Only 16-bit instructions are used;
// r8-r11 and sp pass through r1 because Thumb-1 cannot store or load high registers directly.
#include "py/nlr.h"

#if defined(__thumb__)

// Slots of buf->regs, as byte offsets from buf: lr 8, r4-r7 12-24, r8-r11 28-40, sp 44.
static_assert(NLR_BUF_REGS_OFFSET == 8 && OXBEL_NLR_NUM_REGS >= 10, "the offsets below assume this layout");

extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        ".syntax unified        \n"
        "str    r4, [r0, #12]   \n"
        "str    r5, [r0, #16]   \n"
        "str    r6, [r0, #20]   \n"
        "str    r7, [r0, #24]   \n"
        "mov    r1, r8          \n"
        "str    r1, [r0, #28]   \n"
        "mov    r1, r9          \n"
        "str    r1, [r0, #32]   \n"
        "mov    r1, r10         \n"
        "str    r1, [r0, #36]   \n"
        "mov    r1, r11         \n"
        "str    r1, [r0, #40]   \n"
        "mov    r1, sp          \n"
        "str    r1, [r0, #44]   \n"
        "mov    r1, lr          \n"
        "str    r1, [r0, #8]    \n"
        // Tail call through a literal: a 16-bit branch reaches only 2 KiB and the linker
        // places nlr_push_tail wherever it likes. lr still holds our caller's address.
        "ldr    r1, 1f          \n"
        "bx     r1              \n"
        ".balign 4              \n"
        "1: .word nlr_push_tail \n");
}

extern "C" __attribute__((naked, used)) void nlr_jump_restore(nlr_buf_t *) {
    __asm__ volatile(
        ".syntax unified        \n"
        "ldr    r1, [r0, #28]   \n"
        "mov    r8, r1          \n"
        "ldr    r1, [r0, #32]   \n"
        "mov    r9, r1          \n"
        "ldr    r1, [r0, #36]   \n"
        "mov    r10, r1         \n"
        "ldr    r1, [r0, #40]   \n"
        "mov    r11, r1         \n"
        // The buffer lives in the handler's frame, above the restored sp: still readable.
        "ldr    r1, [r0, #44]   \n"
        "mov    sp, r1          \n"
        "ldr    r4, [r0, #12]   \n"
        "ldr    r5, [r0, #16]   \n"
        "ldr    r6, [r0, #20]   \n"
        "ldr    r7, [r0, #24]   \n"
        "ldr    r1, [r0, #8]    \n"
        "movs   r0, #1          \n"
        "bx     r1              \n");
}

#endif
