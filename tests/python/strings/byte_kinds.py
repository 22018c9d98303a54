# bytes and bytearray are one kind to the shared methods: either is taken where the other is,
# results keep the receiver's type, and str never mixes with them.
ba = bytearray(b'  a,b,,c  ')
print(ba.strip(), ba.split(b','), ba.find(b'b'), ba.replace(b',', bytearray(b';')), ba.upper(), ba.count(b','))
print(b'-'.join([b'a', bytearray(b'b')]), bytearray(b'-').join([b'a', bytearray(b'b')]), b'abc'.find(bytearray(b'c')))
print(bytearray(b'abc').startswith(b'ab'), b'abc'.endswith(bytearray(b'bc')), bytearray(b'xax').strip(bytearray(b'x')))
print(bytearray(b'\x01\xab').hex(':'), bytearray.fromhex('01 ab'), bytearray(b'').hex())
for f in [lambda: 'abc'.find(bytearray(b'a')), lambda: bytearray(b'a').find('a'), lambda: '-'.join(['a', bytearray(b'b')])]:
    try:
        print(f())
    except TypeError as e:
        print('TypeError')
print(type(bytearray(b'a b').split()[0]).__name__, type(bytearray(b' a ').strip()).__name__)
