// The next-code request across runs: what each run's result does with it (reload at once,
// keep it, free it), its storage on the port heap, and the reload request's pending
// exception and run reason.
#include "vm_fixture.h"

#include <string>

#include "py/objexcept.h"
#include "py/pending.h"
#include "supervisor/shared/reload.h"

namespace {

// Drives a next-code request through simulated runs and checks two outcomes: whether the next run
// starts at once, and whether next_code_configuration is still there. The rows of kRuns feed the
// parameterised suite, and run_once plays the part of the run loop both there and in the test that
// makes no request. The request is global state, so the fixture clears it after each test. Other
// tests look at the storage of the request, at the pending exception of a reload and at the
// auto-reload switches.
constexpr uint8_t kSuccess = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
constexpr uint8_t kError = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
constexpr uint8_t kStickySuccess = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
constexpr uint8_t kStickyError = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
constexpr uint8_t kStickyReload = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;

// The two expected decisions are independent of each other: success_reloads starts again and drops
// the request, error_sticky keeps it without starting again, and success_waits does neither.
struct RunCase {
    const char *name;
    uint8_t options;                   // given to set_next_code
    int return_code;                   // of the run that used the request
    supervisor_run_reason_t reason;    // the run reason when it ended
    bool reload_at_once;
    bool kept;                         // the request is still there for the run after
};

// A sticky bit counts only when it matches the way the run ended. The last row sets the success
// and reload bits but ends in an unhandled exception, so its request goes. The return code alone
// does not settle a reload either: supervisor_reload_sticky and auto_reload_waits differ just in
// the run reason, and only the first starts again.
const RunCase kRuns[] = {
    {"success_reloads", kSuccess, 0, RUN_REASON_STARTUP, true, false},
    {"success_waits", kError, 0, RUN_REASON_STARTUP, false, false},
    {"success_sticky", kSuccess | kStickySuccess, 0, RUN_REASON_STARTUP, true, true},
    {"error_reloads", kError, PYEXEC_UNHANDLED_EXCEPTION, RUN_REASON_STARTUP, true, false},
    {"error_waits", kSuccess, PYEXEC_UNHANDLED_EXCEPTION, RUN_REASON_STARTUP, false, false},
    {"error_sticky", kStickyError, PYEXEC_KEYBOARD_INTERRUPT, RUN_REASON_STARTUP, false, true},
    {"deep_sleep_never_reloads", kError, PYEXEC_DEEP_SLEEP, RUN_REASON_STARTUP, false, false},
    {"sys_exit_opens_the_prompt", kError | kStickyError, PYEXEC_FORCED_EXIT | 3, RUN_REASON_STARTUP, false, true},
    {"supervisor_reload", 0x00, PYEXEC_RELOAD, RUN_REASON_SUPERVISOR_RELOAD, true, false},
    {"supervisor_reload_sticky", kStickyReload, PYEXEC_RELOAD, RUN_REASON_SUPERVISOR_RELOAD, true, true},
    {"auto_reload_waits", kStickyReload, PYEXEC_RELOAD, RUN_REASON_AUTO_RELOAD, false, true},
    {"sticky_on_the_wrong_outcome", kStickySuccess | kStickyReload, PYEXEC_UNHANDLED_EXCEPTION, RUN_REASON_STARTUP,
     false, false},
};

// GoogleTest prints a failing parameter through this operator, so a report shows the case name
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const RunCase &c) { return os << c.name; }

// One program run as the run loop does it, with a request made before it.
bool run_once(int return_code, supervisor_run_reason_t reason) {
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    // The order matters, since each call feeds the next: begin yields the options that end judges,
    // end may change situation through the pointer, and settle acts on the situation that results.
    uint8_t options = supervisor_next_code_begin();
    supervisor_set_run_reason(reason);
    bool again = supervisor_next_code_end(return_code, options, &situation);
    supervisor_next_code_settle(situation);
    return again;
}

} // namespace

class NextCodeTest : public GcRuntimeTest {
protected:
    // The request has to go before the next test, because RunsWithoutARequestReloadOnlyOnAReload
    // starts by expecting a null configuration.
    void TearDown() override {
        supervisor_clear_next_code();
        GcRuntimeTest::TearDown();
    }
};

