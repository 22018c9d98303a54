@ A firmware with a static constructor entry: the negative case for check_no_ctors.
    .include "board.inc"
    vector_table

    .thumb_func
    .global reset
reset:
    b .

    .thumb_func
constructor:
    bx lr

    .section .init_array, "aw", %init_array
    .word constructor + 1
