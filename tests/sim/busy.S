@ A counted busy loop, then the halt loop: exactly 1 + 2 * ITERATIONS instructions run before
@ the simulator reports the halt.
    .include "board.inc"
    vector_table
    .global ITERATIONS
    .set ITERATIONS, 1000000

    .thumb_func
    .global reset
reset:
    ldr r0, =ITERATIONS
1:  subs r0, #1
    bne 1b
    b .
