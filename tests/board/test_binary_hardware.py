"""The hardware modules on the board with real console traffic: busio.UART writes reach the
console in order, its reads take bytes the console sent after the program, time.sleep under
the virtual clock costs the instructions of the time slept, and the supervisor's tick counter
starts just below its wrap."""
import re
import sys

from harness import expect, run_board

SYNC = b"raw REPL; CTRL-B to exit\r\n>"
# The virtual clock runs at 100 MHz of executed instructions.
INSTRUCTIONS_PER_SECOND = 100_000_000


def raw_run(sim, elf, program, after=b"", extra_args=()):
    """Runs program through the raw REPL (with `after` queued behind it); returns the
    program's output and the simulator's stderr."""
    status, out, err = run_board(sim, elf, b"\r\x01" + program + b"\x04" + after, extra_args=extra_args)
    expect(status == 0, "simulator status %d: %r" % (status, err))
    start = out.find(SYNC)
    expect(start >= 0, "no raw REPL: %r" % out[-300:])
    reply = out[start + len(SYNC):]
    expect(reply.startswith(b"OK"), "program refused: %r" % reply[:200])
    return reply[2:].split(b"\x04")[0], err


def icount(err):
    m = re.search(r"icount: (\d+)", err)
    expect(m is not None, "no icount in %r" % err)
    return int(m.group(1))


def main(sim, elf):
    # Writes from two UART objects and print interleave in program order on the console.
    out, _ = raw_run(sim, elf, b"import board, busio\n"
                     b"u = busio.UART(board.TX, board.RX)\n"
                     b"u.write(b'one ')\nprint('two', end=' ')\nboard.UART().write(b'three ')\n"
                     b"u.write(bytearray(b'four\\n'))\nu.deinit()\n")
    expect(out == b"one two three four\n", "UART writes out of order: %r" % out)

    # Bytes sent after the program are the UART's input. Every reader of the one register
    # holds one byte back: the console took the first (X) with the program's end, and the
    # UART's last read took the Q behind the line.
    out, _ = raw_run(sim, elf, b"import board, busio, supervisor\n"
                     b"u = busio.UART(board.TX, board.RX)\n"
                     b"print(u.in_waiting, u.read(3), u.read(0), u.readline())\n"
                     b"print(supervisor.runtime.serial_bytes_available, u.in_waiting)\n", after=b"XYZline\nQR")
    expect(out == b"1 b'YZl' b'' b'ine\\n'\r\n1 1\r\n", "UART read: %r" % out)

    # time.sleep(0.5) costs half a second of instructions, give or take one poll of the delay.
    base = b"import time\nt = time.monotonic_ns()\ntime.sleep(%s)\nprint(time.monotonic_ns() - t)\n"
    out0, err0 = raw_run(sim, elf, base % b"0", extra_args=("--icount",))
    out5, err5 = raw_run(sim, elf, base % b"0.5", extra_args=("--icount",))
    slept = icount(err5) - icount(err0)
    half = INSTRUCTIONS_PER_SECOND // 2
    expect(abs(slept - half) < half // 100, "sleep(0.5) took %d instructions" % slept)
    ns = int(out5.strip())
    expect(499_000_000 <= ns < 501_000_000, "monotonic_ns saw %d ns" % ns)
    print("sleep(0.5): %d instructions (%+d from 50 M)" % (slept, slept - half))

    # The tick counter starts 65536 ms below its wrap at 2^29.
    out, _ = raw_run(sim, elf, b"import supervisor\nprint(supervisor.ticks_ms())\n")
    ticks = int(out.strip())
    expect(0x1FFF0000 <= ticks < 0x1FFF0000 + 10000, "ticks_ms after power-up: %d" % ticks)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
