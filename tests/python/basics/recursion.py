# Recursion: a deep but bounded chain, and a runaway one that ends in an exception.
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print(fib(15))

def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)

print(depth(20))

def forever(n):
    return forever(n + 1)

try:
    forever(0)
except RuntimeError:
    print("stopped")
print("still running")
