# Every way the answer to an attribute lookup or a method call can change between two
# executions of the same instruction: each case runs the same lookup site before and after.

def get_x(o):
    return o.x

def call_m(o):
    return o.m()

def call_m1(o, a):
    return o.m(a)

# Instance store and delete in front of a class attribute.
class A:
    x = "class"
    def m(self):
        return "A.m"

a = A()
print(get_x(a))
a.x = "inst"
print(get_x(a))
del a.x
print(get_x(a))
a.x = "again"
print(get_x(a))
del a.x

# Class attribute store and delete.
A.x = "class2"
print(get_x(a))
del A.x
try:
    get_x(a)
except AttributeError:
    print("AttributeError")
A.x = "class3"
print(get_x(a))

# A method replaced on the class, deleted, given back; an instance attribute shadowing it.
print(call_m(a))
A.m = lambda self: "replaced"
print(call_m(a))
def m2(self):
    return "m2 " + type(self).__name__
A.m = m2
print(call_m(a))
a.m = lambda: "instance callable"
print(call_m(a))
del a.m
print(call_m(a))
del A.m
try:
    call_m(a)
except AttributeError:
    print("AttributeError")

# A base class's attribute added or removed after the subclass was used.
class B:
    def m(self):
        return "B.m"
class C(B):
    pass
class D(C):
    pass
d = D()
print(call_m(d))
C.m = lambda self: "C.m"
print(call_m(d))
D.m = lambda self: "D.m"
print(call_m(d))
del D.m
del C.m
print(call_m(d))
del B.m
try:
    call_m(d)
except AttributeError:
    print("AttributeError")
B.x = "B.x"
print(get_x(d))
C.x = "C.x"
print(get_x(d))
del C.x
print(get_x(d))

# Two bases: the left one gains the name later.
class L:
    pass
class R:
    def m(self):
        return "R.m"
class LR(L, R):
    pass
lr = LR()
print(call_m(lr))
L.m = lambda self: "L.m"
print(call_m(lr))
del L.m
print(call_m(lr))

# Properties and a plain member of the same name.
class P:
    def __init__(self):
        self._v = 1
    @property
    def v(self):
        return "prop " + str(self._v)
    @v.setter
    def v(self, value):
        self._v = value

def get_v(o):
    return o.v

p = P()
print(get_v(p))
p.v = 5
print(get_v(p))
p._v = 6
print(get_v(p))

class Q:
    pass
q = Q()
q.w = "member"
print(q.w)
# The members map is searched first here, so the member stays in front of a later property.
Q.w = property(lambda self: "property wins")
print(q.w)

# __getattr__ as the fallback: only for names not found otherwise, also when it appears later.
class G:
    y = "class y"
    def __getattr__(self, name):
        return "getattr " + name

def get_y(o):
    return o.y

g = G()
print(get_x(g), get_y(g))
g.x = "member x"
print(get_x(g), get_y(g))
del G.y
print(get_y(g))
del g.x
print(get_x(g))
def m_fallback(self, name):
    if name == "m":
        return lambda: "m from __getattr__"
    raise AttributeError(name)
G.__getattr__ = m_fallback
print(call_m(g))
G.m = lambda self: "G.m"
print(call_m(g))

class H:
    pass
h = H()
try:
    get_x(h)
except AttributeError:
    print("AttributeError")

# Bound methods taken and stored: they keep the function they were taken with.
class K:
    def __init__(self, n):
        self.n = n
    def m(self, a=0):
        return self.n + a
k = K(10)
bm = k.m
k.n = 20
print(bm(), bm(1))
K.m = lambda self, a=0: -self.n - a
print(bm(), call_m1(k, 1))
k.stored = bm
print(k.stored(2))
holder = [k.m, K.m]
print(holder[0](3), holder[1](k, 3))

# A class whose __init__ changes between instances, and one that gains __init__ from a base.
class I:
    def __init__(self, a, b):
        self.s = a + b
print(I(1, 2).s)
def init3(self, a, b, c=100):
    self.s = a * b + c
I.__init__ = init3
print(I(3, 4).s)
# Without __init__ on the class the arguments go unchecked here (object is not searched).
del I.__init__
try:
    I(1, 2)
except TypeError:
    print("TypeError")
class J(I):
    pass
print(hasattr(J(), "s"))
I.__init__ = lambda self, a: setattr(self, "s", a)
print(J(7).s)

# Method calls with self and 0..5 arguments, positional and keyword.
class M:
    def f0(self):
        return 0
    def f3(self, a, b, c):
        return a * 100 + b * 10 + c
    def f5(self, a, b, c, d, e):
        return [a, b, c, d, e]
    def fk(self, a, b=2, *rest, **kw):
        return (a, b, rest, sorted(kw.items()))
mo = M()
print(mo.f0(), mo.f3(1, 2, 3), mo.f5(1, 2, 3, 4, 5))
print(mo.fk(1), mo.fk(1, b=3), mo.fk(1, 2, 3, 4, z=5))
bf = mo.f5
print(bf(5, 4, 3, 2, 1), bf(1, 2, 3, e=9, d=8))
try:
    mo.f3(1, 2)
except TypeError:
    print("TypeError")

# The class namespace changed through the dict the class body saw, not through the class
# (here the class keeps that very dict as its namespace).
class N:
    ns = locals()
    def m(self):
        return "N.m"
class N2(N):
    pass
n2 = N2()
print(call_m(n2))
N.ns["m"] = lambda self: "through the namespace"
print(call_m(n2))
N2.m = lambda self: "N2.m"
print(call_m(n2))

# Class attributes read through the class, changed on a base.
class S:
    LIMIT = 1
class T(S):
    pass
def limit(cls):
    return cls.LIMIT
print(limit(T))
S.LIMIT = 2
print(limit(T))
T.LIMIT = 3
print(limit(T), limit(S))

# super() sees a base method replaced after the first call.
class U(B):
    def m(self):
        return "U+" + super().m()
B.m = lambda self: "B.m again"
u = U()
print(call_m(u))
B.m = lambda self: "B.m changed"
print(call_m(u))

# Many short-lived classes with the same method name: each answers for itself, even where a
# new class takes the memory of a collected one.
import gc
def make(i):
    class Tmp:
        def m(self):
            return i
    return Tmp()
total = 0
for i in range(40):
    total += call_m(make(i))
    if i % 8 == 0:
        gc.collect()
print(total)

# staticmethod and classmethod members replaced by plain values and back.
class W:
    @staticmethod
    def m():
        return "static"
w = W()
print(call_m(w))
W.m = classmethod(lambda cls: "class " + cls.__name__)
print(call_m(w))
W.m = lambda self: "plain"
print(call_m(w))

# Read through the class itself: a classmethod comes bound to it, a missing name is an error.
class Y:
    @classmethod
    def make(cls):
        return cls.__name__
def read_make(cls):
    return cls.make
print(read_make(Y)(), getattr(Y, "make")(), Y.__name__)
try:
    Y.missing
except AttributeError:
    print("AttributeError")
