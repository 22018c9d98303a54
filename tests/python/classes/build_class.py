# __build_class__ called with bodies that are ordinary functions: whatever they return is
# not a __class__ cell and the class is made all the same; a real class body still fills
# its cell.
def make_body(value):
    def body():
        x = 1
        return value
    return body


for value in [5, None, "s", [1], object(), ValueError("v")]:
    A = __build_class__(make_body(value), "A")
    print(A.__name__, type(A).__name__)


class B:
    def who(self):
        return __class__


print(B().who() is B)
