# Built-in modules: found by name, printed by name, stores only where the module allows them.
import builtins
print(builtins)
print(builtins.len("abc"))
builtins.answer = 42
print(answer)
del builtins.answer
try:
    answer
except NameError:
    print("NameError")

import __main__
x = 5
print(__main__.__name__, __main__.x)
__main__.y = 6
print(y)

from __future__ import annotations
print(annotations)
import __future__
try:
    __future__.z = 1
except AttributeError:
    print("AttributeError")

try:
    import no_such_module_here
except ImportError as e:
    print(e)
