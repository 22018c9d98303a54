"""Safe mode. On the board: a reset during the one-second window after start-up restarts
into safe mode for the user, where neither safemode.py, boot.py nor code.py run. On the
host build, whose reset carries the saved word into the restarted program: each reason a
fault leaves in the saved word gives its texts at the wait, safemode.py runs (and its
error changes the reason), boot.py and code.py do not, and a word with a damaged guard
asks for nothing."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from harness import expect, mtools, run_board, without_titles

HEADING = b"Running in safe mode! Not running saved code.\r\n\r\nYou are in safe mode because:\r\n"
CLOSING = b"\r\nPress reset to exit safe mode.\r\n"
CRASH = b"Verdil core code crashed hard. Whoops!\r\n"
ISSUES = b"\r\nPlease file an issue with your program at https://verdil.invalid/issues."
WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"

# Saved-word reason -> the explanation between the heading and the closing line.
REASONS = [
    (4, CRASH + b"Hard fault: memory access or instruction error." + ISSUES),
    (7, CRASH + b"NLR jump failed. Likely memory corruption." + ISSUES),
    (9, CRASH + b"Unable to allocate to the heap." + ISSUES),
    (13, b"Stack overflow. Increase stack size."),
    (10, b"The `microcontroller` module was used to boot into safe mode."),
    (17, b"You pressed the reset button during boot."),
    (6, CRASH + b"Unknown reason." + ISSUES),
    (19, CRASH + b"Unknown reason." + ISSUES),
]


def put_files(image, tmp, files):
    for name, text in files.items():
        path = os.path.join(tmp, name)
        with open(path, "w") as fh:
            fh.write(text)
        status, msg = mtools("mcopy", image, "-o", path, "::")
        expect(status == 0, f"mcopy {name}: {msg!r}")


def prepared_image(sim, elf, tmp, name, safemode_py):
    image = os.path.join(tmp, name)
    status, out, err = run_board(sim, elf, b"", drive=image)
    expect(status == 0, f"first boot: {err}")
    put_files(image, tmp, {"code.py": "print('CODE RAN')\n", "boot.py": "print('BOOT RAN')\n",
                           "safemode.py": safemode_py})
    return image


def user_reset_in_window(sim, elf, tmp):
    image = prepared_image(sim, elf, tmp, "user.img", "print('SAFEMODE RAN')\n")
    cmd = [sim, "--clock", "virtual", "--exit-on-eof", "--drive", image, elf]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = b""
    deadline = time.time() + 20
    while b"Serial console setup" not in seen and time.time() < deadline:
        seen += os.read(proc.stdout.fileno(), 4096)
    time.sleep(0.02)  # inside the window (0.2 s of host time at the simulator's speed)
    proc.send_signal(signal.SIGUSR1)
    time.sleep(0.3)
    out, err = proc.communicate(input=b"", timeout=60)
    out = seen + out
    after = out[out.rfind(b"Serial console setup"):]
    expect(out.count(b"Serial console setup") == 2, f"the board restarted: {out!r}")
    expect(HEADING + b"You pressed the reset button during boot." + CLOSING in after, f"user safe mode: {after!r}")
    for marker in (b"CODE RAN", b"BOOT RAN", b"SAFEMODE RAN"):
        expect(marker not in after, f"{marker!r} must not run: {after!r}")


def host_run(host, image, word):
    env = dict(os.environ, VERDIL_DRIVE=image, VERDIL_SAVED_WORD="%08x" % word)
    proc = subprocess.run([host], input=b"", capture_output=True, env=env, timeout=60)
    return without_titles(proc.stdout)


def host_reasons(sim, elf, host, tmp):
    image = prepared_image(sim, elf, tmp, "host.img", "print('SAFEMODE RAN')\n")
    for reason, text in REASONS:
        out = host_run(host, image, 0x5A0000C3 | (reason << 8))
        expect(HEADING + text + CLOSING + b"\r\n" + WAIT_TEXT in out, f"reason {reason}: {out!r}")
        expect(b"CODE RAN" not in out and b"BOOT RAN" not in out, f"reason {reason} runs no user code: {out!r}")
        ran = b"safemode.py output:\r\nSAFEMODE RAN\r\n" in out
        expect(ran == (reason != 17), f"safemode.py for reason {reason}: {out!r}")
    # No request: a damaged guard, or a zero reason, boots normally.
    for word in (0x5A0000C3, 0x5B0004C3, 0x5A0004C4):
        out = host_run(host, image, word)
        expect(b"BOOT RAN" in out and b"CODE RAN" in out and b"safe mode" not in out, f"word {word:08x}: {out!r}")

    # An error in safemode.py changes the reason.
    image = prepared_image(sim, elf, tmp, "error.img", "raise ValueError('oops')\n")
    out = host_run(host, image, 0x5A0004C3)
    expect(b"ValueError: oops" in out and HEADING + b"Error in safemode.py." + CLOSING in out, f"safemode.py error: {out!r}")


def main(sim, elf):
    host = os.path.join(os.path.dirname(os.path.abspath(sim)), "verdil-host")
    with tempfile.TemporaryDirectory() as tmp:
        user_reset_in_window(sim, elf, tmp)
        host_reasons(sim, elf, host, tmp)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
