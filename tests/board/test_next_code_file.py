"""supervisor.set_next_code_file and supervisor.reload from a program on the board: the next
run takes the named file, and reload_on_success runs the main program again right after it
without waiting for a key; a missing file is refused; reload() ends the program at once and
runs it again with the supervisor's run reason."""
import sys

from harness import expect, run_board

WAIT = b"Press any key to enter the REPL. Use CTRL-D to reload."


def write(name, source):
    """A key at the wait, then the raw REPL writes the file and returns to the prompt."""
    return b'\r\x01f = open(%r, "w")\nf.write(%r)\nf.close()\n\x04\x02' % (name, source)


CODE = b"""import supervisor
print("code.py", supervisor.runtime.run_reason)
try:
    supervisor.set_next_code_file("missing.py")
except ValueError as e:
    print("refused:", e)
supervisor.set_next_code_file("other.py", reload_on_success=True)
"""
OTHER = b"""import supervisor
print("other.py", supervisor.runtime.run_reason)
"""


def main(sim, elf):
    # Ctrl-D at the prompt runs code.py, which names other.py; the Ctrl-D queued behind it
    # ends the wait, so other.py runs; its normal end reloads at once into code.py.
    keys = write(b"other.py", OTHER) + write(b"code.py", CODE)[1:] + b"\x04\x04"
    status, out, err = run_board(sim, elf, keys)
    expect(status == 0, "simulator status %d: %r" % (status, err))
    runs = out[out.find(b"soft reboot"):]
    order = [line for line in runs.split(b"\r\n") if line.startswith((b"code.py ", b"other.py ", b"refused"))]
    expect(order == [b"code.py supervisor.RunReason.REPL_RELOAD", b"refused: File not found",
                     b"other.py supervisor.RunReason.REPL_RELOAD", b"code.py supervisor.RunReason.REPL_RELOAD",
                     b"refused: File not found"], "runs: %r" % order)
    between = runs[runs.find(b"other.py output"):runs.rfind(b"code.py output")]
    expect(WAIT not in between, "other.py's success waited for a key: %r" % between)

    reloads = b"""import supervisor
r = supervisor.runtime.run_reason
print("run", r)
if r == supervisor.RunReason.REPL_RELOAD:
    supervisor.reload()
    print("not reached")
"""
    status, out, err = run_board(sim, elf, write(b"code.py", reloads) + b"\x04")
    expect(status == 0, "simulator status %d: %r" % (status, err))
    runs = out[out.find(b"soft reboot"):]
    order = [line for line in runs.split(b"\r\n") if line.startswith((b"run ", b"not reached"))]
    expect(order == [b"run supervisor.RunReason.REPL_RELOAD", b"run supervisor.RunReason.SUPERVISOR_RELOAD"],
           "reload runs: %r" % order)
    first = runs[:runs.find(b"run supervisor.RunReason.SUPERVISOR_RELOAD")]
    expect(b"Code done running." in first and WAIT not in first, "reload waited: %r" % first)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
