# Classes built by type(name, bases, dict) and its checks; which special method names a class
# may define (and which it may not); __getattr__, hashing, __init__ results, callable; super in
# both forms; isinstance/issubclass with tuples; methods taken from built-in types.
def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__, e)


# ---- type() ----
attempt("one argument", lambda: (type(1), type("s"), type(type), type(None)))
for args in [(), ("A",), ("A", ()), ("A", (), {}, 1)]:
    attempt("arguments %d" % len(args), lambda: type(*args))
attempt("name not str", lambda: type(1, (), {}))
attempt("bases a list", lambda: type("A", [object], {}))
attempt("dict a list", lambda: type("A", (), []))
attempt("base not a type", lambda: type("A", (1,), {}))
attempt("base without constructor", lambda: type("A", (type(None),), {}))
attempt("two native bases", lambda: type("A", (list, dict), {}))


def method(self):
    return "method of " + type(self).__name__


def made_new(cls, n):
    return ("made by __new__", cls.__name__, n)


Made = type("Made", (), {"x": 1, "method": method})
print(Made, Made.x, Made().method(), Made.__name__)
Derived = type("Derived", (Made,), {"y": 2})
print(Derived().x, Derived().y, Derived().method(), issubclass(Derived, Made))
WithNew = type("WithNew", (), {"__new__": made_new})
print(WithNew(3), WithNew.__new__(WithNew, 4))


class Named:
    def __set_name__(self, owner, name):
        print("__set_name__", owner.__name__, name)

    def __get__(self, obj, objtype):
        return "descriptor on " + objtype.__name__


Holder = type("Holder", (), {"d": Named()})
print(Holder().d)

# A descriptor added to a class turns on the accessor checks, unless it has subclasses.
Late = type("Late", (), {})
Late.p = property(lambda self: "late property")
print(Late().p)
Parent = type("Parent", (), {})
Child = type("Child", (Parent,), {})
try:
    Parent.p = property(lambda self: 1)
except AttributeError as e:
    print("AttributeError", e)
Parent.plain = 5
print(Child().plain)
attempt("no such class attribute", lambda: Parent.missing)
attempt("built-in type attribute store", lambda: setattr(int, "x", 1))
attempt("can't create instance", lambda: type(len)())


# ---- special method names ----
class Ops:
    def __init__(self, v):
        self.v = v

    def __repr__(self):
        return "Ops(%r)" % (self.v,)

    def __add__(self, o):
        return Ops(self.v + o)

    def __sub__(self, o):
        return Ops(self.v - o)

    # none of these is looked up on a class
    def __mul__(self, o):
        return "mul"

    def __truediv__(self, o):
        return "div"

    def __neg__(self):
        return "neg"

    def __invert__(self):
        return "invert"

    def __radd__(self, o):
        return "radd"

    def __getattribute__(self, name):
        return "getattribute"

    def __setattr__(self, name, value):
        print("never")


o = Ops(1)
print(o + 2, o - 2, o.v)
for label, fn in [("*", lambda: o * 2), ("/", lambda: o / 2), ("neg", lambda: -o), ("~", lambda: ~o),
                  ("radd", lambda: 2 + o)]:
    attempt(label, fn)
o.w = 5
print(o.w)


def inplace():
    x = Ops(1)
    x += 10     # no __iadd__: __add__, a new object
    y = x
    y -= 1
    return x, y


print(inplace())


class Getattr:
    present = "present"

    def __getattr__(self, name):
        return "__getattr__(" + name + ")"


g = Getattr()
print(g.present, g.missing)
for name in ["__get__", "__set__", "__delete__", "__set_name__", "__getattr__"]:
    print(name, hasattr(g, name))


class Hashes:
    def __init__(self, h):
        self.h = h

    def __hash__(self):
        return self.h


print(hash(Hashes(7)), hash(Hashes(-3)), hash(Hashes(True)))
attempt("__hash__ not an int", lambda: hash(Hashes("x")))


class EqOnly:
    def __eq__(self, other):
        return True


