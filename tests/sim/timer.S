@ Timer checks. Two timed loops, each read of the counter being the first instruction of a
@ two-instruction block, so the instruction distance between the reads is exact:
@ 2 * iterations + 2. Prints T0, then each distance's counter delta, then waits for the counter
@ to advance WAIT_COUNTS and prints "w".
    .include "board.inc"
    vector_table

    .global LOOP1_ITERATIONS, LOOP2_ITERATIONS, WAIT_COUNTS
    .set LOOP1_ITERATIONS, 3124999   @ 6,250,000 instructions apart: 2048 counts at 100 MHz
    .set LOOP2_ITERATIONS, 390624    @ 781,250 instructions apart: 256 counts
    .set WAIT_COUNTS, 16384          @ half a second

    .macro timed_loop iterations, first, delta
    ldr r0, =\iterations
    b 1f
1:  ldr \first, [r6]
    b 2f
2:  subs r0, #1
    bne 2b
    ldr \delta, [r6]
    b 3f
3:  subs \delta, \delta, \first
    .endm

    .thumb_func
    .global reset
reset:
    ldr r6, =TIMER
    timed_loop LOOP1_ITERATIONS, r4, r5
    timed_loop LOOP2_ITERATIONS, r7, r1
    push {r1}
    movs r0, r4
    bl print_hex             @ T0
    movs r0, r5
    bl print_hex             @ delta of loop 1
    pop {r0}
    bl print_hex             @ delta of loop 2
    ldr r4, [r6]
    ldr r5, =WAIT_COUNTS
wait:
    ldr r0, [r6]
    subs r0, r0, r4          @ modulo 2^32, so a wrap does not matter
    cmp r0, r5
    blo wait
    movs r0, #'w'
    bl putc
    bl idle_forever
