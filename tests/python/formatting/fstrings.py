# f-strings: expressions, conversions, format specs with nested fields, braces as text, and
# values of every kind going through the format method's rules.
x = 3.5
n = 42
s = 'ab'
big = 2**70
items = [1, 2, 3]
d = {'k': 'v'}
print(f'{n}|{n:5}|{n:<5}|{n:^5}|{n:05}|{n:+}|{n:x}|{n:#o}|{n:b}|{n:,}|{big:_}|{-n:=6}')
print(f'{s}|{s!r}|{s:>4}|{s!r:>6}|{s:*^8}|{s:.1}|{s!s:3}|')
print(f'{x}|{x:.2f}|{x:8.3f}|{x:e}|{x:%}|{x:g}|{-x:+.1f}|{x:010.2f}')
w, p = 9, 3
print(f'{x:{w}.{p}f}|{s:{w}}|{n:{"^"}{w}}|{n:>{w}}')
print(f'{{}}|{{{n}}}|{n}{{|}}')
print(f'{items[1]}|{d["k"]}|{len(items)}|{n * 2 + 1}|{s.upper()}|{"q"}|{ {1: 2}[1] }')
print(f'{n if n > 40 else 0}|{[i * i for i in items]}|{items[0:2]}|{max(items)}')
print(f'{True}|{None}|{b"by"}|{(1, 2)}|{x!r}|{items!r}')
print(f'a' f'{n}' 'b' f'{s}')
print(f'''{n}
{s}''')
try:
    print(f'{n:q}')
except ValueError:
    print('ValueError')
try:
    print(f'{s:+}')
except ValueError:
    print('ValueError')
