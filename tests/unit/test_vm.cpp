// The bytecode interpreter through small programs compiled on the host: control flow, the
// unwind protocol of finally and with blocks (return, break and continue through them,
// cancelled finally blocks), exception dispatch with one traceback entry per frame, closures
// and cells, argument binding with its exact messages, the polling of background callbacks
// and the pending exception, deep recursion, and an instruction this build does not know.
#include <string>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/pending.h"
#include "py/vm.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/vm_fixture.h"

namespace {

using vm_test::TracebackEntry;

// ---- control flow --------------------------------------------------------------------------

const ProgramCase kControlFlow[] = {
    {"IfElifElse",
     "for x in [1, 2, 3]:\n"
     "    if x == 1:\n"
     "        p('one')\n"
     "    elif x == 2:\n"
     "        p('two')\n"
     "    else:\n"
     "        p('other')\n",
     "one\ntwo\nother\n"},
    {"WhileBreakSkipsElse",
     "i = 0\n"
     "while i < 5:\n"
     "    i += 1\n"
     "    if i == 3:\n"
     "        break\n"
     "else:\n"
     "    p('no break')\n"
     "p(i)\n"
     "while i < 5:\n"
     "    i += 1\n"
     "else:\n"
     "    p('else', i)\n",
     "3\nelse 5\n"},
    {"ForContinueElse",
     "for x in [1, 2, 3, 4]:\n"
     "    if x % 2:\n"
     "        continue\n"
     "    p(x)\n"
     "else:\n"
     "    p('done')\n",
     "2\n4\ndone\n"},
    {"BreakLeavesInnerLoopOnly",
     "for a in [1, 2]:\n"
     "    for b in (10, 20, 30):\n"
     "        if b == 20:\n"
     "            break\n"
     "        p(a, b)\n"
     "p('end')\n",
     "1 10\n2 10\nend\n"},
    {"BoolOpsShortCircuit", "p(0 or 5, 3 and 0, [] or 'x', 1 and 2, not 0)\n", "5 0 x 2 True\n"},
    {"ChainedComparison", "x = 5\np(1 < x < 10, 1 < x < 3, 9 > x >= 5)\n", "True False True\n"},
    {"Unpacking",
     "a, b = 1, 2\n"
     "a, b = b, a\n"
     "p(a, b)\n"
     "x, *y, z = [1, 2, 3, 4]\n"
     "p(x, y, z)\n",
     "2 1\n1 [2, 3] 4\n"},
    {"Comprehensions",
     "p([x * 2 for x in [1, 2, 3] if x != 2])\n"
     "d = {x: x * 10 for x in (1, 2)}\n"
     "p(d[1], d[2])\n",
     "[2, 6]\n10 20\n"},
    {"SubscriptAugmentedAndDelete",
     "l = [1, 2]\n"
     "l[1] += 5\n"
     "d = {1: 'a', 2: 'b'}\n"
     "del d[1]\n"
     "p(l, d)\n",
     "[1, 7] {2: 'b'}\n"},
    {"GlobalStoreAndDelete",
     "g = 1\n"
     "def f():\n"
     "    global g\n"
     "    g = g + 1\n"
     "def h():\n"
     "    global g\n"
     "    del g\n"
     "f()\n"
     "p(g)\n"
     "h()\n"
     "g\n",
     "2\n", "NameError: name not defined"},
    {"DeletedLocal",
     "def f():\n"
     "    x = 1\n"
     "    del x\n"
     "    return x\n"
     "f()\n",
     "", "NameError: local variable referenced before assignment"},
    {"DeleteUnboundLocal",
     "def f():\n"
     "    if False:\n"
     "        x = 1\n"
     "    del x\n"
     "f()\n",
     "", "NameError: local variable referenced before assignment"},
    {"UnboundLocalRead",
     "def f(c):\n"
     "    if c:\n"
     "        y = 1\n"
     "    return y\n"
     "p(f(1))\n"
     "f(0)\n",
     "1\n", "NameError: local variable referenced before assignment"},
    {"ManyLocals",
     "def f():\n"
     "    a0 = 0; a1 = 1; a2 = 2; a3 = 3; a4 = 4; a5 = 5; a6 = 6; a7 = 7\n"
     "    a8 = 8; a9 = 9; a10 = 10; a11 = 11; a12 = 12; a13 = 13; a14 = 14; a15 = 15\n"
     "    a16 = 16; a17 = 17\n"
     "    return a0 + a15 + a16 + a17\n"
     "p(f())\n",
     "48\n"},
    {"MethodCallsWithStarForms",
     "c = cm('s', False)\n"
     "p(c.__enter__(*()))\n"
     "c.__exit__(*[None, None], None)\n"
     "c.__exit__(None, *(None, None))\n",
     "enter s\ns\nexit s None None None n=4\nexit s None None None n=4\n"},
    {"ForOverIteratorRaisingStopIteration",
     "for a in [1, 2]:\n"
     "    for x in stopper(2):\n"
     "        p(a, x)\n"
     "    else:\n"
     "        p('else', a)\n"
     "p('end')\n",
     "1 0\n1 1\nelse 1\n2 0\n2 1\nelse 2\nend\n"},
};
// Rows hold a test name, a source text, the expected output and, where the program ends in an
// exception, its text. In GlobalStoreAndDelete, f() raises g from 1 to 2, h() deletes it, and the
// bare g on the last line then fails. stopper(2) yields 0 and 1 before it stops, and that stop
// counts as normal exhaustion, so the inner else runs for both values of a. ManyLocals adds 0 + 15
// + 16 + 17 = 48 to reach locals beyond the sixteenth. The star-form calls report n=4 because the
// count includes the manager itself besides the three arguments.
VM_PROGRAM_SUITE(VmControlFlow, kControlFlow);

// ---- slices -------------------------------------------------------------------------------

// An object that reports how it was subscripted: a slice (on the heap or not) with its three
// words, or a plain index; loads answer the report, stores and deletes print it.
ox_obj_t probe_subscr(ox_obj_t, ox_obj_t index, ox_obj_t value) {
    // The index is described before the operation is known, because loads, stores and deletes
    // report it in the same form.
    std::string how;
    if (ox_obj_is_type(index, &ox_type_slice)) {
        const ox_obj_slice_t *slice = (const ox_obj_slice_t *)index.p;
        // A nonzero gc_nbytes means that the address is a block of the garbage-collected heap. A
        // slice built in machine or frame storage gives zero and is reported as "stack". For
        // s[1:2] the text becomes "stack 1:2:None", with the omitted step shown as None.
        how = std::string(gc_nbytes(index.p) != 0 ? "heap " : "stack ") + vm_test::text_of(slice->start) + ":" +
              vm_test::text_of(slice->stop) + ":" + vm_test::text_of(slice->step);
    } else {
        // A plain index carries no storage word: s[4] reports just "4".
        how = vm_test::text_of(index);
    }
    // The value argument selects the operation: the sentinel is a load, null is a delete, and
    // anything else is the object to store. The sentinel has to be tested first, as the code below
    // would take it for a stored value.
    if (value == OX_OBJ_SENTINEL) {
        // The report is a new string that copies the slice's words as text, so the result stays
        // valid after a stack slice is gone. That is what lets the test keep x = s[1:] and print
        // it later.
        return ox_obj_new_str(how.data(), how.size());
    }
    std::string what = value == OX_OBJ_NULL ? "del " + how : "store " + how + " = " + vm_test::text_of(value);
    // Stores and deletes have no result the program could print, so their report goes straight
    // into the captured output, in order with what p() writes.
    vm_test::captured += what + "\n";
    return ox_const_none;
}

// This type and the next share the handler and the name and differ only in the flag, so a
// difference between their reports comes from the flag alone.
constinit const ox_obj_type_with_slots_t<1> stack_slice_probe_type =
    ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, OX_SLOT(subscr, probe_subscr));
