# Methods taken from list and tuple work on instances of those types and their subclasses,
# and refuse anything else with a TypeError instead of reading it as a list.
for f in [lambda: list.append(5, 1), lambda: list.sort(3), lambda: tuple.count(1, 1), lambda: list.pop('ab'),
          lambda: list.reverse((1, 2)), lambda: list.index({}, 1), lambda: list.extend(None, [1]),
          lambda: list.insert(1.5, 0, 0), lambda: list.clear(b''), lambda: list.copy(range(2)),
          lambda: list.remove('x', 'x'), lambda: list.count((1,), 1), lambda: tuple.index([1], 1), lambda: str.upper(5)]:
    try:
        print(f())
    except TypeError:
        print('TypeError')


class L(list):
    pass


lst = L([3, 1])
L.append(lst, 2)
list.append(lst, 0)
list.sort(lst)
print(lst, list.index(lst, 2), list.count(lst, 1), list.pop(lst), lst, list.copy(lst))
list.reverse(lst)
list.insert(lst, 0, 9)
list.remove(lst, 1)
list.extend(lst, (7,))
print(lst)
list.clear(lst)
print(lst, len(lst))


class T(tuple):
    pass


print(tuple.count(T((1, 1)), 1), tuple.index(T((1, 2)), 2), T.index(T((5,)), 5), list.count([1, 1], 1))
