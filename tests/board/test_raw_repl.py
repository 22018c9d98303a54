"""The raw REPL on the board, as a host tool drives it: Ctrl-A at the prompt switches to it,
each command answers "OK", its output, 0x04, its errors, 0x04 and ">", raw paste announces
its window and grants more every 128 bytes, and Ctrl-B returns to the friendly prompt."""
import sys

from harness import expect, run_board

SYNC = b"raw REPL; CTRL-B to exit\r\n>"
BANNER_START = b"\r\nNimbrel Verdil "
WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
TRACEBACK = b"Traceback (most recent call last):\r\n"


def at_module(line):
    return b'  File "<stdin>", line %d, in <module>\r\n' % line


def session():
    """The bytes a tool sends after the key that opens the prompt, and what the board should
    answer from the raw REPL banner on (up to the friendly banner that Ctrl-B brings back)."""
    sent, answer = [], [SYNC]

    def command(text, reply):
        sent.append(text + b"\x04")
        answer.append(b"OK" + reply + b">")

    command(b"x = 6 * 7", b"\x04\x04")
    command(b"raise ValueError(x)", b"\x04" + TRACEBACK + at_module(1) + b"ValueError: 42\r\n\x04")
    command(b"1+", b"\x04" + TRACEBACK + b'  File "<stdin>", line 1\r\nSyntaxError: invalid syntax\r\n\x04')
    # Ctrl-C empties a half-typed command silently.
    sent.append(b"garbage(\x03")

    # Raw paste: accepted with a 128-byte window; source ends with Ctrl-D, answered by 0x04.
    accept = b"R\x01\x80\x00\x01"
    sent.append(b"\x05A\x01" + b"y = x + 1\n" + b"\x04")
    answer.append(accept + b"\x04\x04\x04>")
    command(b"raise ValueError(y)", b"\x04" + TRACEBACK + at_module(1) + b"ValueError: 43\r\n\x04")

    # 300 bytes of source: the board grants a further window after each 128.
    source = b"#" * 299 + b"\n"
    sent.append(b"\x05A\x01" + source + b"\x04")
    answer.append(accept + b"\x01\x01" + b"\x04\x04\x04>")

    # A syntax error found early: the board ends the paste at once and drops the rest.
    sent.append(b"\x05A\x01" + b"1+\n" + b"z = 1\n" * 30 + b"\x04")
    answer.append(accept + b"\x04\x04" + TRACEBACK + b'  File "<stdin>", line 1\r\n'
                  + b"SyntaxError: invalid syntax\r\n\x04>")

    # An unknown raw-paste command is refused; Ctrl-B then leaves the raw REPL.
    sent.append(b"\x05B\x01")
    answer.append(b"R\x00>")
    sent.append(b"\x02")
    answer.append(b"\r\n")
    return b"".join(sent), b"".join(answer)


def main(sim, elf):
    sent, answer = session()
    # A key opens the friendly prompt, Ctrl-A switches, and after the session Ctrl-D at the
    # friendly prompt soft-reboots into the next run.
    status, out, err = run_board(sim, elf, b"x" + b"\x01" + sent + b"\x04")
    expect(status == 0, f"simulator status {status}: {err}")
    start = out.find(SYNC)
    expect(start >= 0, f"raw REPL banner: {out[-200:]!r}")
    expect(b">>> \r\n" in out[:start], f"Ctrl-A at the friendly prompt: {out[:start][-80:]!r}")
    got = out[start:start + len(answer)]
    expect(got == answer, f"raw REPL exchange:\n got {got!r}\nwant {answer!r}")
    rest = out[start + len(answer):]
    expect(rest.startswith(BANNER_START), f"friendly banner after Ctrl-B: {rest[:80]!r}")
    expect(b">>> \r\nsoft reboot\r\n" in rest and rest.endswith(WAIT_TEXT), f"soft reboot: {rest[-160:]!r}")

    # A lone Ctrl-D in the raw REPL soft-reboots; the next prompt is the raw one again.
    status, out, err = run_board(sim, elf, b"x\x01\x04" + b"y\x02\x04")
    expect(status == 0, f"simulator status {status}: {err}")
    first = out.find(SYNC)
    expect(first >= 0 and out[first + len(SYNC):].startswith(b"OK\r\nsoft reboot\r\n"),
           f"soft reboot from the raw REPL: {out[first:first + 80]!r}")
    expect(out.count(SYNC) == 2, f"raw REPL again after the reboot: {out!r}")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
