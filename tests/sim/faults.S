@ One way to stop per selector byte read from the UART. Each faulting instruction carries a
@ global label fault_<selector> so the test can check the reported pc against the symbol table.
    .include "board.inc"
    vector_table

    .macro on key, target
    cmp r0, #\key
    beq \target
    .endm

    .thumb_func
    .global reset
reset:
    bl getc
    on 'u', unmapped_read
    on 'w', flash_write
    on 'h', halt
    on 'c', conditional_halt
    on 'n', untaken_self_branch
    on 'i', invalid
    on 's', supervisor_call
    on 'p', missing_register
    on 'a', arm_state
    on 'f', unmapped_fetch
    on 'z', wait_for_interrupt
    b reset

    .global fault_u, fault_w, fault_h, fault_c, fault_n, fault_i, fault_s, fault_a, fault_z
unmapped_read:
    ldr r1, =0x30000000
fault_u:
    ldr r0, [r1]
flash_write:
    ldr r1, =0x00000100
fault_w:
    str r0, [r1]
halt:
fault_h:
    b .
conditional_halt:
    movs r0, #0
    cmp r0, #0
fault_c:
    beq .
untaken_self_branch:
    movs r0, #1
    cmp r0, #0
    beq .                    @ not taken: this is no halt
    movs r0, #'n'
    bl putc
fault_n:
    b .
invalid:
fault_i:
    udf #0
supervisor_call:
fault_s:
    svc #0
missing_register:
    ldr r1, =0x40000008
    ldr r0, [r1]
    b .
arm_state:
    ldr r1, =fault_a
    bx r1                    @ bit 0 clear: leaves Thumb state
    .balign 4
fault_a:
    nop
unmapped_fetch:
    ldr r1, =0x30000001
    bx r1
wait_for_interrupt:
    wfi
fault_z:
    b .
