# Calls with as many positional arguments as one byte counts, and around it, reach
# functions whose parameters take them in every way.
def star(*a):
    return len(a)


def first_and_star(x, *a):
    return (x, len(a))


def with_default(x=0, *a, k=1):
    return (x, len(a), k)


def star_and_keywords(*a, **kw):
    return (len(a), len(kw))


for n in [254, 255, 256, 300]:
    args = list(range(n))
    print(n, star(*args), first_and_star(*args), with_default(*args), star_and_keywords(*args, z=1))
