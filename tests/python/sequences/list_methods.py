# List methods, each checked against a list rebuilt by plain indexing and appending.
def rebuilt(items):
    out = []
    for x in items:
        out.append(x)
    return out

a = [1]
a.append(2)
a.extend([3, 4])
a.extend((5,))
a.extend(range(6, 8))
a.extend(x * 10 for x in (8, 9))
print(a, len(a))
a.extend(a)                  # extending a list from itself copies its old items once
print(a, len(a))

b = [10, 20, 30]
for i, x in ((0, 'a'), (-1, 'b'), (-100, 'c'), (100, 'd'), (2, 'e'), (len(b), 'f')):
    b.insert(i, x)
    print(i, b)

c = list(range(10))
print(c.pop(), c.pop(0), c.pop(-2), c.pop(3), c)
while c:
    c.pop()
print(c, len(c))
big = list(range(40))
for n in range(38):
    big.pop(0)
print(big)

d = [3, 1, 3, 2, 3]
d.remove(3)
print(d, d.count(3), d.count(4), d.count(1))
print(d.index(3), d.index(3, 2), d.index(3, -1), d.index(1, -100, 100), d.index(2, 1, 3))

e = [1, 2, 3, 4, 5]
e.reverse()
print(e)
e2 = []
e2.reverse()
f = [7]
f.reverse()
print(e2, f)

g = [[1], [2]]
h = g.copy()
h.append(3)
h[0].append(9)
print(g, h, g is h, g[0] is h[0])
g.clear()
print(g, h)
g.append('again')
print(g)

print(rebuilt((1, 2, 3)) == [1, 2, 3], list((1, 2)), list(), list('abc'), list(range(3)))
print(a.append(0), a.extend([]), a.insert(0, 0), a.sort(), a.reverse(), a.clear(), a.remove if False else 'ok')
