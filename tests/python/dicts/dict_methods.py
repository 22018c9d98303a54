# Dict methods and operators, compared by content (table order is checked elsewhere).


def show(label, d):
    print(label, sorted(d.items(), key=repr), len(d), bool(d))


# construction: positional mapping or pairs, keywords last and overriding
show("empty", dict())
show("kw", dict(a=1, b=2))
show("pairs", dict([(1, 2), [3, 4], "xy"]))
show("mapping", dict({1: 2}, a=3))
show("override", dict([("a", 1)], a=2))
show("from iterator", dict(zip("abc", range(3))))

# update in every form
d = {}
d.update([(1, 2), [3, 4]])
show("update pairs", d)
d.update({5: 6}, k=7)
show("update dict+kw", d)
d.update(d)
show("update self", d)
d.update()
show("update nothing", d)
d.update(x=1)
show("update kw only", d)
for bad in ([(1, 2, 3)], [(1,)], [()]):
    try:
        d.update(bad)
    except ValueError:
        print("update rejects", bad)
try:
    d.update([1])
except TypeError:
    print("update item not iterable")

# get / setdefault / pop / popitem
d = {"a": 1}
print(d.get("a"), d.get("missing"), d.get("missing", 9))
print(d.setdefault("k"), d.setdefault("k", 5), d.setdefault("j", 5), sorted(d.items()))
print(d.pop("j"), d.pop("missing", 5), sorted(d.items()))
try:
    d.pop("missing")
except KeyError as e:
    print("pop KeyError", e.args)
d = {1: "one"}
print(d.popitem(), d)
try:
    d.popitem()
except KeyError:
    print("popitem empty KeyError")
d = dict.fromkeys(range(5), 0)
seen = []
while d:
    seen.append(d.popitem())
print(sorted(seen))

# fromkeys
print(sorted(dict.fromkeys("abc").items()))
print(sorted(dict.fromkeys([1, 2, 1], "v").items()))
print(sorted({}.fromkeys((x * x for x in range(3)), 1).items()))

# copy and clear
a = {1: [1], 2: [2]}
b = a.copy()
b[3] = 3
a[1].append(9)
print(sorted(a.items()), sorted(b.items()), a == b)
b.clear()
print(b, len(b), bool(b))
b[1] = 1
print(b)

# subscripts, del, in
d = {"x": 1}
d["y"] = 2
d["x"] = 10
del d["y"]
print(d, "x" in d, "y" in d, "y" not in d)
for op in ("load", "del"):
    try:
        if op == "load":
            d["nope"]
        else:
            del d["nope"]
    except KeyError as e:
        print(op, "KeyError", e.args)
print(d.__getitem__("x"), d.__setitem__("z", 3), d.__delitem__("x"), d)

# equal keys: 1, 1.0 and True are one key
d = {1: "int"}
d[1.0] = "float"
d[True] = "bool"
s = {2, 2.0, 3.5}
print(len(s), 2 in s, 2.0 in s, 3.5 in s, {2.0: "x"}[2])
print(d, len(d))

# equality
print(dict(a=1) == {"a": 1}, {1: 2} == [(1, 2)], {1: 1.0} == {1: 1})
print({1: 2} == {1: 3}, {1: 2} == {2: 2}, {1: 2} == {1: 2, 3: 4}, {} == {}, {1: 2} != {1: 2})

# tuple keys and nested values
d = {(1, 2): "t", ("a", (3,)): "u"}
print(d[(1, 2)], d[("a", (3,))])

# unhashable keys
for key in ([1], {}, {1}):
    try:
        {key: 1}
    except TypeError:
        print("unhashable", type(key).__name__)

# views
d = {1: "a", 2: "b"}
k, v, it = d.keys(), d.values(), d.items()
print(sorted(k), sorted(v), sorted(it), len(k), len(v), len(it), bool(k))
d[3] = "c"
print(sorted(k), len(v), (3, "c") in it, "c" in v, 3 in k, 4 in k, "z" in v)
print(sorted(list(d)), sorted(iter(d.values())))
print(bool({}.keys()), len({}.items()), list({}.values()))

h = hash(v)
print(h == hash(v))
for view in (k, it):
    try:
        hash(view)
    except TypeError:
        print("view unhashable")

# keys view lookups compare values, not identity
d = {"abc": 1}
key = "".join(["a", "b", "c"])
print(key in d, key in d.keys(), d[key])

# dict comprehensions
print(sorted({x: x * x for x in range(6)}.items()))
print(sorted({c: i for i, c in enumerate("hello")}.items()))
print({x: x for x in []})

# an instance of a dict subclass is a dict to update and dict()
class D(dict):
    pass


x = D(a=1)
d = {"b": 2}
d.update(x)
print(sorted(d.items()), dict(x) == {"a": 1}, sorted(dict(x, c=3).items()))
