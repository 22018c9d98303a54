# A cooperative task scheduler written with classes: tasks with priorities and states, packets
# passed between them through queues, a timer wheel, and statistics objects. A benchmark of
# attribute access, method calls and small-object allocation; it prints a checksum that does
# not depend on the interpreter.


class Packet:
    def __init__(self, kind, payload, origin):
        self.kind = kind
        self.payload = payload
        self.origin = origin
        self.link = None
        self.hops = 0

    def forward(self):
        self.hops += 1
        return self

    def weight(self):
        return self.payload * 3 + self.hops


class Queue:
    def __init__(self):
        self.head = None
        self.tail = None
        self.count = 0

    def push(self, packet):
        packet.link = None
        if self.tail is None:
            self.head = packet
        else:
            self.tail.link = packet
        self.tail = packet
        self.count += 1

    def pop(self):
        packet = self.head
        if packet is not None:
            self.head = packet.link
            if self.head is None:
                self.tail = None
            self.count -= 1
        return packet

    def empty(self):
        return self.count == 0


class Stats:
    def __init__(self):
        self.sent = 0
        self.received = 0
        self.checksum = 0
        self.switches = 0

    def note_send(self, packet):
        self.sent += 1
        self.checksum = (self.checksum * 31 + packet.weight()) & 0xFFFFFF

    def note_receive(self, packet):
        self.received += 1
        self.checksum = (self.checksum + packet.payload * packet.hops) & 0xFFFFFF


class Task:
    RUNNING = 0
    WAITING = 1
    DONE = 2

    def __init__(self, name, priority, scheduler):
        self.name = name
        self.priority = priority
        self.scheduler = scheduler
        self.inbox = Queue()
        self.state = Task.RUNNING
        self.runs = 0

    def deliver(self, packet):
        self.inbox.push(packet)
        if self.state == Task.WAITING:
            self.state = Task.RUNNING

    def wait(self):
        self.state = Task.WAITING

    def finish(self):
        self.state = Task.DONE

    def ready(self):
        return self.state == Task.RUNNING

    def step(self):
        self.runs += 1
        self.work()

    def work(self):
        pass


class Producer(Task):
    def __init__(self, name, priority, scheduler, target, budget):
        super().__init__(name, priority, scheduler)
        self.target = target
        self.budget = budget
        self.seed = 17 + priority

    def next_value(self):
        self.seed = (self.seed * 1103 + 12345) & 0x7FFF
        return self.seed % 100

    def work(self):
        if self.budget == 0:
            self.finish()
            return
        self.budget -= 1
        packet = Packet("data", self.next_value(), self)
        self.scheduler.send(self.target, packet)


class Worker(Task):
    def __init__(self, name, priority, scheduler, sink):
        super().__init__(name, priority, scheduler)
        self.sink = sink
        self.total = 0

    def work(self):
        packet = self.inbox.pop()
        if packet is None:
            self.wait()
            return
        self.total += packet.payload
        if packet.payload % 3 == 0:
            packet.payload = packet.payload // 3 + 1
        self.scheduler.send(self.sink, packet.forward())


class Sink(Task):
    def __init__(self, name, priority, scheduler):
        super().__init__(name, priority, scheduler)
        self.seen = 0
        self.largest = 0

    def work(self):
        packet = self.inbox.pop()
        if packet is None:
            self.wait()
            return
        self.seen += 1
        if packet.payload > self.largest:
            self.largest = packet.payload
        self.scheduler.stats.note_receive(packet)


class Timer:
    def __init__(self, due, action, arg):
        self.due = due
        self.action = action
        self.arg = arg


class TimerWheel:
    def __init__(self, size):
        self.slots = [[] for _ in range(size)]
        self.size = size
        self.now = 0

    def add(self, delay, action, arg):
        timer = Timer(self.now + delay, action, arg)
        self.slots[timer.due % self.size].append(timer)

    def tick(self):
        self.now += 1
        slot = self.slots[self.now % self.size]
        due = [t for t in slot if t.due == self.now]
        if due:
            self.slots[self.now % self.size] = [t for t in slot if t.due != self.now]
            for timer in due:
                timer.action(timer.arg)


class Scheduler:
    def __init__(self):
        self.tasks = []
        self.stats = Stats()
        self.wheel = TimerWheel(8)
        self.by_name = {}

    def add(self, task):
        self.tasks.append(task)
        self.by_name[task.name] = task
        self.tasks.sort(key=lambda t: -t.priority)
        return task

    def send(self, name, packet):
        self.stats.note_send(packet)
        self.by_name[name].deliver(packet)

    def wake(self, name):
        task = self.by_name[name]
        if task.state == Task.WAITING:
            task.state = Task.RUNNING

    def pick(self):
        for task in self.tasks:
            if task.ready():
                return task
        return None

    def alive(self):
        for task in self.tasks:
            if task.state != Task.DONE and not (task.state == Task.WAITING and task.inbox.empty()):
                return True
        return False

    def run(self, limit):
        steps = 0
        while steps < limit and self.alive():
            task = self.pick()
            if task is None:
                self.wheel.tick()
                continue
            task.step()
            self.stats.switches += 1
            steps += 1
            if steps % 50 == 0:
                self.wheel.add(3, self.wake, "sink")
                self.wheel.tick()
        return steps


def build(n_workers, budget):
    s = Scheduler()
    # Consumers first, so that packets flow through instead of piling up in the queues.
    s.add(Sink("sink", 20, s))
    for i in range(n_workers):
        s.add(Worker("w%d" % i, 10 + i, s, "sink"))
    for i in range(n_workers):
        s.add(Producer("p%d" % i, 1 + i, s, "w%d" % i, budget))
    return s


def main():
    s = build(4, 300)
    steps = s.run(100000)
    sink = s.by_name["sink"]
    totals = [s.by_name["w%d" % i].total for i in range(4)]
    print(steps, s.stats.sent, s.stats.received, s.stats.checksum)
    print(sink.seen, sink.largest, totals, s.stats.switches)


main()
