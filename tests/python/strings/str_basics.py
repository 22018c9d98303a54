# str: conversion, repr escapes, character indexing and slicing, iteration and operators.
print(str(), str(12), str('ab'), str([1, 'a']), str(None), repr('a'))
print(str(str('x')) == 'x', repr(str()))

# repr picks its quote and escapes what is not printable
for s in ['it\'s', 'a"b\'c', 'a"b', '\x7f', '\x00\x1f', '\u00e9', '\u2028', '\u2029', '\u200b', '\t\n\r\\', '\xa0', '\xad', '\xe9t\xe9', '\u20ac']:
    print(repr(s))
print(['a', "'"])

# lengths and positions count characters, not bytes
u = 'aé€𝄞z'
print(len('é'), len(u), len(''), 'aé'[1], 'aé'[-1], u[2], u[3], u[-2], u[-5])
print('abc'[1:100], repr('abc'[2:1]), u[1:3], u[-3:], u[:-3], u[:], 'abc'[-100:2])
print([c for c in u], list('hé'))
for c in 'hé€':
    print(c, end='|')
print()

# operators
print('ab' + 'cd', 'ab' * 3, repr('x' * 0), repr('ab' * -2), 3 * 'z', 'ab' * True, 'ab' + '')
s = 'a'
s += 'bc'
s *= 2
print(s)
print('b' in 'abc', '' in 'abc', 'z' in 'abc', 'bc' in 'abc', 'é' in u, '' in '')
print('a' < 'b', 'ab' < 'a', 'abc' <= 'abc', 'abd' >= 'abc', 'a' > '', 'é' > 'z', '€' > 'é')
print('a' == 'a', 'ab' == 'a' + 'b', 'a' != 'b', 'a' == 1)
print(hash('abc') == hash('ab' + 'c'), bool(''), bool('x'), not '')
d = {'key': 1}
print(d['k' + 'ey'])
print(sorted(['b', 'a', 'é', 'A']))
