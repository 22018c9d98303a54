# Where this build's built-in functions differ from standard Python: the closed table, the
# forms that are not offered, bytes accepted as text by print, str sums, the comparison rule
# of min/max, the short messages, and help.


def attempt(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


attempt('pow 3 args', lambda: pow(2, 3, 5))
attempt('pow negative', lambda: pow(2, -1))
attempt('iter sentinel', lambda: iter(lambda: 1, 1))
attempt('next default', lambda: next(iter([]), 0))
attempt('sorted positional', lambda: sorted([2, 1], abs))
attempt('sorted keyword', lambda: sorted([2, -3, 1], key=abs))
attempt('print file', lambda: print('x', file=None))
attempt('print sep None', lambda: print('x', sep=None))
attempt('print end int', lambda: print('x', end=1))
print('a', 'b', sep=b'-', end=b'|\n')
attempt('min empty', lambda: min([]))
attempt('max empty', lambda: max(iter(())))
attempt('chr negative', lambda: chr(-1))
attempt('chr too big', lambda: chr(0x110000))
attempt('ord long', lambda: ord('ab'))
attempt('ord empty', lambda: ord(''))
attempt('ord int', lambda: ord(1))
attempt('sum str', lambda: sum(['a', 'b'], ''))
attempt('bool not int', lambda: (isinstance(True, int), issubclass(bool, int)))
attempt('getattr name', lambda: getattr(1, 2))
attempt('len', lambda: len(1))
attempt('no keywords', lambda: abs(x=1))
attempt('too many', lambda: len([], []))
attempt('bin float', lambda: bin(1.5))


class Greater:
    """__gt__ answers 1, which is true but not the True object."""
    def __init__(self, v):
        self.v = v

    def __gt__(self, other):
        return 1

    def __lt__(self, other):
        return True


items = [Greater(1), Greater(2), Greater(3)]
print('max keeps first', max(items).v, 'min takes each', min(items).v)

def look_up(name):
    return {'format': lambda: format, 'vars': lambda: vars, 'delattr': lambda: delattr,
            'frozenset': lambda: frozenset, 'complex': lambda: complex,
            'NotImplemented': lambda: NotImplemented, 'ascii': lambda: ascii}[name]()


for name in ['format', 'vars', 'delattr', 'frozenset', 'complex', 'NotImplemented', 'ascii']:
    attempt(name, lambda: look_up(name))

help()
help(1)
help(str)  # a type: its own methods, in table order
print(help() is None)
