# Set methods and operators, compared by content (table order is checked elsewhere).


def show(label, s):
    print(label, sorted(s, key=repr), len(s), bool(s))


show("empty", set())
show("from list", set([3, 1, 3, 2]))
show("from str", set("hello"))
show("from range", set(range(5)))
show("from dict", set({1: 2, 3: 4}))
show("display", {1, 2, 2, "a"})
show("comprehension", {x % 3 for x in range(10)})

s = {1, 2}
s.add(3)
s.add(2)
show("add", s)
s.discard(3)
s.discard(99)
show("discard", s)
s.remove(1)
show("remove", s)
try:
    s.remove(1)
except KeyError as e:
    print("remove KeyError", e.args)
print(s.pop(), s)
try:
    s.pop()
except KeyError:
    print("pop empty KeyError")
s = set(range(6))
seen = []
while s:
    seen.append(s.pop())
print(sorted(seen))

s = {1, 2, 3}
c = s.copy()
c.add(4)
show("copy", c)
show("original", s)
c.clear()
show("clear", c)

# algebra with any iterable
a = {1, 2, 3, 4}
show("union", a.union([4, 5], ))
show("union self", a.union(a))
show("intersection", a.intersection(range(3, 10)))
show("intersection self", a.intersection(a))
show("difference", a.difference([1], (2,), {9}))
show("difference none", a.difference())
show("symmetric", a.symmetric_difference([4, 5]))
print(a.isdisjoint([5, 6]), a.isdisjoint([4]), a.isdisjoint([]))
print(a.issubset(range(10)), a.issubset([1, 2]), a.issuperset([1, 2]), a.issuperset({7}))
print(set().issubset([]), a.issubset(a), a.issuperset(a))
show("unchanged", a)

# update forms
s = {1, 2}
s.update([3], (4, 5), "a")
show("update", s)
s.intersection_update(range(4))
show("intersection_update", s)
s.intersection_update(s)
show("intersection_update self", s)
s.difference_update({1}, [2])
show("difference_update", s)
s = {1, 2, 3}
s.symmetric_difference_update([2, 4])
show("symmetric_update", s)
s.difference_update(s)
show("difference_update self", s)
s = {1, 2}
s.symmetric_difference_update(s)
show("symmetric self", s)

# operators
a, b = {1, 2, 3}, {3, 4}
show("|", a | b)
show("&", a & b)
show("-", a - b)
show("^", a ^ b)
print({1, 2} < {1, 2}, {1} < {1, 2}, {1, 2} <= {1, 2}, {1, 3} <= {1, 2})
print({1, 2} > {1}, {1} > {1}, {1, 2} >= {2}, {1} >= {1, 2})
print({1, 2} == {2, 1}, {1} == {1, 2}, {1} != {2}, set() == set(), {1} == [1])
print(2 in a, 9 in a, 9 not in a, a.__contains__(3))
c = a
c |= {9}
print(c is a, sorted(a))
c &= {1, 9, 10}
print(c is a, sorted(a))
c -= {1}
print(c is a, sorted(a))
c ^= {9, 8}
print(c is a, sorted(a))

# elements of mixed kinds; 1 and True are one element
s = {1, True, "1", (1, 2), None}
print(len(s), 1 in s, True in s, "1" in s, (1, 2) in s, None in s)

# unhashable elements
for item in ([1], {1: 2}, {3}):
    try:
        {item}
    except TypeError:
        print("unhashable", type(item).__name__)

# iteration
print(sorted(x * 2 for x in {1, 2, 3}), list(set()), sum({4, 5}), max({3, 9, 2}))


# an instance of a set subclass is a set to the operators
class S(set):
    pass


print(sorted({1} | S([2])), sorted({1, 2} & S([2])), {1} <= S([1, 2]), {1} == S([1]), sorted({1, 2} - S([1])))
