# Generator misuse: sending into a fresh generator, re-entering a running one, a
# StopIteration escaping a generator, and a generator that ignores GeneratorExit.
def gen():
    yield 1
    yield 2

g = gen()
try:
    g.send(5)
except TypeError as e:
    print("TypeError:", e.args[0])

def reentrant():
    yield me.send(None)

me = reentrant()
try:
    me.send(None)
except ValueError as e:
    print("ValueError:", e.args[0])

def leaks():
    raise StopIteration
    yield

try:
    for x in leaks():
        pass
except RuntimeError as e:
    print("RuntimeError:", e.args[0])

def stubborn():
    while True:
        try:
            yield
        except GeneratorExit:
            pass

s = stubborn()
s.send(None)
try:
    s.close()
except RuntimeError as e:
    print("RuntimeError:", e.args[0])
