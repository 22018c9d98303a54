@ Thumb-2 code that an M0+ rejects but permissive emulators run (built for Cortex-M3), plus the
@ 32-bit encodings ARMv6-M does have and a literal pool: the negative case for check_m0_code.
    .syntax unified
    .thumb
    .text
    .thumb_func
    .global reset
reset:
    movw r0, #0x1234
    ldr.w r1, [r0, #8]
    cbz r1, 1f
    it eq
    moveq r2, #1
1:  bl reset
    dmb
    dsb
    isb
    mrs r0, primask
    msr primask, r0
    ldr r0, =0x12345678      @ from a literal pool
    bx lr
    .ltorg
    .word 0xF000F000         @ data in code that looks like a 32-bit encoding
