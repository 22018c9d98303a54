"""Damaged drives: a cluster chain that loops, a chain that ends before its file does,
random sectors over the FAT and the root directory, a boot sector that claims more
sectors than the partition, and one that claims fewer. Nothing hangs or faults; reads
and removals fail with OSError; nothing is written outside the volume."""
import os
import random
import sys
import tempfile

from harness import expect, mtools, run_board

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"

# Walks the whole tree (to a bounded depth: a damaged directory can point at itself),
# reading every file, and reports only that it got through.
WALK = """
import os
def walk(p, depth):
    try:
        names = os.listdir(p)
    except OSError as e:
        return
    for n in names:
        full = p.rstrip('/') + '/' + n
        try:
            if os.stat(full)[0] & 0x4000:
                if depth < 3:
                    walk(full, depth + 1)
            else:
                f = open(full, 'rb')
                f.read()
                f.seek(0)
                f.read(700)
                f.close()
        except (OSError, UnicodeError, MemoryError, ValueError):
            pass
walk('/', 0)
for n in ('new.txt', 'new dir'):
    try:
        open(n, 'w').write('z' * 2000) if n == 'new.txt' else os.mkdir(n)
    except OSError:
        pass
print('walked')
"""


def run_program(sim, elf, image, source):
    status, out, err = run_board(sim, elf, b"\r\x01" + source.encode() + b"\x04", drive=image)
    expect(status == 0, f"simulator status {status}: {err}")
    start = out.find(RAW_BANNER)
    expect(start >= 0, f"raw REPL reached: {out[-300:]!r}")
    return out[start + len(RAW_BANNER):]


def fresh_image(sim, elf, tmp, name):
    image = os.path.join(tmp, name)
    status, out, err = run_board(sim, elf, b"", drive=image)
    expect(status == 0, f"first boot: {err}")
    return image


def root_entry(image, name83):
    """(offset of the short entry, first cluster, size) of a root-directory file."""
    with open(image, "rb") as fh:
        data = fh.read()
    rsvd = int.from_bytes(data[14:16], "little")
    nfats = data[16]
    fatsz = int.from_bytes(data[22:24], "little")
    root = (rsvd + nfats * fatsz) * 512
    for off in range(root, root + 512 * 32, 32):
        if data[off:off + 11] == name83:
            return off, int.from_bytes(data[off + 26:off + 28], "little"), int.from_bytes(data[off + 28:off + 32], "little")
    raise AssertionError(f"{name83!r} not in the root directory")


def set_fat12(image, cluster, value):
    with open(image, "r+b") as fh:
        fat = 512 * int.from_bytes(open(image, "rb").read()[14:16], "little")
        pos = fat + cluster + cluster // 2
        fh.seek(pos)
        pair = int.from_bytes(fh.read(2), "little")
        pair = (pair & 0x000F) | (value << 4) if cluster & 1 else (pair & 0xF000) | value
        fh.seek(pos)
        fh.write(pair.to_bytes(2, "little"))


def broken_chains(sim, elf, tmp):
    image = fresh_image(sim, elf, tmp, "chains.img")
    src = os.path.join(tmp, "data.bin")
    with open(src, "wb") as fh:
        fh.write(bytes(range(256)) * 8)  # 4 clusters of 512 bytes
    for name in ("loop.bin", "short.bin"):
        mtools("mcopy", image, src, "::" + name)
    _, loop_start, _ = root_entry(image, b"LOOP    BIN")
    _, short_start, _ = root_entry(image, b"SHORT   BIN")
    set_fat12(image, loop_start + 3, loop_start)          # the last cluster leads back to the first
    set_fat12(image, short_start + 1, 0xFFF)              # the chain ends after two of four clusters
    entry, _, _ = root_entry(image, b"SHORT   BIN")
    with open(image, "r+b") as fh:
        fh.seek(entry + 22)
        fh.write(bytes(4))                                # time 0, date 0: month and day 0
    reply = run_program(sim, elf, image, """
import os
print(os.stat('short.bin')[7])
for name in ('loop.bin', 'short.bin'):
    f = open(name, 'rb')
    try:
        print(name, len(f.read()))
    except OSError as e:
        print(name, 'read', e.args[0])
    f.close()
for name in ('loop.bin', 'short.bin'):
    try:
        os.remove(name)
        print(name, 'removed')
    except OSError as e:
        print(name, 'remove', e.args[0])
print(os.statvfs('/')[3] > 900)
""")
    expect(reply.startswith(b"OK315532800\r\nloop.bin 2048\r\nshort.bin read 5\r\n"), f"reads: {reply!r}")
    expect(b"\r\nTrue\r\n" in reply, f"free count after the removals: {reply!r}")


def random_sectors(sim, elf, tmp):
    for seed in range(2):
        image = fresh_image(sim, elf, tmp, f"random{seed}.img")
        rng = random.Random(seed)
        with open(image, "r+b") as fh:
            for sector in rng.sample(range(1, 48), 12):  # FAT, root directory, first clusters
                fh.seek(sector * 512)
                fh.write(bytes(rng.randrange(256) for _ in range(512)))
        reply = run_program(sim, elf, image, WALK)
        expect(b"walked" in reply, f"seed {seed}: {reply[-300:]!r}")


def lying_boot_sectors(sim, elf, tmp):
    # More sectors than the partition: not a volume; the board makes a new one in the partition.
    image = fresh_image(sim, elf, tmp, "big.img")
    with open(image, "r+b") as fh:
        fh.seek(19)
        fh.write((2048).to_bytes(2, "little"))
    reply = run_program(sim, elf, image, "import os\nprint(os.statvfs('/')[2], sorted(os.listdir('/')))\n")
    expect(reply.startswith(b"OK987 ['boot_out.txt', 'code.py', 'lib']"), f"remade in the partition: {reply!r}")
    status, listing = mtools("minfo", image, "::")
    expect(b"small size: 1024 sectors" in listing, f"volume size: {listing!r}")

    # Fewer sectors (a 256 KiB volume): the rest of the flash is never written.
    image = os.path.join(tmp, "small.img")
    os.system(f"mkfs.fat -C {image} 256 >/dev/null")
    pattern = bytes([0x5A, 0xC3]) * (128 * 1024)
    with open(image, "ab") as fh:
        fh.write(pattern)
    reply = run_program(sim, elf, image, "f = open('fill.bin', 'wb')\ntry:\n  while True:\n    f.write(b'\\xee' * 4096)\n"
                        "except OSError as e:\n  print('full', e.args[0])\n")
    expect(reply.startswith(b"OKfull 28"), f"the small volume fills up: {reply!r}")
    with open(image, "rb") as fh:
        fh.seek(256 * 1024)
        expect(fh.read() == pattern, "nothing written past the volume")


def main(sim, elf):
    with tempfile.TemporaryDirectory() as tmp:
        broken_chains(sim, elf, tmp)
        random_sectors(sim, elf, tmp)
        lying_boot_sectors(sim, elf, tmp)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
