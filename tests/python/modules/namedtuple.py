# collections.namedtuple: classes whose instances are tuples with named fields.
import collections
from collections import namedtuple
print(collections.__name__)
P = namedtuple("Point", ["x", "y"])
p = P(1, y=2)
print(p, repr(p), str(p), P)
print(p.x, p.y, p[0], p[-1], p[0:1], len(p), list(p), tuple(p))
x, y = p
print(x + y, p == (1, 2), (1, 2) == p, p != (2, 1), p < (1, 3), hash(p) == hash((1, 2)))
print(p + (3,), p * 2, 2 in p, isinstance(p, tuple), type(p) is P)
print(P(y=5, x=4), P(*[7, 8]), P(x=0, y=0).y)
Q = namedtuple("Q", ("a",))
print(Q(a=[1]), Q("a").a)
E = namedtuple("E", [])
print(E(), len(E()))
for make in (lambda: P(1), lambda: P(1, 2, 3), lambda: P(1, x=2), lambda: P(1, z=2), lambda: P(x=1)):
    try:
        make()
    except TypeError as e:
        print(e)
def set_x():
    p.x = 3
def set_z():
    p.z = 3
def del_x():
    del p.x
for attempt in (set_x, set_z, del_x):
    try:
        attempt()
    except AttributeError as e:
        print(e)
try:
    p.z
except AttributeError:
    print("AttributeError")
try:
    namedtuple("S", "a b")
except TypeError as e:
    print(e)
d = {p: "point"}
print(d[(1, 2)])
