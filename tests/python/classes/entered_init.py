# Class calls whose __init__ is a plain function run it in the interpreter's loop; every other
# shape of class call must behave as before, and the result is always the new instance.
class P:
    def __init__(self, x, y):
        self.x = x
        self.y = y


class Q(P):
    pass


class WithDefault:
    def __init__(self, a, b=2):
        self.s = a + b


class ReturnsValue:
    def __init__(self, v):
        if v:
            return v


class Raises:
    def __init__(self, v):
        raise ValueError(v)


class WithNew:
    def __new__(cls, v):
        return P(v, v) if v < 0 else "not an instance"

    def __init__(self, v):
        print("never")


class MyList(list):
    def __init__(self, n):
        super().__init__(range(n))
        self.n = n


class NoInit:
    pass


p = P(1, 2)
q = Q(3, 4)
print(type(p).__name__, p.x, p.y, type(q).__name__, q.x + q.y)
print(WithDefault(1).s, WithDefault(1, 5).s)
print(type(ReturnsValue(0)).__name__)
try:
    ReturnsValue(7)
except TypeError as e:
    print("TypeError")
try:
    Raises("bad")
except ValueError as e:
    print("ValueError", e)
print(WithNew(-1).x, WithNew(5))
m = MyList(3)
print(m, m.n, len(m))
print(type(NoInit()).__name__)

# __init__ replaced on the class after instances were made; a subclass sees the change.
def new_init(self, x, y):
    self.x = x * 10
    self.y = None
P.__init__ = new_init
print(P(1, 2).x, Q(2, 3).x)

# Many instances from inside functions and methods, with collections in between.
import gc
class Node:
    def __init__(self, value, nxt):
        self.value = value
        self.nxt = nxt

    def grow(self, k):
        return Node(self.value + k, self)


def build(n):
    node = Node(0, None)
    for i in range(n):
        node = node.grow(i)
        if i % 50 == 0:
            gc.collect()
    total = 0
    while node is not None:
        total += node.value
        node = node.nxt
    return total


print(build(300))

# Arguments are evaluated before the call; a wrong count is TypeError.
try:
    P(1)
except TypeError:
    print("TypeError count")
