# Every import form compiles; with no modules on the board yet each one raises ImportError.
def attempt(code):
    try:
        code()
    except ImportError as e:
        print("ImportError")

def one():
    from a import b

def renamed():
    from a import b as c

def several():
    from a.b import (c, d)

def plain():
    import a.b

for f in (one, renamed, several, plain):
    attempt(f)
