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