constinit const ox_obj_type_with_slots_t<1> heap_slice_probe_type =
    ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(subscr, probe_subscr));

ox_obj_t probe_fun(ox_obj_t allows_stack_slice) {
    // probe(True) makes an object whose type accepts stack slices, probe(False) one whose type
    // does not.
    const ox_obj_type_t *type = ox_obj_is_true(allows_stack_slice) ? &stack_slice_probe_type : &heap_slice_probe_type;
    // The object is a bare header without fields; its behaviour lies entirely in the type.
    ox_obj_base_t *o = ox_obj_malloc(ox_obj_base_t, type);
    return OX_OBJ_FROM_PTR(o);
}
OX_DEFINE_CONST_FUN_OBJ_1(probe_obj, probe_fun);

// Adds the probe constructor to the names that the programs of the slice tests can use.
class VmSlices : public VmTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so that probe is installed into the environment it prepares.
        VmTest::SetUp();
        Install("probe", OX_ROM_PTR(&probe_obj));
    }
};

// Covers slices with two parts, three parts and no parts, a plain index, and the store and delete
// forms on a type that carries the flag. Reports of loads appear when p() prints them, while the
// store and the delete write theirs as they happen.
TEST_F(VmSlices, DirectSubscriptOfAllowingTypeUsesAStackSlice) {
    vm_test::Outcome o = Run("s = probe(True)\n"
                             "p(s[1:2], s[1:2:3], s[::], s[4])\n"
                             "s[0:5] = 'v'\n"
                             "del s[1:]\n"
                             "x = s[1:]\n"
                             "p(x)\n");
    // An empty error is checked before the output, so that a program that stopped early shows its
    // exception and not just a shorter text.
    EXPECT_EQ(o.error, "");
    // A delete subscripts after LOAD_NULL and ROT_THREE, so its slice is a heap one.
    EXPECT_EQ(o.out, "stack 1:2:None stack 1:2:3 stack None:None:None 4\n"
                     "store stack 0:5:None = v\n"
                     "del heap 1:None:None\n"
                     "stack 1:None:None\n");
}

// Without the flag the same handler sees heap slices for loads and stores alike. The omitted parts
// of h[::2] still arrive as None, which gives "heap None:None:2".
TEST_F(VmSlices, OtherTypesAndKeptSlicesAreOnTheHeap) {
    vm_test::Outcome o = Run("h = probe(False)\n"
                             "p(h[1:2], h[::2])\n"
                             "h[0:1] = 'w'\n");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "heap 1:2:None heap None:None:2\nstore heap 0:1:None = w\n");
}

// ---- try / except / else / finally ---------------------------------------------------------

