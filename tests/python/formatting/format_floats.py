# Floats through format specs and %: every float type letter with precision, sign, width,
# zero padding and percent; ints formatted as floats; the limits of the formatter.
def show(template, *args):
    try:
        print(repr(template.format(*args)))
    except Exception as e:
        print(type(e).__name__)

values = [0.0, -0.0, 1.5, -2.25, 1234.5, 0.000123, 1e20, 3.14159, 1 / 3, 2.0**24, 1e-40, float('inf'), float('-inf'), float('nan')]
for spec in ['', 'e', 'E', 'f', 'F', 'g', 'G', '%', 'n', '.0e', '.2e', '.3f', '.0f', '.1f', '.9f', '.12f', '.3g', '.10g',
             '.0g', '.1%', '+', ' ', '+.2f', '10.3f', '<10.2f', '^10.1f', '=+10.2f', '010.3f', '*>12.4e', '012g', '-.3e']:
    print(spec, [('{:' + spec + '}').format(v) for v in values])
show('{:e}', 1234.5)
show('{:>10.3f}', 3.14159)
show('{:f} {:e} {:%} {:.2f}', 3, -7, 1, 2**40)
show('{:,}', 1234.5)
show('{:#x}', 1.5)
show('{:d}', 2.0)
show('{:c}', 1.5)
show('{:s}', 1.5)
for fmt in ['%e', '%E', '%f', '%F', '%g', '%G', '%.3f', '%.0f', '%.12f', '%10.4f', '%-10.2e|', '%+g', '% f', '%010.3f', '%+010.1f', '%.3e', '%.1g']:
    print(fmt, [fmt % v for v in [1.5, -0.000123, 2.0005, 1e16, 123456789.0, float('inf'), 7]])
print('%.3f' % 2.0005, '%.12f' % 1.5, '%e' % 1234.5, '%f' % 2**40, '%g' % 100000, '%g' % 1000000)
print('%5.2f|%-4d|%x' % (3.14159, 7, 255))
print('%d %i %u' % (3.9, -3.9, 2.5), '%x' % 255.0 if False else '', '%s %r' % (1.5, -0.0))
