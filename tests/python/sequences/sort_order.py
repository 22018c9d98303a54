# list.sort and sorted against a reference written in Python from the partition rules:
# last-element pivot, h up over items less than the pivot, t down over items the pivot is
# less than, swap, pivot into place, recurse into the smaller part. The sort is not stable,
# so equal keys end in the order this scheme leaves them, and the key function runs afresh
# for every comparison operand (the call counts must agree too).
calls = [0]

def counted(key):
    def k(x):
        calls[0] += 1
        return key(x)
    return k

def ref_sort(a, key, reverse):
    want = not reverse
    def kf(x):
        calls[0] += 1
        return x if key is None else key(x)
    def qs(head, tail):
        while head < tail:
            h = head - 1
            t = tail
            v = kf(a[tail])
            while True:
                h += 1
                while h < t and (kf(a[h]) < v) == want:
                    h += 1
                t -= 1
                while h < t and (v < kf(a[t])) == want:
                    t -= 1
                if h >= t:
                    break
                a[h], a[t] = a[t], a[h]
            a[h], a[tail] = a[tail], a[h]
            if t - head < tail - h - 1:
                qs(head, t)
                head = h + 1
            else:
                qs(h + 1, tail)
                tail = t
    qs(0, len(a) - 1)

seed = [12345]

def rand():
    seed[0] = (seed[0] * 1103515245 + 12345) & 0x7fffffff
    return seed[0] >> 16

def first(p):
    return p[0]

cases = [[], [1], [2, 1], [1, 1], [3, 1, 2], [5, 5, 5, 5]]
for n in (5, 9, 16, 33):
    for spread in (2, 4, 100):
        cases.append([rand() & (spread - 1) if spread < 100 else rand() for i in range(n)])
cases.append(list(range(20)))
cases.append(list(range(20, 0, -1)))

agree = 0
for items in cases:
    tagged = [(k, i) for i, k in enumerate(items)]
    for reverse in (False, True):
        mine = tagged[:]
        calls[0] = 0
        mine.sort(key=counted(first), reverse=reverse)
        mine_calls = calls[0]
        ref = tagged[:]
        calls[0] = 0
        ref_sort(ref, first, reverse)
        same = mine == ref and mine_calls == calls[0]
        calls[0] = 0
        got = sorted(tagged, key=counted(first), reverse=reverse)
        same = same and got == ref and calls[0] == mine_calls
        plain = items[:]
        plain.sort(reverse=reverse)
        same = same and plain == [p[0] for p in ref]
        if same:
            agree += 1
        else:
            print('differs', items, reverse, mine, ref)
print(agree, 'of', 2 * len(cases), 'agree')
print(sorted((3, 1, 2)), sorted('bca'), sorted(range(3), reverse=True), sorted([]), sorted([2, 1], key=None))
