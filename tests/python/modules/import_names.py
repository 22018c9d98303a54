# Import names without files: relative names that cannot resolve, the checks of __import__,
# overly long names and search-path entries, built-ins found by name, and an __import__
# installed in builtins that import statements then call.
import sys

def attempt(*args):
    try:
        m = __import__(*args)
        print("imported", m.__name__)
    except Exception as e:
        print(type(e).__name__, e.args)

attempt("x", {"__name__": "__main__"}, None, ("y",), 1)
attempt("x", {"__name__": "pkg.mod"}, None, None, 2)
attempt("", {"__name__": "pkg", "__path__": "pkg"}, None, None, 2)
attempt("x", {}, None, None, 1)
attempt("x", {"__name__": 5}, None, None, 1)
attempt("x", 5, None, None, 1)
attempt("x", None, None, None, -1)
attempt("")
attempt("a..b")
attempt("sys.")
attempt("usys")
attempt("gc", None, None, ("collect",))
attempt("no_such_thing_" + "x" * 120)
try:
    from . import nothing
except ImportError as e:
    print("ImportError", e)

saved = sys.path
sys.path = ["/" + "d" * 100]
attempt("short")
sys.path = ["", 5]
attempt("gc")
attempt("nowhere")
sys.path = saved

import builtins
calls = []
def recording_import(name, globals=None, locals=None, fromlist=None, level=0):
    calls.append((name, fromlist, level, globals is not None))
    return sys
builtins.__import__ = recording_import
import anything
from something import path
print(anything is sys, path is sys.path, calls)
del builtins.__import__
import gc
print(gc.__name__)
