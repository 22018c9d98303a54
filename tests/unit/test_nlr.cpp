// Non-local return and its neighbours: handlers across native frames, nesting, registers,
// jump callbacks, the Python stack's level after an unwind and its allocator, the
// machine-stack depth check and the pending-exception slot.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

alignas(16) uint8_t test_heap[16 * 1024];
alignas(8) uint8_t test_pystack[256];

volatile int sink; // keeps calls out of tail position and values out of constant folding

// The recursive helpers below end only by raising, which the compiler takes for endless.
#pragma GCC diagnostic ignored "-Winfinite-recursion"

// Runs f under a handler. Returns true when it raised, with the raised word in *raised.
template <typename F>
__attribute__((noinline)) bool raises(F f, ox_obj_t *raised) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        f();
        nlr_pop();
        return false;
    }
    *raised = buf.ret_val;
    return true;
}

// The frame address of a fresh call: equal before and after a jump iff the stack pointer of
// the handler's frame was restored exactly.
__attribute__((noinline)) uintptr_t callee_frame(void) {
    return (uintptr_t)__builtin_frame_address(0);
}

// Is exc an instance of type whose one argument has the text `text`?
::testing::AssertionResult is_exception(ox_obj_t exc, const ox_obj_type_t *type, const char *text) {
    if (!ox_obj_is_obj(exc) || exc == OX_OBJ_NULL) {
        return ::testing::AssertionFailure() << "raised word " << exc.u << " is not an object";
    }
    const ox_obj_exception_t *e = (const ox_obj_exception_t *)exc.p;
    if (e->base.type != type) {
        return ::testing::AssertionFailure() << "raised an instance of another type";
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(OX_OBJ_FROM_PTR(e->args), &n, &items);
    if (n != 1) {
        return ::testing::AssertionFailure() << "exception has " << n << " arguments";
    }
    size_t len;
    const byte *data = ox_obj_str_get_data(items[0], &len);
    if (len != strlen(text) || memcmp(data, text, len) != 0) {
        return ::testing::AssertionFailure() << "message is \"" << std::string((const char *)data, len) << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Fresh handler chain, callback list, pending slot and Python stack for every test, with a
// small collected heap for the exceptions that the raising paths build.
extern "C" void *__libc_stack_end;

class Nlr : public ::testing::Test {
protected:
    ox_state_thread_t saved;

    void SetUp() override {
        memcpy((void *)&saved, (const void *)&ox_state_ctx.thread, sizeof(saved));
        gc_init(test_heap, test_heap + sizeof(test_heap));
        qstr_init();
        OX_STATE_THREAD(nlr_top) = nullptr;
        OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;
        ox_pending_exception_set(OX_OBJ_NULL);
        ox_pystack_init(test_pystack, test_pystack + sizeof(test_pystack));
        // The collector scans this test's frames, where the raised objects live.
        ox_stack_set_top(__libc_stack_end);
        ox_stack_set_limit(512 * 1024);
    }

    void TearDown() override {
        EXPECT_EQ(OX_STATE_THREAD(nlr_top), nullptr) << "a handler was left linked";
        EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), nullptr) << "a callback node was left linked";
        gc_deinit();
        memcpy((void *)&ox_state_ctx.thread, (const void *)&saved, sizeof(saved));
    }
};

// ---------------------------------------------------------------------------------------------
// Handlers

TEST_F(Nlr, PushLinksAndPopUnlinksWithoutAJump) {
    ox_pystack_alloc(16);
    nlr_buf_t outer;
    ASSERT_EQ(nlr_push(&outer), 0u);
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), &outer);
    EXPECT_EQ(outer.prev, nullptr);
    EXPECT_EQ(outer.pystack, test_pystack + 16);
    nlr_buf_t inner;
    ASSERT_EQ(nlr_push(&inner), 0u);
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), &inner);
    EXPECT_EQ(inner.prev, &outer);
    nlr_pop();
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), &outer);
    nlr_pop();
}

int frames_entered;
int frames_returned;

__attribute__((noinline)) void raise_at_depth(int depth, ox_obj_t val) {
    volatile char pad[24];
    pad[0] = (char)depth;
    frames_entered++;
    if (depth == 0) {
        nlr_jump(val);
    }
    raise_at_depth(depth - 1, val);
    frames_returned++; // never reached: the jump skips every frame on the way out
    sink = pad[0];
}

