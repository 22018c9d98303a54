// Generators through small programs: iteration, send (and its refusal before the start),
// throw, close, pend_throw, re-entry while running, StopIteration escaping the body, and
// delegation with yield from (values, return values, throw and close passed on).
#include <string>

#include "py/objgenerator.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Runs small Python programs in the VM and compares what they print, and the exception that ends
// them, with fixed strings. An entry holds a name, the source, the expected output and, for a
// program that must fail, the text of the uncaught exception. Output printed before a failure
// still has to match, so the order of execution is tested along with the result. The tables go to
// VM_PROGRAM_SUITE, while the GenObject tests call Run themselves because they inspect an address
// or the generator object left behind when the program has ended.
const ProgramCase kIteration[] = {
    {"ForLoop",
     "def g():\n"
     "    yield 1\n"
     "    yield 2\n"
     "for x in g():\n"
     "    p(x)\n",
     "1\n2\n"},
    {"ArgumentsAndLocalsSurviveSuspension",
     "def g(n, step=10):\n"
     "    total = 0\n"
     "    for x in [n, n + 1, n + 2]:\n"
     "        total += x * step\n"
     "        yield total\n"
     "for v in g(1):\n"
     "    p(v)\n",
     "10\n30\n60\n"},
    {"BodyRunsOnlyWhenResumed",
     "def g():\n"
     "    p('started')\n"
     "    yield 1\n"
     "it = g()\n"
     "p('made')\n"
     "p(next(it))\n",
     "made\nstarted\n1\n"},
    {"ReturnValueInStopIteration",
     "def g():\n"
     "    yield 1\n"
     "    return 'done'\n"
     "it = g()\n"
     "next(it)\n"
     "try:\n"
     "    next(it)\n"
     "except StopIteration as e:\n"
     "    p('stop', e.value)\n",
     "stop done\n"},
    {"FinishedGeneratorStopsAgain",
     "def g():\n"
     "    yield 1\n"
     "it = g()\n"
     "p(next(it))\n"
     "for i in [1, 2]:\n"
     "    try:\n"
     "        next(it)\n"
     "    except StopIteration:\n"
     "        p('stop', i)\n",
     "1\nstop 1\nstop 2\n"},
    {"YieldInsideTryFinallyAndWith",
     "def g():\n"
     "    try:\n"
     "        with cm('m', False):\n"
     "            yield 1\n"
     "            yield 2\n"
     "    finally:\n"
     "        p('fin')\n"
     "for x in g():\n"
     "    p(x)\n",
     "enter m\n1\n2\nexit m None None None n=4\nfin\n"},
    {"YieldInsideExceptHandler",
     "def g():\n"
     "    try:\n"
     "        fail('inner')\n"
     "    except ValueError as e:\n"
     "        yield e\n"
     "        raise\n"
     "it = g()\n"
     "p(next(it))\n"
     "next(it)\n",
     "inner\n", "ValueError: inner"},
    {"GeneratorClosure",
     "def counter(start):\n"
     "    def g():\n"
     "        n = start\n"
     "        while n < start + 2:\n"
     "            yield n\n"
     "            n += 1\n"
     "    return g\n"
     "for x in counter(5)():\n"
     "    p(x)\n",
     "5\n6\n"},
    {"GeneratorExpression", "p([x * x for x in (y + 1 for y in [1, 2, 3])])\n", "[4, 9, 16]\n"},
    {"StopIterationInsideBecomesRuntimeError",
     "def g():\n"
     "    yield 1\n"
     "    fail('x', StopIteration)\n"
     "for x in g():\n"
     "    p(x)\n",
     "1\n", "RuntimeError: generator raised StopIteration"},
    {"AlreadyExecuting",
     "def g():\n"
     "    yield next(it)\n"
     "it = g()\n"
     "next(it)\n",
     "", "ValueError: generator already executing"},
};
// Locals and the loop position must both survive a suspension: g(1) visits 1, 2 and 3 with step
// 10, so total goes 10, 30, 60. In the try/with case the exit and 'fin' lines come after both
// values, because the blocks stay open until the for loop asks for a third one. The bare raise
// after a yield still finds 'inner', so the handled exception has to survive suspension too. A
// StopIteration leaving the body is turned into RuntimeError; otherwise the for loop would take it
// for a normal end.
VM_PROGRAM_SUITE(GenIteration, kIteration);

