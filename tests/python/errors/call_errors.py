# The messages of argument binding, each caught and printed.
def f(a, b, *, c):
    return a + b + c

def g(a, b=1):
    return a

cases = [
    lambda: f(1, c=2),
    lambda: f(1, 2),
    lambda: f(1, 2, c=3, d=4),
    lambda: g(1, a=2),
    lambda: g(),
    lambda: g(1, 2, 3),
]
for case in cases:
    try:
        case()
    except TypeError as e:
        print("TypeError:", e.args[0])
