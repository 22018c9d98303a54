"""Power cuts: the board is stopped dead (no write-back of anything in RAM) at several points
while code.py writes, closes and removes files. Afterwards fsck.fat finds at most clusters
that the file being written had taken, every file closed before the cut reads back
whole, and the board boots from the drive again. Four cuts are spread over the program and
more fall at random instructions (a handful; a thousand with --long)."""
import os
import random
import re
import subprocess
import sys
import tempfile

from harness import expect, fsck, mtools, run_board

# The random cuts are the same in every run, so that a failure can be replayed.
RANDOM_SEED = 20270104

PROGRAM = """import os
with open('keep.txt', 'w') as f:
    f.write('k' * 2000)
for i in range(40):
    f = open('file%02d.txt' % i, 'w')
    for j in range(4):
        f.write('%02d' % i * 250)
    f.close()
    if i % 7 == 3:
        os.remove('file%02d.txt' % (i - 2))
print('finished')
"""


def run_for(sim, elf, image, limit=None):
    cmd = [sim, "--clock", "virtual", "--exit-on-eof", "--icount", "--drive", image]
    if limit is not None:
        cmd += ["--max-instructions", str(limit)]  # the board stops dead wherever it is
    proc = subprocess.run(cmd + [elf], input=b"", capture_output=True, timeout=60)
    count = re.search(rb"icount: (\d+)", proc.stderr)
    return proc.stdout, int(count.group(1)) if count else None


def main(sim, elf, random_cuts, seed):
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.img")
        status, out, err = run_board(sim, elf, b"", drive=base)
        expect(status == 0, f"first boot: {err}")
        _, idle = run_for(sim, elf, base)  # a boot that runs an empty code.py
        src = os.path.join(tmp, "code.py")
        with open(src, "w") as fh:
            fh.write(PROGRAM)
        mtools("mcopy", base, "-o", src, "::")
        with open(base, "rb") as fh:
            pristine = fh.read()
        image = os.path.join(tmp, "run.img")
        with open(image, "wb") as fh:
            fh.write(pristine)
        out, total = run_for(sim, elf, image)
        expect(b"finished" in out and total > idle, f"the program runs to its end: {out[-200:]!r}")
        cuts = [idle + (total - idle) * k // 5 for k in range(1, 5)]
        rng = random.Random(seed)
        cuts += [rng.randrange(idle // 2, total) for _ in range(random_cuts)]
        reclaimed = 0
        for cut in cuts:
            with open(image, "wb") as fh:
                fh.write(pristine)
            run_for(sim, elf, image, cut)
            status, report = fsck(image)
            problems = [line for line in report.splitlines()[1:]
                        if line and not line.startswith(("Reclaimed", "Leaving", image)) and "files," not in line]
            expect(not problems, f"cut at {cut}: {report}")
            reclaimed += "Reclaimed" in report
            status, listing = mtools("mdir", image, "-b", "::")
            names = sorted(os.path.basename(n) for n in listing.decode().split())
            written = [n for n in names if n.startswith("FILE") or n.startswith("file")]
            for name in written[:-1]:  # the last one may be the file being written
                i = int(name[4:6])
                status, data = mtools("mtype", image, "::" + name)
                expect(data == b"%02d" % i * 1000, f"cut at {cut}: {name} holds {data[:20]!r}... ({len(data)} bytes)")
            if written:
                status, data = mtools("mtype", image, "::keep.txt")
                expect(data == b"k" * 2000, f"cut at {cut}: keep.txt {len(data)} bytes")
            status, out, err = run_board(sim, elf, b"", drive=image)
            expect(status == 0 and b"code.py output:" in out, f"boots again after the cut at {cut}: {out[-200:]!r}")
        print("%d power cuts (%d at random instructions, seed %d): fsck.fat found nothing but lost "
              "clusters of the file being written, in %d of them" % (len(cuts), random_cuts, seed, reclaimed))
    print("ok")


if __name__ == "__main__":
    # --long: a thousand cuts at random instructions instead of a handful; --cuts N and
    # --seed S choose others (several seeds run side by side share a long campaign out).
    opts = sys.argv[3:]
    cuts = 1000 if "--long" in opts else 6
    seed = RANDOM_SEED
    if "--cuts" in opts:
        cuts = int(opts[opts.index("--cuts") + 1])
    if "--seed" in opts:
        seed = int(opts[opts.index("--seed") + 1])
    main(sys.argv[1], sys.argv[2], cuts, seed)
