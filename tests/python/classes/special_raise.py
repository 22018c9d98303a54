# Special methods that raise: the exception reaches the code that used the operation, from
# whichever built-in operation or statement called the method, and the program goes on.
class Boom(Exception):
    pass


class Raises:
    def __init__(self, where):
        self.where = where

    def fail(self, *args):
        raise Boom(self.where)

    __repr__ = __str__ = __bool__ = __len__ = __hash__ = __eq__ = __lt__ = __add__ = __sub__ = fail
    __contains__ = __call__ = __getitem__ = __setitem__ = __delitem__ = __iter__ = __int__ = fail


r = Raises("r")


def store():
    r[0] = 1


def delete():
    del r[0]


def inplace():
    x = Raises("x")
    x += 1


def loop():
    for _ in r:
        pass


def branch():
    if r:
        pass


OPERATIONS = [
    ("repr", lambda: repr(r)), ("str", lambda: str(r)), ("print list", lambda: str([r])),
    ("format", lambda: "%s" % (r,)), ("bool", lambda: bool(r)), ("if", branch), ("not", lambda: not r),
    ("len", lambda: len(r)), ("hash", lambda: hash(r)), ("dict key", lambda: {r: 1}), ("set", lambda: {r}),
    ("==", lambda: r == 1), ("!=", lambda: r != 1), ("<", lambda: r < 1), ("list.index", lambda: [1, 2].index(r)),
    ("in list", lambda: r in [1, 2]), ("list.count", lambda: [1].count(r)), ("+", lambda: r + 1),
    ("-", lambda: r - 1), ("+=", inplace), ("in", lambda: 1 in r), ("call", lambda: r()),
    ("getitem", lambda: r[0]), ("setitem", store), ("delitem", delete), ("iter", lambda: iter(r)),
    ("for", loop), ("list()", lambda: list(r)), ("star call", lambda: print(*r)), ("int", lambda: int(r)),
    ("sorted", lambda: sorted([r, Raises("s")])),
]
for name, fn in OPERATIONS:
    try:
        fn()
        print(name, "no exception")
    except Boom as e:
        print(name, "Boom", e.args)


class InitRaises:
    made = 0

    def __init__(self):
        InitRaises.made += 1
        raise Boom("init")


class NewRaises:
    def __new__(cls):
        raise Boom("new")


class GetattrRaises:
    def __getattr__(self, name):
        raise Boom("getattr " + name)


class SetNameRaises:
    def __set_name__(self, owner, name):
        raise Boom("set_name " + name)


def define():
    class Owner:
        field = SetNameRaises()
    return Owner


class PropertyRaises:
    @property
    def p(self):
        raise Boom("getter")

    @p.setter
    def p(self, value):
        raise Boom("setter")


def set_property():
    PropertyRaises().p = 1


for name, fn in [("__init__", InitRaises), ("__new__", NewRaises), ("__getattr__", lambda: GetattrRaises().x),
                 ("hasattr", lambda: hasattr(GetattrRaises(), "y")), ("__set_name__", define),
                 ("getter", lambda: PropertyRaises().p), ("setter", set_property)]:
    try:
        fn()
        print(name, "no exception")
    except Boom as e:
        print(name, "Boom", e.args)
print("made", InitRaises.made)