attempt("__eq__ without __hash__", lambda: hash(EqOnly()))
plain = Getattr()
print("identity hash", hash(plain) == hash(plain), {plain: 1}[plain])


class BadInt:
    def __int__(self):
        return "seven"


class GoodInt:
    def __int__(self):
        return 7


attempt("__int__ not an int", lambda: int(BadInt()))
print(int(GoodInt()))


class InitReturns:
    def __init__(self):
        return 0


attempt("__init__ result", InitReturns)


class Calls:
    def __call__(self, *args):
        return args


print(callable(Calls()), callable(Getattr()), callable(Calls), Calls()(1, 2))
attempt("not callable", lambda: Getattr()())


class Truth:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


print(bool(Truth(0)), bool(Truth(2)), bool(Getattr()))


# A length is a count: other answers of __len__ are errors wherever a length is asked for.
class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __iter__(self):
        return iter([1, 2])


def star(*args):
    return args


for n in [3, 0, -1, "x", 2 ** 40, True]:
    attempt("__len__ %r:" % (n,), lambda: (len(Sized(n)), bool(Sized(n)), star(*Sized(n)), bytes(Sized(n))))


# ---- super ----
class Base:
    def __init__(self):
        self.trail = ["Base"]

    def name(self):
        return "Base.name"

    @classmethod
    def kind(cls):
        return "kind of " + cls.__name__


class Middle(Base):
    def __init__(self):
        super().__init__()
        self.trail.append("Middle")

    def name(self):
        return "Middle+" + super().name()


class Last(Middle):
    def __init__(self):
        super(Last, self).__init__()
        self.trail.append("Last")

    def name(self):
        return "Last+" + super(Last, self).name()


last = Last()
print(last.trail, last.name(), super(Middle, last).name())
print(super(Last, Last).kind(), super(Last, last).kind(), str(super(Last, last)).startswith("<super: <class 'Last'>, <Last object at "))
attempt("super first not a type", lambda: super(1, last))
attempt("super unrelated", lambda: super(Base, 1))
attempt("super one argument", lambda: super(Base))
attempt("super missing", lambda: super(Base, last).missing)


class NativeInit(list):
    def __init__(self, items):
        super().__init__(items)
        self.append("appended")


print(NativeInit([1, 2]), len(NativeInit(())))


class Rebinds(list):
    def append(self, x):
        self = 5    # super() takes the first parameter as it is now
        super().append(x)


attempt("super after self rebound", lambda: Rebinds().append(1))

# ---- isinstance and issubclass ----
print(isinstance(1, int), isinstance(1, (str, int)), isinstance(1, (str, object)), isinstance(True, int),
      isinstance(last, (int, Middle)), isinstance(last, ()))
print(issubclass(Last, Base), issubclass(Base, Last), issubclass(bool, int), issubclass(Last, (str, Middle)),
      issubclass(int, object))


# A class derived from type: what it makes stands for a class in these tests.
class Meta(type):
    pass


ByMeta = Meta("ByMeta", (), {})
print(issubclass(ByMeta, int), isinstance(1, ByMeta), issubclass(int, ByMeta), isinstance(ByMeta(), ByMeta),
      issubclass(ByMeta, (ByMeta,)), isinstance(ByMeta, Meta), isinstance(ByMeta, type))
attempt("issubclass arg 1", lambda: issubclass(1, int))
attempt("issubclass arg 2", lambda: issubclass(int, 1))
attempt("isinstance arg 2", lambda: isinstance(1, [int]))
attempt("isinstance nested tuple", lambda: isinstance(1, (str, (int,))))


# ---- methods taken from built-in types ----
class L(list):
    pass


items = L([1])
list.append(items, 2)
L.append(items, 3)
print(items, len(items), list.append([5], 6), str.upper("ab"))
attempt("list.append(5, 1)", lambda: list.append(5, 1))
attempt("tuple.count(1, 1)", lambda: tuple.count(1, 1))
attempt("str.upper(5)", lambda: str.upper(5))
attempt("list.append()", lambda: list.append())
