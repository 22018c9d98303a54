# Classes derived from built-in types and from exceptions.
class L(list):
    pass


l = L([1, 2])
print(len(l), l[0])
l.append(3)
print(len(l), l[2], isinstance(l, list))


class E(list):
    def __init__(self):
        pass


e = E()
print(len(e))
e.append(5)
print(e[0])

try:
    class X(list, dict):
        pass
except TypeError:
    print("layout conflict")


class MyErr(ValueError):
    pass


try:
    raise MyErr("bad")
except ValueError as ex:
    print("caught", type(ex) is MyErr, ex.args, ex)


class Custom(Exception):
    def __init__(self, code):
        super(Custom, self).__init__("code", code)
        self.code = code


try:
    raise Custom(7)
except Custom as ex:
    print(ex.code, ex.args)

print(repr(MyErr("m")))


class New:
    def __new__(cls, n):
        return n * 2

    def __init__(self, n):
        print("never")


print(New(4))