// One handler, a raise `depth` frames below it.
__attribute__((noinline)) void expect_jump_lands_from_depth(int depth) {
    frames_entered = frames_returned = 0;
    const ox_obj_t val = OX_OBJ_NEW_SMALL_INT(1000 + depth);
    uintptr_t frame_before = callee_frame();
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        raise_at_depth(depth, val);
        nlr_pop();
        FAIL() << "nlr_push did not return a second time";
    }
    EXPECT_EQ(buf.ret_val, val);
    EXPECT_EQ(frames_entered, depth + 1);
    EXPECT_EQ(frames_returned, 0);
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), nullptr) << "the handler pops itself on the jump";
    EXPECT_EQ(callee_frame(), frame_before) << "stack pointer not restored";
}

TEST_F(Nlr, JumpCrossesNativeFramesToTheHandlerWithTheValue) {
    for (int depth : {0, 1, 4, 16}) {
        SCOPED_TRACE(depth);
        expect_jump_lands_from_depth(depth);
    }
}

// Inner handler catches, logs, and re-raises what it caught.
__attribute__((noinline)) void catch_log_and_reraise(int *log, int *n, ox_obj_t val) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        raise_at_depth(3, val);
        nlr_pop();
        return;
    }
    log[(*n)++] = (int)OX_OBJ_SMALL_INT_VALUE(buf.ret_val);
    nlr_jump(OX_OBJ_NEW_SMALL_INT(OX_OBJ_SMALL_INT_VALUE(buf.ret_val) + 1));
}

TEST_F(Nlr, NestedHandlersCatchInnermostFirstAndReRaiseOutward) {
    int log[4] = {};
    int n = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        catch_log_and_reraise(log, &n, OX_OBJ_NEW_SMALL_INT(7));
        nlr_pop();
        FAIL() << "the re-raise did not reach the outer handler";
    }
    log[n++] = (int)OX_OBJ_SMALL_INT_VALUE(outer.ret_val);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(log[0], 7) << "inner handler sees the original value";
    EXPECT_EQ(log[1], 8) << "outer handler sees the re-raised value";
}

#if defined(__i386__)
} // namespace

// Loads garbage into every callee-saved register, then raises. Written in assembly so that
// nothing can restore the registers on the way: only the jump itself can.
extern "C" __attribute__((naked, noinline)) void test_nlr_clobber_callee_saved_and_jump(ox_obj_t) {
    __asm__ volatile(
        "movl   4(%esp), %eax       \n"
        "movl   $0x0badf00d, %ebx   \n"
        "movl   $0x5eed5eed, %esi   \n"
        "movl   $0xdeadbeef, %edi   \n"
        "movl   $0x0000dead, %ebp   \n"
        "subl   $8, %esp            \n" // keep the 16-byte call alignment
        "pushl  %eax                \n"
        "call   nlr_jump            \n");
}

static_assert(sizeof(nlr_buf_t) <= 52 && offsetof(nlr_buf_t, ret_val) == 4, "the buffer below");

// A handler that keeps nothing in callee-saved registers itself (in assembly: compiled code
// saves ebx for position-independent addressing), so that what its caller holds in them
// survives only if the jump restores it. Returns the raised word.
extern "C" __attribute__((naked, noinline)) uintptr_t test_nlr_catch_clobbering_raise(void) {
    __asm__ volatile(
        "subl   $56, %esp           \n" // the 52-byte buffer at 4(%esp)
        "leal   4(%esp), %eax       \n"
        "pushl  %eax                \n"
        "call   nlr_push            \n"
        "addl   $4, %esp            \n"
        "testl  %eax, %eax          \n"
        "jnz    1f                  \n"
        "pushl  $7                  \n" // the small integer 3
        "call   test_nlr_clobber_callee_saved_and_jump \n"
        "1: movl 8(%esp), %eax      \n" // buf.ret_val
        "addl   $56, %esp           \n"
        "ret                        \n");
}

