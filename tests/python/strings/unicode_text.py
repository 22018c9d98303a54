# Text made from bytes is whole UTF-8 up to U+10FFFF; stripping takes whole characters;
# str(bytes, encoding) and bytes(str, encoding) convert; chr and ord stay inside Unicode.


def show(label, f):
    try:
        r = f()
    except UnicodeError:
        r = 'UnicodeError'  # other Pythons raise a subclass
    except Exception as e:
        r = type(e).__name__
    print(label, repr(r))


# Decoding: valid sequences of every length, and every way of being invalid.
for data in [b'', b'abc', b'\xc3\xa9', b'\xe2\x82\xac', b'\xf0\x9d\x84\x9e', b'\xf4\x8f\xbf\xbf',
             b'\xff', b'\xfe\xff', b'\x80', b'a\xc3', b'\xe2\x82', b'\xe2\x82a', b'\xf0\x9d\x84',
             b'\xf4\x90\x80\x80', b'\xf5\x80\x80\x80', b'\xf8\x88\x80\x80\x80', b'x\xc3\xa9\xff']:
    show(data, lambda: [ord(c) for c in str(data, 'utf-8')])
show('errors arg', lambda: str(b'ok', 'utf-8', 'strict'))
show('decoded len', lambda: len(str(b'a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e', 'utf-8')))

# Encoding: a str's UTF-8 bytes.
for text in ['', 'abc', 'é', '€uro', '\U0001d11e', 'a\x00b']:
    show(text, lambda: bytes(text, 'utf-8'))
show('round trip', lambda: str(bytes('ĥéllo wörld', 'utf-8'), 'utf-8') == 'ĥéllo wörld')

# Stripping removes whole characters, never part of one.
for text, chars in [('éaé', 'é'), ('ãé', 'é'), ('éã', 'é'), ('€', '\u20ad'), ('\u20ad€\u20ad', '\u20ad'),
                    ('ééxéé', 'é'), ('aéb', 'ab'), ('𝄞x𝄞', '𝄞'), ('\U0001d11f', '\U0001d11e'), ('éé', 'é')]:
    print(repr(text.strip(chars)), repr(text.lstrip(chars)), repr(text.rstrip(chars)),
          len(text.strip(chars)))
print(repr(' \té\t '.strip()))

# chr and ord at the ends of Unicode.
for c in [0, 0x7f, 0x80, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff, 0x110000, -1, 2**31 - 1]:
    show(('chr', c), lambda: ord(chr(c)))
for o in ['a', 'é', '€', '\U0010ffff', 'ab', '', b'A', b'\xff', b'', b'ab', 65]:
    show(('ord', [hex(ord(c)) for c in o] if type(o) is str else o), lambda: ord(o))

# Indexing and slicing by characters over 1- to 4-byte characters.
u = 'a\xe9\u20ac\U0001d11e'
print([u[i] for i in range(-4, 4)], [len(u[i:]) for i in range(5)], u[1:-1], u[-1:], len(u * 3))
print(u.find('\U0001d11e'), u.index('\u20ac'), u.rfind('a'), u.count('\xe9'), u.split('\u20ac'))
print(u.replace('\u20ac', 'E'), u.startswith('a\xe9'), u.endswith('\U0001d11e'), 'x'.join(u))

# The bytes constructor.


class WithBytes:
    def __bytes__(self):
        return b'made'


for args in [(), (3,), (0,), ([1, 2, 255],), (range(4),), (b'same',), ((x for x in (7, 8)),),
             ('a', 'utf-8'), ('a', 'utf-8', 'strict'), (WithBytes(),),
             (-1,), ([256],), ([-1],), ('a',), (1, 2), (['a'],)]:
    show(('bytes', len(args), type(args[0]).__name__ if args else ''), lambda: bytes(*args))
b = b'same'
empty = b''
print(bytes(b) is b, bytes() is bytes(), bytes(0) is empty)