// The sent value becomes the result of the yield at which the body is paused, and send returns the
// next yielded value. In the first case next gives 1, send('a') prints "got a" and gives 2, and
// send('b') prints "got b" and runs into the return, whose 'end' arrives as the value of
// StopIteration.
const ProgramCase kSend[] = {
    {"SendDeliversYieldResult",
     "def g():\n"
     "    x = yield 1\n"
     "    p('got', x)\n"
     "    y = yield 2\n"
     "    p('got', y)\n"
     "    return 'end'\n"
     "it = g()\n"
     "p(next(it))\n"
     "p(it.send('a'))\n"
     "try:\n"
     "    it.send('b')\n"
     "except StopIteration as e:\n"
     "    p('stop', e.value)\n",
     "1\ngot a\n2\ngot b\nstop end\n"},
    {"NextSendsNone",
     "def g():\n"
     "    x = yield 1\n"
     "    p(x)\n"
     "    yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "next(it)\n",
     "None\n"},
    {"JustStartedRefusesValue",
     "def g():\n"
     "    yield 1\n"
     "it = g()\n"
     "it.send(1)\n",
     "", "TypeError: can't send non-None value to a just-started generator"},
    {"JustStartedAcceptsNone",
     "def g():\n"
     "    yield 1\n"
     "it = g()\n"
     "p(it.send(None))\n",
     "1\n"},
};
// A generator that has not started has no paused yield to receive a value, so send(1) is refused
// while send(None) acts as next. The refused program expects empty output beside its TypeError.
VM_PROGRAM_SUITE(GenSend, kSend);

// The throw cases fix how its arguments are resolved. An exception instance given as the value
// wins over the type, so throw(ValueError, KeyError instance) is caught as KeyError. Another value
// becomes the constructor argument, giving args ('v',), and a class alone is instantiated with no
// arguments, giving (). With None as the value, the first argument is used. After an uncaught
// throw the generator is finished, and the next call to next gets StopIteration.
const ProgramCase kThrowClose[] = {
    {"ThrowIntoSuspended",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except ValueError as e:\n"
     "        p('caught', e)\n"
     "        yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.throw(exc(ValueError, 'x')))\n",
     "caught x\n2\n"},
    {"ThrowUncaughtPropagates",
     "def g():\n"
     "    yield 1\n"
     "    p('never')\n"
     "it = g()\n"
     "next(it)\n"
     "try:\n"
     "    it.throw(exc(KeyError, 'k'))\n"
     "except KeyError as e:\n"
     "    p('out', e)\n"
     "try:\n"
     "    next(it)\n"
     "except StopIteration:\n"
     "    p('finished')\n",
     "out k\nfinished\n"},
    {"ThrowValueArgumentWins",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except KeyError as e:\n"
     "        p('key', e)\n"
     "        yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.throw(ValueError, exc(KeyError, 'v'), None))\n",
     "key v\n2\n"},
    {"ThrowTypeWithNonExceptionValueMakesInstance",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except ValueError as e:\n"
     "        p('caught', e.args)\n"
     "        yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.throw(ValueError, 'v'))\n",
     "caught ('v',)\n2\n"},
    {"ThrowClass",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except ValueError as e:\n"
     "        p('caught', e.args)\n"
     "        yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.throw(ValueError))\n",
     "caught ()\n2\n"},
    {"ThrowNoneValueUsesType",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except KeyError as e:\n"
     "        p('key', e)\n"
     "        yield 2\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.throw(exc(KeyError, 't'), None))\n",
     "key t\n2\n"},
    {"ThrowEndingGeneratorStops",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except ValueError:\n"
     "        return 'r'\n"
     "it = g()\n"
     "next(it)\n"
     "try:\n"
     "    it.throw(exc(ValueError, 'x'))\n"
     "except StopIteration as e:\n"
     "    p('stop', e.value)\n",
     "stop r\n"},
    {"ThrowIntoJustStarted",
     "def g():\n"
     "    p('never')\n"
     "    yield 1\n"
     "it = g()\n"
     "try:\n"
     "    it.throw(exc(ValueError, 's'))\n"
     "except ValueError as e:\n"
     "    p('out', e)\n",
     "out s\n"},
    {"CloseRunsFinallyAndIsRepeatable",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        p('closing')\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.close())\n"
     "it.close()\n"
     "p('closed twice')\n",
     "closing\nNone\nclosed twice\n"},
    {"CloseJustStarted",
     "def g():\n"
     "    p('never')\n"
     "    yield 1\n"
     "it = g()\n"
     "it.close()\n"
     "try:\n"
     "    next(it)\n"
     "except StopIteration:\n"
     "    p('finished')\n",
     "finished\n"},
    {"CloseIgnored",
     "def g():\n"
     "    while True:\n"
     "        try:\n"
     "            yield 1\n"
     "        except GeneratorExit:\n"
     "            p('ignoring')\n"
     "it = g()\n"
     "next(it)\n"
     "it.close()\n",
     "ignoring\n", "RuntimeError: generator ignored GeneratorExit"},
    {"CloseOtherExceptionPropagates",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        fail('in finally')\n"
     "it = g()\n"
     "next(it)\n"
     "it.close()\n",
     "", "ValueError: in finally"},
    {"CloseReturnInFinally",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        return 5\n"
     "it = g()\n"
     "next(it)\n"
     "p(it.close())\n",
     "None\n"},
};
// Closing raises GeneratorExit at the paused yield, and the outcome depends on what the body does
// with it. Letting it out, or returning from a finally block, counts as success, so close gives
// None and the 5 is dropped. Yielding again gives RuntimeError; in the ignoring case the loop
// catches the exit once, prints once and yields. A different exception reaches the caller. A
// generator that was not started is finished without running its body, and closing a finished one
// does nothing.
VM_PROGRAM_SUITE(GenThrowClose, kThrowClose);

