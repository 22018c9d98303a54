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
    start = out.rfind(BANNER_END)  # the prompt's banner, after the boot log's header
    expect(start >= 0, f"banner: {out[-200:]!r}")
    session = out[start + len(BANNER_END):]
    expect(session.startswith(shown), f"session:\n got {session[:len(shown) + 40]!r}\nwant {shown!r}")


def fat_offset(image):
    """Byte offset of the FAT volume in a drive image: the start of partition entry 1 when
    the image begins with a master boot record, else 0 (the board's image is the partition
    itself; its boot record is synthesised)."""
    with open(image, "rb") as fh:
        sector = fh.read(512)
    is_boot_sector = sector[0] in (0xEB, 0xE9, 0xE8) and sector[11:13] == b"\x00\x02"
    if len(sector) == 512 and sector[510:] == b"\x55\xaa" and not is_boot_sector:
        return int.from_bytes(sector[446 + 8:446 + 12], "little") * 512
    return 0


def mtools(command, image, *args):
    """Runs an mtools command (mdir, mtype, mcopy, ...) on the image's FAT volume; returns
    (status, stdout bytes)."""
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
    target = "%s@@%d" % (image, fat_offset(image))
    proc = subprocess.run([command, "-i", target, *args], capture_output=True, env=env, timeout=30)
    return proc.returncode, proc.stdout + proc.stderr


def fsck(image):
    """fsck.fat -n on the image's FAT volume (extracted when it sits behind an offset);
    returns (status, report)."""
    offset = fat_offset(image)
    path = image
    if offset:
        path = image + ".part"
        with open(image, "rb") as src, open(path, "wb") as dst:
            src.seek(offset)
            dst.write(src.read())
    proc = subprocess.run(["fsck.fat", "-n", path], capture_output=True, timeout=30)
    return proc.returncode, (proc.stdout + proc.stderr).decode("utf-8", "replace")


def drive_with_files(sim, elf, image, tree, leave_out=()):
    """Boots once on an empty image, so that the firmware makes its drive there, then copies
    the files and folders of tree (but those named in leave_out) to the drive's root."""
    status, _, err = run_board(sim, elf, drive=image)
    expect(status == 0, "first boot: status %d: %s" % (status, err))
    for name in sorted(os.listdir(tree)):
        if name not in leave_out:
            copy_to_drive(image, os.path.join(tree, name), "::/")


def copy_to_drive(image, source, target):
    subprocess.run(["mcopy", "-i", image, "-s", "-o", source, target], check=True, capture_output=True)
