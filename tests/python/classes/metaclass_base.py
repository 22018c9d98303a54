# A class whose first base was made by a user metaclass is built by that metaclass.
class Meta(type):
    def describe(cls):
        return "class " + cls.__name__


Base = Meta("Base", (), {"x": 1, "f": lambda self: "f of " + type(self).__name__})


class Child(Base):
    y = 2

    def g(self):
        return self.f() + "/g"


class Grand(Child):
    pass


for cls in (Base, Child, Grand):
    print(type(cls) is Meta, cls.__name__, cls.describe())
c = Child()
print(c.x, c.y, c.f(), c.g())
print(Grand().g(), Grand.x, Grand.y)
print(isinstance(c, Child), isinstance(c, Base), isinstance(Grand(), Base))


class Other:
    z = 3


class Mixed(Base, Other):
    pass


print(type(Mixed) is Meta, Mixed.x, Mixed.z, Mixed().f())


# super() in the methods of such classes, and in the metaclass's own methods.
class Counting(type):
    made = []

    def __init__(cls, name, bases, ns):
        super().__init__(name, bases, ns)
        Counting.made.append(name)

    def tag(cls):
        return "tag " + cls.__name__


Root = Counting("Root", (), {"hello": lambda self: "root hello"})


class Leaf(Root):
    def __init__(self, v):
        super().__init__()
        self.v = v

    def hello(self):
        return "leaf " + super().hello()

    @classmethod
    def make(cls):
        return super().tag() if hasattr(super(), "tag") else cls(7).v


class Twig(Leaf):
    def hello(self):
        return "twig " + super().hello()


print(Counting.made, Leaf(1).v, Leaf(2).hello(), Twig(3).hello(), Twig(4).v, Leaf.make())
print(issubclass(Twig, Root), issubclass(Leaf, Twig), isinstance(Twig(5), Leaf), Leaf.tag())
