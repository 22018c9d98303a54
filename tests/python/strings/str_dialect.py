# Where this dialect's strings differ from the reference: ASCII-only case mapping and
# classes, bytes that take any buffer, step-1 slices only, and its own error messages.
print('é'.upper(), 'É'.lower(), 'é'.isalpha(), 'ÀB'.isupper())
print(b'a' + 'b', b'a' == 'a', 97 in b'abc', 1 in b'abc')
print('a,b'.rsplit(None), 'a b'.rsplit())


def attempt(name, f):
    try:
        f()
        print(name, 'no error')
    except Exception as e:
        print(name, e.args)


def store_item():
    s = 'abc'
    s[0] = 'x'


for name, f in [
    ('index out of range', lambda: 'abc'[5]),
    ('negative out of range', lambda: 'abc'[-4]),
    ('empty index', lambda: ''[0]),
    ('index type', lambda: 'abc'['x']),
    ('str step', lambda: 'abc'[::2]),
    ('str step -1', lambda: 'abc'[::-1]),
    ('bytes step', lambda: b'abc'[::2]),
    ('bytes index', lambda: b'abc'[3]),
    ('empty separator', lambda: 'x'.split('')),
    ('rsplit None n', lambda: 'a b'.rsplit(None, 1)),
    ('join mixed', lambda: '-'.join(['a', b'b'])),
    ('join int', lambda: '-'.join(['a', 1])),
    ('bytes join str', lambda: b'-'.join(['a'])),
    ('index miss', lambda: 'abc'.index('z')),
    ('rindex miss', lambda: 'abc'.rindex('z')),
    ('find bytes in str', lambda: 'abc'.find(b'a')),
    ('int in str', lambda: 1 in 'a'),
    ('bytes in str', lambda: b'a' in 'a'),
    ('str plus int', lambda: 'a' + 1),
    ('str plus bytes', lambda: 'a' + b'a'),
    ('str times str', lambda: 'a' * 'b'),
    ('str item store', store_item),
    ('repeat overflow', lambda: 'abcde' * 0x3fffffff),
]:
    attempt(name, f)
