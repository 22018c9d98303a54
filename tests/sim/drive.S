@ Prints the first and the last word of the drive, then adds 1 to the first, stores
@ 0x12345678 in the last and prints "ok".
    .include "board.inc"
    vector_table

    .thumb_func
    .global reset
reset:
    ldr r4, =DRIVE_FIRST
    ldr r5, =DRIVE_LAST
    ldr r0, [r4]
    bl print_hex
    ldr r0, [r5]
    bl print_hex
    ldr r0, [r4]
    adds r0, #1
    str r0, [r4]
    ldr r0, =0x12345678
    str r0, [r5]
    movs r0, #'o'
    bl putc
    movs r0, #'k'
    bl putc
    bl idle_forever
