# Calls: defaults, keyword-only arguments, *args and **kwargs in every combination.
def f(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, kw)

print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, e=9))
args = (10, 20, 30)
opts = {"c": 1, "z": 2}
print(f(*args, **opts))
print(f(0, *[1, 2], c=3, **{"d": 5}))

def g(*, key):
    return key

try:
    g(1)
except TypeError:
    print("TypeError")
