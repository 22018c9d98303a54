# enumerate, zip, map, filter and reversed: results, laziness (nothing is pulled before it
# is needed), exhaustion, and the getitem iterator of classes with only __getitem__.

log = []


def noisy(items, name):
    for x in items:
        log.append(name + str(x))
        yield x


print(list(enumerate("ab")), list(enumerate("ab", 1)), list(enumerate([], 5)), list(enumerate("xyz", -2)))
print(list(zip("ab", [1, 2, 3])), list(zip()), list(zip([1, 2])), list(zip("abc", "de", [0, 1, 2])))
print(list(map(pow, [2, 3], [3, 2])), list(map(str, range(3))), list(map(lambda *a: sum(a), [1, 2], [3, 4], [5, 6, 7])))
print(list(filter(None, [0, 1, "", "a", [], [0], None])), list(filter(lambda x: x % 2, range(7))))
print(list(reversed([1, 2, 3])), list(reversed("abc")), list(reversed(range(0, 10, 3))), list(reversed(())))

# laziness: each step pulls exactly what it needs
m = map(lambda x: x * 10, noisy([1, 2, 3], "m"))
print(log, next(m), log, next(m), log)
log.clear()
z = zip(noisy([1, 2], "a"), noisy([5, 6, 7], "b"))
print(list(z), log)
log.clear()
e = enumerate(noisy("pq", "e"))
print(next(e), log)
f = filter(lambda x: x > 1, noisy([0, 1, 2, 3], "f"))
print(next(f), log)
print(list(f), list(f))

# iterators are their own iterators and stay exhausted
for it in (enumerate([1]), zip([1]), map(abs, [-1]), filter(None, [1]), reversed([1])):
    print(iter(it) is it, list(it), list(it))

# zip stops at the shortest and does not pull from later iterators once one ends
log.clear()
print(list(zip(noisy([1], "x"), noisy([1, 2], "y"))), log)


# reversed uses __reversed__ when there is one, else len and subscripts
class Rev:
    def __reversed__(self):
        return iter("custom")


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return i * 100


print(list(reversed(Rev())), list(reversed(Seq())))


# getitem iteration ends at exactly IndexError or StopIteration
class Upto3:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i + 10


class StopAt2:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return chr(97 + i)


print(list(Upto3()), list(StopAt2()), 11 in Upto3(), 99 in Upto3(), sorted(Upto3(), reverse=True))


class Bad:
    def __getitem__(self, i):
        if i == 1:
            raise KeyError("boom")
        return i


try:
    list(Bad())
except KeyError as e:
    print("KeyError passes through", e.args)


# map and filter call user code that may raise; the error reaches the caller
def fail(x):
    raise ValueError(x)


for it in (map(fail, [1]), filter(fail, [2])):
    try:
        next(it)
    except ValueError as e:
        print("ValueError", e.args)

# nested use
print(dict(zip("abc", map(lambda x: x * x, range(3)))) == {"a": 0, "b": 1, "c": 4})
print([i * c for i, c in enumerate(reversed("abc"))])
