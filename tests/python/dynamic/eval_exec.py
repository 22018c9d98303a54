# compile, eval and exec: modes, namespaces, code objects, and their errors.
print(eval('1 + 2'), eval(b'40 + 2'), eval(bytearray(b'6 * 7')))
print(exec('x = 5'), x)
print(eval('y', {'y': 7}), 'y' in globals())
d = {}
exec(compile('a = 1', 'f', 'exec'), d)
print(d['a'])
exec('print(1)', None, {})
loc = {}
exec('z = 3', globals(), loc)
print(loc, 'z' in globals())
print(eval('w * 2', {'w': 4}, {'w': 10}))

try:
    compile('x', 'f', 'bogus')
except ValueError as e:
    print('ValueError', e)
for bad in (5, [], 'not a dict'):
    try:
        eval('1', bad)
    except TypeError as e:
        print('TypeError', repr(e.args))
try:
    eval('1 +')
except SyntaxError as e:
    print('SyntaxError')
try:
    eval(5)
except TypeError:
    print('TypeError for a non-buffer')

# Errors inside leave the caller's namespaces as they were.
try:
    exec('q = 1\nraise KeyError(9)', {})
except KeyError as e:
    print('KeyError', e, 'q' in globals())

# A code object run in two namespaces: each run's functions keep their own globals.
code = compile('v = tag\ndef get():\n    return v\n', '<two>', 'exec')
first = {'tag': 'first'}
second = {'tag': 'second'}
exec(code, first)
exec(code, second)
print(first['get'](), second['get']())
print(eval(compile('3 * 4', 'e', 'eval')))
s = compile('5 + 5', 's', 'single')
exec(s)
exec('def f(n):\n    return n + 1\nprint(f(41))')
print(type(code).__name__)

# The source name of eval text, shown by the traceback of an uncaught syntax error.
eval("1 +")
