# Keys with their own __hash__ and __eq__: equal keys meet, a raising __hash__ or __eq__
# leaves the dict or set as it was, and an __eq__ that grows the very table being searched
# (so that it is replaced mid-search) loses nothing.


class Key:
    def __init__(self, h, name):
        self.h = h
        self.name = name
        self.grow = None

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        if self.grow is not None:
            target, self.grow = self.grow, None
            for i in range(100, 140):
                if isinstance(target, dict):
                    target[i] = i
                else:
                    target.add(i)
            global junk
            junk = [bytes(32) for j in range(40)]  # reuse whatever memory was given back
        return isinstance(other, Key) and self.name == other.name

    def __repr__(self):
        return "Key(%s)" % self.name


class BadHash:
    def __hash__(self):
        raise ValueError("no hash")


class BadEq:
    def __hash__(self):
        return 1

    def __eq__(self, other):
        raise ValueError("no eq")


# equal by __eq__ with the same hash: one key
d = {Key(3, "x"): 1}
d[Key(3, "x")] = 2
d[Key(3, "y")] = 3
print(len(d), d[Key(3, "x")], d[Key(3, "y")], Key(3, "z") in d)
s = {Key(1, "p"), Key(1, "p"), Key(1, "q")}
print(len(s), Key(1, "q") in s)

# raising hash or equality
for label, key in (("hash", BadHash()), ("eq", BadEq())):
    d = {1: "one", 1 + 2**40: "big"}
    s = {1}
    for target in (d, s):
        try:
            if target is d:
                target[key] = 0
            else:
                target.add(key)
        except ValueError as e:
            print(label, type(target).__name__, e.args, len(target))

# the search table replaced by __eq__: the dict or set keeps every key
def store(target, key):
    if isinstance(target, dict):
        target[key] = key.name if isinstance(key, Key) else 0
    else:
        target.add(key)


for target in ({}, set()):
    store(target, 10)
    a = Key(1, "a")
    store(target, a)
    store(target, 20)
    a.grow = target
    b = Key(1, "b")
    store(target, b)
    ints = sorted(k for k in target if isinstance(k, int))
    print(type(target).__name__, len(target), a in target, b in target, ints == [10, 20] + list(range(100, 140)))

# lookups and deletes through a replacing __eq__
d = {}
d[10] = 0
a = Key(1, "a")
d[a] = "a"
d[20] = 0
a.grow = d
print(d.get(Key(1, "zz")), len(d))
a.grow = d
del d[Key(1, "a")]
print(len(d), Key(1, "a") in d)
