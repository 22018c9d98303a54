"""The board's drive as a host sees it: the first boot formats it (label, empty code.py, lib,
boot_out.txt) so that mtools reads it and fsck.fat passes; a second boot changes nothing;
files written by mcopy (long names, folders) run and are read on the board; an image made
by mkfs.fat mounts; code written through the raw REPL runs after a soft reboot; an error in
code.py shows its traceback and the wait; a reset right after a flushed write keeps it."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from harness import expect, fsck, mtools, run_board

WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


def boot(sim, elf, image, keys=b""):
    status, out, err = run_board(sim, elf, keys, drive=image)
    expect(status == 0, f"simulator status {status}: {err}")
    return out


def check_clean(image, what):
    status, report = fsck(image)
    expect(status == 0, f"fsck.fat after {what}: {report}")


def raw_program(source):
    """Keys that open the prompt, run source through the raw REPL and leave it."""
    return b"\r\x01" + source.encode() + b"\x04\x02"


def first_boot(sim, elf, tmp):
    image = os.path.join(tmp, "first.img")
    out = boot(sim, elf, image)
    expect(out.endswith(WAIT_TEXT), f"first boot ends at the wait: {out[-100:]!r}")
    status, listing = mtools("mdir", image, "::")
    expect(status == 0 and b"Volume in drive : is VERDIL" in listing, f"label: {listing!r}")
    for name in (b"code     py          0", b"lib          <DIR>", b"boot_out txt"):
        expect(name in listing, f"{name!r} in {listing!r}")
    status, log = mtools("mtype", image, "::boot_out.txt")
    expect(log.startswith(b"Nimbrel Verdil ") and b"Board ID:renode_cortex_m0plus" in log and b"UID:AF" in log,
           f"boot log: {log!r}")
    status, lib = mtools("mdir", image, "-b", "::lib")
    expect(status == 0 and lib.strip() == b"", f"lib is empty: {lib!r}")
    check_clean(image, "the first boot")

    # The second boot finds the volume: it formats nothing and rewrites no boot log.
    with open(image, "rb") as fh:
        before = fh.read()
    boot(sim, elf, image)
    with open(image, "rb") as fh:
        expect(fh.read() == before, "a second boot leaves the drive as it was")
    return image


def host_written_files(sim, elf, tmp, image):
    folder = os.path.join(tmp, "Long Folder Name")
    os.mkdir(folder)
    with open(os.path.join(folder, "Mixed Case Data.txt"), "w") as fh:
        fh.write("from the host\n" * 50)
    with open(os.path.join(tmp, "boot.py"), "w") as fh:
        fh.write("print('booting')\n")
    with open(os.path.join(tmp, "code.py"), "w") as fh:
        fh.write("import os\n"
                 "print(sorted(os.listdir('/lib/Long Folder Name')))\n"
                 "data = open('/lib/long folder name/MIXED CASE DATA.TXT').read()\n"
                 "print(len(data), data[-14:-1])\n"
                 "with open('/lib/Long Folder Name/Board Reply.txt', 'w') as f:\n"
                 "    f.write('from the board ' * 40)\n"
                 "print('done')\n")
    for args in (("-s", folder, "::lib/"), (os.path.join(tmp, "boot.py"), "::"), (os.path.join(tmp, "code.py"), "::")):
        status, msg = mtools("mcopy", image, "-o", *args)
        expect(status == 0, f"mcopy {args}: {msg!r}")
    out = boot(sim, elf, image)
    expect(b"boot.py output:\r\nbooting\r\n" in out, f"boot.py ran: {out!r}")
    expect(b"code.py output:\r\n['Mixed Case Data.txt']\r\n700 from the host\r\ndone\r\n" in out, f"code.py: {out!r}")
    status, log = mtools("mtype", image, "::boot_out.txt")
    expect(log.endswith(b"boot.py output:\r\nbooting\r\n"), f"boot log holds boot.py's output: {log!r}")
    status, reply = mtools("mtype", image, "::lib/Long Folder Name/Board Reply.txt")
    expect(status == 0 and reply == b"from the board " * 40, f"the host reads the board's file: {reply!r}")
    check_clean(image, "the board wrote a file")


def errors_and_soft_reboot(sim, elf, tmp, image):
    with open(os.path.join(tmp, "code.py"), "w") as fh:
        fh.write("print('before')\n1/0\n")
    mtools("mcopy", image, "-o", os.path.join(tmp, "code.py"), "::")
    out = boot(sim, elf, image)
    expect(b"before\r\nTraceback (most recent call last):\r\n  File \"code.py\", line 2, in <module>\r\n"
           b"ZeroDivisionError: division by zero\r\n" in out, f"traceback: {out!r}")
    expect(out.endswith(WAIT_TEXT), f"the wait after an error: {out[-100:]!r}")

    # New code through the raw REPL, then Ctrl-D at the prompt: the new code runs.
    keys = raw_program("f = open('code.py', 'w')\nf.write(\"print('new code')\\n\")\nf.close()\n") + b"\x04"
    out = boot(sim, elf, image, keys)
    after = out.partition(b"soft reboot\r\n")[2]
    expect(b"code.py output:\r\nnew code\r\n" in after, f"new code after the soft reboot: {out!r}")
    check_clean(image, "code written through the raw REPL")


def program_names(sim, elf, tmp, image):
    """code.txt wins over code.py; with neither, main.py runs."""
    for name in ("code.txt", "main.py"):
        path = os.path.join(tmp, name)
        with open(path, "w") as fh:
            fh.write("print('ran %s')\n" % name)
        mtools("mcopy", image, "-o", path, "::")
    out = boot(sim, elf, image)
    expect(b"code.txt output:\r\nran code.txt\r\n" in out, f"code.txt first: {out!r}")
    for name in ("code.txt", "code.py"):
        mtools("mdel", image, "::" + name)
    out = boot(sim, elf, image)
    expect(b"main.py output:\r\nran main.py\r\n" in out, f"then main.py: {out!r}")


def mkfs_image(sim, elf, tmp):
    image = os.path.join(tmp, "mkfs.img")
    proc = subprocess.run(["mkfs.fat", "-C", "-n", "HOSTMADE", image, "512"], capture_output=True)
    expect(proc.returncode == 0, f"mkfs.fat: {proc.stderr!r}")
    with open(os.path.join(tmp, "code.py"), "w") as fh:
        fh.write("import os\nfor i in range(30):\n    open('f%02d.txt' % i, 'w').write(str(i) * 600)\n"
                 "os.remove('f05.txt')\nos.mkdir('made')\nprint(len(os.listdir()))\n")
    mtools("mcopy", image, os.path.join(tmp, "code.py"), "::")
    out = boot(sim, elf, image)
    expect(b"code.py output:\r\n32\r\n" in out, f"code.py on a mkfs.fat image: {out!r}")
    status, listing = mtools("mdir", image, "::")
    expect(b"HOSTMADE" in listing and b"made         <DIR>" in listing and b"f05" not in listing, f"{listing!r}")
    status, data = mtools("mtype", image, "::f29.txt")
    expect(data == b"29" * 600, f"a file the board wrote: {data[:20]!r}")
    check_clean(image, "writes to a mkfs.fat image (two FATs)")


def full_drive(sim, elf, tmp):
    """Every cluster taken (FAT12 entries that straddle sectors included): the volume stays
    consistent and the host reads what the board wrote."""
    image = os.path.join(tmp, "full.img")
    boot(sim, elf, image)
    program = ("n = 0\ntry:\n    while True:\n        f = open('f%03d.bin' % n, 'wb')\n        n += 1\n"
               "        f.write(bytes([n % 256]) * 5000)\n        f.close()\nexcept OSError as e:\n"
               "    print('stopped', e.args[0])\n    f.close()\n")
    out = boot(sim, elf, image, raw_program(program))
    expect(b"stopped 28" in out, f"the drive fills up: {out[-200:]!r}")
    check_clean(image, "filling the drive")
    status, data = mtools("mtype", image, "::f050.bin")
    expect(data == bytes([51]) * 5000, f"a file of the full drive: {data[:10]!r}")


def reset_after_write(sim, elf, tmp, image):
    """Runs a program that writes, flushes and prints a mark; the board is reset (SIGUSR1) as
    soon as the mark shows. The flushed file survives and the volume stays consistent."""
    program = ("f = open('survivor.txt', 'w')\nf.write('x' * 3000)\nf.flush()\nprint('MARK')\n"
               "while True:\n    pass\n")
    cmd = [sim, "--clock", "virtual", "--drive", image, elf]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdin.write(b"\r\x01" + program.encode() + b"\x04")
    proc.stdin.flush()
    seen = b""
    deadline = time.time() + 30
    while b"MARK" not in seen and time.time() < deadline:
        seen += os.read(proc.stdout.fileno(), 4096)
    expect(b"MARK" in seen, f"the program ran: {seen!r}")
    proc.send_signal(signal.SIGUSR1)
    time.sleep(0.5)
    proc.terminate()
    proc.communicate(timeout=30)
    status, data = mtools("mtype", image, "::survivor.txt")
    expect(status == 0 and data == b"x" * 3000, f"the flushed file after the reset: {data[:40]!r}")
    check_clean(image, "a reset right after a flushed write")


def main(sim, elf):
    with tempfile.TemporaryDirectory() as tmp:
        image = first_boot(sim, elf, tmp)
        host_written_files(sim, elf, tmp, image)
        errors_and_soft_reboot(sim, elf, tmp, image)
        reset_after_write(sim, elf, tmp, image)
        program_names(sim, elf, tmp, image)
        mkfs_image(sim, elf, tmp)
        full_drive(sim, elf, tmp)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
