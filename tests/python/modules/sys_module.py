# The sys module: its records, streams, argv, search path and exit.
import sys
print(sys.__name__, sys.platform, sys.byteorder)
print(sys.version.startswith("3.4.0; Verdil "), " on " in sys.version)
print(sys.version_info, sys.version_info[0], type(sys.version_info))
impl = sys.implementation
print(impl)
print(impl.name, impl[0], impl._oxb, impl[3], hex(impl._oxb), impl._build, impl._machine)
print(len(impl), type(impl.version), len(impl.version), impl.version[3] == "")
print(impl == ("verdil",) + impl[1:], list(impl)[3])
print(sys.maxsize, sys.maxsize + 1, sys.maxsize == 0x7fffffff, type(sys.maxsize))
print(sys.argv, type(sys.argv))
print(sys.path)
print(sys.stdin, sys.stdout, sys.stderr)
print("sys" in sys.modules, type(sys.modules))
import usys
print(usys is sys)

# Only the search path can be assigned.
saved = sys.path
sys.path = ["/lib"]
print(sys.path, sys.path is not saved)
sys.path = saved
def set_version():
    sys.version = 1
def set_flag():
    sys.flag = 1
def del_path():
    del sys.path
def del_argv():
    del sys.argv
for attempt in (set_version, set_flag, del_path, del_argv):
    try:
        attempt()
        print("stored?")
    except AttributeError:
        print("refused")
print(sys.path)
try:
    sys.no_such_name
except AttributeError:
    print("AttributeError")

for args in ((), (3,), ("text",), (None,), ([1, 2],)):
    try:
        sys.exit(*args)
    except SystemExit as e:
        print("SystemExit", e.args)
try:
    sys.exit(1, 2)
except TypeError as e:
    print(e)
