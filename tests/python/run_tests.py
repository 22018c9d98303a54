#!/usr/bin/env python3
"""Runs Python programs on the board (the firmware in the simulator) or on the host build,
through the raw REPL, and compares what they print with the expected output: the
program's .exp file when there is one (where this dialect differs from standard Python),
else what standard Python 3 prints for the same program.

Usage: run_tests.py --sim SIM --elf ELF [TEST.py ...]
       run_tests.py --host VERDIL_HOST [TEST.py ...]
With no tests named, every tests/python/**/*.py is run."""
import argparse
import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"


def expected_output(path):
    exp = path + ".exp"
    if os.path.exists(exp):
        with open(exp, "rb") as fh:
            return fh.read()
    path = os.path.abspath(path)
    proc = subprocess.run([sys.executable, path], capture_output=True, timeout=60, cwd=os.path.dirname(path))
    return proc.stdout + proc.stderr


def board_command(args, drive):
    if args.host:
        return [args.host]
    return [args.sim, "--clock", "virtual", "--exit-on-eof", "--drive", drive, args.elf]


def run_on_board(args, program):
    """Sends the program through the raw REPL and returns (stdout, stderr) of the run as the
    protocol reports them, or raises RuntimeError when the protocol breaks."""
    # A key at the wait opens the prompt; Ctrl-A switches to the raw REPL.
    data = b"\r\x01" + program + b"\x04"
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.run(board_command(args, os.path.join(tmp, "drive.img")), input=data,
                              capture_output=True, timeout=args.timeout)
    out = proc.stdout
    start = out.find(RAW_BANNER)
    if start < 0:
        raise RuntimeError("no raw REPL banner; console: %r" % out[-400:])
    reply = out[start + len(RAW_BANNER):]
    if not reply.startswith(b"OK"):
        raise RuntimeError("raw REPL did not accept the program: %r" % reply[:200])
    parts = reply[2:].split(b"\x04")
    if len(parts) < 3:
        raise RuntimeError("incomplete raw REPL reply (status %d): %r" % (proc.returncode, reply[-300:]))
    return parts[0], parts[1]


def normalise(text):
    return text.replace(b"\r\n", b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim")
    parser.add_argument("--elf")
    parser.add_argument("--host")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="programs run at once (each on a board of its own)")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    tests = args.tests or sorted(glob.glob(os.path.join(HERE, "**", "*.py"), recursive=True))
    tests = [t for t in tests if os.path.abspath(t) != os.path.abspath(__file__)]

    def outcome(path):
        with open(path, "rb") as fh:
            program = fh.read()
        try:
            out, err = run_on_board(args, program)
            got = normalise(out + err)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            got = ("<%s>" % e).encode()
        return got, normalise(expected_output(path))

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(outcome, tests))
    for path, (got, want) in zip(tests, results):
        name = os.path.relpath(path, HERE)
        if got == want:
            passed += 1
        else:
            failed += 1
            print("FAIL %s\n--- expected\n%s\n--- got\n%s" % (name, want.decode("utf-8", "replace"),
                                                             got.decode("utf-8", "replace")))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