const ProgramCase kTryFinally[] = {
    {"ExceptMatchesSecondClause",
     "try:\n"
     "    p('a')\n"
     "    fail('bad')\n"
     "    p('b')\n"
     "except TypeError:\n"
     "    p('type')\n"
     "except ValueError as e:\n"
     "    p('value', e)\n"
     "else:\n"
     "    p('else')\n"
     "finally:\n"
     "    p('finally')\n",
     "a\nvalue bad\nfinally\n"},
    {"ElseRunsWithoutException",
     "try:\n"
     "    p('a')\n"
     "except ValueError:\n"
     "    p('x')\n"
     "else:\n"
     "    p('else')\n"
     "finally:\n"
     "    p('fin')\n",
     "a\nelse\nfin\n"},
    {"UncaughtPassesThroughFinally",
     "def f():\n"
     "    try:\n"
     "        fail('k')\n"
     "    finally:\n"
     "        p('cleanup')\n"
     "f()\n",
     "cleanup\n", "ValueError: k"},
    {"ReturnRunsFinally",
     "def f():\n"
     "    try:\n"
     "        return 'try'\n"
     "    finally:\n"
     "        p('finally')\n"
     "p(f())\n",
     "finally\ntry\n"},
    {"ReturnInFinallyReplacesReturn",
     "def f():\n"
     "    try:\n"
     "        return 1\n"
     "    finally:\n"
     "        return 2\n"
     "p(f())\n",
     "2\n"},
    {"ReturnInFinallySwallowsException",
     "def f():\n"
     "    try:\n"
     "        fail()\n"
     "    finally:\n"
     "        return 'swallowed'\n"
     "p(f())\n",
     "swallowed\n"},
    {"ReturnFromExceptRunsFinally",
     "def f():\n"
     "    try:\n"
     "        fail()\n"
     "    except ValueError:\n"
     "        return 'handled'\n"
     "    finally:\n"
     "        p('fin')\n"
     "p(f())\n",
     "fin\nhandled\n"},
    {"ExceptionInFinallyAbandonsReturn",
     "def f():\n"
     "    try:\n"
     "        return 1\n"
     "    finally:\n"
     "        fail('fin')\n"
     "try:\n"
     "    f()\n"
     "except ValueError as e:\n"
     "    p(e)\n",
     "fin\n"},
    {"ReturnThroughNestedFinallyInLoops",
     "def f():\n"
     "    for x in [1, 2]:\n"
     "        try:\n"
     "            for y in [3, 4]:\n"
     "                try:\n"
     "                    return x + y\n"
     "                finally:\n"
     "                    p('in', y)\n"
     "        finally:\n"
     "            p('out', x)\n"
     "p(f())\n",
     "in 3\nout 1\n4\n"},
    {"BreakRunsFinally",
     "for x in [1, 2, 3]:\n"
     "    try:\n"
     "        if x == 2:\n"
     "            break\n"
     "        p('body', x)\n"
     "    finally:\n"
     "        p('fin', x)\n"
     "p('after')\n",
     "body 1\nfin 1\nfin 2\nafter\n"},
    {"ContinueRunsFinallyEveryIteration",
     "for x in [1, 2]:\n"
     "    try:\n"
     "        continue\n"
     "    finally:\n"
     "        p('fin', x)\n"
     "p('done')\n",
     "fin 1\nfin 2\ndone\n"},
    {"BreakThroughTwoFinallyBlocks",
     "for x in [1]:\n"
     "    try:\n"
     "        try:\n"
     "            break\n"
     "        finally:\n"
     "            p('inner')\n"
     "    finally:\n"
     "        p('outer')\n"
     "p('done')\n",
     "inner\nouter\ndone\n"},
    {"BreakInFinallyCancelsException",
     "for x in [1, 2]:\n"
     "    try:\n"
     "        fail()\n"
     "    finally:\n"
     "        break\n"
     "p('ok', x)\n",
     "ok 1\n"},
    {"ContinueInFinallyCancelsException",
     "for x in [1, 2]:\n"
     "    try:\n"
     "        fail()\n"
     "    finally:\n"
     "        p('fin', x)\n"
     "        continue\n"
     "p('ok')\n",
     "fin 1\nfin 2\nok\n"},
    {"BreakInFinallyCancelsReturn",
     "def f():\n"
     "    for x in [1, 2]:\n"
     "        try:\n"
     "            return 'r'\n"
     "        finally:\n"
     "            break\n"
     "    return 'after loop'\n"
     "p(f())\n",
     "after loop\n"},
    {"BreakThroughFinallyDropsTheInnerIterator",
     "for a in [1, 2]:\n"
     "    for b in [10, 20]:\n"
     "        try:\n"
     "            break\n"
     "        finally:\n"
     "            p('fin', a, b)\n"
     "    p('outer', a)\n",
     "fin 1 10\nouter 1\nfin 2 10\nouter 2\n"},
    {"ExceptionAtFirstInstructionOfFinally",
     "try:\n"
     "    p('body')\n"
     "finally:\n"
     "    undefined_name\n",
     "body\n", "NameError: name not defined"},
    {"ExceptionAtFirstInstructionOfHandler",
     "try:\n"
     "    fail('x')\n"
     "except undefined_name:\n"
     "    p('never')\n",
     "", "NameError: name not defined"},
    {"ReturnFromLoopInsideRunningFinally",
     "def f():\n"
     "    try:\n"
     "        pass\n"
     "    finally:\n"
     "        for x in [1, 2]:\n"
     "            for y in [3]:\n"
     "                return x + y\n"
     "p(f())\n",
     "4\n"},
    {"LoopInsideFinallyKeepsTheReturnInProgress",
     "def f():\n"
     "    try:\n"
     "        return 'a'\n"
     "    finally:\n"
     "        for x in [1, 2]:\n"
     "            if x == 2:\n"
     "                break\n"
     "            p('loop', x)\n"
     "    return 'b'\n"
     "p(f())\n",
     "loop 1\na\n"},
    {"ContinueFromExceptHandler",
     "for x in [1, 2, 3]:\n"
     "    try:\n"
     "        if x == 2:\n"
     "            fail()\n"
     "        p(x)\n"
     "    except ValueError:\n"
     "        continue\n"
     "    p('tail', x)\n",
     "1\ntail 1\n3\ntail 3\n"},
    {"HandlerDoesNotCatchItsOwnRaise",
     "try:\n"
     "    fail('a')\n"
     "except ValueError:\n"
     "    fail('b')\n",
     "", "ValueError: b"},
    {"OuterHandlerCatchesRaiseFromHandler",
     "try:\n"
     "    try:\n"
     "        fail('first')\n"
     "    except ValueError:\n"
     "        fail('second', TypeError)\n"
     "except TypeError as e:\n"
     "    p('outer', e)\n",
     "outer second\n"},
    {"BareRaiseReraises",
     "try:\n"
     "    try:\n"
     "        fail('x')\n"
     "    except ValueError:\n"
     "        p('caught')\n"
     "        raise\n"
     "except ValueError as e:\n"
     "    p('again', e)\n",
     "caught\nagain x\n"},
    {"BareRaiseInNestedTryFindsOuterException",
     "try:\n"
     "    fail('outer')\n"
     "except ValueError:\n"
     "    try:\n"
     "        p('inner try')\n"
     "    finally:\n"
     "        pass\n"
     "    raise\n",
     "inner try\n", "ValueError: outer"},
    {"BareRaiseWithoutException", "raise\n", "", "RuntimeError: no active exception to reraise"},
    {"RaiseFromDropsCause", "raise exc(ValueError, 'v') from exc(KeyError, 'k')\n", "", "ValueError: v"},
    {"RaiseInstance", "raise exc(KeyError, 'i')\n", "", "KeyError: i"},
    {"RaiseClassInstantiates",
     "try:\n"
     "    raise ValueError\n"
     "except ValueError as e:\n"
     "    p(tname(e), e.args)\n",
     "ValueError ()\n"},
    {"RaiseConstructedInstance", "raise KeyError('made')\n", "", "KeyError: made"},
    {"RaiseNonException", "raise 5\n", "", "TypeError: exceptions must derive from BaseException"},
    {"ExceptTupleOfClasses",
     "for e in [exc(KeyError, 'k'), exc(IndexError, 'i'), exc(ValueError, 'v')]:\n"
     "    try:\n"
     "        try:\n"
     "            raise e\n"
     "        except (KeyError, IndexError) as e:\n"
     "            p('lookup', tname(e))\n"
     "    except ValueError:\n"
     "        p('value')\n",
     "lookup KeyError\nlookup IndexError\nvalue\n"},
    {"ExceptBaseClassCatchesSubclass",
     "try:\n"
     "    1 // 0\n"
     "except ArithmeticError as e:\n"
     "    p(tname(e), e)\n",
     "ZeroDivisionError division by zero\n"},
};
// These rows fix what happens to an unwind in progress when a finally block runs. In
// ReturnThroughNestedFinallyInLoops the value 1 + 3 = 4 is computed first, then the inner block
// prints, then the outer one, and only then does f() return. A return, break or continue that
// leaves the finally block discards the pending return or exception. A loop that begins and ends
// inside the block does not: in LoopInsideFinallyKeepsTheReturnInProgress the break at x == 2 ends
// just that loop, 'a' is still returned and 'b' is not reached.
VM_PROGRAM_SUITE(VmTryFinally, kTryFinally);