// Unlike throw, pend_throw does not resume the body: it stores the exception and returns the one
// stored before, or None. The stored exception is raised at the paused yield by the following
// resume. In the first case the output is therefore 1, None, then "pended" and 3, and the
// statement after the first yield is skipped.
const ProgramCase kPendThrow[] = {
    {"RaisedAtThePausedYield",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "        p('not reached')\n"
     "        yield 2\n"
     "    except ValueError:\n"
     "        p('pended')\n"
     "        yield 3\n"
     "it = g()\n"
     "p(next(it))\n"
     "p(it.pend_throw(ValueError))\n"
     "p(next(it))\n",
     "1\nNone\npended\n3\n"},
    {"ReturnsPreviousPending",
     "def g():\n"
     "    yield 1\n"
     "it = g()\n"
     "e1 = exc(KeyError, 'a')\n"
     "it.pend_throw(e1)\n"
     "p(it.pend_throw(exc(KeyError, 'b')))\n"
     "try:\n"
     "    next(it)\n"
     "except KeyError as e:\n"
     "    p('raised', e)\n",
     "a\nraised b\n"},
    {"ConsumedByTheResume",
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    except KeyError:\n"
     "        yield 'handled'\n"
     "    yield 'after'\n"
     "it = g()\n"
     "next(it)\n"
     "it.pend_throw(exc(KeyError, 'k'))\n"
     "p(next(it))\n"
     "p(next(it))\n",
     "handled\nafter\n"},
    {"RefusedWhileRunning",
     "def g():\n"
     "    it.pend_throw(exc(KeyError, 'k'))\n"
     "    yield 1\n"
     "it = g()\n"
     "next(it)\n",
     "", "ValueError: generator already executing"},
};
// A second pend_throw replaces the first: it returns 'a', and 'b' is what next raises. The resume
// has to clear the slot, or the second next in the consumed case would raise again instead of
// giving 'after'. Calling it from inside the running body is refused with the same error as a
// nested next.
VM_PROGRAM_SUITE(GenPendThrow, kPendThrow);

