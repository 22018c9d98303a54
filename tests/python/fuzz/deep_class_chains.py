# Long chains of classes, each deriving from the one before: with one base, and with two
# (the first is searched by native recursion). Building them ends in an exception at the
# stack or heap limit, never a fault; shorter chains work through every lookup.
import gc


class Other:
    pass


def build(depth, two_bases, native=object):
    cls = native
    for _ in range(depth):
        cls = type("C", (cls, Other) if two_bases else (cls,), {})
    return cls


for two_bases in (False, True):
    try:
        build(100000, two_bases)
        print("built them all")
    except (RuntimeError, MemoryError):
        print("stopped at a limit")
    gc.collect()
    for native in (object, list):
        cls = build(150, two_bases, native)
        obj = cls([1, 2]) if native is list else cls()
        print(isinstance(obj, Other) == two_bases, issubclass(cls, native), hasattr(obj, "missing"),
              len(obj) if native is list else None)
        try:
            type("Z", (cls, dict), {})
        except TypeError as e:
            print("TypeError", e)
        del cls, obj
        gc.collect()