// ---- with ----------------------------------------------------------------------------------

const ProgramCase kWith[] = {
    {"NormalExit",
     "with cm('a', False) as v:\n"
     "    p('body', v)\n"
     "p('after')\n",
     "enter a\nbody a\nexit a None None None n=4\nafter\n"},
    {"ExceptionPassesExit",
     "try:\n"
     "    with cm('a', False):\n"
     "        fail('boom')\n"
     "except ValueError as e:\n"
     "    p('caught', e)\n",
     "enter a\nexit a ValueError boom None n=4\ncaught boom\n"},
    {"ExitSwallowsException",
     "with cm('a', True):\n"
     "    fail('boom')\n"
     "p('after')\n",
     "enter a\nexit a ValueError boom None n=4\nafter\n"},
    {"ReturnCallsExit",
     "def f():\n"
     "    with cm('a', False):\n"
     "        return 'r'\n"
     "p(f())\n",
     "enter a\nexit a None None None n=4\nr\n"},
    {"BreakCallsExitAndLeavesLoop",
     "for x in [1, 2]:\n"
     "    with cm(x, False):\n"
     "        if x == 1:\n"
     "            break\n"
     "p('after', x)\n",
     "enter 1\nexit 1 None None None n=4\nafter 1\n"},
    {"ContinueCallsExit",
     "for x in [1, 2]:\n"
     "    with cm(x, False):\n"
     "        continue\n"
     "p('done')\n",
     "enter 1\nexit 1 None None None n=4\nenter 2\nexit 2 None None None n=4\ndone\n"},
    {"NestedManagersExitInReverse",
     "with cm('a', False), cm('b', False):\n"
     "    p('in')\n",
     "enter a\nenter b\nin\nexit b None None None n=4\nexit a None None None n=4\n"},
    {"BreakThroughFinallyInsideWith",
     "for x in [1]:\n"
     "    with cm('m', False):\n"
     "        try:\n"
     "            break\n"
     "        finally:\n"
     "            p('fin')\n"
     "p('out')\n",
     "enter m\nfin\nexit m None None None n=4\nout\n"},
    {"ReturnThroughWithInsideTryFinally",
     "def f():\n"
     "    try:\n"
     "        with cm('m', False):\n"
     "            return 'v'\n"
     "    finally:\n"
     "        p('fin')\n"
     "p(f())\n",
     "enter m\nexit m None None None n=4\nfin\nv\n"},
    {"ExitRaises",
     "with cm('r', 'raise'):\n"
     "    p('body')\n",
     "enter r\nbody\nexit r None None None n=4\n", "ValueError: from exit"},
    {"ExitRaisesWhileHandlingException",
     "try:\n"
     "    with cm('r', 'raise'):\n"
     "        fail('body')\n"
     "except ValueError as e:\n"
     "    p('caught', e)\n",
     "enter r\nexit r ValueError body None n=4\ncaught from exit\n"},
    {"SwallowedExceptionInLoop",
     "for x in [1, 2]:\n"
     "    with cm(x, True):\n"
     "        fail('k', KeyError)\n"
     "    p('next', x)\n",
     "enter 1\nexit 1 KeyError k None n=4\nnext 1\nenter 2\nexit 2 KeyError k None n=4\nnext 2\n"},
};
// The second argument of cm() selects how its exit behaves: False lets an exception pass, True
// swallows it and 'raise' raises a new one. The exit line shows the three exception arguments and
// then the argument count, which is 4 with the manager included. Leaving by return, break or
// continue passes three None values, as a normal end does. With an exception the type and value
// are filled in and the third argument is still None. In ExitRaisesWhileHandlingException the
// error from the exit replaces the one from the body, so the handler prints "from exit".
VM_PROGRAM_SUITE(VmWith, kWith);

// ---- closures and cells --------------------------------------------------------------------

const ProgramCase kClosures[] = {
    {"NonlocalCounter",
     "def make():\n"
     "    n = 0\n"
     "    def inc():\n"
     "        nonlocal n\n"
     "        n += 1\n"
     "        return n\n"
     "    return inc\n"
     "c = make()\n"
     "c()\n"
     "p(c(), c())\n"
     "d = make()\n"
     "p(d())\n",
     "2 3\n1\n"},
    {"TwoClosuresShareOneCell",
     "def make():\n"
     "    x = 1\n"
     "    def get():\n"
     "        return x\n"
     "    def put(y):\n"
     "        nonlocal x\n"
     "        x = y\n"
     "    return get, put\n"
     "g, s = make()\n"
     "s(5)\n"
     "p(g())\n",
     "5\n"},
    {"CapturedParameterKeepsArgument",
     "def adder(k):\n"
     "    def add(x):\n"
     "        return x + k\n"
     "    return add\n"
     "p(adder(3)(4), adder(10)(4))\n",
     "7 14\n"},
    {"ClosureWithDefaults",
     "def outer(a):\n"
     "    def inner(b=10, *, c=100):\n"
     "        return a + b + c\n"
     "    return inner\n"
     "f = outer(1)\n"
     "p(f(), f(2), f(c=0))\n",
     "111 103 11\n"},
    {"LateBindingInComprehension", "fs = [lambda: i for i in [1, 2]]\np(fs[0](), fs[1]())\n", "2 2\n"},
    {"ThreeLevels",
     "def a():\n"
     "    x = 'a'\n"
     "    def b():\n"
     "        def c():\n"
     "            return x\n"
     "        return c()\n"
     "    return b()\n"
     "p(a())\n",
     "a\n"},
    {"ManyCellsAndArguments",
     "def outer():\n"
     "    a, b, c, d = 1, 2, 3, 4\n"
     "    def inner(e, f, g=0):\n"
     "        return a + b + c + d + e + f + g\n"
     "    return inner\n"
     "p(outer()(5, 6), outer()(5, 6, g=100))\n",
     "21 121\n"},
    {"EmptyCell",
     "def f():\n"
     "    x = 1\n"
     "    def g():\n"
     "        return x\n"
     "    del x\n"
     "    return g()\n"
     "f()\n",
     "", "NameError: local variable referenced before assignment"},
};
// Captured variables are shared by reference, not copied. NonlocalCounter discards the first c(),
// so the next two give 2 and 3, while a second make() gets its own variable and starts at 1. Both
// lambdas in LateBindingInComprehension read i after the loop has ended, hence "2 2".
// ClosureWithDefaults gives 1 + 10 + 100 = 111, 1 + 2 + 100 = 103 and 1 + 10 + 0 = 11.
// ManyCellsAndArguments combines four captured values with three arguments: 10 + 5 + 6 = 21, and
// 121 with g=100. EmptyCell reads a captured variable after its deletion and gets the same
// NameError as an unbound local.
VM_PROGRAM_SUITE(VmClosures, kClosures);

