/* Memory map of the board: program flash at 0, 128 KiB of RAM. The RAM holds, in order,
   the words that survive a warm reset, the initialised and zeroed data, the port heap
   (up to 0x20019C00) and the machine stack above it. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

_estack = ORIGIN(RAM) + LENGTH(RAM);
_stack_limit = 0x20019C00;
ENTRY(Reset_Handler)

SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } > FLASH

    .text : {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

    /* Must stay empty: the reset handler runs no constructors. */
    .init_array : { KEEP(*(.init_array*)) KEEP(*(.ctors*)) } > FLASH

    /* Not cleared by the reset handler: carries a request across a warm reset. */
    .noinit (NOLOAD) : {
        *(.noinit .noinit.*)
        . = ALIGN(4);
    } > RAM

    .data : {
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) : {
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        _ebss = .;
    } > RAM

    ASSERT(_ebss < _stack_limit, "data and zeroed data overlap the stack")

    /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
