# Generators: iteration, send, throw, close, yield from and return values.
def countdown(n):
    while n > 0:
        yield n
        n -= 1
    return "done"

print([x for x in countdown(4)])

def echo():
    received = None
    while True:
        try:
            received = yield received
        except ValueError as e:
            received = ("caught", e.args[0])

g = echo()
g.send(None)
print(g.send(1), g.send("two"))
print(g.throw(ValueError("bad")))
g.close()

def delegate():
    result = yield from countdown(2)
    yield result

print([x for x in delegate()])

def squares(n):
    for i in range(n):
        yield i * i

total = 0
for s in squares(10):
    total += s
print(total, [x for x in squares(5) if x % 2 == 0])