// ---- argument binding ----------------------------------------------------------------------

const char kSignatures[] =
    "def f(a, b=2):\n"
    "    return (a, b)\n"
    "def kwonly(*, k):\n"
    "    return k\n"
    "def kwonly_default(*, k=1):\n"
    "    return k\n"
    "def pos_kwonly(a, *, k):\n"
    "    return (a, k)\n"
    "def pos_kwonly_default(a, *, k=1):\n"
    "    return (a, k)\n"
    "def kw(**kw):\n"
    "    return kw\n"
    "def star(*args):\n"
    "    return args\n"
    "def mixed(a, *args, b=3, **kw):\n"
    "    return (a, args, b, kw)\n"
    "def three(a, b, c=3):\n"
    "    return (a, b, c)\n"
    "def two_defaults(a, b=2, c=3):\n"
    "    return (a, b, c)\n"
    "def required3(a, b, c):\n"
    "    return (a, b, c)\n";

// One call against the functions of kSignatures. In each row one of result and error is empty,
// because a call that fails to bind leaves p() nothing to print.
struct BindingCase {
    // Becomes part of the GoogleTest name, so it must be unique within the table and free of
    // spaces and punctuation.
    const char *name;
    // An expression, not a statement: the test places it inside p(...).
    const char *call;
    const char *result; // what p() prints, or empty when the call raises
    // The whole message, compared for equality; empty when the call succeeds.
    const char *error;
};

// A wrong number of arguments in a call without keywords, to a function with plain positional
// parameters, gives the general mismatch message. Keywords in the call, or keyword-only parameters
// in the function, lead to the specific messages. Positions in those count from zero, and the
// highest missing one is named: required3(b=1) lacks both a and c and reports #2. In AllForms,
// mixed(1, 2, 3, b=4, c=5) binds a to 1, collects (2, 3) into args, gives b the value 4 and leaves
// {'c': 5} for kw.
const BindingCase kBindings[] = {
    {"DefaultFilled", "f(1)", "(1, 2)", ""},
    {"DefaultOverridden", "f(1, 5)", "(1, 5)", ""},
    {"TooFewPositional", "f()", "", "TypeError: argument num/types mismatch"},
    {"TooManyPositional", "f(1, 2, 3)", "", "TypeError: argument num/types mismatch"},
    {"KeywordsInAnyOrder", "f(b=5, a=4)", "(4, 5)", ""},
    {"MissingPositionalByKeyword", "f(b=3)", "", "TypeError: function missing required positional argument #0"},
    {"MultipleValues", "f(1, a=2)", "", "TypeError: function got multiple values for argument 'a'"},
    {"UnexpectedKeyword", "f(1, c=2)", "", "TypeError: unexpected keyword argument"},
    {"KeywordOnlyMissing", "kwonly()", "", "TypeError: function missing keyword-only argument"},
    {"KeywordOnlyGiven", "kwonly(k=2)", "2", ""},
    {"KeywordOnlyOtherName", "kwonly(x=2)", "", "TypeError: unexpected keyword argument"},
    {"KeywordOnlyDefault", "kwonly_default()", "1", ""},
    {"KeywordOnlyDefaultOverridden", "kwonly_default(k=7)", "7", ""},
    {"KeywordOnlyWithPositionalMissing", "pos_kwonly(1)", "", "TypeError: function missing keyword-only argument"},
    {"KeywordOnlyRequiredByName", "pos_kwonly(1, j=2)", "", "TypeError: unexpected keyword argument"},
    {"PositionalMissingWithKeywordOnly", "pos_kwonly(k=1)", "",
     "TypeError: function missing required positional argument #0"},
    {"PositionalMissingWithKeywordDefaults", "pos_kwonly_default()", "",
     "TypeError: function missing required positional argument #0"},
    {"KeywordDefaultsWithPositional", "pos_kwonly_default(5)", "(5, 1)", ""},
    {"DoubleStarCollects", "kw(x=1)", "{'x': 1}", ""},
    {"DoubleStarEmpty", "kw()", "{}", ""},
    {"StarEmpty", "star()", "()", ""},
    {"StarCollects", "star(1, 2)", "(1, 2)", ""},
    {"AllForms", "mixed(1, 2, 3, b=4, c=5)", "(1, (2, 3), 4, {'c': 5})", ""},
    {"AllFormsDefaults", "mixed(1)", "(1, (), 3, {})", ""},
    {"DefaultWithKeywordPath", "two_defaults(1, c=5)", "(1, 2, 5)", ""},
    {"DefaultsFromTheEnd", "three(b=2, a=1)", "(1, 2, 3)", ""},
    {"MissingNamedFirstFromTheTop", "required3(b=1)", "",
     "TypeError: function missing required positional argument #2"},
    {"MissingMiddle", "three(1, c=1)", "", "TypeError: function missing required positional argument #1"},
    {"StarCallExpands", "f(*[1, 2])", "(1, 2)", ""},
    {"DoubleStarCallExpands", "f(**{'a': 1})", "(1, 2)", ""},
    {"StarAndDoubleStarTogether", "f(*[1], **{'b': 7})", "(1, 7)", ""},
    {"DoubleStarCallDuplicate", "f(1, **{'a': 1})", "", "TypeError: function got multiple values for argument 'a'"},
};

// Needs no state beyond the base fixture; the parameter interface supplies the row.
class VmBinding : public VmTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(VmBinding, Binds) {
    const BindingCase &c = GetParam();
    // kSignatures ends in a newline, so the added line starts at column zero, outside the last
    // function body. The row "f(1, 5)" becomes "p(f(1, 5))".
    std::string src = std::string(kSignatures) + "p(" + c.call + ")\n";
    vm_test::Outcome o = Run(src.c_str());
    // The newline is expected only together with a result. When binding fails, p() does not run
    // and the output must be completely empty, without even a line end.
    EXPECT_EQ(o.out, c.result[0] ? std::string(c.result) + "\n" : std::string()) << c.call;
    // Compared for successful rows as well, where both sides must be empty.
    EXPECT_EQ(o.error, c.error) << c.call;
}

// Each row becomes a test of its own with a new fixture object, so the functions are compiled
// again for every call.
INSTANTIATE_TEST_SUITE_P(Calls, VmBinding, ::testing::ValuesIn(kBindings), CaseName<BindingCase>);

// ---- tracebacks ----------------------------------------------------------------------------

