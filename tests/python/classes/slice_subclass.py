# slice can be named as a base, but only the exact slice type makes objects.
class S(slice):
    pass


class T(slice):
    def __init__(self, *args):
        super().__init__(*args)


for cls, args in ((S, (1,)), (S, (1, 5, 2)), (T, (3,))):
    try:
        print(cls(*args))
    except NotImplementedError as e:
        print(cls.__name__, "NotImplementedError", e)
print(slice(1, 5, 2), [0, 1, 2, 3, 4, 5][slice(1, 5, 2)])
