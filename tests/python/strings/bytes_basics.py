# bytes: literals, repr, indexing to ints, slicing, iteration, operators and shared methods.
print(b'abc', repr(b'\x80'), b"it's", b'a"b', b'\x00\t\n\r\\\x7f\xff', b'')
print(str(b'ab'), [b'x'])
b = b'hello'
print(b[0], b[-1], b[1:3], b[:], b[3:1], b[-100:2], len(b), len(b''), bool(b''), bool(b))
print(list(b'ab'), [x + 1 for x in b'\x00\xfe'])
print(b'ab' + b'cd', b'ab' * 2, 2 * b'x', b'' * 5, b'ab' + b'', b'' + b'cd')
print(b'b' in b'abc', b'' in b'abc', b'z' in b'abc', b'ab' < b'b', b'a' <= b'a', b'ab' > b'a', b'a' == b'a', b'a' == 'a', b'a' != 'a')
print(hash(b'ab') == hash(b'a' + b'b'))
print(b'a,b'.split(b','), b' a b '.split(), b'-'.join([b'a', b'b']), b'xax'.strip(b'x'), b'abc'.replace(b'b', b'\xff'))
print(b'abcb'.find(b'b'), b'abcb'.rfind(b'b'), b'\xe9a'.find(b'a'), b'aaa'.count(b'a'), b'abc'.startswith(b'a'), b'abc'.endswith((b'x', b'c')))
print(b'aB1'.upper(), b'aB1'.lower(), b'AB'.isupper(), b'12'.isdigit(), b'ab'.isalpha(), b' '.isspace(), b'a,b,c'.rsplit(b',', 1))
