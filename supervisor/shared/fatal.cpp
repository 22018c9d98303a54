// The core's two fatal-error hooks: a raise with no handler at all, and a failed assertion.
// Both restart the board into safe mode with the reason.
#include "py/nlr.h"
#include "py/oxprint.h"
#include "supervisor/shared/safe_mode.h"

void nlr_jump_fail(ox_obj_t) { reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL); }

extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *, const char *expr) {
    ox_printf(&ox_plat_print, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

#if defined(__GLIBC__)
// The host's C library reports failed assertions through its own hook.
extern "C" [[noreturn]] void __assert_fail(const char *expr, const char *file, unsigned int line, const char *func) noexcept {
    __assert_func(file, (int)line, func, expr);
}
#endif
