# super() without arguments: methods, __init__ chains, class methods of the parent, and a
# native base reached through super().


class A:
    def __init__(self, x):
        self.x = x

    def who(self):
        return "A"

    def twice(self, n):
        return 2 * n


class B(A):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y

    def who(self):
        return "B<" + super().who() + ">"

    def twice(self, n):
        return super().twice(n) + 1


class C(B):
    def who(self):
        return "C<" + super().who() + ">"


c = C(1, 2)
print(c.x, c.y, c.who(), c.twice(5))


class L(list):
    def append(self, item):
        super().append(item * 10)


l = L()
l.append(1)
l.append(2)
print(l, len(l))


class D(dict):
    def __setitem__(self, key, value):
        super().__setitem__(key, value + 1)


d = D()
d["a"] = 1
print(d["a"])