struct TracebackCase {
    // Used as the suffix of the test name, under the same naming rules as in BindingCase.
    const char *name;
    const char *src;
    // Only the beginning of the error text is compared, which lets a row such as "IndexError"
    // leave the message open.
    const char *error_prefix;
    // Line numbers count from 1 in src, blank lines included.
    std::vector<TracebackEntry> entries; // innermost first, as they are added
};

const TracebackCase kTracebacks[] = {
    {"OneEntryPerFrame",
     "def inner():\n"
     "    fail('x')\n"
     "def outer():\n"
     "    inner()\n"
     "outer()\n",
     "ValueError: x",
     {{vm_test::kFile, 2, "inner"}, {vm_test::kFile, 4, "outer"}, {vm_test::kFile, 5, "<module>"}}},
    {"RaisingLineInsideFunction",
     "def f(x):\n"
     "    a = 1\n"
     "\n"
     "    b = [a][x]\n"
     "    return b\n"
     "f(0)\n"
     "f(5)\n",
     "IndexError",
     {{vm_test::kFile, 4, "f"}, {vm_test::kFile, 7, "<module>"}}},
    {"BareRaiseAddsNoSecondEntry",
     "def f():\n"
     "    try:\n"
     "        fail('x')\n"
     "    except ValueError:\n"
     "        raise\n"
     "f()\n",
     "ValueError: x",
     {{vm_test::kFile, 3, "f"}, {vm_test::kFile, 6, "<module>"}}},
    {"FinallyReraiseAddsNoSecondEntry",
     "def f():\n"
     "    try:\n"
     "        fail('x')\n"
     "    finally:\n"
     "        p('fin')\n"
     "f()\n",
     "ValueError: x",
     {{vm_test::kFile, 3, "f"}, {vm_test::kFile, 6, "<module>"}}},
    {"WithReraiseAddsNoSecondEntry",
     "def f():\n"
     "    with cm('m', False):\n"
     "        fail('x')\n"
     "f()\n",
     "ValueError: x",
     {{vm_test::kFile, 3, "f"}, {vm_test::kFile, 4, "<module>"}}},
    {"ExplicitReraiseAddsEntry",
     "def f():\n"
     "    try:\n"
     "        fail('x')\n"
     "    except ValueError as e:\n"
     "        raise e\n"
     "f()\n",
     "ValueError: x",
     {{vm_test::kFile, 3, "f"}, {vm_test::kFile, 5, "f"}, {vm_test::kFile, 6, "<module>"}}},
    {"ClosureAndLambdaNames",
     "def outer():\n"
     "    g = lambda: 1 // 0\n"
     "    def h():\n"
     "        return g()\n"
     "    return h()\n"
     "outer()\n",
     "ZeroDivisionError",
     {{vm_test::kFile, 2, "<lambda>"}, {vm_test::kFile, 4, "h"}, {vm_test::kFile, 5, "outer"},
      {vm_test::kFile, 6, "<module>"}}},
    {"BindingErrorHasCallerEntryOnly",
     "def f(a):\n"
     "    return a\n"
     "\n"
     "f()\n",
     "TypeError: argument num/types mismatch",
     {{vm_test::kFile, 4, "<module>"}}},
};

// Parameterised like VmBinding, with programs whose line numbers matter.
class VmTraceback : public VmTest, public ::testing::WithParamInterface<TracebackCase> {};

TEST_P(VmTraceback, Entries) {
    const TracebackCase &c = GetParam();
    vm_test::Outcome o = Run(c.src);
    // A starts-with test: rfind limited to position 0 can match only there and gives npos
    // otherwise. "IndexError: ..." passes for the prefix "IndexError".
    EXPECT_EQ(o.error.rfind(c.error_prefix, 0), 0u) << o.error;
    // Compares the whole list, so an additional entry, a missing one or a different order fails as
    // much as a wrong line does.
    EXPECT_EQ(o.traceback, c.entries);
}

INSTANTIATE_TEST_SUITE_P(Programs, VmTraceback, ::testing::ValuesIn(kTracebacks), CaseName<TracebackCase>);

// ---- polling: background callbacks and the pending exception -------------------------------

background_callback_t poll_callback;
// Counts the runs of both callbacks below. It outlives a single test, so the fixture sets it back
// to zero.
int poll_callback_runs;

// Does not raise by itself. It leaves the exception pending, and the interpreter raises it as part
// of its polling, at a point where the program's handlers can catch it.
void raise_at_next_poll(void *) {
    poll_callback_runs++;
    // The argument supplies the message, so the program ends in "ValueError: stop".
    ox_sched_exception(ox_obj_new_exception_arg1(&ox_type_ValueError, OX_OBJ_NEW_QSTR(qstr_from_str("stop"))));
}

// Writes into the captured output, which shows where the callback ran relative to the program's
// own printing.
void note_callback(void *) {
    poll_callback_runs++;
    vm_test::captured += "callback\n";
}

// Only queues the callback; the exception comes later, when the interpreter polls.
ox_obj_t arm_fun() {
    // The callback object has static storage, so its address is still valid when the callback runs
    // after this function has returned. arm() and queue() use the same object, and a test
    // therefore needs just one of them.
    background_callback_add(&poll_callback, raise_at_next_poll, nullptr);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(arm_obj, arm_fun);

// The harmless counterpart of arm(): its callback leaves a mark and raises nothing.
ox_obj_t queue_fun() {
    background_callback_add(&poll_callback, note_callback, nullptr);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(queue_obj, queue_fun);

// Reads the counter from within a program, so that a test can compare the values before and after
// one operation.
ox_obj_t runs_fun() { return OX_OBJ_NEW_SMALL_INT(poll_callback_runs); }
OX_DEFINE_CONST_FUN_OBJ_0(runs_obj, runs_fun);

// Gives programs the means to queue a callback and to count its runs, and removes what is still
// pending when a test ends.
class VmPolling : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // Without the reset, a count left by an earlier test would break expectations such as "0
        // 1".
        poll_callback_runs = 0;
        Install("arm", OX_ROM_PTR(&arm_obj));
        Install("queue", OX_ROM_PTR(&queue_obj));
        Install("runs", OX_ROM_PTR(&runs_obj));
    }
    void TearDown() override {
        // Clears an exception that a test scheduled but did not raise, so that it cannot surface
        // in a later program.
        ox_pending_exception_set(OX_OBJ_NULL);
        // Repeats until the queue reports empty, because one pass may leave callbacks that were
        // added during it.
        while (background_callback_pending()) {
            background_callback_run_all();
        }
        // Comes last because a callback run above may still write output or create an exception
        // object, which needs the environment that the base fixture owns.
        VmTest::TearDown();
    }
};

