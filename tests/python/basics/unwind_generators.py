# A generator that suspends inside a finally or with block that a break, continue or return
# is passing through: the unwinding resumes where it stopped, also after a collection and
# when the generator is closed there.
import gc


class CM:
    def __enter__(self):
        return self

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return False


def break_suspends_in_finally():
    for i in range(3):
        try:
            break
        finally:
            yield i
            gc.collect()
            yield "again"
    yield "after"


def return_suspends_in_finally():
    for i in [1, 2]:
        try:
            return i
        finally:
            x = yield "fin"
            print("sent", x)


def continue_then_break_in_finally():
    while True:
        try:
            continue
        finally:
            yield 1
            break


def break_out_of_with_after_yield():
    for i in [1]:
        with CM():
            yield "in"
            break
    yield "out"


def nested_finally_suspend():
    for i in [1, 2]:
        try:
            try:
                continue
            finally:
                yield ("inner", i)
        finally:
            yield ("outer", i)
    yield "end"


print(list(break_suspends_in_finally()))
it = return_suspends_in_finally()
print(next(it))
try:
    it.send(5)
except StopIteration as e:
    print("stop", e.value)
print(list(continue_then_break_in_finally()))
print(list(break_out_of_with_after_yield()))
it = break_out_of_with_after_yield()
next(it)
it.close()
print("closed")
print(list(nested_finally_suspend()))
it = nested_finally_suspend()
print(next(it), next(it))
it.close()
print("closed in finally")


# Exceptions thrown in while a break or a return is suspended in a finally block.
def break_suspended_then_thrown():
    for i in range(3):
        try:
            try:
                break
            finally:
                yield i
        except ValueError as e:
            print("caught", e)
            yield "c"
    yield "after"


it = break_suspended_then_thrown()
print(next(it), it.throw(ValueError("x")), list(it))
it = break_suspended_then_thrown()
next(it)
it.close()
print("closed during break")


def return_suspended_twice():
    try:
        return 1
    finally:
        try:
            yield "a"
        finally:
            yield "b"


it = return_suspended_twice()
print(next(it), next(it))
try:
    next(it)
except StopIteration as e:
    print("stop", e.value)
it = return_suspended_twice()
next(it)
try:
    it.close()
except RuntimeError:
    print("RuntimeError")
