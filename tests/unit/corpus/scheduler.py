# A cooperative task scheduler for the board: generators as tasks, globals and nonlocal
# state, try/finally clean-up, decorators, star arguments and class hierarchies.

import time

_tick = 0
tasks = []
log = []


def now():
    global _tick
    _tick += 1
    return _tick


def task(fn):
    """Decorator: registers a generator function as a task when called."""
    def start(*args, **kwargs):
        gen = fn(*args, **kwargs)
        tasks.append(gen)
        return gen
    start.__name__ = fn.__name__
    return start


def every(n):
    def deco(fn):
        count = 0

        def wrapped(*args):
            nonlocal count
            count += 1
            if count % n == 0:
                return fn(*args)
            return None
        return wrapped
    return deco


class Sleep:
    def __init__(self, ticks):
        self.until = now() + ticks

    def ready(self):
        return now() >= self.until


class Event(Sleep):
    def __init__(self):
        super().__init__(0)
        self.fired = False

    def ready(self):
        return self.fired and super().ready()

    def fire(self):
        self.fired = True


@task
def blink(name, times, delay=2):
    state = False
    try:
        for i in range(times):
            state = not state
            log.append((name, i, state))
            yield Sleep(delay)
    finally:
        log.append((name, "done"))


@task
def waiter(event, *, label="w"):
    yield event
    log.append((label, "woke"))
    while True:
        got = yield Sleep(1)
        if got is None:
            break


@every(3)
def heartbeat(*parts):
    log.append(("beat",) + parts)


def run(max_steps=100):
    waiting = {}
    steps = 0
    while tasks and steps < max_steps:
        steps += 1
        for gen in list(tasks):
            cond = waiting.get(id(gen))
            if cond is not None and not cond.ready():
                continue
            try:
                waiting[id(gen)] = next(gen)
            except StopIteration:
                tasks.remove(gen)
                waiting.pop(id(gen), None)
            except Exception as e:
                log.append(("error", repr(e)))
                tasks.remove(gen)
        heartbeat(steps, len(tasks))
    return steps


ev = Event()
blink("led", 3)
blink("buzzer", 2, delay=1)
waiter(ev, label="button")
ev.fire()
start = time.monotonic()
steps = run()
print(steps, len(log), log[:4], time.monotonic() - start >= 0)
first, *rest = log
print(first, len(rest), [entry for entry in rest if entry[0] == "beat"][:2])
