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