// Holds known values in ebx, esi, edi and ebp across a call of the handler function and
// returns a bit for each register that came back changed (ebx 1, esi 2, edi 4, ebp 8).
extern "C" __attribute__((naked, noinline)) unsigned int test_nlr_callee_saved_mismatches(void) {
    __asm__ volatile(
        "pushl  %ebx                \n"
        "pushl  %esi                \n"
        "pushl  %edi                \n"
        "pushl  %ebp                \n"
        "movl   $0x11111111, %ebx   \n"
        "movl   $0x22222222, %esi   \n"
        "movl   $0x33333333, %edi   \n"
        "movl   $0x44444444, %ebp   \n"
        "subl   $12, %esp           \n"
        "call   test_nlr_catch_clobbering_raise \n"
        "addl   $12, %esp           \n"
        "xorl   %eax, %eax          \n"
        "cmpl   $0x11111111, %ebx   \n"
        "je     1f                  \n"
        "orl    $1, %eax            \n"
        "1: cmpl $0x22222222, %esi  \n"
        "je     2f                  \n"
        "orl    $2, %eax            \n"
        "2: cmpl $0x33333333, %edi  \n"
        "je     3f                  \n"
        "orl    $4, %eax            \n"
        "3: cmpl $0x44444444, %ebp  \n"
        "je     4f                  \n"
        "orl    $8, %eax            \n"
        "4: popl %ebp               \n"
        "popl   %edi                \n"
        "popl   %esi                \n"
        "popl   %ebx                \n"
        "ret                        \n");
}

namespace {

TEST_F(Nlr, CalleeSavedRegistersOfTheHandlersCallerSurviveAJump) {
    EXPECT_EQ(test_nlr_callee_saved_mismatches(), 0u);
}
#endif

__attribute__((noinline)) uint32_t runtime_seed(void) {
    return (uint32_t)sink | 0x1234u;
}

TEST_F(Nlr, LocalsSurviveAJump) {
    // Values computed before the push live in callee-saved registers or the frame; their
    // expected values are kept in memory, away from the registers under test.
    uint32_t seed = runtime_seed();
    uint32_t a = seed * 3 + 1, b = seed * 5 + 2, c = seed * 7 + 3, d = seed * 11 + 4, e = seed * 13 + 5;
    volatile uint32_t expected[5] = {a, b, c, d, e};
    volatile int changed_after_push = 1;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        changed_after_push = 2;
#if defined(__i386__)
        test_nlr_clobber_callee_saved_and_jump(OX_OBJ_NEW_SMALL_INT(5));
#else
        raise_at_depth(5, OX_OBJ_NEW_SMALL_INT(5));
#endif
        nlr_pop();
    }
    EXPECT_EQ(buf.ret_val, OX_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(changed_after_push, 2);
    EXPECT_EQ(a, expected[0]);
    EXPECT_EQ(b, expected[1]);
    EXPECT_EQ(c, expected[2]);
    EXPECT_EQ(d, expected[3]);
    EXPECT_EQ(e, expected[4]);
}

// ---------------------------------------------------------------------------------------------
// Jump callbacks

struct logged_node_t {
    nlr_jump_callback_node_t node;
    int id;
};
int callback_log[8];
int callback_count;

void log_callback(nlr_jump_callback_node_t *node) {
    callback_log[callback_count++] = ((logged_node_t *)node)->id;
}

// Each level pushes its own node in its own frame (deeper levels at lower addresses).
__attribute__((noinline)) void push_nodes_then_raise(int id, int last) {
    logged_node_t node;
    node.id = id;
    nlr_push_jump_callback(&node.node, log_callback);
    if (id == last) {
        nlr_jump(OX_OBJ_NEW_SMALL_INT(id));
    }
    push_nodes_then_raise(id + 1, last);
    nlr_pop_jump_callback(false);
}

class NlrCallbacks : public Nlr {
protected:
    void SetUp() override {
        Nlr::SetUp();
        callback_count = 0;
        memset(callback_log, 0, sizeof(callback_log));
    }
};

TEST_F(NlrCallbacks, UnwindRunsDeeperNodesOnceNewestFirst) {
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { push_nodes_then_raise(1, 3); }, &raised));
    ASSERT_EQ(callback_count, 3);
    EXPECT_EQ(callback_log[0], 3);
    EXPECT_EQ(callback_log[1], 2);
    EXPECT_EQ(callback_log[2], 1);
}

