# The failures of lists, tuples and sorting, each caught and printed with its message.
def k(x):
    return x

cases = [
    lambda: [].pop(),
    lambda: [1].pop(5),
    lambda: [1].remove(2),
    lambda: [1, 2, 3].index(1, 1),
    lambda: (1, 2).index(3),
    lambda: [1, 2] < (1, 2),
    lambda: (1, 2) < [1, 2],
    lambda: [1] < 1,
    lambda: hash([1]),
    lambda: hash((1, [2])),
    lambda: [1] + (2,),
    lambda: (1,) + [2],
    lambda: [1] * 'a',
    lambda: [1, 2][5],
    lambda: (1, 2)[-3],
    lambda: (1, 2, 3)[::2],
    lambda: [3, 1].sort(k),
    lambda: [3, 1].sort(cmp=k),
    lambda: sorted([3, 1], k),
    lambda: [1, 2][::0],
    lambda: [0] * 0x7fffffff,
    lambda: (0,) * 0x7fffffff,
]

def set_step(a):
    a[::2] = [0, 0]

def del_step(a):
    del a[::2]

def set_item(t):
    t[0] = 1

cases.append(lambda: set_step([1, 2, 3, 4]))
cases.append(lambda: del_step([1, 2, 3, 4]))
cases.append(lambda: set_item((1, 2)))

names = ((IndexError, 'IndexError'), (ValueError, 'ValueError'), (TypeError, 'TypeError'),
         (NotImplementedError, 'NotImplementedError'), (OverflowError, 'OverflowError'))

def name_of(e):
    for cls, name in names:
        if isinstance(e, cls):
            return name
    return 'other'

for case in cases:
    try:
        print('no error', case())
    except Exception as e:
        print(name_of(e) + ':', e.args[0] if e.args else '')
