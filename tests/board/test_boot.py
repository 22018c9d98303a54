"""The board boots in the simulator: the console shows the start-up texts in their order,
a key opens the prompt, and Ctrl-D at the prompt soft-reboots into the next run."""
import sys

from harness import expect, run_board

LINE_CLEAR = b"\x1b[2K\x1b[0G"
WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


def main(sim, elf):
    status, out, err = run_board(sim, elf)
    expect(status == 0, f"simulator status {status}: {err}")
    expect(out.startswith(b"Serial console setup\r\n" + LINE_CLEAR), f"start of output: {out[:60]!r}")
    expect(b"\r\nCode done running.\r\n" in out, "code done line")
    expect(out.endswith(WAIT_TEXT), f"ends at the wait: {out[-80:]!r}")
    expect(b"soft reboot" not in out, "no soft reboot on the first run")

    # A key opens the prompt; Ctrl-D there runs the program again after "soft reboot". Piped
    # input is already waiting when the wait loop first looks, so that loop takes the key
    # before it prints its notice.
    status, out, err = run_board(sim, elf, b"x\x04")
    expect(status == 0, f"simulator status {status}: {err}")
    first, sep, rest = out.partition(b"soft reboot\r\n")
    expect(sep and b"Code done running." in first, f"first run, then soft reboot: {out!r}")
    expect(rest.count(b"Code done running.") == 1 and rest.endswith(WAIT_TEXT), f"second run waits: {rest!r}")

    # Ctrl-D at the wait reloads at once, without the prompt.
    status, out, err = run_board(sim, elf, b"\x04")
    expect(out.count(b"Code done running.") == 2 and out.count(b"soft reboot\r\n") == 1, f"reload: {out!r}")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
