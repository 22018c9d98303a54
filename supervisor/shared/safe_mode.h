// Safe mode: the reasons, the saved-word protocol that carries a reason across a reset,
// and the reset into safe mode.
#pragma once

#include <stdint.h>

typedef enum : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT,
    SAFE_MODE_FLASH_WRITE_FAIL,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM,
    SAFE_MODE_HARD_FAULT,
    SAFE_MODE_INTERRUPT_ERROR,
    SAFE_MODE_MANUAL,
    SAFE_MODE_NLR_JUMP_FAIL,
    SAFE_MODE_NO_VERDIL,
    SAFE_MODE_NO_HEAP,
    SAFE_MODE_PROGRAMMATIC,
    SAFE_MODE_SAFEMODE_PY_ERROR,
    SAFE_MODE_SDK_FATAL_ERROR,
    SAFE_MODE_STACK_OVERFLOW,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES,
    SAFE_MODE_USER,
    SAFE_MODE_WATCHDOG,
} safe_mode_t;

// The saved word carries a request as guard bytes 0x5A..C3 with the reason in bits 8-15.
#define SAFE_MODE_DATA_GUARD (0x5A0000C3u)
#define SAFE_MODE_DATA_GUARD_MASK (0xFF0000FFu)

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t safe_mode);
void safe_mode_on_next_reset(safe_mode_t reason);
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
safe_mode_t wait_for_safe_mode_reset(void);
void print_safe_mode_message(safe_mode_t reason);
