# bool, None, Ellipsis and the iterator types where this build differs from standard Python:
# short error messages, identity-only range equality, unhashable ranges and slices.


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e.args)


attempt("range step 0", lambda: range(1, 2, 0))
attempt("slice step 0", lambda: slice(0, 1, 0).indices(3))
attempt("slice step 0 use", lambda: [1, 2][::0])
attempt("range()", lambda: range())
attempt("range 4 args", lambda: range(1, 2, 3, 4))
attempt("range str", lambda: range("a"))
attempt("range kw", lambda: range(stop=3))
attempt("slice()", lambda: slice())
attempt("slice 4 args", lambda: slice(1, 2, 3, 4))
attempt("enumerate start kw", lambda: enumerate("ab", start=1))
attempt("enumerate()", lambda: enumerate())
attempt("enumerate int", lambda: enumerate(5))
attempt("zip int", lambda: zip([1], 2))
attempt("map one arg", lambda: map(abs))
attempt("filter one arg", lambda: filter(None))
attempt("reversed no len", lambda: reversed(iter([1])))
attempt("reversed two", lambda: reversed([1], [2]))
attempt("range index str", lambda: range(3)["a"])


def store_into_range():
    r = range(3)
    r[0] = 1


attempt("range store", store_into_range)
attempt("hash slice", lambda: hash(slice(1)))
attempt("hash range", lambda: hash(range(2)))
attempt("range equal", lambda: range(3) == range(3))
attempt("range same", lambda: (lambda r: r == r)(range(3)))
attempt("range attr set", lambda: setattr(range(3), "start", 1))
attempt("next done", lambda: next(iter(range(0))))

# bool
print(bool(), bool(0), bool(3), bool(""), bool("x"), bool([]), bool(None), bool(range(0)), bool(range(2)))
print(True + 1, True * 5, -True, ~False, True == 1, False == 0, True is True, hash(True), hash(False))
print(repr(True), str(False), int(True), True < 2, True & 1, abs(True))
attempt("bool(1, 2)", lambda: bool(1, 2))
attempt("bool(x=1)", lambda: bool(x=1))
attempt("len(True)", lambda: len(True))
attempt("object(1)", lambda: object(1))

# None and Ellipsis
print(None, repr(None), type(None).__name__, None is None, None == None, bool(None))
print(..., Ellipsis, ... is Ellipsis, repr(Ellipsis))
attempt("NoneType()", lambda: type(None)())

# slice objects are made by subscripts too
class Probe:
    def __getitem__(self, index):
        return index


p = Probe()
print(p[1:2], p[::3], p[:], p[1:2:None], p["a":])

