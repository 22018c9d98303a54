@ Counts boots in a RAM word that the reset handler does not clear, and prints the count at
@ every boot. Received 'r' resets the board through AIRCR; 'x' writes SYSRESETREQ without the
@ key (which must be ignored) and prints "x".
    .include "board.inc"
    vector_table
    .equ BOOT_COUNT, 0x20000100

    .thumb_func
    .global reset
reset:
    ldr r4, =BOOT_COUNT
    ldr r0, [r4]
    adds r0, #1
    str r0, [r4]
    bl print_hex
loop:
    bl getc
    cmp r0, #'r'
    beq reset_board
    cmp r0, #'x'
    beq unkeyed_reset
    b loop
reset_board:
    ldr r1, =AIRCR
    ldr r0, =AIRCR_RESET
    str r0, [r1]
    dsb
    b .                      @ the reset takes effect before this loop runs
unkeyed_reset:
    ldr r1, =AIRCR
    movs r0, #4              @ SYSRESETREQ alone
    str r0, [r1]
    dsb
    movs r0, #'x'
    bl putc
    b loop