class NextCodeRuns : public NextCodeTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(NextCodeRuns, DecideTheNextRun) {
    const RunCase &c = GetParam();
    supervisor_set_next_code("next.py", nullptr, c.options);
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_EQ(next_code_configuration->options, c.options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    // The run during which the request was made keeps it whatever happens (NEWLY_SET).
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    // Options of 0 give this first run nothing to act on, so surviving an unhandled exception here
    // is due to NEWLY_SET alone.
    supervisor_next_code_end(PYEXEC_UNHANDLED_EXCEPTION, 0, &situation);
    supervisor_next_code_settle(situation);
    ASSERT_NE(next_code_configuration, nullptr);

    EXPECT_EQ(run_once(c.return_code, c.reason), c.reload_at_once);
    EXPECT_EQ(next_code_configuration != nullptr, c.kept);
    if (c.kept) {
        // The protection covers one run. A kept request that still carried the bit would be
        // shielded again in the following run, whatever its sticky bits say.
        EXPECT_EQ(next_code_configuration->options & SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET, 0);
        EXPECT_STREQ(next_code_configuration->filename, "next.py");
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, NextCodeRuns, ::testing::ValuesIn(kRuns), CaseName<RunCase>);

TEST_F(NextCodeTest, RunsWithoutARequestReloadOnlyOnAReload) {
    EXPECT_EQ(next_code_configuration, nullptr);
    EXPECT_FALSE(run_once(0, RUN_REASON_STARTUP));
    EXPECT_FALSE(run_once(PYEXEC_UNHANDLED_EXCEPTION, RUN_REASON_STARTUP));
    EXPECT_TRUE(run_once(PYEXEC_RELOAD, RUN_REASON_SUPERVISOR_RELOAD));
    EXPECT_FALSE(run_once(PYEXEC_RELOAD, RUN_REASON_AUTO_RELOAD));
}

TEST_F(NextCodeTest, TheRequestIsOneBlockWithItsTexts) {
    // Measured before any request exists, so that the equal size at the end shows the block and
    // both texts went back to the port heap.
    size_t free_before = port_heap_get_largest_free_size();
    supervisor_set_next_code("dir/main.py", "/apps", kSuccess);
    supervisor_next_code_info_t *info = next_code_configuration;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->filename, "dir/main.py");
    EXPECT_STREQ(info->working_directory, "/apps");
    EXPECT_EQ((const char *)info->filename, (const char *)(info + 1));
    // The second text starts right after the terminator of the first: "dir/main.py" has 11
    // characters, so the directory begins 12 bytes after the file name.
    EXPECT_EQ(info->working_directory, info->filename + strlen("dir/main.py") + 1);

    supervisor_set_next_code("", nullptr, kError); // options alone make a request too
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "");
    EXPECT_EQ(next_code_configuration->working_directory, nullptr);

    supervisor_set_next_code(nullptr, nullptr, 0); // nothing left: freed
    EXPECT_EQ(next_code_configuration, nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), free_before);
}

TEST_F(NextCodeTest, ARequestTooLargeKeepsTheOldOne) {
    EXPECT_TRUE(supervisor_set_next_code("keep.py", nullptr, kStickyError));
    // The size is read while the old request still holds its block, and the text alone is 16 bytes
    // longer than the largest free one, so the new request cannot be stored.
    std::string huge(port_heap_get_largest_free_size() + 16, 'x');
    EXPECT_FALSE(supervisor_set_next_code(huge.c_str(), nullptr, 0));
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "keep.py");
}

TEST_F(NextCodeTest, ReloadRequestIsThePendingReloadException) {
    EXPECT_FALSE(ox_pending_exception_is_set());
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(ox_pending_exception_get(), OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    // Handling pending work raises the exception and also clears it, so the same request is not
    // raised a second time.
    ox_obj_t raised = raised_by([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(raised, OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    EXPECT_FALSE(ox_pending_exception_is_set());
}

TEST_F(NextCodeTest, AutoReloadHasNoTriggerOnThisBoard) {
    autoreload_enable();
    EXPECT_TRUE(autoreload_is_enabled());
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_WEB);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    autoreload_disable();
    EXPECT_FALSE(autoreload_is_enabled());
}
