"""The friendly prompt on the board: banner, results, continuation lines, errors with their
tracebacks, Ctrl-C, paste mode, Ctrl-B and the soft reboot on Ctrl-D."""
import sys

from harness import expect, run_board

BANNER_START = b"\r\nNimbrel Verdil "
BANNER_END = b"; Renode Cortex-M0+ with cortex-m0+\r\n"
WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
TRACEBACK = b"Traceback (most recent call last):\r\n"
PASTE_HEADER = b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n"
P = b">>> "
C = b"... "

# (keys typed, what the board shows for them), in one session.
EXCHANGES = [
    (b"1 + 2\r", P + b"1 + 2\r\n3\r\n"),
    (b"x = (4 +\r5)\r", P + b"x = (4 +\r\n" + C + b"5)\r\n"),
    (b"x\r", P + b"x\r\n9\r\n"),
    (b"if x: x * 2\r\r", P + b"if x: x * 2\r\n" + C + b"\r\n18\r\n"),
    (b"x = 0\x03", P + b"x = 0\r\n"),
    (b"raise ValueError(x)\r", P + b"raise ValueError(x)\r\n" + TRACEBACK
     + b'  File "<stdin>", line 1, in <module>\r\nValueError: 9\r\n'),
    (b"1+\r", P + b"1+\r\n" + TRACEBACK + b'  File "<stdin>", line 1\r\nSyntaxError: invalid syntax\r\n'),
    (b"\x05y = x\ry + 1\r\x04", P + PASTE_HEADER + b"=== y = x\r\n=== y + 1\r\n=== \r\n10\r\n"),
    (b"\x05x = 0\r\x03", P + PASTE_HEADER + b"=== x = 0\r\n=== \r\n"),
    (b"x\r", P + b"x\r\n9\r\n"),
]


def main(sim, elf):
    keys = b"".join(k for k, _ in EXCHANGES)
    shown = b"".join(s for _, s in EXCHANGES)
    status, out, err = run_board(sim, elf, b"k" + keys + b"\x02\x04")
    expect(status == 0, f"simulator status {status}: {err}")
    start = out.find(BANNER_START)
    expect(start >= 0, f"banner: {out[-200:]!r}")
    banner_end = out.find(BANNER_END, start)
    expect(banner_end > start and b"\r\n" not in out[start + 2:banner_end], f"banner line: {out[start:start + 100]!r}")
    session = out[banner_end + len(BANNER_END):]
    expect(session.startswith(shown), f"session:\n got {session[:len(shown) + 40]!r}\nwant {shown!r}")
    rest = session[len(shown):]
    # Ctrl-B prints the banner again; Ctrl-D then soft-reboots into the next run.
    expect(rest.startswith(P + b"\r\n" + BANNER_START), f"Ctrl-B: {rest[:80]!r}")
    expect(b">>> \r\nsoft reboot\r\n" in rest and rest.endswith(WAIT_TEXT), f"Ctrl-D: {rest[-160:]!r}")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
