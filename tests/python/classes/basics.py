# Class creation, instance attributes, methods binding self, class attributes and type().
class Point:
    dims = 2

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def total(self):
        return self.x + self.y

    def moved(self, dx):
        return Point(self.x + dx, self.y)


p = Point(3, 4)
print(p.x, p.y, p.total(), p.dims, Point.dims)
q = p.moved(10)
print(q.x, q.total())
m = p.total
print(m())
p.dims = 3
print(p.dims, Point.dims)
Point.dims = 5
print(q.dims)
del p.dims
print(p.dims)
print(type(p) is Point, type(Point) is type)
print(Point.__name__)

try:
    p.nothere
except AttributeError:
    print("AttributeError")

try:
    del p.nothere
except AttributeError:
    print("AttributeError on del")

# type(name, bases, dict) directly
def get_v(self):
    return self.v

T = type("T", (), {"v": 7, "get": get_v})
t = T()
print(t.v, t.get(), T.__name__)

try:
    type("A", ())
except TypeError:
    print("TypeError")

# __init__ must return None
class BadInit:
    def __init__(self):
        return 1

try:
    BadInit()
except TypeError:
    print("TypeError init")

# staticmethod and classmethod
class Counter:
    n = 0

    @staticmethod
    def twice(x):
        return 2 * x

    @classmethod
    def bump(cls):
        cls.n = cls.n + 1
        return cls.n

print(Counter.twice(4), Counter().twice(5))
print(Counter.bump(), Counter().bump(), Counter.n)
