# Shortest text that reads back to the same single-precision float (the object word keeps
# all but the two lowest fraction bits), at the limits of the format.
for v in [0.1, 1.0, 1e16, 1e15, 1 / 3, 2 / 3, -0.0, 0.0, 0.5, 1.5, 100.0, 123456.0, 1234567.0,
          12345678.0, 2.0**24, 2.0**24 + 2, 2.0**23 + 1, 1e38, 3.4e38, 1e-38, 1e-40, 1e-45, 1e-10,
          0.001, 0.0001, 0.00001, 1e-5 * 3, 9.999999e9, 2.5e-3, 7.0e22, 299792458.0]:
    print(repr(v), str(v), v)
inf = float('inf')
nan = float('nan')
print(inf, -inf, nan, -nan, repr(inf), [inf, nan, -0.0])
print(1e38 * 10, -1e38 * 10, 1e-38 / 1e10, inf - inf, 0.0 * inf)
print(float('1e-128'), float('-inf'), float('Infinity'), float('  nan '), float('1_0.5'), float('.5'),
      float('5.'), float('-1E3'), float('+1e+3'), float(b'2.5'), float('00012'), float('1' + '0' * 40))
print(float(), float(3), float(-2**40), float(True), float(2**100), float(10**38))
for text in ['1e', '1e+', '', '.', 'e5', '1.5j', 'abc', '1.2.3', 'in', '- 1', '1 2']:
    try:
        print(float(text))
    except ValueError as e:
        print('ValueError', repr(text), e)
for x in [None, [1.0], '1.5j']:
    try:
        print(float(x))
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