// The body does nothing, so the backward jump is the place that can stop the loop. The jump polls,
// the poll runs the callback, and the exception scheduled there is raised at once. Without the
// poll this test would not fail but hang.
TEST_F(VmPolling, CallbackExceptionStopsInfiniteLoopAtItsJump) {
    vm_test::Outcome o = Run("arm()\n"
                             "while True:\n"
                             "    pass\n");
    EXPECT_EQ(o.error, "ValueError: stop");
    // Having run, the callback has left the queue; a second run would schedule the exception
    // again.
    EXPECT_EQ(poll_callback_runs, 1);
    // Raised by the loop's backward jump, which follows the body's line.
    ASSERT_EQ(o.traceback.size(), 1u);
    EXPECT_EQ(o.traceback[0].line, 3u);
    // Raising has to consume the pending exception, or the next poll would raise it a second time.
    EXPECT_FALSE(ox_pending_exception_is_set());
}

// The jump that raises lies inside the try block, so the exception reaches the except clause like
// one raised by the program itself. The handler sees the normal exception object, with "stop" as
// its text.
TEST_F(VmPolling, PendingExceptionRaisedInsideHandlerCanBeCaught) {
    vm_test::Outcome o = Run("n = 0\n"
                             "try:\n"
                             "    arm()\n"
                             "    while True:\n"
                             "        n += 1\n"
                             "except ValueError as e:\n"
                             "    p('stopped', e, n)\n");
    // The loop body ran once before the backward jump polled.
    EXPECT_EQ(o.out, "stopped stop 1\n");
    // The handler ended the exception, so nothing is left to report for the module.
    EXPECT_EQ(o.error, "");
}

// Here the exception is scheduled directly, without a callback, before the program starts. Neither
// starting the module nor calling p() raises it: "straight" and the first value are printed, and
// the jump back for the second value is where the program ends.
TEST_F(VmPolling, PendingExceptionSetBeforeRunIsRaisedAtFirstJump) {
    ox_sched_exception(ox_obj_new_exception_arg1(&ox_type_KeyError, OX_OBJ_NEW_QSTR(qstr_from_str("early"))));
    vm_test::Outcome o = Run("p('straight')\n"
                             "for x in [1, 2]:\n"
                             "    p(x)\n");
    // The first jump is the loop's backward jump after one iteration.
    EXPECT_EQ(o.out, "straight\n1\n");
    // Checks the beginning of the text, which fixes the exception class but not how its argument
    // is printed.
    EXPECT_EQ(o.error.rfind("KeyError", 0), 0u) << o.error;
}

// Printing also runs the background tasks, so these read the run count with runs(), a plain
// function call, which does not poll.
TEST_F(VmPolling, ReturnRunsBackgroundCallbacks) {
    // queue() and runs() do not poll, so before is 0. The return from f() polls, prints "callback"
    // and raises the count to 1. Both values are saved first and printed last, because printing
    // earlier could run the callback and hide whether the return did.
    vm_test::Outcome o = Run("def f():\n"
                             "    return 1\n"
                             "queue()\n"
                             "before = runs()\n"
                             "f()\n"
                             "after = runs()\n"
                             "p(before, after)\n");
    EXPECT_EQ(o.out, "callback\n0 1\n") << o.error;
}

// The same measurement with a method call between the two readings. stopper(5) still has values to
// give, so __next__() returns normally and no exception takes part in the result.
TEST_F(VmPolling, MethodCallPolls) {
    vm_test::Outcome o = Run("s = stopper(5)\n"
                             "queue()\n"
                             "before = runs()\n"
                             "s.__next__()\n"
                             "after = runs()\n"
                             "p(before, after)\n");
    EXPECT_EQ(o.out, "callback\n0 1\n") << o.error;
}

// ---- deep recursion ------------------------------------------------------------------------

ox_obj_t usage_fun() { return OX_OBJ_NEW_SMALL_INT((ox_int_t)ox_pystack_usage()); }
OX_DEFINE_CONST_FUN_OBJ_0(usage_obj, usage_fun);

// Lets programs read how many bytes of the Python stack are in use at the point of the call.
class VmRecursion : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        Install("usage", OX_ROM_PTR(&usage_obj));
    }
};

// usage() is read at the deepest level. Subtracting the reading of f(0) removes the module's frame
// and the first frame of f, so f(1) leaves the size of one further frame and f(5) that of five.
TEST_F(VmRecursion, EachCallTakesOneFrameOfThePythonStack) {
    vm_test::Outcome o = Run("def f(n):\n"
                             "    if n == 0:\n"
                             "        return usage()\n"
                             "    return f(n - 1)\n"
                             "base = f(0)\n"
                             "p(f(1) - base, f(5) - base)\n");
    // Fatal, because the code below reads f from the globals and would have no function to decode
    // if the program had failed.
    ASSERT_EQ(o.error, "");
    // The frame size follows from f's signature: header, state words, handler entries.
    const ox_obj_fun_bc_t *f = (const ox_obj_fun_bc_t *)ox_load_global(qstr_from_str("f")).p;
    // Run() leaves the program's globals in place, so the compiled function can still be looked up
    // by name.
    const byte *ip = f->bytecode;
    // A copy of the pointer: decoding moves it past the signature, and the function's own pointer
    // must stay at the start.
    ox_bytecode_signature_t sig;
    ox_bytecode_decode_signature(&ip, &sig);
    // The stack hands out memory in aligned steps, so the raw size has to be rounded up before it
    // is compared. With an alignment of 8, for example, 100 bytes would occupy 104.
    size_t frame = OX_ALIGN_UP(ox_code_state_size(sig.n_state, sig.n_exc_stack), (size_t)OXBEL_PYSTACK_ALIGN);
    EXPECT_EQ(o.out, std::to_string(frame) + " " + std::to_string(5 * frame) + "\n");
}

// There is no end condition, and the call in return position does not reuse the caller's frame.
// The recursion therefore goes on until some limit stops it.
const char kRunaway[] =
    "def f(n):\n"
    "    return f(n + 1)\n"
    "f(0)\n";

// Runs with the Python stack of the base fixture, which fills before the machine stack reaches its
// limit. The overflow arrives as an ordinary RuntimeError, not as a crash.
TEST_F(VmRecursion, EndsInPystackExhausted) {
    vm_test::Outcome o = Run(kRunaway);
    EXPECT_EQ(o.error, "RuntimeError: pystack exhausted");
    EXPECT_EQ(ox_pystack_usage(), 0u) << "the frames are released by the unwind";
    // The interpreter keeps working afterwards.
    EXPECT_EQ(Run("def g(n):\n    return n if n == 0 else g(n - 1)\np(g(10))\n").out, "0\n");
}