TEST_F(NlrCallbacks, NodesOfFramesAboveTheHandlerStayLinked) {
    logged_node_t outer;
    outer.id = 100;
    nlr_push_jump_callback(&outer.node, log_callback);
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { push_nodes_then_raise(1, 2); }, &raised));
    ASSERT_EQ(callback_count, 2);
    EXPECT_EQ(callback_log[0], 2);
    EXPECT_EQ(callback_log[1], 1);
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), &outer.node);
    nlr_pop_jump_callback(true);
    ASSERT_EQ(callback_count, 3) << "popping with run_callback runs it";
    EXPECT_EQ(callback_log[2], 100);
}

__attribute__((noinline)) void push_pop_then_raise(bool run) {
    logged_node_t node;
    node.id = 9;
    nlr_push_jump_callback(&node.node, log_callback);
    nlr_pop_jump_callback(run);
    raise_at_depth(2, ox_const_none);
}

TEST_F(NlrCallbacks, NodePoppedNormallyDoesNotRunOnALaterUnwind) {
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { push_pop_then_raise(false); }, &raised));
    EXPECT_EQ(callback_count, 0);
    ASSERT_TRUE(raises([] { push_pop_then_raise(true); }, &raised));
    EXPECT_EQ(callback_count, 1) << "run once by the pop, not again by the unwind";
}

int closed_count;
void *closed_arg;

void record_close(void *arg) {
    closed_count++;
    closed_arg = arg;
}

__attribute__((noinline)) void open_reader_then_raise(void *reader) {
    nlr_jump_callback_node_call_function_1_t ctx;
    ctx.func = record_close;
    ctx.arg = reader;
    nlr_push_jump_callback(&ctx.callback, nlr_jump_callback_call_function_1);
    raise_at_depth(1, ox_const_none);
    nlr_pop_jump_callback(false);
}

TEST_F(NlrCallbacks, CallFunctionNodeCallsItsFunctionOnUnwind) {
    static int reader;
    closed_count = 0;
    closed_arg = nullptr;
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { open_reader_then_raise(&reader); }, &raised));
    EXPECT_EQ(closed_count, 1);
    EXPECT_EQ(closed_arg, &reader);
}

__attribute__((noinline)) void switch_namespaces_then_raise(struct _ox_obj_dict_t *globals, struct _ox_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = OX_STATE_THREAD(dict_globals);
    ctx.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&ctx.callback, nlr_jump_callback_restore_globals_locals);
    OX_STATE_THREAD(dict_globals) = globals;
    OX_STATE_THREAD(dict_locals) = locals;
    raise_at_depth(1, ox_const_none);
    nlr_pop_jump_callback(true);
}

TEST_F(NlrCallbacks, GlobalsLocalsNodeRestoresTheNamespacesOnUnwind) {
    // Only the addresses matter here: the node saves and restores pointers.
    static uint32_t outer_globals, outer_locals, inner_globals, inner_locals;
    OX_STATE_THREAD(dict_globals) = (struct _ox_obj_dict_t *)&outer_globals;
    OX_STATE_THREAD(dict_locals) = (struct _ox_obj_dict_t *)&outer_locals;
    ox_obj_t raised;
    ASSERT_TRUE(raises([] {
        switch_namespaces_then_raise((struct _ox_obj_dict_t *)&inner_globals, (struct _ox_obj_dict_t *)&inner_locals);
    }, &raised));
    EXPECT_EQ((void *)OX_STATE_THREAD(dict_globals), (void *)&outer_globals);
    EXPECT_EQ((void *)OX_STATE_THREAD(dict_locals), (void *)&outer_locals);
}

// ---------------------------------------------------------------------------------------------
// The Python stack

__attribute__((noinline)) void allocate_in_frames_then_raise(int levels) {
    ox_pystack_alloc(24);
    if (levels == 0) {
        nlr_jump(ox_const_none);
    }
    allocate_in_frames_then_raise(levels - 1);
    sink = levels;
}

