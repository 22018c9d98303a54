# Instances of tuple and list subclasses take part in the native operators as their native
# part: comparison, concatenation, repetition, indexing and the methods.
class T(tuple):
    pass


t = T((1, 2))
for f in [lambda: t == (1, 2), lambda: (1, 2) == t, lambda: (1, 2) < T((1, 3)), lambda: t < (1, 3), lambda: (0,) + t,
          lambda: t + (3,), lambda: t * 2, lambda: len(t), lambda: t[1], lambda: t.count(1), lambda: hash(t) == hash((1, 2)),
          lambda: [1, 2] == t, lambda: tuple(t), lambda: type(tuple(t)).__name__, lambda: t[0:1], lambda: T() + T(),
          lambda: (5,) >= T((5,)), lambda: t.index(2)]:
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


class L(list):
    pass


lst = L([3, 1, 2])
lst.sort()
lst.append(0)
print(lst, lst == [1, 2, 3, 0], [1, 2, 3, 0] == lst, lst + [4], len(lst), lst[0], lst < [2], lst.index(0), lst.pop())
