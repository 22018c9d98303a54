# The % operator on str and bytes: positional values from a tuple or a single value, named
# values from a dict, every flag, width and precision (also from '*'), every conversion.
def show(template, values):
    try:
        print(repr(template % values))
    except Exception as e:
        print(type(e).__name__)

show('%5.2f|%-4d|%x', (3.14159, 7, 255))
show('%s', 'one')
show('%s', (1,))
show('%s', [1, 2])
show('%s %s', ('a', 'b'))
show('%r %r', ('a', b'b'))
show('%(a)s-%(b)d', {'a': 'x', 'b': 5})
show('%(a)s', {'a': 1})
show('%(a)s %%', {'a': 1})
show('%s', {'a': 1})
show('100%% sure', ())
show('%c%c%c', (72, 'i', 33))
show('%c', 233)
show('%5c|%-3c|', ('a', 66))
for conv in 'diuxXo':
    for flags in ['', '-', '+', ' ', '0', '#', '-8', '08', '+08', '#08', '8.3', '-8.3', '.5', '.0', '+.2', '#10.4']:
        fmt = '%' + flags + conv
        show('[' + fmt + '|' + fmt + '|' + fmt + ']', (42, -42, 0))
show('%d', 2**70)
show('%x %X %o', (2**70, -(2**70), 2**70))
show('%#x %#X %#o %#o', (255, 255, 8, 0))
show('%*d|%-*d|%.*d|%*.*d', (5, 1, 4, 2, 3, 7, 6, 2, 9))
show('%*d', (-5, 1))
show('%.3s|%5s|%-5s|%.0s|%5.2s|', ('abcdef', 'ab', 'ab', 'ab', 'xyz'))
show('%.2s', 'éàü')
show('%4s|', 'é')
show('%s %s', (True, None))
show('%d %d', (True, False))
show('%s', b'x')
show(b'%s|%5s|%-3s|', (b'x', b'ab', b'c'))
show(b'%d %x %c %c', (5, 255, 65, b'Z'[0]))
show(b'%r', b'x')
show(b'%s', 'text')
show(b'%(k)s', {'k': b'v'})
show(b'100%%', ())

# Errors.
show('%s', (1, 2))
show('%d %d', (1,))
show('%(a)s', 5)
show('%(a)s', {'b': 1})
show('%c', 'ab')
show('%c', 1.5)
show('%c', 0x110000)
show('%d', 'x')
show('%f', 'x')
show('%', ())
show('%5', 1)
show('%.', 1)
show('%(a', {'a': 1})
show('%y', 1)
show('%s %', (1,))
show('%*d', ('a', 1))

# A named tuple gives its items like a tuple.
from collections import namedtuple
P = namedtuple("P", ["x", "y"])
show('%s-%s', P(1, 2))
show('%s', P(1, 2))
