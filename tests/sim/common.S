@ Console helpers linked into every test firmware: putc, print_hex, getc and idle_forever.
    .include "board.inc"
    .text
    .global putc, print_hex, getc, idle_forever

@ putc(r0 = byte); clobbers r3.
    .thumb_func
putc:
    ldr r3, =UART_DATA
    str r0, [r3]
    bx lr

@ print_hex(r0 = value): eight lower-case hex digits and '\n'; clobbers r0-r3.
    .thumb_func
print_hex:
    push {r4, r5, lr}
    movs r4, r0
    movs r5, #8
1:  lsrs r0, r4, #28
    cmp r0, #10
    blo 2f
    adds r0, #('a' - '0' - 10)
2:  adds r0, #'0'
    bl putc
    lsls r4, r4, #4
    subs r5, #1
    bne 1b
    movs r0, #'\n'
    bl putc
    pop {r4, r5, pc}

@ getc() -> r0: waits for a received byte; clobbers r1, r3.
    .thumb_func
getc:
    ldr r3, =UART_DATA
1:  ldr r0, [r3]
    adds r1, r0, #1          @ 0xFFFFFFFF (nothing received) + 1 == 0
    beq 1b
    bx lr

@ idle_forever(): polls the UART and ignores what comes, like a firmware waiting at a prompt.
    .thumb_func
idle_forever:
    ldr r3, =UART_DATA
1:  ldr r0, [r3]
    b 1b
