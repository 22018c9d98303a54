# Calls of functions with only positional parameters take a short path; everything around it
# must look the same: locals start unbound, wrong counts are errors, defaults still apply.
def f(a, b):
    if a > 100:
        c = 1
    try:
        return c
    except NameError:
        return a + b

print(f(1, 2), f(200, 0))
for args in ((), (1,), (1, 2, 3)):
    try:
        f(*args)
    except TypeError:
        print("TypeError", len(args))

def g(a, b=10):
    return a * b
print(g(3), g(3, 4), g(b=2, a=5))

def deep(n):
    x = y = z = n
    return x + y + z if n == 0 else deep(n - 1) + 1
print(deep(20))

def outer(k):
    def inner(m):
        return m + k
    return inner
print(outer(5)(6), [outer(i)(i) for i in range(4)])

class P:
    def __init__(self, v):
        self.v = v
    def add(self, o):
        return P(self.v + o.v)
print(P(2).add(P(3)).v)

# 255 arguments is the most a call can pass; the count must not be taken for a plain signature.
def count(*a):
    return len(a)
print(count(*range(255)))