TEST_F(Nlr, UnwindRestoresThePythonStackToTheCatchingHandler) {
    ox_pystack_alloc(8);
    uint8_t *outer_level = OX_STATE_THREAD(pystack_cur);
    uint8_t *inner_level = nullptr;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        ox_pystack_alloc(16);
        inner_level = OX_STATE_THREAD(pystack_cur);
        ox_obj_t raised;
        EXPECT_TRUE(raises([] { allocate_in_frames_then_raise(3); }, &raised));
        EXPECT_EQ(OX_STATE_THREAD(pystack_cur), inner_level);
        allocate_in_frames_then_raise(2);
        nlr_pop();
    }
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), outer_level);
    EXPECT_EQ(outer_level, test_pystack + 8);
    EXPECT_EQ(inner_level, test_pystack + 8 + 16);
}

TEST_F(Nlr, PythonStackAllocationRoundsUpToEightBytes) {
    static const struct {
        size_t request;
        size_t taken;
    } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {15, 16}, {16, 16}, {17, 24}, {100, 104}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        uint8_t *before = OX_STATE_THREAD(pystack_cur);
        uint8_t *p = (uint8_t *)ox_pystack_alloc(c.request);
        EXPECT_EQ(p, before);
        EXPECT_EQ((size_t)(OX_STATE_THREAD(pystack_cur) - p), c.taken);
        EXPECT_EQ(ox_pystack_usage(), (size_t)(OX_STATE_THREAD(pystack_cur) - test_pystack));
    }
}

TEST_F(Nlr, PythonStackExhaustionRaisesAndTakesNothing) {
    static const struct {
        size_t first, second;
        bool raises;
    } cases[] = {
        {256, 0, false},   // exactly full
        {256, 1, true},    // one byte past a full stack
        {248, 8, false},
        {248, 9, true},    // 9 rounds to 16
        {0, 257, true},
        {0, SIZE_MAX - 3, true}, // rounding and pointer arithmetic must not wrap
    };
    ASSERT_EQ(ox_pystack_limit(), sizeof(test_pystack));
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        ox_pystack_init(test_pystack, test_pystack + sizeof(test_pystack));
        ox_pystack_alloc(c.first);
        uint8_t *level = OX_STATE_THREAD(pystack_cur);
        ox_obj_t raised = OX_OBJ_NULL;
        size_t second = c.second;
        bool did_raise = raises([second] { ox_pystack_alloc(second); }, &raised);
        EXPECT_EQ(did_raise, c.raises);
        if (did_raise) {
            EXPECT_TRUE(is_exception(raised, &ox_type_RuntimeError, "pystack exhausted"));
            EXPECT_EQ(OX_STATE_THREAD(pystack_cur), level);
        }
    }
}

TEST_F(Nlr, PythonStackExhaustionMessageIsAnInternedString) {
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { ox_pystack_alloc(sizeof(test_pystack) + 8); }, &raised));
    const ox_obj_exception_t *e = (const ox_obj_exception_t *)raised.p;
    ASSERT_EQ(e->args->len, 1u);
    EXPECT_TRUE(ox_obj_is_qstr(e->args->items[0]));
}

TEST_F(Nlr, PythonStackFreeReleasesTheBlockAndEverythingAfterIt) {
    uint8_t *a = (uint8_t *)ox_pystack_alloc(16);
    uint8_t *b = (uint8_t *)ox_pystack_alloc(24);
    ox_pystack_alloc(40);
    ox_pystack_free(b);
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), b);
    EXPECT_EQ(ox_pystack_alloc(8), b) << "the freed space is reused";
    ox_pystack_free(a);
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

#ifndef NDEBUG
TEST_F(Nlr, PythonStackFreeOutOfOrderIsAnAssertionFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint8_t *a = (uint8_t *)ox_pystack_alloc(16);
    ox_pystack_free(a);
    EXPECT_DEATH(ox_pystack_free(a + 16), "");            // above the current top
    EXPECT_DEATH(ox_pystack_free(test_pystack - 8), ""); // below the start
}
#endif

// ---------------------------------------------------------------------------------------------
// The machine-stack check

size_t usage_at_level[512];
int levels_reached;

