"""Runs the firmware in the board simulator with given console input and returns what the
console printed. Shared by the board-level tests."""
import os
import re
import subprocess
import sys
import tempfile


def run_board(sim, elf, input_bytes=b"", drive=None, extra_args=(), timeout=60):
    """Boots the board with a virtual clock, feeds input_bytes and returns (status, output,
    stderr) once the firmware idles on an exhausted input."""
    with tempfile.TemporaryDirectory() as tmp:
        drive = drive or os.path.join(tmp, "drive.img")
        cmd = [sim, "--clock", "virtual", "--exit-on-eof", "--drive", drive, *extra_args, elf]
        proc = subprocess.run(cmd, input=input_bytes, capture_output=True, timeout=timeout)
        return proc.returncode, without_titles(proc.stdout), proc.stderr.decode("utf-8", "replace")


# The status line travels in terminal-title sequences: ESC ] 0 ; text ESC \\
TITLE = re.compile(rb"\x1b\]0;[^\x1b]*\x1b\\")


def without_titles(output):
    """The console output with the status-line title sequences taken out."""
    return TITLE.sub(b"", output)


def expect(condition, message):
    if not condition:
        print("FAIL: " + message)
        sys.exit(1)


# The friendly prompt's banner line ends with this; a session's output starts after it.
BANNER_END = b"; Renode Cortex-M0+ with cortex-m0+\r\n"


def check_session(sim, elf, exchanges):
    """Types the keys of every (keys, shown) exchange at the friendly prompt in one session and
    checks that the console shows exactly the texts, in order, right after the banner."""
    keys = b"".join(k for k, _ in exchanges)
    shown = b"".join(s for _, s in exchanges)
    status, out, err = run_board(sim, elf, b"k" + keys)
    expect(status == 0, f"simulator status {status}: {err}")
    start = out.find(BANNER_END)
    expect(start >= 0, f"banner: {out[-200:]!r}")
    session = out[start + len(BANNER_END):]
    expect(session.startswith(shown), f"session:\n got {session[:len(shown) + 40]!r}\nwant {shown!r}")
