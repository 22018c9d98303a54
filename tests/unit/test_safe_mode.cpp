// Safe mode: what each fatal hook leaves in the saved word before the reset, and how the
// next start-up reads the word and explains the reason.
#include <setjmp.h>

#include <string>

#include "console_fixture.h"
#include "host_port.h"
#include "py/nlr.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/stack.h"

// Each fatal hook runs on the host with the board restart replaced by a long jump back into the
// test, so one process can go through several faults and compare the word each one saved. A fault
// runs inside a wrapper that installs the reset hook, catches the jump, then puts back the saved
// word and the mode it found. Start-up is tested from the other side: words are planted and the
// wait must accept or ignore them. The printed explanations are compared whole, line endings
// included.
extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr);

namespace {
jmp_buf reset_jump;
uint32_t reset_word;
void jump_out_of_reset(uint32_t saved_word) {
    reset_word = saved_word;
    longjmp(reset_jump, 1);
}

// The reason sits eight bits up, so a reason of 10 adds 0x0A00 to the guard bits.
constexpr uint32_t word_for(safe_mode_t reason) { return SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8); }

class SafeMode : public ConsoleTest {
protected:
    // The saved word a fault leaves when it restarts the board; 0 when it did not.
    template <typename F>
    uint32_t word_after(F fault) {
        uint32_t before = port_get_saved_word();
        safe_mode_t mode = get_safe_mode();
        set_safe_mode(SAFE_MODE_NONE);
        // Cleared first, so a fault that returns normally reports 0 and not the word of an earlier
        // call.
        reset_word = 0;
        host_set_reset_hook(jump_out_of_reset);
        // The jump re-enters here with 1 and skips the fault. It runs no destructors, so a fault
        // must not hold objects that need them. The locals above keep their values because nothing
        // changes them after setjmp.
        if (setjmp(reset_jump) == 0) {
            fault();
        }
        host_set_reset_hook(nullptr);
        port_set_saved_word(before);
        set_safe_mode(mode);
        return reset_word;
    }
};

TEST_F(SafeMode, FatalHooksLeaveTheirReasonInTheSavedWord) {
    EXPECT_EQ(word_after([] { __assert_func("py/x.cpp", 12, "f", "n > 0"); }), word_for(SAFE_MODE_HARD_FAULT));
    EXPECT_NE(output().find("Assertion 'n > 0' failed, at file py/x.cpp:12\r\n"), std::string::npos) << output();
    EXPECT_EQ(word_after([] { nlr_jump_fail(OX_OBJ_NULL); }), word_for(SAFE_MODE_NLR_JUMP_FAIL));
    EXPECT_EQ(word_after([] { reset_into_safe_mode(SAFE_MODE_NO_HEAP); }), word_for(SAFE_MODE_NO_HEAP));
    // A damaged stack guard.
    volatile uint32_t *guard = port_stack_get_limit();
    uint32_t kept = *guard;
    // The jump leaves the lambda before it could repair the guard, so the caller restores it
    // afterwards.
    EXPECT_EQ(word_after([&] { *guard = ~kept; assert_heap_ok(); }), word_for(SAFE_MODE_STACK_OVERFLOW));
    *guard = kept;
    EXPECT_EQ(word_after([] { assert_heap_ok(); }), 0u) << "an intact guard is no fault";
}

TEST_F(SafeMode, StartUpTakesARequestAndClearsIt) {
    uint32_t before = port_get_saved_word();
    // The second-lowest byte, 0x0A, is the request. Taking it zeroes that byte and keeps the
    // others, giving 0x5A0000C3.
    port_set_saved_word(0x5A000AC3);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(port_get_saved_word(), 0x5A0000C3u);
    // No request: the window runs its second and leaves the word as it found it.
    for (uint32_t word : {0x5A0000C3u, 0x5A0011C2u, 0x00001100u}) {
        // The first word has a zero reason byte; the other two carry 0x11 there, but their
        // remaining bytes differ from the accepted word.
        port_set_saved_word(word);
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE) << std::hex << word;
        EXPECT_EQ(port_get_saved_word(), word);
    }
    port_set_saved_word(before);
    set_safe_mode(SAFE_MODE_NONE);
}

TEST_F(SafeMode, ExplanationTexts) {
    const struct {
        safe_mode_t reason;
        const char *text;
    } cases[] = {
        {SAFE_MODE_NONE, ""},
        {SAFE_MODE_USER, "\r\nYou are in safe mode because:\r\nYou pressed the reset button during boot.\r\nPress reset to exit safe mode.\r\n"},
        {SAFE_MODE_MANUAL, "\r\nYou are in safe mode because:\r\nVerdil core code crashed hard. Whoops!\r\nUnknown reason.\r\n"
                           "Please file an issue with your program at https://verdil.invalid/issues.\r\nPress reset to exit safe mode.\r\n"},
        {(safe_mode_t)19, "\r\nYou are in safe mode because:\r\nVerdil core code crashed hard. Whoops!\r\nUnknown reason.\r\n"
                          "Please file an issue with your program at https://verdil.invalid/issues.\r\nPress reset to exit safe mode.\r\n"},
        {SAFE_MODE_NO_VERDIL, "\r\nYou are in safe mode because:\r\nVERDIL drive could not be found or created.\r\nPress reset to exit safe mode.\r\n"},
    };
    for (const auto &c : cases) {
        clear_output();
        print_safe_mode_message(c.reason);
        EXPECT_EQ(output(), c.text) << (int)c.reason;
    }
}
} // namespace
