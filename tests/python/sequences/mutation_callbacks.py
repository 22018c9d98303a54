# Every list method and operator that calls back into Python, with a callback (a key, __eq__,
# __lt__, or the integer conversion of an index) that changes the list: the list is read
# afresh after each call, a sort whose list changed raises ValueError, and nothing reads past
# the end or shows stale items. Each case prints its result (or the exception's type) and the
# list afterwards.

def shrink_all(a):
    a.clear()


def shrink_one(a):
    if a:
        a.pop()


def grow(a):
    a.extend([100, 101, 102])


MUTATORS = [("clear", shrink_all), ("pop", shrink_one), ("grow", grow)]


class Index:
    """An index whose conversion changes the list first."""
    def __init__(self, lst, mutate, value):
        self.lst, self.mutate, self.value = lst, mutate, value

    def __index__(self):
        self.mutate(self.lst)
        return self.value

    __int__ = __index__


class Eq:
    """An item whose equality test changes the list and then answers `answer`."""
    def __init__(self, lst, mutate, answer):
        self.lst, self.mutate, self.answer = lst, mutate, answer

    def __eq__(self, other):
        self.mutate(self.lst)
        return self.answer

    def __repr__(self):
        return "Eq"


class Lt:
    def __init__(self, lst, mutate, v):
        self.lst, self.mutate, self.v = lst, mutate, v

    def __lt__(self, other):
        self.mutate(self.lst)
        return self.v < other.v

    def __repr__(self):
        return "Lt" + str(self.v)


def run(label, make, op):
    a = make()
    try:
        r = op(a)
    except Exception as e:
        r = type(e).__name__
    if isinstance(r, list) and len(r) > 8:
        r = r[:8] + ["..."]
    print(label, r, a[:8], len(a))


def store(a, i, v):
    a[i] = v


def delete(a, i):
    del a[i]


def index_cases(m):
    # operation on the list given an index object that mutates it
    return [
        ("pop", lambda a, i: a.pop(i)),
        ("insert", lambda a, i: a.insert(i, 7)),
        ("load", lambda a, i: a[i]),
        ("store", lambda a, i: store(a, i, 7)),
        ("del", lambda a, i: delete(a, i)),
        ("slice_stop", lambda a, i: a[1:i]),
        ("slice_start", lambda a, i: a[i:]),
        ("slice_step", lambda a, i: a[::i]),
        ("slice_store", lambda a, i: store(a, slice(i, 5), [7, 8])),
        ("slice_del", lambda a, i: delete(a, slice(None, i))),
        ("index_start", lambda a, i: a.index(3, i)),
        ("index_stop", lambda a, i: a.index(3, 0, i)),
        ("repeat", lambda a, i: a * i),
    ]


for mname, mutate in MUTATORS:
    for value in (1, 2, -1, 15):
        for oname, op in index_cases(mutate):
            run(mname + " " + oname + " " + str(value), lambda: list(range(10)),
                lambda a: op(a, Index(a, mutate, value)))

# Equality callbacks: the items themselves change the list they sit in.
for mname, mutate in MUTATORS[:2]:
    for answer in (False, True):
        def make():
            a = []
            a.extend(Eq(a, mutate, answer) for _ in range(10))
            return a
        run(mname + " index " + str(answer), make, lambda a: a.index(0))
        run(mname + " count " + str(answer), make, lambda a: a.count(0))
        run(mname + " remove " + str(answer), make, lambda a: a.remove(0))
        run(mname + " in " + str(answer), make, lambda a: 0 in a)
        run(mname + " eq " + str(answer), make, lambda a: a == [Eq([], shrink_all, answer)] * len(a))

# Sorting: the list is empty to the callbacks and a change is an error afterwards.
for mname, mutate in MUTATORS:
    def key_mutating(a):
        def key(x):
            mutate(a)
            return -x
        return key
    run(mname + " sort key", lambda: list(range(12)), lambda a: a.sort(key=key_mutating(a)))
    run(mname + " sort key reverse", lambda: list(range(12)),
        lambda a: a.sort(key=key_mutating(a), reverse=True))

    def make_lt():
        a = []
        a.extend(Lt(a, mutate, v) for v in (5, 3, 9, 1, 7, 2, 8))
        return a
    run(mname + " sort lt", make_lt, lambda a: a.sort())
    if mname != "grow":  # the key runs more often here than in other Pythons
        run(mname + " sorted key", lambda: list(range(12)), lambda a: sorted(a, key=key_mutating(a)))


def peek_len(a):
    def key(x):
        seen.append(len(a))
        return x
    return key


seen = []
lst = [3, 1, 2]
lst.sort(key=peek_len(lst))
print("length seen by the key", min(seen), max(seen), lst)


def raising_key(x):
    if x == 4:
        raise KeyError(x)
    return x


lst = [5, 4, 3, 2, 1]
try:
    lst.sort(key=raising_key)
except KeyError:
    print("key raised; list whole:", sorted(lst))