__attribute__((noinline)) void recurse_with_check(void) {
    volatile uint8_t pad[64];
    pad[0] = 1;
    if (levels_reached == (int)OX_ARRAY_SIZE(usage_at_level)) {
        nlr_jump(ox_const_none); // the check never fired: stop here
    }
    usage_at_level[levels_reached++] = ox_stack_usage();
    ox_cstack_check();
    recurse_with_check();
    sink = pad[0];
}

// Recursion measured from a top set right here, so that the test's own frames do not count.
__attribute__((noinline)) void recurse_from_here(void) {
    ox_stack_set_top((void *)callee_frame());
    recurse_with_check();
}

__attribute__((noinline)) size_t usage_below_a_256_byte_frame(void) {
    volatile uint8_t pad[256];
    pad[0] = 0;
    size_t used = ox_stack_usage();
    sink = pad[0];
    return used;
}

class NlrCStack : public Nlr {
protected:
    void SetUp() override {
        Nlr::SetUp();
        levels_reached = 0;
    }
};

TEST_F(NlrCStack, InitTakesTheCurrentPosition) {
    ox_stack_ctrl_init();
    size_t used = ox_stack_usage();
    EXPECT_LT(used, 64u) << "the top is where init was called";
    EXPECT_GE(usage_below_a_256_byte_frame(), 256u) << "usage grows with depth";
}

TEST_F(NlrCStack, CheckRaisesAtTheLimit) {
    for (size_t limit : {1024u, 4096u}) {
        SCOPED_TRACE(limit);
        levels_reached = 0;
        ox_stack_set_limit(limit);
        ox_obj_t raised;
        ASSERT_TRUE(raises([] { recurse_from_here(); }, &raised));
        ASSERT_TRUE(is_exception(raised, &ox_type_RuntimeError, "maximum recursion depth exceeded"));
        ASSERT_GE(levels_reached, 2);
        // The level that raised is the first to reach the limit (the check measures a frame
        // below the recorded position).
        EXPECT_LT(usage_at_level[levels_reached - 2], limit);
        EXPECT_GT(usage_at_level[levels_reached - 1] + 64, limit);
        EXPECT_GT(usage_at_level[levels_reached - 1], usage_at_level[levels_reached - 2] + 64)
            << "each level is one real frame deeper";
    }
}

TEST_F(NlrCStack, CheckIsQuietBelowTheLimit) {
    ox_stack_set_limit(1024 * 1024);
    ox_obj_t raised;
    ASSERT_TRUE(raises([] { recurse_from_here(); }, &raised));
    EXPECT_EQ(raised, ox_const_none) << "stopped by the test, not by the check";
    EXPECT_EQ(levels_reached, (int)OX_ARRAY_SIZE(usage_at_level));
}

// ---------------------------------------------------------------------------------------------
// The pending exception

TEST_F(Nlr, PendingExceptionRaisedOnceByBehaviourOne) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyboardInterrupt);
    ox_sched_exception(exc);
    ox_obj_t raised = OX_OBJ_NULL;
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_EQ(ox_pending_exception_get(), exc) << "behaviour 0 leaves the slot alone";
    ASSERT_TRUE(raises([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }, &raised));
    EXPECT_EQ(raised, exc);
    EXPECT_FALSE(ox_pending_exception_is_set());
    EXPECT_FALSE(raises([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }, &raised));
}

TEST_F(Nlr, PendingExceptionClearedWithoutRaisingByBehaviourTwo) {
    ox_sched_exception(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
    ox_obj_t raised;
    EXPECT_FALSE(raises([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }, &raised));
    EXPECT_FALSE(ox_pending_exception_is_set());
    EXPECT_FALSE(raises([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }, &raised));
}

TEST_F(Nlr, SecondRequestBeforeTheRaiseLeavesOnePendingException) {
    ox_obj_t first = ox_obj_new_exception(&ox_type_ReloadException);
    ox_obj_t second = ox_obj_new_exception(&ox_type_ReloadException);
    ox_sched_exception(first);
    ox_sched_exception(second);
    int raised_count = 0;
    ox_obj_t raised;
    while (raised_count < 3 && raises([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }, &raised)) {
        raised_count++;
        EXPECT_TRUE(raised == first || raised == second);
    }
    EXPECT_EQ(raised_count, 1);
}

} // namespace
