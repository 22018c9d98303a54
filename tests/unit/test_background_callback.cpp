// The background-callback queue: each record runs at most once per run and in queue order,
// records queued during a run wait for the next one, runs never nest, and an interpreter stop
// drops exactly the records that would dangle without the collected heap.
#include <gtest/gtest.h>

#include "gc_fixture.h"
#include "py/gc.h"
#include "supervisor/shared/background_callback.h"

namespace {

// The ids of the callbacks that ran, in order.
struct run_log_t {
    int ids[32];
    int count;
};
run_log_t run_log;

void log_id(void *data) {
    if (run_log.count < 32) {
        run_log.ids[run_log.count] = *static_cast<int *>(data);
    }
    run_log.count++;
}

// A record with the id its callback logs.
struct tagged_callback_t {
    background_callback_t cb;
    int id;
};

// An empty queue with nothing prevented, and an empty log.
void start_with_empty_queue(void) {
    background_callback_reset(); // also ends a prevention left by a failed test
    while (background_callback_pending()) {
        background_callback_run_all();
    }
    run_log = {};
}

void queue(tagged_callback_t *t, background_callback_fun fun = log_id) {
    background_callback_add(&t->cb, fun, &t->id);
}

void expect_log(std::initializer_list<int> ids) {
    ASSERT_EQ(run_log.count, int(ids.size()));
    for (int i = 0; i < run_log.count; i++) {
        EXPECT_EQ(run_log.ids[i], ids.begin()[i]) << "position " << i;
    }
}

class BackgroundCallback : public ::testing::Test {
protected:
    void SetUp() override { start_with_empty_queue(); }
};

TEST_F(BackgroundCallback, RunsInQueueOrderAndEmptiesTheQueue) {
    tagged_callback_t a = {{}, 1}, b = {{}, 2}, c = {{}, 3};
    EXPECT_FALSE(background_callback_pending());
    queue(&a);
    queue(&b);
    queue(&c);
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    expect_log({1, 2, 3});
    EXPECT_FALSE(background_callback_pending());
    background_callback_run_all();
    expect_log({1, 2, 3});
}

TEST_F(BackgroundCallback, RecordQueuedTwiceRunsOnce) {
    tagged_callback_t a = {{}, 1}, b = {{}, 2};
    // The head alone: it has no predecessor, yet it is queued.
    queue(&a);
    queue(&a);
    background_callback_run_all();
    expect_log({1});
    run_log = {};
    // Twice as the head, twice in the middle, twice as the tail.
    queue(&a);
    queue(&a);
    queue(&b);
    queue(&a);
    queue(&b);
    background_callback_run_all();
    expect_log({1, 2});
    // Once run, the record can be queued again.
    queue(&b);
    background_callback_run_all();
    expect_log({1, 2, 2});
}

TEST_F(BackgroundCallback, RecordWithoutFunctionIsDequeuedSilently) {
    tagged_callback_t a = {{}, 1}, b = {{}, 2};
    queue(&a, nullptr);
    queue(&b);
    background_callback_run_all();
    expect_log({2});
    EXPECT_FALSE(background_callback_pending());
}

// Callbacks that queue records from inside a run.
tagged_callback_t self_queuer = {{}, 7};
tagged_callback_t later_in_run = {{}, 8};
tagged_callback_t not_yet_queued = {{}, 9};

void queue_self(void *data) {
    log_id(data);
    background_callback_add_core(&self_queuer.cb);
}

void queue_others(void *data) {
    log_id(data);
    background_callback_add(&later_in_run.cb, log_id, &later_in_run.id);
    background_callback_add(&not_yet_queued.cb, log_id, &not_yet_queued.id);
}

TEST_F(BackgroundCallback, SelfQueueingCallbackRunsOnTheNextRun) {
    background_callback_add(&self_queuer.cb, queue_self, &self_queuer.id);
    background_callback_run_all();
    expect_log({7});
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    expect_log({7, 7});
    self_queuer.cb.fun = nullptr; // stop it
    background_callback_run_all();
}

// A record already waiting later in the current run stays queued once and runs in this run;
// a record that was not queued waits for the next run.
TEST_F(BackgroundCallback, QueuingDuringARunKeepsRecordsOnce) {
    tagged_callback_t first = {{}, 1};
    queue(&first, queue_others);
    queue(&later_in_run);
    background_callback_run_all();
    expect_log({1, 8});
    background_callback_run_all();
    expect_log({1, 8, 9});
    EXPECT_FALSE(background_callback_pending());
}

tagged_callback_t nested_target = {{}, 5};

void run_nested(void *data) {
    log_id(data);
    background_callback_add(&nested_target.cb, log_id, &nested_target.id);
    background_callback_run_all();
}

TEST_F(BackgroundCallback, RunsNeverNest) {
    tagged_callback_t outer = {{}, 4};
    queue(&outer, run_nested);
    background_callback_run_all();
    expect_log({4});
    background_callback_run_all();
    expect_log({4, 5});
}

TEST_F(BackgroundCallback, PreventedRunsWaitForAllow) {
    tagged_callback_t a = {{}, 1};
    queue(&a);
    background_callback_prevent();
    background_callback_prevent();
    background_callback_run_all();
    background_callback_allow();
    background_callback_run_all();
    EXPECT_EQ(run_log.count, 0);
    background_callback_allow();
    background_callback_run_all();
    expect_log({1});
}

// ---- interpreter stop and collection, over a real collected heap ---------------------------

class BackgroundCallbackWithHeap : public GcHeapTest {
protected:
    void SetUp() override {
        GcHeapTest::SetUp();
        start_with_empty_queue();
    }
    void TearDown() override {
        background_callback_reset(); // while the heap still exists, as at an interpreter stop
        GcHeapTest::TearDown();
    }
};

TEST_F(BackgroundCallbackWithHeap, ResetDropsHeapBackedRecordsAndKeepsOrder) {
    tagged_callback_t kept_first = {{}, 1}, static_with_heap_data = {{}, 2}, kept_last = {{}, 4};
    auto *on_heap = static_cast<tagged_callback_t *>(gc_alloc(sizeof(tagged_callback_t), 0));
    int *heap_id = static_cast<int *>(gc_alloc(sizeof(int), 0));
    ASSERT_NE(on_heap, nullptr);
    ASSERT_NE(heap_id, nullptr);
    ASSERT_TRUE(gc_ptr_on_heap(on_heap));
    *on_heap = {{}, 3};
    *heap_id = 2;

    queue(&kept_first);
    background_callback_add(&static_with_heap_data.cb, log_id, heap_id);
    queue(on_heap);
    queue(&kept_last);
    background_callback_reset();
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    expect_log({1, 4});

    // A dropped record that outlives the heap can be queued again.
    queue(&static_with_heap_data);
    background_callback_run_all();
    expect_log({1, 4, 2});
}

TEST_F(BackgroundCallbackWithHeap, ResetEndsAPreventionLeftBehind) {
    tagged_callback_t a = {{}, 1};
    queue(&a);
    background_callback_prevent();
    background_callback_reset();
    background_callback_run_all();
    expect_log({1});
}

// Only the queue refers to the data: a collection keeps it while its record is queued.
TEST_F(BackgroundCallbackWithHeap, CollectionKeepsTheDataOfQueuedRecords) {
    void *queued_data = gc_alloc(64, 0);
    void *unreferenced = gc_alloc(64, 0);
    ASSERT_NE(queued_data, nullptr);
    ASSERT_NE(unreferenced, nullptr);
    background_callback_t cb = {};
    background_callback_add(&cb, nullptr, queued_data);

    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
    EXPECT_GT(gc_nbytes(queued_data), 0u);
    EXPECT_EQ(gc_nbytes(unreferenced), 0u) << "the collection did not run";

    background_callback_run_all();
    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
    EXPECT_EQ(gc_nbytes(queued_data), 0u) << "a record no longer queued still kept its data";
}

} // namespace
