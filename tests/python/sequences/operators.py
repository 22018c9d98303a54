# Sequence operators: concatenation, repetition, in-place forms, membership, ordering,
# equality and hashing of tuples.
a = [1, 2]
b = a
b += [3]
b += (4, 5)
b += range(6, 8)
print(a, a is b)
c = a + [8]
print(c, a, c is a)
print([0] * 3, [1, 2] * 0, [1, 2] * -1, 3 * [] if False else [], [[]] * 2)
t = (1, 2)
u = t
u += (3,)
print(t, u, t is u, t * 2, (1,) * 0, () * 5, t * -1)
u *= 2
print(u)
print(3 in [1, 2, 3], 4 in [1, 2, 3], 'x' in ('x',), [] in [[]], 4 not in (1, 2))

pairs = [
    ([1, 2], [1, 2, 3]), ([1, 2, 3], [1, 2]), ([1, 2], [1, 2]), ([], []), ([], [0]),
    ([1, 3], [1, 2, 9]), ([[1, 2]], [[1, 3]]), ([2], [1, 9]),
]
for x, y in pairs:
    print(x, y, x < y, x <= y, x > y, x >= y, x == y, x != y,
          tuple(x) < tuple(y), tuple(x) <= tuple(y), tuple(x) > tuple(y), tuple(x) >= tuple(y),
          tuple(x) == tuple(y))
print([1, 2] == (1, 2), (1, 2) == [1, 2], [1] == 1, () == (), (1, (2, 3)) == (1, (2, 3)))
print(hash((1, 2)) == hash((1, 2)), hash(()) == hash(()), hash((1, ('a', 2))) == hash((1, ('a', 2))))
d = {}
d[(1, 2)] = 'pair'
d[()] = 'empty'
print(d[(1, 2)], d[()], (1, 2) in d)
print(tuple(), tuple([1, 2]), tuple(range(3)), tuple('ab'), tuple(x for x in (5, 6)))
t = (1, 2, 3)
print(tuple(t) is t, repr((1,)), repr(()), repr(([], ())), bool(()), bool((0,)), bool([]), bool([0]))
print(len(()), len((1, 2)), len([]), len([[], []]))
print(t.count(2), t.count(9), t.index(3), t.index(1, -3), (1, 2, 1).index(1, 1))
