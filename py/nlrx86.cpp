// Non-local return for the host build (x86-32, cdecl): saving and restoring the return
// address, the callee-saved registers ebx, esi, edi, ebp and the stack pointer as it is
// after nlr_push returns.
#include "py/nlr.h"

#if defined(__i386__)

// Slots of buf->regs, as byte offsets from buf: return address 8, ebx 12, esi 16, edi 20,
// ebp 24, esp 28.
static_assert(NLR_BUF_REGS_OFFSET == 8 && OXBEL_NLR_NUM_REGS >= 6, "the offsets below assume this layout");

extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "movl   4(%esp), %ecx   \n"
        "movl   (%esp), %edx    \n"
        "movl   %edx, 8(%ecx)   \n"
        "movl   %ebx, 12(%ecx)  \n"
        "movl   %esi, 16(%ecx)  \n"
        "movl   %edi, 20(%ecx)  \n"
        "movl   %ebp, 24(%ecx)  \n"
        "leal   4(%esp), %edx   \n"
        "movl   %edx, 28(%ecx)  \n"
        // The stack still holds our caller's return address and buf: a plain tail call.
        "jmp    nlr_push_tail   \n");
}

extern "C" __attribute__((naked, used)) void nlr_jump_restore(nlr_buf_t *) {
    __asm__ volatile(
        "movl   4(%esp), %ecx   \n"
        "movl   12(%ecx), %ebx  \n"
        "movl   16(%ecx), %esi  \n"
        "movl   20(%ecx), %edi  \n"
        "movl   24(%ecx), %ebp  \n"
        // The buffer lives in the handler's frame, above the restored esp: still readable.
        "movl   28(%ecx), %esp  \n"
        "movl   $1, %eax        \n"
        "jmp    *8(%ecx)        \n");
}

#endif
