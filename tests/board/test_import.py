"""Modules on the drive, imported by code.py as a user's program would: packages with
relative imports, the module cache, circular imports, import errors (missing modules, a
syntax error inside a module, a module that raises), the search order (a file beside a
directory, source before compiled, /lib, built-ins never shadowed, extensible built-ins
shadowed), and compiled modules made on the host by oxb-cross from a source that the board
also imports as source: both must give the same results. The tree is import_tree/; its
expected console output is import_tree/expected_output.txt."""
import os
import subprocess
import sys
import tempfile

from harness import copy_to_drive, drive_with_files, expect, run_board

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, "import_tree")
START = b"code.py output:\r\n"
END = b"\r\nCode done running.\r\n"


def main(sim, elf, oxb_cross):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        drive_with_files(sim, elf, image, TREE, leave_out=("expected_output.txt",))
        # One source, on the drive as source and compiled by the host tool.
        shared = os.path.join(TREE, "shared_source.py")
        copy_to_drive(image, shared, "::/lib/plain.py")
        compiled = os.path.join(tmp, "compiled.oxb")
        subprocess.run([oxb_cross, "-s", "compiled.py", "-o", compiled, shared], check=True)
        copy_to_drive(image, compiled, "::/lib/compiled.oxb")
        # Beside lib/both.py, a compiled file of the same name that must lose.
        other = os.path.join(tmp, "both.py")
        with open(other, "w") as fh:
            fh.write('kind = "compiled"\n')
        subprocess.run([oxb_cross, "-o", os.path.join(tmp, "both.oxb"), other], check=True)
        copy_to_drive(image, os.path.join(tmp, "both.oxb"), "::/lib/both.oxb")

        status, out, err = run_board(sim, elf, drive=image)
        expect(status == 0, "status %d: %s" % (status, err))
        start = out.find(START)
        end = out.find(END, start)
        expect(start >= 0 and end > start, "no program output: %r" % out[-600:])
        got = out[start + len(START):end].replace(b"\r\n", b"\n").decode()
        with open(os.path.join(TREE, "expected_output.txt")) as fh:
            want = fh.read()
        expect(got == want, "program output:\n%s\nwanted:\n%s" % (got, want))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