// A Python stack too large to fill first, a small machine-stack allowance.
static void use_big_pystack_small_machine_stack() {
    // Static because the interpreter goes on using this memory after the function has returned.
    alignas(8) static uint8_t big_pystack[256 * 1024];
    ox_pystack_init(big_pystack, big_pystack + sizeof(big_pystack));
    // The limit is set relative to the current usage, so that about 48 KiB remain however deep the
    // test framework's own calls already are.
    ox_stack_set_limit(ox_stack_usage() + 48 * 1024);
}

TEST_F(VmRecursion, EndsInMaximumRecursionDepth) {
    // A call that binds a default goes through the native call path, one machine frame per level.
    use_big_pystack_small_machine_stack();
    // The default for k forces the binding path, which uses machine stack at every level. The 48
    // KiB allowance runs out before the 256 KiB Python stack does, and this decides which of the
    // two errors appears.
    vm_test::Outcome o = Run("def f(n, k=0):\n"
                             "    return f(n + 1)\n"
                             "f(0)\n");
    EXPECT_EQ(o.error, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(ox_pystack_usage(), 0u);
    // The limit stays in force until it is set again, so it is widened before the next program
    // runs.
    ox_stack_set_limit(256 * 1024);
    // Shows that the interpreter is still usable after the machine-stack error.
    EXPECT_EQ(Run("p('alive')\n").out, "alive\n");
}

TEST_F(VmRecursion, PlainCallsTakeNoMachineStack) {
    // Plain calls from bytecode run in the caller's loop: with the same small machine-stack
    // allowance, thousands of levels end only when the Python stack is full.
    use_big_pystack_small_machine_stack();
    // Reaching n == 5000 takes 5001 nested calls. The allowance of 48 KiB would leave less than 10
    // bytes of machine stack for each, too little for a native frame, so success shows that the
    // levels use none. The 256 KiB Python stack leaves about 52 bytes per level, so a larger frame
    // would need a larger array or fewer levels.
    vm_test::Outcome o = Run("def depth(n):\n"
                             "    return n if n == 5000 else depth(n + 1)\n"
                             "p(depth(0))\n");
    EXPECT_EQ(o.out, "5000\n");
    // The endless version under the same limits must report the Python stack, not the recursion
    // depth, as the one that ran out.
    o = Run(kRunaway);
    EXPECT_EQ(o.error, "RuntimeError: pystack exhausted");
    EXPECT_EQ(ox_pystack_usage(), 0u);
    // Undoes the small allowance set by the helper.
    ox_stack_set_limit(256 * 1024);
}

TEST_F(VmRecursion, GeneratorDelegationChainEndsInMaximumRecursionDepth) {
    // Generator frames live on the heap: only the machine-stack check at each resume stops
    // a delegation chain that never ends.
    ox_stack_set_limit(ox_stack_usage() + 32 * 1024);
    // Resuming g(0) creates and resumes g(1), which does the same with g(2), and no level gets as
    // far as yielding a value. The resumes nest on the machine stack, so the 32 KiB allowance ends
    // the chain while the for loop still waits for its first value.
    vm_test::Outcome o = Run("def g(n):\n"
                             "    yield from g(n + 1)\n"
                             "for x in g(0):\n"
                             "    pass\n");
    EXPECT_EQ(o.error, "RuntimeError: maximum recursion depth exceeded");
}

// f(20) builds 21 frames down to f(0), which raises. The handler sits in g, below them, so the
// unwind has to drop those frames and continue in g's own one.
TEST_F(VmRecursion, CaughtDeepInTheChainReleasesTheFramesAbove) {
    vm_test::Outcome o = Run("def f(n):\n"
                             "    if n == 0:\n"
                             "        fail('bottom')\n"
                             "    return f(n - 1)\n"
                             "def g():\n"
                             "    try:\n"
                             "        f(20)\n"
                             "    except ValueError as e:\n"
                             "        return e\n"
                             "p(g())\n");
    // g returned the caught exception, which shows that its frame and its local e survived the
    // removal of the frames above.
    EXPECT_EQ(o.out, "bottom\n");
    // Covers the frames dropped by the unwind as well as those of g and the module, which ended
    // normally.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

// ---- code the interpreter refuses ----------------------------------------------------------

class VmRawCode : public VmTest {};

// The bytes are assembled by hand because the compiler does not emit this opcode. The test shows
// that the interpreter answers it with an exception that the caller can catch.
TEST_F(VmRawCode, UnusedOpcodeIsNotImplemented) {
    // A hand-made code block: signature, sizes, the name, then opcode 0x00 (never emitted).
    ox_bytecode_signature_t sig = {1, 0, 0, 0, 0, 0};
    // Larger than the few bytes written below; n tracks how many are in use.
    byte code[16];
    // The parts follow one another without gaps in the order in which they are decoded, so every
    // write starts at the current n.
    size_t n = ox_bytecode_encode_signature(code, &sig);
    n += ox_bytecode_encode_sizes(code + n, 1, 0);
    // An index into qstr_table, not a qstr itself; the entry is filled in below, before the
    // function is called.
    code[n++] = 0; // name: qstr table entry 0
    code[n++] = 0x00;
    static uint16_t qstr_table[1];
    // Entries are 16 bits wide, hence the cast. The file name doubles as the function's name here.
    qstr_table[0] = (uint16_t)qstr_from_str(vm_test::kFile);
    static ox_module_context_t context;
    // Uses the current globals, as a function compiled in this module would. Fields not assigned
    // here are zero because the context is static.
    context.globals = ox_globals_get();
    context.constants.qstr_table = qstr_table;
    // Builds a callable directly from the raw bytes. The array code is a local, so the function
    // must not be called after this test returns.
    ox_obj_t fun = ox_obj_new_fun_bc(nullptr, code, &context, nullptr);
    // raised_by() runs the call and hands back the exception as an object, so it does not
    // propagate out of the test.
    ox_obj_t exc = vm_test::raised_by([&] { ox_call_function_0(fun); });
    // A null result means that nothing was raised. The check is fatal because the next line
    // formats the object.
    ASSERT_NE(exc, OX_OBJ_NULL);
    // Fixes both the class and the message, which tells this refusal from other errors that a
    // malformed block might cause.
    EXPECT_EQ(vm_test::text_of(exc, PRINT_EXC), "NotImplementedError: opcode");
    // The call had already taken its frame when the opcode was refused, so the error path has to
    // give it back.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

} // namespace