// While the outer generator delegates, a sent value goes straight to the inner one, and the inner
// return value becomes the result of the yield from expression. In the first case send(1) resumes
// sub, which prints "sub got 1" and returns 'ret'; outer then prints that and yields 'b', all
// within one send. A list has no return value, so r is None there, whereas stopper(2) delivers
// 'end' through its StopIteration.
const ProgramCase kYieldFrom[] = {
    {"ValuesAndReturnValue",
     "def sub():\n"
     "    x = yield 'a'\n"
     "    p('sub got', x)\n"
     "    return 'ret'\n"
     "def outer():\n"
     "    r = yield from sub()\n"
     "    p('outer got', r)\n"
     "    yield 'b'\n"
     "it = outer()\n"
     "p(next(it))\n"
     "p(it.send(1))\n",
     "a\nsub got 1\nouter got ret\nb\n"},
    {"FromList",
     "def g():\n"
     "    r = yield from [1, 2]\n"
     "    p('r', r)\n"
     "for x in g():\n"
     "    p(x)\n",
     "1\n2\nr None\n"},
    {"FromIteratorRaisingStopIteration",
     "def g():\n"
     "    r = yield from stopper(2)\n"
     "    yield r\n"
     "for x in g():\n"
     "    p(x)\n",
     "0\n1\nend\n"},
    {"Nested",
     "def a():\n"
     "    yield 1\n"
     "    return 'A'\n"
     "def b():\n"
     "    r = yield from a()\n"
     "    yield r\n"
     "    return 'B'\n"
     "def c():\n"
     "    r = yield from b()\n"
     "    yield r\n"
     "for x in c():\n"
     "    p(x)\n",
     "1\nA\nB\n"},
    {"ThrowPassedToSubGenerator",
     "def sub():\n"
     "    try:\n"
     "        yield 1\n"
     "    except ValueError as e:\n"
     "        p('sub caught', e)\n"
     "        yield 2\n"
     "def outer():\n"
     "    yield from sub()\n"
     "    yield 'outer'\n"
     "it = outer()\n"
     "next(it)\n"
     "p(it.throw(exc(ValueError, 't')))\n"
     "p(next(it))\n",
     "sub caught t\n2\nouter\n"},
    {"ThrowNotCaughtBySubReachesOuter",
     "def sub():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        p('sub fin')\n"
     "def outer():\n"
     "    try:\n"
     "        yield from sub()\n"
     "    except KeyError as e:\n"
     "        p('outer caught', e)\n"
     "        yield 'recovered'\n"
     "it = outer()\n"
     "next(it)\n"
     "p(it.throw(exc(KeyError, 'k')))\n",
     "sub fin\nouter caught k\nrecovered\n"},
    {"CloseClosesSubGenerator",
     "def sub():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        p('sub fin')\n"
     "def outer():\n"
     "    try:\n"
     "        yield from sub()\n"
     "    finally:\n"
     "        p('outer fin')\n"
     "it = outer()\n"
     "next(it)\n"
     "it.close()\n"
     "p('closed')\n",
     "sub fin\nouter fin\nclosed\n"},
    {"ThrowIntoIteratorWithoutThrow",
     "def g():\n"
     "    yield from stopper(3)\n"
     "it = g()\n"
     "next(it)\n"
     "it.throw(exc(KeyError, 'k'))\n",
     "", "KeyError: k"},
};
// An exception thrown into the outer generator is offered to the inner one first. If the inner one
// yields again, delegation continues and throw returns that value, here 2; if it lets the
// exception out, the outer handlers see it next. Closing works from the inside out, hence "sub
// fin" before "outer fin". An iterator without a throw method is bypassed, and the exception is
// raised at the yield from itself.
VM_PROGRAM_SUITE(GenYieldFrom, kYieldFrom);

class GenObject : public VmTest {};

// The address differs from run to run, so the test checks the text on both sides of it rather than
// the whole line.
TEST_F(GenObject, PrintsNameAndAddress) {
    vm_test::Outcome o = Run("def gen():\n"
                             "    yield 1\n"
                             "p(gen())\n");
    EXPECT_EQ(o.error, "");
    // Searching backwards from position 0 can match there and nowhere else, so this is a
    // starts-with test; another beginning gives npos. The printed output is shown on failure.
    EXPECT_EQ(o.out.rfind("<generator object 'gen' at 0x", 0), 0u) << o.out;
    // The closing bracket and the newline added by p must end the output, with nothing after the
    // address.
    EXPECT_EQ(o.out.substr(o.out.size() - 2), ">\n");
}

// The program stores the paused generator in the global keep, so that it is still reachable when
// Run returns and the test can examine its fields.
TEST_F(GenObject, FrameLivesInTheInstanceNotThePythonStack) {
    // A suspended generator holds no Python-stack memory.
    vm_test::Outcome o = Run("def g():\n"
                             "    yield 1\n"
                             "    yield 2\n"
                             "it = g()\n"
                             "next(it)\n"
                             "keep = it\n");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(ox_pystack_usage(), 0u);
    ox_obj_t it = ox_load_global(qstr_from_str("keep"));
    // This has to be an assertion that stops the test, because the cast below reads the object as
    // a generator instance.
    ASSERT_TRUE(ox_obj_is_type(it, &ox_type_gen_instance));
    const ox_obj_gen_instance_t *gen = (const ox_obj_gen_instance_t *)it.p;
    // A null ip marks a finished generator; after one next out of two yields it must still point
    // into the bytecode.
    EXPECT_NE(gen->code_state.ip, nullptr) << "suspended, not finished";
    EXPECT_EQ(gen->pend_exc, ox_const_none) << "idle";
    // The top stack slot is where a yielded value passes through. If the 1 were left in it, a
    // suspended generator would keep the object it yielded alive.
    EXPECT_EQ(*gen->code_state.sp, ox_const_none) << "the yielded value is not kept";
    // One heap block holds the header, the frame, its state words and its handler entries.
    EXPECT_GE(gc_nbytes(gen), offsetof(ox_obj_gen_instance_t, code_state) +
                                  ox_code_state_size(gen->code_state.n_state, 0));
}

} // namespace
