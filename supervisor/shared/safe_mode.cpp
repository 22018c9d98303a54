// Safe mode: the current reason, the saved word that carries a request across a reset, the
// one-second window after start-up in which a reset asks for safe mode, the halt that stops
// reset loops, and the printed explanation.
#include "supervisor/shared/safe_mode.h"
#include "py/oxprint.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

static safe_mode_t _safe_mode;

// How long after start-up a reset counts as a request for safe mode.
static const uint64_t SAFE_MODE_WINDOW_MS = 1000;

safe_mode_t get_safe_mode(void) { return _safe_mode; }
void set_safe_mode(safe_mode_t safe_mode) { _safe_mode = safe_mode; }

static uint32_t saved_word_for(safe_mode_t reason) { return SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8); }

static safe_mode_t saved_request(uint32_t word) {
    if ((word & SAFE_MODE_DATA_GUARD_MASK) != SAFE_MODE_DATA_GUARD) {
        return SAFE_MODE_NONE;
    }
    return (safe_mode_t)((word >> 8) & 0xFF);
}

void safe_mode_on_next_reset(safe_mode_t reason) { port_set_saved_word(saved_word_for(reason)); }

void reset_into_safe_mode(safe_mode_t reason) {
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // A second fatal failure while in safe mode: stop here rather than reset for ever.
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t word = port_get_saved_word();
    safe_mode_t requested = saved_request(word);
    if (requested != SAFE_MODE_NONE) {
        port_set_saved_word(saved_word_for(SAFE_MODE_NONE));
        _safe_mode = requested;
        return requested;
    }
    _safe_mode = SAFE_MODE_NONE;
    // The reset reason is always power-on on this board, so the window always runs.
    port_set_saved_word(saved_word_for(SAFE_MODE_USER));
    uint64_t start = supervisor_ticks_ms64();
    while (supervisor_ticks_ms64() - start < SAFE_MODE_WINDOW_MS) {
        if (port_boot_button_pressed()) {
            return SAFE_MODE_USER;
        }
        port_idle_until_interrupt();
    }
    port_set_saved_word(word);
    return SAFE_MODE_NONE;
}

// ---------------------------------------------------------------------------------------------
// The explanation

// Reasons 2 to 12 are crashes: their text is framed by the crash lines.
static const ox_rom_error_text_t crash_reasons[] = {
    OX_ERROR_TEXT("Failed to write internal flash."),
    OX_ERROR_TEXT("Heap allocation when VM not running."),
    OX_ERROR_TEXT("Hard fault: memory access or instruction error."),
    OX_ERROR_TEXT("Interrupt error."),
    OX_ERROR_TEXT("Unknown reason."),
    OX_ERROR_TEXT("NLR jump failed. Likely memory corruption."),
    nullptr, // no drive: not a crash, see plain_reason
    OX_ERROR_TEXT("Unable to allocate to the heap."),
    nullptr, // programmatic
    nullptr, // safemode.py
    OX_ERROR_TEXT("Third-party firmware fatal error."),
};

// Reasons with a text of their own, printed without the crash lines.
static ox_rom_error_text_t plain_reason(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return OX_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_VERDIL:
            return OX_ERROR_TEXT("VERDIL drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC:
            return OX_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_SAFEMODE_PY_ERROR:
            return OX_ERROR_TEXT("Error in safemode.py.");
        case SAFE_MODE_STACK_OVERFLOW:
            return OX_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return OX_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return OX_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return OX_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER:
            return OX_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG:
            return OX_ERROR_TEXT("Internal watchdog timer expired.");
        default:
            return nullptr;
    }
}

static ox_rom_error_text_t crash_reason(safe_mode_t reason) {
    size_t index = (size_t)reason - SAFE_MODE_FLASH_WRITE_FAIL;
    if (reason >= SAFE_MODE_FLASH_WRITE_FAIL && index < OX_ARRAY_SIZE(crash_reasons) && crash_reasons[index]) {
        return crash_reasons[index];
    }
    return OX_ERROR_TEXT("Unknown reason.");
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    ox_printf(&ox_plat_print, "%S", OX_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    ox_rom_error_text_t text = plain_reason(reason);
    if (text != nullptr) {
        ox_printf(&ox_plat_print, "%S", text);
    } else {
        ox_printf(&ox_plat_print, "%S", OX_ERROR_TEXT("Verdil core code crashed hard. Whoops!\r\n"));
        ox_printf(&ox_plat_print, "%S", crash_reason(reason));
        ox_printf(&ox_plat_print, "%S", OX_ERROR_TEXT("\r\nPlease file an issue with your program at https://verdil.invalid/issues."));
    }
    ox_printf(&ox_plat_print, "%S", OX_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
