# Dict errors with this build's short messages, views and subclasses.


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e.args)


d = {"a": 1}
attempt("missing key", lambda: d["zz"])
attempt("pop missing", lambda: d.pop("zz"))
attempt("popitem empty", lambda: {}.popitem())
attempt("update length", lambda: d.update([(1, 2, 3)]))
attempt("update short", lambda: d.update(["x"]))
attempt("unhashable key", lambda: {[1]: 2})
attempt("unhashable lookup", lambda: d.get([1]))
attempt("dict()", lambda: dict(1, 2))
attempt("dict(1)", lambda: dict(1))
attempt("get arity", lambda: d.get())
attempt("update arity", lambda: d.update({}, {}))
attempt("dict + dict", lambda: {} + {})
attempt("dict < dict", lambda: {} < {})
attempt("method on list", lambda: dict.keys([1]))
attempt("hash dict", lambda: hash({}))

# views print with their kind and hash as the Part says
d = {1: 2}
print(d.keys(), d.values(), d.items(), {}.items())
print(repr(d.items()), str(d.keys()))
attempt("hash keys", lambda: hash(d.keys()))
attempt("hash items", lambda: hash(d.items()))
print(type(hash(d.values())).__name__)
print(type(d.keys()), type(iter(d)), type(iter(d.items())))

# nested printing and repr of keys
print({"k": [1, {2: "two"}], None: True})

# subclasses keep the dict behaviour
class D(dict):
    pass


x = D(a=1)
x["b"] = 2
print(sorted(x.items()), len(x), "a" in x, type(x).__name__)
y = D.fromkeys([1, 2], 0)
print(type(y).__name__, sorted(y.items()))
