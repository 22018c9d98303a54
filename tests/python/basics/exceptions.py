# Exceptions across functions, finally ordering, re-raise and exception attributes.

def inner(x):
    try:
        if x < 0:
            raise ValueError("negative", x)
        return x * 2
    finally:
        print("inner finally", x)

def outer(x):
    try:
        return inner(x)
    except ValueError as e:
        print("caught")
        return e.args
    finally:
        print("outer finally")

print(outer(3))
print(outer(-1))

def loop_with_finally():
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            print("body", i)
        finally:
            print("finally", i)
    return i

print(loop_with_finally())

try:
    try:
        1 // 0
    except ZeroDivisionError:
        raise KeyError("k")
except LookupError as e:
    print("LookupError caught", e.args)

try:
    raise KeyboardInterrupt
except Exception:
    print("wrong handler")
except BaseException:
    print("BaseException handler")
