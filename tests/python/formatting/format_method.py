# The format method: numbering of fields, conversions, nested specs and every part of the
# spec mini-language on ints, big ints, bools and text. (Floats: format_floats.py.)
def show(template, *args, **kwargs):
    try:
        print(repr(template.format(*args, **kwargs)))
    except Exception as e:
        print(type(e).__name__)

show('{} {}', 1, 2)
show('{1} {0} {1}', 'a', 'b')
show('{x}-{y}', x=5, y='z')
show('{0}{x}{0}', 1, x=2)
show('{{}} {{{}}} }}{{', 7)
show('{!r} {!s} {}', 'q', 'q', 'q')
show('{!r:>6}|{!s:^5}|', 'ab', 'c')
show('{:}', 'empty spec')
show('{:}|{:}|{:}|{}', True, 0.1234567, 2**40, 0.1234567)
show('{:5.}|{:.}|', 'a', 7)
show('{:>5}', 'ab')
show('{:<5}|{:^5}|{:>5}', 'a', 'b', 'c')
show('{:*^6}', 'ab')
show('{:*^7}', 'ab')
show('{:.>6}', 'ab')
show('{:05}', 'ab')
show('{:{}}', 'a', 3)
show('{:{}{}{}}', 'a', '>', '', 4)
show('{:{w}.{p}}', 'abcdef', w=5, p=2)
show('{:.3}|{:.0}|{:5.1}|', 'abcdef', 'abc', 'xyz')
show('{:s}', 'text')

# Integers: width, fill, every alignment, sign, prefix, zero padding and grouping.
for spec in ['', 'd', '5', '<5', '^5', '>5', '=5', '+', '-', ' ', '+5', '=+6', '05', '08', '+08', '#x', '#X', '#o',
             '#b', 'x', 'X', 'o', 'b', 'n', ',', '_', '10,', '010,', '012,', '_x', '#_x', '010_b', '*^9', '0=8',
             '#010x', '+#x', ' o', '^+7']:
    show('{:' + spec + '}|{:' + spec + '}|{:' + spec + '}', 255, -42, 0)
show('{:,}', 1234567)
show('{:,}', -1234567890123456789)
show('{:_}', 10**20)
show('{:x}', 2**100)
show('{:#o}', 8)
show('{:#x}', 255)
show('{:05}', -3)
show('{:c}', 65)
show('{:c}', 233)
show('{:c}', 0x1F600)
show('{:>3c}|', 97)
show('{:d} {:x} {}', True, False, True)
show('{:5}', True)

# Errors: numbering mixed, bad conversions and specs, missing values, unterminated fields.
for t in ['{0} {}', '{} {0}', '{!x}', '{!}', '{!rr}', '{:+s}', '{:=5}', '{:+c}', '{:q}', '{:d}', '{:5.}',
          '{:,s}', '{', '}', 'a{b', '{0', '{:', 'x}y', '{:>>>}']:
    show(t, 'a')
show('{:d}', 1.5)
show('{:x}', 'a')
show('{2}', 1)
show('{}{}', 1)
show('{x}', y=1)
show('{x.y}', x=1)
show('{0[0]}', [1])
show('{:>5}', None)
show('{:>5}', [1])
print(str.format('{}', 5), 'a{}'.format(b'x'), b'{}'.format(1) if hasattr(b'', 'format') else None)
