# Dicts iterate, print and pop in the order of their hash table's slots (small ints hash to
# themselves; a table grows along 2, 4, 6, 8, 10, 12, 17 ... slots only when full).

# growth: each line is the order after one more insertion
d = {}
for k in [5, 3, 8, 1, 12, 7, 2, 20, 9]:
    d[k] = k
    print(list(d))

# a display is sized for its items; dict() starts empty and grows
print({1: "a", 2: "b", 3: "c"})
print(dict([(1, "a"), (2, "b"), (3, "c")]))
print({x: None for x in [4, 9, 14]})
print({-1: 0, -2: 0, 5: 0})

# deleting: the slot is emptied when the next one is empty, else marked and reused later
d = {}
for k in [0, 4, 8, 2]:
    d[k] = k
print(list(d))
del d[4]
print(list(d))
d[12] = 12
print(list(d))
del d[2]
d[6] = 6
print(list(d))

# popitem takes the first filled slot and leaves a marker there
d = {}
for k in [3, 1, 2]:
    d[k] = k
print(d.popitem(), list(d))
d[6] = 6
print(list(d))
print(d.popitem(), d.popitem(), d.popitem(), d)

# pop on a key in a probe chain keeps the rest reachable
d = {}
for k in [1, 7, 13, 2]:
    d[k] = k
print(list(d))
print(d.pop(7), list(d), d[13], 13 in d, 7 in d)

# a copy has the same slots, deletion markers included
d = {}
for k in [2, 6, 10, 3]:
    d[k] = k
del d[6]
c = d.copy()
print(list(d), list(c))
c[14] = 14
d[14] = 14
print(list(d), list(c))

# views, fromkeys and update follow the table too
d = dict.fromkeys([9, 4, 7, 1])
print(list(d.keys()), list(d.values()), list(d.items()))
d = {}
d.update({30: 0, 20: 0, 10: 0})
print(d)
d.update(b=1, a=2)
print(len(d), d["a"], d["b"])

# string keys hash by their text
print({"apple": 5, "banana": 6, "cherry": 6, "date": 4})
