// The time base over the host port's manual counter: the 64-bit extension of the 32-bit
// counter, ticks and milliseconds, and the millisecond delay with its early end on a pending
// exception.
#include <gtest/gtest.h>

#include "host_port.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t COUNTS_PER_SECOND = 32768;

// Each case feeds two raw values in order; the extended values must differ by the counts
// that really passed, which is the 32-bit difference even across the wrap.
TEST(CounterExtension, AdvancesAcrossTheWrap) {
    const struct {
        uint32_t before, after;
    } cases[] = {
        {0x00000000u, 0x00000001u}, {0xFFFFFF00u, 0x00000100u}, {0xFFFFFFFFu, 0x00000000u},
        {0x80000000u, 0x7FFFFFFFu}, {0x12345678u, 0x12345678u}, {0x7FFFFFFFu, 0x80000000u},
    };
    for (const auto &c : cases) {
        uint64_t first = supervisor_extend_counter(c.before);
        uint64_t second = supervisor_extend_counter(c.after);
        EXPECT_EQ(second - first, uint64_t(uint32_t(c.after - c.before))) << std::hex << c.before << " -> " << c.after;
        EXPECT_EQ(uint32_t(second), c.after) << "the low word is the counter itself";
    }
}

TEST(CounterExtension, CountsEveryWrap) {
    uint64_t start = supervisor_extend_counter(0);
    for (uint64_t wrap = 1; wrap <= 3; wrap++) {
        supervisor_extend_counter(0xC0000000u);
        EXPECT_EQ(supervisor_extend_counter(0) - start, wrap << 32);
    }
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        host_timer_use_manual(true);
        // A whole second of counts: the tick count is then a multiple of 1024 and the
        // millisecond count starts exact.
        host_set_timer_counter(5 * COUNTS_PER_SECOND);
        OX_STATE_THREAD(ox_pending_exception).u = 0;
        while (background_callback_pending()) {
            background_callback_run_all();
        }
    }
    void TearDown() override {
        OX_STATE_THREAD(ox_pending_exception).u = 0;
        while (background_callback_pending()) {
            background_callback_run_all();
        }
        host_timer_use_manual(false);
    }
};

// Counter steps → milliseconds: 32768 counts are 1024 ticks are 1000 ms; one tick is
// 0.9765625 ms, so partial milliseconds are dropped.
TEST_F(Tick, MillisecondsFollowTheCounter) {
    const struct {
        uint32_t counts;
        uint64_t ticks;
        uint64_t ms;
    } cases[] = {
        {32768, 1024, 1000}, {3 * 32768, 3072, 3000}, {16384, 512, 500},
        {32, 1, 0},          {64, 2, 1},              {31, 0, 0},
    };
    for (const auto &c : cases) {
        host_set_timer_counter(7 * COUNTS_PER_SECOND);
        uint64_t ticks0 = port_get_raw_ticks(nullptr);
        uint64_t ms0 = supervisor_ticks_ms64();
        host_advance_timer(c.counts);
        EXPECT_EQ(port_get_raw_ticks(nullptr) - ticks0, c.ticks) << c.counts << " counts";
        EXPECT_EQ(supervisor_ticks_ms64() - ms0, c.ms) << c.counts << " counts";
    }
}

TEST_F(Tick, MillisecondsKeepCountingAcrossTheCounterWrap) {
    host_set_timer_counter(0u - 2 * COUNTS_PER_SECOND);
    uint64_t ms0 = supervisor_ticks_ms64();
    uint32_t ms32_0 = supervisor_ticks_ms32();
    host_set_timer_counter(3 * COUNTS_PER_SECOND);
    EXPECT_EQ(supervisor_ticks_ms64() - ms0, 5000u);
    EXPECT_EQ(uint32_t(supervisor_ticks_ms32() - ms32_0), 5000u);
    EXPECT_EQ(supervisor_ticks_ms32(), uint32_t(supervisor_ticks_ms64()));
}

// ---- the delay ----------------------------------------------------------------------------

// Stands in for time passing and for a reload request arriving: each run advances the counter
// by one tick and queues itself again; on run `raise_at` it sets the pending exception.
struct clock_driver_t {
    background_callback_t cb;
    int runs;
    int raise_at;
};
clock_driver_t driver;
ox_obj_base_t fake_exception;

void drive_clock(void *data) {
    clock_driver_t *d = static_cast<clock_driver_t *>(data);
    d->runs++;
    host_advance_timer(SUPERVISOR_SUBTICKS_PER_TICK);
    if (d->runs == d->raise_at) {
        OX_STATE_THREAD(ox_pending_exception).u = OX_OBJ_FROM_PTR(&fake_exception).u;
    }
    if (d->runs < 1000000) { // a bound, so that a broken delay fails instead of hanging
        background_callback_add_core(&d->cb);
    }
}

void start_driver(int raise_at) {
    driver = {};
    driver.raise_at = raise_at;
    background_callback_add(&driver.cb, drive_clock, &driver);
}

TEST_F(Tick, DelayOfZeroReturnsAtOnce) {
    start_driver(0);
    uint64_t ms0 = supervisor_ticks_ms64();
    ox_hal_delay_ms(0);
    EXPECT_EQ(driver.runs, 0) << "background work ran although there was nothing to wait for";
    EXPECT_EQ(supervisor_ticks_ms64(), ms0);
}

TEST_F(Tick, DelayWaitsTheWholeTimeRunningCallbacks) {
    for (uint32_t ms : {1u, 250u, 10000u}) {
        start_driver(0);
        uint64_t ms0 = supervisor_ticks_ms64();
        ox_hal_delay_ms(ms);
        uint64_t waited = supervisor_ticks_ms64() - ms0;
        // The driver moves one tick (under a millisecond) per run, so the delay ends within a
        // tick of its end.
        EXPECT_GE(waited, ms - 1) << ms << " ms";
        EXPECT_LE(waited, ms) << ms << " ms";
        EXPECT_GE(driver.runs, int(uint64_t(ms) * 1024 / 1000)) << ms << " ms";
        driver.cb.fun = nullptr;
        background_callback_run_all();
    }
}

TEST_F(Tick, PendingExceptionEndsTheDelayAtOnce) {
    start_driver(3);
    uint64_t ms0 = supervisor_ticks_ms64();
    ox_hal_delay_ms(10000);
    EXPECT_EQ(driver.runs, 3) << "the delay went on after the exception was set";
    EXPECT_LT(supervisor_ticks_ms64() - ms0, 10u);
    EXPECT_TRUE(ox_hal_is_interrupted());
}

TEST_F(Tick, DelayWithAnExceptionAlreadyPendingRunsNothing) {
    OX_STATE_THREAD(ox_pending_exception).u = OX_OBJ_FROM_PTR(&fake_exception).u;
    start_driver(0);
    ox_hal_delay_ms(10000);
    EXPECT_EQ(driver.runs, 0);
    OX_STATE_THREAD(ox_pending_exception).u = 0;
    EXPECT_FALSE(ox_hal_is_interrupted());
}

} // namespace
