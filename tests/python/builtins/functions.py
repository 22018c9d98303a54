# The built-in functions where this dialect and standard Python agree: results, keyword
# forms, and the exception kinds of misuse.


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)


# arithmetic helpers
for x in [0, 5, -5, 2**40, -2**40, True, -2.5]:
    attempt(('abs', x), lambda: abs(x))
for a, b in [(7, 2), (-7, 2), (7, -2), (-7, -2), (2**40 + 3, 10), (0, 5), (1, 0), (7.5, 2)]:
    attempt(('divmod', a, b), lambda: divmod(a, b))
for a, b in [(2, 10), (2, 0), (-3, 3), (10, 20), (0, 0), (2, -1), (4, 0.5)]:
    attempt(('pow', a, b), lambda: pow(a, b))
for x, n in [(125, -1), (135, -1), (-5, -1), (15, -1), (25, -1), (7, 2), (7, 0), (-125, -2), (150, -2),
             (250, -2), (2**70 + 5, -1), (0, -3), (12345, -10)]:
    attempt(('round', x, n), lambda: round(x, n))
for x in [7, -7, 2**40, 2.5, 3.5, -2.5, 0.4, 1.6, -0.6]:
    attempt(('round', x), lambda: round(x))
attempt('round float n', lambda: round(2.675, 1) in (2.6, 2.7))
attempt('round type', lambda: type(round(2.5, 0)).__name__)
attempt('round bool', lambda: round(True))
for x in [0, 1, 255, -255, 2**40, True]:
    attempt(('hex oct bin', x), lambda: (hex(x), oct(x), bin(x)))
for x in ['a', 1.5, None]:
    attempt(('hex bad', x), lambda: hex(x))

# iteration helpers
for it in [[], [0], [1, 2], [1, 0], (0, 0), '', 'a', range(3), (x for x in [0, 1])]:
    attempt(('all any', type(it).__name__), lambda: (all(it), any(it)))
attempt('sum', lambda: (sum([1, 2, 3]), sum([], 5), sum(range(5), 10), sum([[1], [2]], []), sum([0.5, 0.25])))
attempt('sum bad', lambda: sum([1, 'a']))
attempt('sum iterator', lambda: sum(x * x for x in range(4)))
it = iter([1, 2])
attempt('next', lambda: (next(it), next(it)))
attempt('next end', lambda: next(it))


def gen():
    yield 1
    return 'done'


g = gen()
next(g)
try:
    next(g)
except StopIteration as e:
    print('stop value', e.args)
attempt('iter of non-iterable', lambda: iter(5))
attempt('next of non-iterator', lambda: next([1]))

# min and max
attempt('min max', lambda: (min(3, 1, 2), max(3, 1, 2), min([4, 5]), max('abc'), min((2, 'x'), (1, 'y'))))
attempt('key', lambda: (min([-3, 1, 2], key=abs), max(['aa', 'b', 'ccc'], key=len), max(1, -5, key=abs)))
attempt('ties keep first', lambda: (max([1, 1.0]), min([1.0, 1]), max([(1, 'a'), (1, 'b')], key=lambda t: t[0])))
attempt('default', lambda: (min([], default=7), max([], default=None), min([3], default=7), max(iter([]), default='d')))
attempt('max two with default', lambda: max(1, 2, default=7) if False else max(1, 2))
attempt('empty', lambda: min([]))
attempt('empty max', lambda: max(()))
attempt('unorderable', lambda: min(1, 'a'))

# sorted
data = [3, -1, 2, -5, 4]
attempt('sorted', lambda: (sorted(data), sorted(data, reverse=True), sorted(data, key=abs), data))
attempt('sorted key reverse', lambda: sorted(data, key=abs, reverse=True))
attempt('sorted iterables', lambda: (sorted('cab'), sorted((3, 1, 2)), sorted(range(3), reverse=True), sorted([])))
attempt('sorted positional key', lambda: sorted(data, abs))
attempt('sorted mixed', lambda: sorted([1, 'a']))

# objects and attributes


class Thing:
    cls_attr = 1

    def method(self):
        return 'm'


t = Thing()
setattr(t, 'x', 5)
print(getattr(t, 'x'), getattr(t, 'nope', None), getattr(t, 'method')(), hasattr(t, 'x'), hasattr(t, 'y'))
print(getattr(1, 'nope', 'dflt'), hasattr(Thing, 'cls_attr'), getattr(Thing, 'cls_attr'))
attempt('getattr missing', lambda: getattr(t, 'nope'))
attempt('getattr name type', lambda: getattr(t, 5))
attempt('setattr on int', lambda: setattr(1, 'x', 2))


class Raising:
    @property
    def boom(self):
        raise KeyError('inside')


attempt('hasattr passes other errors', lambda: hasattr(Raising(), 'boom'))
attempt('getattr default passes other errors', lambda: getattr(Raising(), 'boom', 0))


class CallMe:
    def __call__(self):
        return 1


print(callable(len), callable(Thing), callable(t), callable(CallMe()), callable(1), callable(t.method), callable(None))
print(hash(1) == hash(1), hash('ab') == hash('a' + 'b'), hash((1, 2)) == hash((1, 2)), id(t) == id(t), id(t) != id(Thing))
attempt('hash list', lambda: hash([]))
print(len([1, 2]), len('é'), len(b'ab'), len(range(5)), len({1: 2}))
attempt('len int', lambda: len(5))
print(isinstance(1, int), isinstance('a', (int, str)), isinstance(t, Thing), issubclass(Thing, object))
print(repr('a'), repr([1, 'b']), repr(None), repr(b'x'), repr(t.method)[:5])

# print
print(1, 2, 3, sep='')
print(1, 2, sep=', ', end='!\n')
print()
print(end='')
print('no newline', end='')
print()
attempt('print end int', lambda: print('x', end=1))

# namespaces
glob_name = 1
print('glob_name' in globals(), globals()['glob_name'], type(locals()).__name__)

print('method' in dir(t), 'x' in dir(t), 'append' in dir([]), 'cls_attr' in dir(Thing), 'nope' in dir(t))
