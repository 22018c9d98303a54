# Set behaviour particular to this build: short messages, operators that need a set on the
# right, items toggled once per time they are produced, and methods applied to non-sets.


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e.args)


attempt("pop empty", lambda: set().pop())
attempt("remove missing", lambda: {1}.remove(2))
attempt("unhashable add", lambda: {1}.add([2]))
attempt("unhashable display", lambda: {[1]})
attempt("hash set", lambda: hash({1}))
attempt("set(1, 2)", lambda: set(1, 2))
attempt("set(x=1)", lambda: set(x=1))
attempt("set(5)", lambda: set(5))
attempt("| list", lambda: {1} | [2])
attempt("& tuple", lambda: {1} & (1,))
attempt("- range", lambda: {1} - range(3))
attempt("< list", lambda: {1} < [1, 2])
attempt("+ set", lambda: {1} + {2})
attempt("union list", lambda: sorted({1}.union([2])))
attempt("add arity", lambda: {1}.add())
attempt("method on list", lambda: set.add([1], 2))
attempt("union on tuple", lambda: set.union((1,), [2]))
s = {1, 2}
s.symmetric_difference_update([3, 3])
print("toggled twice", sorted(s))
print("toggled thrice", sorted({1, 2}.symmetric_difference([3, 3, 3])))
t = {1, 2}
t |= {3}


def ior():
    global t
    t |= [4]


attempt("|= list", ior)
print(sorted(t))
print(repr(set()), str({5}), type({1}).__name__)


class S(set):
    pass


x = S([1, 2])
x.add(3)
print(type(x).__name__, sorted(x), len(x), 2 in x)
