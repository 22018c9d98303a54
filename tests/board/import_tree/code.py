import sys
print("== start")
print(sys.path, __name__)
import pkg
print("pkg attrs", pkg.level, pkg.sub.twice(4), pkg.twice(5), sorted(k for k in sys.modules))
import pkg.inner
print("inner bound", pkg.inner.parent_level, "pkg.inner" in sys.modules)
import pkg.sub as alias
print("alias", alias is pkg.sub, alias.__name__)
try:
    import pkg.inner.deep
except ImportError as e:
    print("ImportError", e, "pkg.inner.deep" in sys.modules)
import circ_a
print("circ done", circ_a.value, sys.modules["circ_b"].value)
import counted
import counted
print("counted cached", sys.modules["counted"] is counted)
for attempt in range(2):
    try:
        import raises
    except ValueError as e:
        print("ValueError", e, "raises" in sys.modules)
try:
    import bad_syntax
except SyntaxError as e:
    print("SyntaxError", "bad_syntax" in sys.modules)
def missing_module():
    import no_such_module
def missing_submodule():
    import pkg.no_such_sub
def missing_name():
    from pkg import no_such_name
def relative_in_main():
    from . import counted
for attempt in (missing_module, missing_submodule, missing_name, relative_in_main):
    try:
        attempt()
    except ImportError as e:
        print("ImportError", e)
import shadow, nsdir
print("shadow", shadow.kind, "nsdir", nsdir.__path__, dir(nsdir))
import os, array, both
print("builtin os", type(os).__name__, "array", array.kind, "both", both.kind, both.__file__)
import plain, compiled
print("plain   ", plain.__file__, plain.describe())
print("compiled", compiled.__file__, compiled.describe())
print("generator", type(compiled.gen(1)).__name__)
for m in (plain, compiled):
    try:
        m.failing()
    except KeyError as e:
        print("KeyError", e)
saved_path = list(sys.path)
sys.path.clear()
import gc, collections
print("after clear", gc.__name__, collections.__name__)
try:
    import counted
except ImportError as e:
    print("ImportError", e)
sys.path = saved_path
print(repr(__import__("pkg").__name__), __import__("pkg.sub", None, None, ("x",)).__name__)
print("== end")
compiled.failing()
