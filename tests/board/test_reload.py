"""Reloads and next-code requests across soft reboots, as a program on the drive makes them:
supervisor.reload() runs the program again at once with the run reason SUPERVISOR_RELOAD; a
request for another file with reload_on_success runs it in its working directory and then
lapses; Ctrl-D at the wait reloads with REPL_RELOAD; a sticky request with reload_on_error
runs its failing file again until the file removes the request; a request whose directory
and file are gone when it is used reports both and falls back to the usual file and "/";
sys.exit() opens the prompt without a wait. The files are reload_tree/, the console from
the first run to the prompt's banner is reload_tree/expected_console.txt."""
import os
import re
import sys
import tempfile

from harness import drive_with_files, expect, run_board

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, "reload_tree")
START = b"code.py output:\r\n"
BANNER = b"\r\nNimbrel Verdil"
# Cursor and line-clear sequences that the supervisor writes around its messages.
CONTROL = re.compile(rb"\x1b\[[0-9]*[A-Za-z]")


def main(sim, elf, _oxb_cross=None):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        drive_with_files(sim, elf, image, TREE, leave_out=("expected_console.txt",))
        # One Ctrl-D for each wait for a key (after runs 1, 3 and 6).
        status, out, err = run_board(sim, elf, b"\x04\x04\x04", drive=image)
        expect(status == 0, "status %d: %s" % (status, err))
        out = CONTROL.sub(b"", out)
        start = out.find(START)
        end = out.find(BANNER, start)
        expect(start >= 0 and end > start, "no program runs: %r" % out[-600:])
        got = out[start:end + len(BANNER)].replace(b"\r\n", b"\n").decode()
        with open(os.path.join(TREE, "expected_console.txt")) as fh:
            want = fh.read().rstrip("\n")
        expect(got == want, "console:\n%s\nwanted:\n%s" % (got, want))
    print("ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
