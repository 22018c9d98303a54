# An uncaught exception prints a traceback with one line per frame, outermost first.
def inner(x):
    return x[5]

def outer():
    return inner(None)

print("before")
outer()
print("never")
