"""supervisor.get_previous_traceback() across soft reboots: a program that raises leaves its
traceback for the next run, a clean run clears it, and the prompt leaves it alone."""
import sys

from harness import expect, run_board

# A key at the wait, Ctrl-A raw REPL, a program, Ctrl-B back to the friendly prompt, Ctrl-D
# soft reboot.
def write_code_py(source):
    program = b'f = open("code.py", "w")\nf.write(%r)\nf.close()\n' % source
    return b"\r\x01" + program + b"\x04\x02\x04"


RAISES = b"import supervisor\nprint('prev:', repr(supervisor.get_previous_traceback()))\nraise ValueError('boom')\n"
CLEAN = b"import supervisor\nprint('prev:', repr(supervisor.get_previous_traceback()))\n"


def prev_lines(out):
    return [line for line in out.split(b"\r\n") if line.startswith(b"prev: ")]


def main(sim, elf):
    # Run 1 raises with nothing kept yet; run 2 (Ctrl-D at the wait) sees its traceback and
    # raises again; run 3 comes after a visit to the prompt, which keeps the text; then a
    # clean program is written: run 4 still sees run 3's traceback, and run 5 sees none.
    keys = write_code_py(RAISES) + b"\x04" + b"\r\x04"
    keys += write_code_py(CLEAN) + b"\x04"
    status, out, err = run_board(sim, elf, keys)
    expect(status == 0, "simulator status %d: %r" % (status, err))
    prev = prev_lines(out)
    expect(len(prev) >= 5, "runs seen: %r" % prev)
    kept = b"'Traceback (most recent call last):\\r\\n  File \"code.py\", line 3, in <module>\\r\\nValueError: boom"
    expect(prev[0] == b"prev: None", "first run: %r" % prev[0])
    for line in prev[1:4]:
        expect(line.startswith(b"prev: " + kept), "a run after the error: %r" % line)
    expect(prev[4] == b"prev: None", "the run after a clean one: %r" % prev[4])
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
