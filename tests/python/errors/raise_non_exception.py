# An exception class whose __new__ answers something that is not an exception: raising the
# class or what it made, catching it, throwing it into a generator and ending a for loop
# with it are each the TypeError, and the program goes on.
class Other:
    pass


def answers():
    return [("int", 5), ("None", None), ("str", "s"), ("list", [1]), ("object", object()),
            ("other class", Other()), ("other exception", ValueError("v"))]


def attempt(label, fn):
    try:
        fn()
        print(label, "no exception")
    except TypeError as e:
        print(label, "TypeError:", e)
    except ValueError as e:
        print(label, "ValueError:", e)


class Stepper:
    def __init__(self, exc):
        self.exc = exc

    def __iter__(self):
        return self

    def __next__(self):
        raise self.exc


def gen():
    yield 1


for base in (Exception, BaseException, KeyboardInterrupt, StopIteration, SystemExit, GeneratorExit):
    for name, answer in answers():
        class E(base):
            def __new__(cls, *args):
                return answer

        def raise_class():
            raise E

        def raise_made():
            raise E()

        def raise_from():
            raise E from E

        def catch():
            try:
                raise E
            except E:
                print("caught by except E")

        def end_loop():
            for _ in Stepper(E):
                pass

        def throw_in():
            g = gen()
            next(g)
            g.throw(E)

        print("--", base.__name__, "/", name)
        for label, fn in (("raise", raise_class), ("raise made", raise_made), ("from", raise_from),
                          ("except", catch), ("for", end_loop), ("throw", throw_in)):
            attempt(label, fn)


# except clauses that name something other than exception classes
def except_clause(what):
    try:
        raise KeyError
    except what:
        print("matched")


for what in (5, "KeyError", (KeyError, 5), (5, KeyError), [KeyError], (KeyError, ValueError)):
    try:
        except_clause(what)
    except TypeError as e:
        print(repr(what), "TypeError:", e)

# raise ... from anything: the cause is dropped
for cause in (5, None, "s", object(), KeyError):
    try:
        raise ValueError("x") from cause
    except ValueError as e:
        print("from", type(cause).__name__, e)


# An exception instance whose own __init__ raises it before the native part exists.
class Early(Exception):
    def __init__(self):
        raise self


try:
    Early()
except NotImplementedError as e:
    print("Early:", e)
print("prompt still works")
