# Before its __init__ has built the native part, an instance of a class derived from a
# built-in type answers every operation that needs that part with NotImplementedError, and
# works once the part exists.
def probe_before_init(base, probes):
    class Sub(base):
        def __init__(self):
            for name, fn in probes:
                try:
                    result = fn(self)
                    print(base.__name__, name, "answered", result)
                except NotImplementedError as e:
                    print(base.__name__, name, "NotImplementedError:", e)
                except (TypeError, AttributeError) as e:
                    print(base.__name__, name, type(e).__name__)

    obj = Sub()
    print(base.__name__, "after __init__:", repr(obj), str(obj) == str(base()))


def raise_it(e):
    raise e


common = [("print", print), ("repr", repr), ("str", str), ("bool", bool), ("eq", lambda s: s == s),
          ("neg", lambda s: -s), ("mul", lambda s: s * 2), ("iter", iter)]
probe_before_init(Exception, common + [("args", lambda s: s.args), ("raise", raise_it)])
probe_before_init(list, common + [("len", len), ("append", lambda s: s.append(1)), ("index", lambda s: s[0]),
                                  ("store", lambda s: s.__setitem__(0, 1)), ("in", lambda s: 1 in s),
                                  ("hash", hash), ("add", lambda s: s + [1]), ("sort", lambda s: s.sort()),
                                  ("star", lambda s: print(*s)), ("list", list), ("sorted", sorted)])
probe_before_init(tuple, common + [("len", len), ("index", lambda s: s[0]), ("hash", hash), ("add", lambda s: (1,) + s)])
probe_before_init(str, common + [("len", len), ("upper", lambda s: s.upper()), ("find", lambda s: s.find("a"))])
probe_before_init(int, common + [("add", lambda s: s + 1), ("int", int), ("index", lambda s: [1, 2][s]),
                                 ("range", range)])
