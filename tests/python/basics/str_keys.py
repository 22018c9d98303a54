# Dict keys made at run time and interned keys of the same text are one key; many keys with
# close hashes still find their own values.
d = {}
for i in range(600):
    d["k" + str(i)] = i
print(len(d), sum(d["k" + str(i)] for i in range(600)))
print(d["k1"], d["k599"], "k600" in d, ("k" + "600") in d)
d["k" + "1"] = -1
print(len(d), d["k1"])
for i in range(0, 600, 2):
    del d["k" + str(i)]
print(len(d), sum(d["k" + str(i)] for i in range(600) if ("k" + str(i)) in d))
names = {"alpha": 1, "be" + "ta": 2}
print(names["beta"], names["al" + "pha"], "gamma" in names)
# Keys whose words are close to the empty and deleted marks: 0, 1, small floats, False.
m = {0: "zero", 1: "one", 0.5: "half", -1: "minus", False: "false?"}
print(m[0], m[1], m[0.5], m[-1], len(m))
del m[1]
print(1 in m, 0 in m, m.get(0.5), sorted(m.keys()))
