@ Echoes every received byte. The first empty read (exactly 0xFFFFFFFF) prints 'E' once; any
@ other value outside 0-255 prints '!' and halts.
    .include "board.inc"
    vector_table
    .thumb_func
    .global reset
reset:
    ldr r6, =UART_DATA
    movs r7, #0              @ 'E' not printed yet
loop:
    ldr r0, [r6]
    adds r1, r0, #1
    beq empty
    lsrs r1, r0, #8          @ a received byte has nothing above bit 7
    bne bad
    str r0, [r6]
    b loop
empty:
    cmp r7, #0
    bne loop
    movs r7, #1
    movs r0, #'E'
    str r0, [r6]
    b loop
bad:
    movs r0, #'!'
    str r0, [r6]
    b .
