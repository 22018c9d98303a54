# The oxbel module: const at run time returns its argument.
import oxbel
from oxbel import const
print(oxbel.__name__, dir(oxbel))
X = const(5)
print(X, oxbel.const(5), const("s"), const((1, 2)))
f = oxbel.const
print(f([3]))
for args in ((), (1, 2)):
    try:
        oxbel.const(*args)
    except TypeError as e:
        print(e)
