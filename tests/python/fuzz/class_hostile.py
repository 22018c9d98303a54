# Hostile uses of the built-in types from classes: every built-in type subclassed (with and
# without an __init__ that skips the native part) and put through the common operations, and
# every method taken from a built-in type called with objects of the wrong kind as self. Each
# must end in an exception or a result, never a fault; the heap must come out whole (the
# collection and the checks at the end would trip over damage).
import builtins

NAMES = ["bool", "bytes", "bytearray", "dict", "enumerate", "filter", "float", "int", "list", "map",
         "memoryview", "object", "property", "range", "reversed", "set", "slice", "str", "super", "tuple",
         "type", "zip", "classmethod", "staticmethod", "Exception", "KeyError", "StopIteration", "SystemExit"]
ARG_SETS = [(), (1,), ([1, 2],), ("ab",), (b"ab",), (len, [1, 2]), (1, 2), ("A", (), {})]
OPERATIONS = [str, repr, len, iter, hash, bool, list, sorted, dir, int, float, next,
              lambda o: o + o, lambda o: o * 2, lambda o: -o, lambda o: o[0], lambda o: 1 in o, lambda o: o(),
              lambda o: o == o, lambda o: o < o, lambda o: o.x, lambda o: {o: 1}]


def survive(fn, *args):
    try:
        fn(*args)
        return 1
    except Exception:
        return 0


def subclass_each_type():
    for name in NAMES:
        base = getattr(builtins, name, None)
        if base is None:
            continue
        try:
            class Sub(base):
                pass

            class SkipsNative(base):
                def __init__(self, *args):
                    pass
        except TypeError:
            continue
        for cls in (Sub, SkipsNative):
            for args in ARG_SETS:
                try:
                    obj = cls(*args)
                except Exception:
                    continue
                for op in OPERATIONS:
                    survive(op, obj)


class L(list):
    pass


class D(dict):
    pass


class Plain:
    pass


WRONG_SELVES = [None, 0, 5, "x", b"y", [3, 1], (1,), {1: 2}, Plain(), L([2]), D(a=1), len, int, 1.5]


def methods_with_wrong_self():
    for name in NAMES:
        t = getattr(builtins, name, None)
        if t is None:
            continue
        for attr in dir(t):
            try:
                method = getattr(t, attr)
            except Exception:
                continue
            for self in WRONG_SELVES:
                for extra in ((), (1,), ("a", "b"), ([1], 0, 0)):
                    survive(method, self, *extra)


subclass_each_type()
methods_with_wrong_self()
try:
    import gc
    gc.collect()
except ImportError:
    pass
print("list", [1, 2, 3] + [4], "dict", sorted({"a": 1, "b": 2}.items()), "str", "-".join(["x", "y"]))
print("subclass", len(L([1, 2])), D(a=1)["a"])
print("empty bytes", hash(b"") == hash(bytes()), {b"": 1}[bytes()])
