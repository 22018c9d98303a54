# break, continue and return leaving finally, except and with blocks: in for loops (over a
# list and over range), while loops, functions, generators and module code, nested, with an
# exception in flight or not. Each case logs the path it takes.
log = []


class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        log.append("enter " + self.name)
        return self

    def __exit__(self, t, v, tb):
        log.append(("exit", self.name, t.__name__ if t else None))
        return self.swallow


def run(n, f):
    del log[:]
    try:
        r = f()
    except Exception as e:
        r = ("raised", type(e).__name__, str(e))
    print(n, r, log)


# The reported program: break as the first statement of a finally in a for loop.
def break_first_in_finally_for():
    for i in [1]:
        try:
            pass
        finally:
            break
    return 2


def continue_first_in_finally_range():
    n = 0
    for i in range(3):
        try:
            n += 1
        finally:
            continue
    return n


def break_first_in_finally_while():
    i = 0
    while i < 5:
        i += 1
        try:
            pass
        finally:
            break
    return i


def continue_first_in_finally_while():
    i = 0
    while i < 3:
        i += 1
        try:
            log.append(i)
        finally:
            continue
    return i


def break_in_finally_swallows_exception():
    for i in [1, 2]:
        try:
            raise ValueError(i)
        finally:
            break
    return i


def continue_in_finally_swallows_exception():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            log.append(i)
            continue
    return i


def return_in_finally_replaces_return():
    try:
        return 1
    finally:
        return 2


def return_in_finally_swallows_exception():
    for i in [1]:
        try:
            raise KeyError(i)
        finally:
            return 3


def return_through_finally_in_for():
    for i in [1, 2, 3]:
        try:
            if i == 2:
                return i
        finally:
            log.append(('fin', i))


def break_through_two_finally():
    for i in [1, 2]:
        try:
            try:
                break
            finally:
                log.append("inner")
        finally:
            log.append("outer")
    return i


def break_in_inner_finally_through_outer():
    for i in range(4):
        try:
            try:
                log.append(i)
            finally:
                break
        finally:
            log.append("outer")
    return i


def break_in_outer_finally_after_inner():
    for i in [1, 2]:
        try:
            log.append("body")
        finally:
            try:
                log.append("inner body")
            finally:
                log.append("inner fin")
            break
    return i


def continue_across_three_levels():
    for i in [1, 2]:
        try:
            with CM("a"):
                try:
                    continue
                except ValueError:
                    log.append("never")
        finally:
            log.append(('fin', i))
    return "done"


def break_from_with_in_for():
    for i in [1, 2]:
        with CM("w"):
            break
    return i


def break_from_nested_with():
    for i in range(2):
        with CM("a"), CM("b"):
            break
    return i


def continue_from_with_in_while():
    i = 0
    while i < 2:
        i += 1
        with CM(str(i)):
            continue
    return i


def return_from_with_in_for():
    for i in [5]:
        with CM("r"):
            return i


def break_from_except_in_for():
    for i in [1, 2]:
        try:
            raise ValueError
        except ValueError:
            break
    return i


def continue_from_except_as_in_for():
    n = 0
    for i in [1, 2, 3]:
        try:
            raise ValueError(i)
        except ValueError as e:
            n += e.args[0]
            continue
    return n


def return_from_except_as():
    for i in [1]:
        try:
            raise ValueError(7)
        except ValueError as e:
            return e.args[0]


def return_from_bare_except_in_while():
    while True:
        try:
            1 / 0
        except:
            return "caught"


def break_from_else_of_try():
    for i in [1, 2]:
        try:
            log.append("try")
        except ValueError:
            pass
        else:
            break
        finally:
            log.append("fin")
    return i


def exception_in_finally_after_break():
    for i in [1]:
        try:
            break
        finally:
            raise ValueError("k")
    return "unreached"


def exception_escapes_through_with_and_finally():
    for i in [1]:
        try:
            with CM("x"):
                raise ValueError("v")
        finally:
            log.append("fin")


def swallowing_with_then_break():
    for i in [1, 2]:
        with CM("s", True):
            raise ValueError
        log.append(('after', i))
        break
    return i


def break_from_inner_loop_in_finally():
    for i in [1, 2]:
        try:
            pass
        finally:
            for j in [1, 2, 3]:
                try:
                    pass
                finally:
                    break
            log.append((i, j))
    return i


def continue_outer_loop_from_finally():
    for i in range(3):
        for j in [1, 2]:
            try:
                pass
            finally:
                log.append((i, j))
                break
        else:
            log.append("no")
        try:
            continue
        finally:
            log.append(('c', i))
    return "end"


def for_else_with_finally_break():
    for i in [1]:
        try:
            pass
        finally:
            pass
    else:
        log.append("else")
    for i in [1]:
        try:
            pass
        finally:
            break
    else:
        log.append("never")
    return i


def loop_after_break_in_finally_keeps_stack():
    total = 0
    for k in range(3):
        for i in [1, 2]:
            try:
                total += i
            finally:
                break
        total += 10
    return total


for n, case in enumerate([
    break_first_in_finally_for, continue_first_in_finally_range, break_first_in_finally_while,
    continue_first_in_finally_while, break_in_finally_swallows_exception,
    continue_in_finally_swallows_exception, return_in_finally_replaces_return,
    return_in_finally_swallows_exception, return_through_finally_in_for, break_through_two_finally,
    break_in_inner_finally_through_outer, break_in_outer_finally_after_inner,
    continue_across_three_levels, break_from_with_in_for, break_from_nested_with,
    continue_from_with_in_while, return_from_with_in_for, break_from_except_in_for,
    continue_from_except_as_in_for, return_from_except_as, return_from_bare_except_in_while,
    break_from_else_of_try, exception_in_finally_after_break,
    exception_escapes_through_with_and_finally, swallowing_with_then_break,
    break_from_inner_loop_in_finally, continue_outer_loop_from_finally, for_else_with_finally_break,
    loop_after_break_in_finally_keeps_stack,
]):
    run(n, case)


# Generators: the same exits around a yield.
def gen_break_in_finally():
    for i in [1, 2, 3]:
        try:
            yield i
        finally:
            log.append(('fin', i))
            if i == 2:
                break
    yield "after"


def gen_continue_first_in_finally():
    for i in range(3):
        try:
            yield i
        finally:
            continue


def gen_return_in_with():
    for i in [1, 2]:
        with CM("g"):
            yield i
            if i == 2:
                return


def gen_close_runs_finally():
    try:
        for i in [1, 2]:
            try:
                yield i
            finally:
                log.append(('inner', i))
    finally:
        log.append("outer")


for g in [gen_break_in_finally, gen_continue_first_in_finally, gen_return_in_with]:
    del log[:]
    print(list(g()), log)
del log[:]
it = gen_close_runs_finally()
print(next(it), next(it))
it.close()
print("closed", log)

# Module level.
del log[:]
for i in [1, 2]:
    try:
        pass
    finally:
        break
print("module for", i)
for i in range(3):
    try:
        log.append(i)
    finally:
        continue
print("module range", i, log)
i = 0
while True:
    i += 1
    try:
        if i < 3:
            continue
    finally:
        log.append(('w', i))
    break
print("module while", i, log)
for i in [1]:
    with CM("m"):
        try:
            raise ValueError
        finally:
            break
print("module with", log)
