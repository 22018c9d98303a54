# closing a generator throws GeneratorExit into it; the handler sees it and re-raises.
def g():
    try:
        yield 1
    except GeneratorExit as e:
        print("exit", e.args)
        raise
x = g()
x.send(None)
x.close()
try:
    GeneratorExit().args
    raise GeneratorExit
except GeneratorExit:
    print("ok")
