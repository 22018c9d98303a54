# range: construction, length, truth, indexing, slicing into new ranges, printing,
# attributes, iteration and membership; slice objects and their resolution.

cases = [(5,), (0,), (10, 0), (2, 9), (5, 0, -2), (0, 10, 3), (10, -10, -4), (-3, 3), (1, 2, 5), (7, 7)]
for args in cases:
    r = range(*args)
    print(args, list(r), len(r), bool(r), repr(r), r.start, r.stop, r.step)

r = range(10)
print(r[0], r[-1], r[5], range(1, 20, 3)[2], range(5, 0, -1)[-1])
for bad in (10, -11):
    try:
        r[bad]
    except IndexError:
        print("IndexError", bad)

for s in [slice(2, 8, 2), slice(None, None, -1), slice(-3, None), slice(None, 4), slice(8, 2, -3), slice(100, 200), slice(None, None, 3)]:
    print(s.start, s.stop, s.step, list(r[s]), len(r[s]))
print(range(1, 20, 3)[1:4], range(10)[2:8:2], range(10)[::-1], range(0, 10, 2)[1:])
print(list(range(20, 0, -3)[1:5]), list(range(-5, 5)[-3:]))

print(3 in range(5), 5 in range(5), 4 in range(0, 10, 2), 5 in range(0, 10, 2), -1 in range(3))
print(sum(range(101)), list(reversed(range(4))), max(range(3, 9)), sorted(range(3), reverse=True))
print(list(enumerate(range(3, 6))), [x * x for x in range(4)])
r = range(3)
print(r == r, list(r) == list(range(3)))
# a range iterates afresh each time and iterators are independent
it1, it2 = iter(r), iter(r)
print(next(it1), next(it1), next(it2), list(it1), list(it2))
# large bounds step without overflow
print(list(range(0, 2 ** 31 - 1, 2 ** 30)), len(range(0, 2 ** 31 - 1, 2 ** 30)))
print(list(range(2 ** 30 - 2, 2 ** 30 + 2)), list(range(-2 ** 31 + 3, -2 ** 31 + 1, -1)))
print(len(range(-2 ** 31 + 1, 2 ** 31 - 1)), range(-2 ** 31 + 1, 2 ** 31 - 1)[-1], range(-2 ** 31 + 1, 2 ** 31 - 1, 2 ** 29)[-1])

# slice objects
for s in [slice(5), slice(1, 10), slice(1, 10, 2), slice(None, None, -1), slice("a", [1], None)]:
    print(repr(s), s.start, s.stop, s.step)
print(slice(1, 10, 2).indices(5), slice(None, None, -1).indices(5), slice(-100, 100).indices(7))
print(slice(-2, None, -1).indices(4), slice(None, -10, -1).indices(4), slice(3).indices(0))
