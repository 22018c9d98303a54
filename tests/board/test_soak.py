"""Soak: many soft reboots in one power-on, each running a code.py that allocates (and
defines a class and calls its methods) and ends with an exception (whose traceback the supervisor keeps across the reboot). What the heaps
offer a fresh run, free bytes (the port heap's largest free block included) and the bytes
already taken, must be the same at the start of the last run as at the start of the second:
nothing leaks from one run into the next. (The kept traceback's place in the port heap can
split its largest block for a run or two; after that the figures settle, so the second half
of the runs must not move at all.) 200 reboots; --long makes it 10,000."""
import os
import re
import select
import subprocess
import sys
import tempfile

from harness import copy_to_drive, expect, run_board

PROGRAM = b"""import gc
print("heap", gc.mem_free(), gc.mem_alloc())
blocks = [bytearray(64 + i) for i in range(40)]
names = {str(i): [i] * 3 for i in range(60)}
text = "-".join(names) * 4
class Node:
    def __init__(self, v):
        self.v = v
    def twice(self):
        return Node(self.v * 2)
chain = [Node(i).twice().v for i in range(30)]
raise RuntimeError("soak run ends here")
"""
DONE = b"Press any key to enter the REPL. Use CTRL-D to reload."
HEAP = re.compile(rb"heap (\d+) (\d+)\r\n")


def soak(sim, elf, image, reboots, timeout):
    cmd = [sim, "--clock", "virtual", "--drive", image, elf]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    figures, pending = [], b""
    try:
        while len(figures) < reboots + 1:
            ready, _, _ = select.select([proc.stdout], [], [], timeout)
            expect(ready, f"no output for {timeout} s after {len(figures)} runs: {pending[-300:]!r}")
            chunk = os.read(proc.stdout.fileno(), 65536)
            expect(chunk, f"the simulator ended after {len(figures)} runs: {pending[-300:]!r}")
            pending += chunk
            while DONE in pending:
                run, pending = pending.split(DONE, 1)
                found = HEAP.search(run)
                expect(found and b"RuntimeError: soak run ends here" in run, f"run {len(figures) + 1}: {run[-400:]!r}")
                figures.append((int(found.group(1)), int(found.group(2))))
                proc.stdin.write(b"\x04")  # Ctrl-D at the wait: soft reboot
                proc.stdin.flush()
    finally:
        proc.kill()
        proc.wait()
    return figures


def main(sim, elf, reboots):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        status, out, err = run_board(sim, elf, b"", drive=image)
        expect(status == 0, f"first boot: {err}")
        src = os.path.join(tmp, "code.py")
        with open(src, "wb") as fh:
            fh.write(PROGRAM)
        copy_to_drive(image, src, "::code.py")
        figures = soak(sim, elf, image, reboots, timeout=60)
    first, last = figures[0], figures[-1]
    lowest = min(f[0] for f in figures)
    half = len(figures) // 2
    moved = [i + 1 for i in range(half, len(figures)) if figures[i] != last]
    print("runs %d: free/taken at the start of the first %s, of the last %s; least free %d" % (
        len(figures), first, last, lowest))
    expect(last == first, "the last run starts with %s, the first with %s" % (last, first))
    expect(not moved, "the heaps still move in the second half, at runs %s" % moved[:10])
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], 10000 if "--long" in sys.argv[3:] else 200)
