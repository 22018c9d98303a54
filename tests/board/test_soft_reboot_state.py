"""What a soft reboot gives every run afresh: automatic collection on again after the last
run switched it off, sys.path back to its three entries, sys.modules empty, sys.argv empty.
Driven through the raw REPL, whose empty command (Ctrl-D alone) soft-reboots the board."""
import sys

from harness import expect, run_board

SYNC = b"raw REPL; CTRL-B to exit\r\n>"
SHOW = b"print(gc.isenabled(), sys.path, sys.modules, sys.argv)"


def main(sim, elf):
    first = b"import gc, sys\ngc.disable()\nsys.path.append('/x')\nsys.modules['m'] = 1\nsys.argv.append('a')\n" + SHOW
    second = b"import gc, sys\n" + SHOW
    status, out, err = run_board(sim, elf, b"\r\x01" + first + b"\x04" + b"\x04" + second + b"\x04")
    expect(status == 0, "simulator status %d: %s" % (status, err))
    start = out.find(SYNC)
    expect(start >= 0, "no raw REPL: %r" % out[-300:])
    want = (SYNC + b"OKFalse ['', '/', '/lib', '/x'] {'m': 1} ['a']\r\n\x04\x04>" + b"OK\r\nsoft reboot\r\n" + SYNC +
            b"OKTrue ['', '/', '/lib'] {} []\r\n\x04\x04>")
    expect(out[start:] == want, "console:\n%r\nwanted:\n%r" % (out[start:], want))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
