# Closures, cells and nonlocal across several levels.
def counter(start):
    n = start
    def step(by=1):
        nonlocal n
        n += by
        return n
    return step

c = counter(10)
print(c(), c(), c(5))

def make_adders():
    return [lambda x, i=i: x + i for i in range(4)]

print([f(100) for f in make_adders()])

def outer():
    x = 1
    def middle():
        def inner():
            return x * 2
        return inner
    x = 21
    return middle()()

print(outer())
