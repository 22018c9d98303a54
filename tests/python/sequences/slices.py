# Slicing lists and tuples: loads with every step sign, stores and deletions with step 1,
# checked against index-by-index references built with range().
def ref(seq, start, stop, step):
    out = []
    for i in range(len(seq))[slice(start, stop, step)]:
        out.append(seq[i])
    return out

base = [0, 1, 2, 3, 4, 5, 6, 7]
bounds = (None, 0, 1, 3, -1, -3, 7, 8, 20, -20)
bad = 0
count = 0
for start in bounds:
    for stop in bounds:
        for step in (None, 1, 2, 3, -1, -2, -5):
            count += 1
            if base[start:stop:step] != ref(base, start, stop, step):
                bad += 1
                print('list', start, stop, step, base[start:stop:step])
        if tuple(base)[start:stop] != tuple(ref(base, start, stop, None)):
            bad += 1
            print('tuple', start, stop)
print(count, 'slices', bad, 'wrong')
print(base[::-1], base[::2], base[-1:0:-2], base[5:2], base[5:2:-1], [][::-1], (1, 2, 3)[1:], ()[0:5])

a = [1, 2, 3, 4]
a[1:3] = [9]
print(a)
a[1:1] = (7, 8)
print(a)
a[:] = [5, 6, 7, 8, 9, 10, 11, 12, 13]
print(a, len(a))
a[2:] = []
print(a)
a[-1:] = a
print(a)
a[0:0] = a
print(a)
a[10:20] = [1, 2]
print(a)
del a[0:2]
print(a)
del a[-2:]
print(a)
del a[::1]
print(a)
b = list(range(6))
del b[0]
del b[-1]
print(b)
b[0] = 'x'
b[-1] = 'y'
print(b)
s = slice(1, 4)
print(b[s], (0, 1, 2, 3, 4)[s], s.indices(10))
