// Build-time configuration of the interpreter core (OXBEL_...) and the firmware (VERDIL_...).
// Every size here is fixed for the board; the host build uses the same values so that tests
// see the board's behaviour.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Collected heap: depth of the explicit mark stack (block numbers and area pointers).
#define OXBEL_ALLOC_GC_STACK_SIZE (64)

// Python stack alignment: frames hold object words and 64-bit values.
#define OXBEL_PYSTACK_ALIGN (8)

// Interned strings: slots declared by the static pools (seeds the first dynamic pool),
// the smallest chunk for string bytes, and one length byte per entry.
#define OXBEL_ALLOC_QSTR_ENTRIES_INIT (10)
#define OXBEL_ALLOC_QSTR_CHUNK_INIT (128)
#define OXBEL_QSTR_BYTES_IN_LEN (1)
#define OXBEL_QSTR_BYTES_IN_HASH (0)

// Non-local return saves the return address, r4-r11 and sp on the board.
#define OXBEL_NLR_NUM_REGS (10)

// Firmware sizes.
#define VERDIL_PYSTACK_SIZE (2048)
#define VERDIL_HEAP_START_SIZE (8192)
#define VERDIL_BOOT_OUTPUT_SIZE (512)
// Bytes of machine stack kept free below the recursion limit, so that the code that
// raises the error still has room to run.
#define VERDIL_STACK_SAFETY_MARGIN (1024)
#define VERDIL_CONSOLE_UART_BAUDRATE (115200)
#define VERDIL_AUTORELOAD_DELAY_MS (750)
#define VERDIL_FILESYSTEM_FLUSH_INTERVAL_MS (1000)
#define VERDIL_BOOT_OUTPUT_FILE "/boot_out.txt"

// Board identity.
#define VERDIL_BOARD_ID "renode_cortex_m0plus"
#define VERDIL_BOARD_NAME "Renode Cortex-M0+"
#define VERDIL_PROCESSOR_NAME "cortex-m0+"
#ifndef VERDIL_VERSION
#define VERDIL_VERSION "0.1.0"
#endif
#ifndef VERDIL_BUILD_DATE
#define VERDIL_BUILD_DATE "2026-12-20"
#endif

// Makes a chosen allocation fail (host build: see ports/host/alloc_fail.h).
#ifndef OXBEL_ALLOC_FAIL
#define OXBEL_ALLOC_FAIL (0)
#endif

// Forces a collection before every allocation (stress testing of root sets).
#ifndef OXBEL_GC_STRESS
#define OXBEL_GC_STRESS (0)
#endif
