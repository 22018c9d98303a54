# A bytearray whose size an index conversion changes (a user __index__ that empties it):
# loads, stores, slices and the shared text methods read its length and data afterwards.
ba = bytearray(b'abc')


class Emptying:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        ba[:] = b''
        return self.v

    __int__ = __index__


def store(i, v):
    ba[i] = v


cases = [
    ('load', lambda: ba[Emptying(2)]),
    ('store index', lambda: store(Emptying(2), 5)),
    ('store value', lambda: store(2, Emptying(7))),
    ('slice stop', lambda: ba[1:Emptying(3)]),
    ('slice start', lambda: ba[Emptying(1):]),
    ('find start', lambda: ba.find(b'c', Emptying(1))),
    ('count end', lambda: ba.count(b'c', 0, Emptying(5))),
    ('startswith', lambda: ba.startswith(b'b', Emptying(1))),
    ('endswith', lambda: ba.endswith(b'c', 0, Emptying(6))),
    ('split max', lambda: ba.split(b'b', Emptying(1))),
    ('rsplit max', lambda: ba.rsplit(b'b', Emptying(1))),
    ('replace count', lambda: ba.replace(b'a', b'x', Emptying(1))),
]
for label, f in cases:
    ba[:] = b'abcabc'
    try:
        r = f()
    except Exception as e:
        r = type(e).__name__
    print(label, r, ba)
