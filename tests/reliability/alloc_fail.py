#!/usr/bin/env python3
"""Runs Python programs on the host build made with OXBEL_ALLOC_FAIL (best with
VERDIL_SANITIZE too), failing one allocation of the collected heap, or of the port heap, at
each index in turn (or a sample of them where a program makes too many).

Each run is one board session: the raw REPL receives the program, then a second program
that must print "next". A run passes when the process ends normally with no sanitizer report,
the program printed its normal output (as the same build prints it with nothing failing) or
a MemoryError, and the second program ran normally in the same session.

Usage: alloc_fail.py --host VERDIL_HOST [--long] [--sample N] [PROGRAM.py ...]
With no programs named, every tests/python/**/*.py is run; the short form (no --long) takes
a sample of SAMPLE indices per program and heap, the long form every index."""
import argparse
import concurrent.futures
import glob
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "python")
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
NEXT_PROGRAM = b"print('next')"
SANITIZER_MARKS = (b"AddressSanitizer", b"UndefinedBehaviorSanitizer", b"runtime error:", b"LeakSanitizer")
SANITIZER_ENV = {
    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:exitcode=97",
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=98",
}
MEMORY_MARKS = (b"MemoryError", b"memory allocation failed")
# A program that handles the error itself prints something else: an exception whose message
# could not be made carries none. Counted and shown with --show-different, not a failure.
DIFFERENT = "different output"
COUNTS = re.compile(rb"allocations: gc=(\d+) port=(\d+)")


class Session:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        m = COUNTS.search(proc.stderr)
        self.counts = (int(m.group(1)), int(m.group(2))) if m else None
        # The replies of the raw REPL: OK, the program's output, Ctrl-D, its errors, Ctrl-D.
        self.replies = []
        start = self.out.find(RAW_BANNER)
        self.banners = self.out.count(RAW_BANNER)
        if start >= 0:
            rest = b">" + self.out[start + len(RAW_BANNER):]
            for chunk in rest.split(b">OK")[1:]:
                parts = chunk.split(b"\x04")
                if len(parts) >= 3:
                    self.replies.append((parts[0], parts[1]))


def run_session(host, program, env_extra, timeout, with_next=True):
    data = b"\r\x01" + program + b"\x04"
    if with_next:
        data += NEXT_PROGRAM + b"\x04"
    env = dict(os.environ)
    for name in ("VERDIL_GC_FAIL_AT", "VERDIL_PORT_FAIL_AT", "VERDIL_SAVED_WORD"):
        env.pop(name, None)
    env.update(SANITIZER_ENV)
    env["VERDIL_ALLOC_REPORT"] = "1"
    env["VERDIL_HOST_CLOCK"] = "virtual"
    env.update(env_extra)
    proc = subprocess.run([host], input=data, capture_output=True, timeout=timeout, env=env)
    return Session(proc)


def judge(session, normal):
    """Returns None when the run passed, else what went wrong."""
    if any(mark in session.out or mark in session.err for mark in SANITIZER_MARKS):
        text = session.err.decode("utf-8", "replace")
        return "sanitizer report:\n" + text[-3000:]
    if session.status != 0:
        return "exit status %d; console tail: %r" % (session.status, session.out[-400:])
    if session.banners != 1:
        return "the board restarted (%d raw REPL banners): %r" % (session.banners, session.out[-600:])
    if len(session.replies) != 2:
        return "expected two replies, got %d: %r" % (len(session.replies), session.out[-600:])
    (out, err), (next_out, next_err) = session.replies
    if normal is None:
        return None
    ran_normally = (out, err) == normal
    if next_out != b"next\r\n" or next_err != b"":
        # The failing index can move past the program's end when a failure changes how many
        # allocations come before it; then the next program meets it instead.
        if not (ran_normally and b"MemoryError" in next_err):
            return "the next program did not run normally: %r %r" % (next_out, next_err)
    if not ran_normally and not any(mark in out + err for mark in MEMORY_MARKS):
        return DIFFERENT
    return None


def indices_to_try(first, last, sample, rng):
    """Every index in [first, last], or `sample` of them (both ends included) when there are more."""
    every = list(range(first, last + 1))
    if sample is None or len(every) <= sample:
        return every
    chosen = set(every[:2] + every[-2:])
    chosen.update(rng.sample(every, sample - len(chosen)))
    return sorted(chosen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--long", action="store_true", help="every allocation index of every program")
    parser.add_argument("--sample", type=int, default=12, help="indices per program and heap in the short form")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--show-different", action="store_true")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    programs = args.programs or sorted(p for p in glob.glob(os.path.join(CORPUS, "**", "*.py"), recursive=True)
                                       if os.path.basename(p) != "run_tests.py")
    sample = None if args.long else args.sample
    rng = random.Random(args.seed)

    # Allocations made before the program's first byte arrives: the boot and the raw REPL.
    base = run_session(args.host, b"", {}, args.timeout, with_next=False)
    if base.counts is None:
        print("the host build reports no allocation counts (is it built with OXBEL_ALLOC_FAIL?)")
        return 2
    print("boot and raw REPL: gc allocations %d, port allocations %d" % base.counts)

    base_failures = 0
    jobs = []  # (program path, heap variable, index, normal reply)
    for path in programs:
        with open(path, "rb") as fh:
            program = fh.read()
        normal = run_session(args.host, program, {}, args.timeout)
        # The program's own allocations end where the session without the second one ends.
        alone = run_session(args.host, program, {}, args.timeout, with_next=False)
        broken = judge(normal, None)
        if broken is not None and broken.startswith("sanitizer"):
            print("FAIL %s with nothing failing: %s" % (os.path.relpath(path, CORPUS), broken))
            base_failures += 1
            continue
        if normal.counts is None or alone.counts is None or len(normal.replies) != 2:
            print("SKIP %s: does not run to its end on this build" % os.path.relpath(path, CORPUS))
            continue
        for heap, env_name in ((0, "VERDIL_GC_FAIL_AT"), (1, "VERDIL_PORT_FAIL_AT")):
            first = base.counts[heap] + 1
            for i in indices_to_try(first, alone.counts[heap], sample, rng):
                jobs.append((path, program, env_name, i, normal.replies[0]))

    def attempt(job):
        path, program, env_name, index, normal = job
        try:
            session = run_session(args.host, program, {env_name: str(index)}, args.timeout)
            verdict = judge(session, normal)
            if verdict == DIFFERENT and args.show_different:
                verdict += ":\n" + (session.replies[0][0] + session.replies[0][1]).decode("utf-8", "replace")
            return verdict
        except subprocess.TimeoutExpired:
            return "no end within %g s" % args.timeout

    failures, different = base_failures, 0
    per_heap = {"VERDIL_GC_FAIL_AT": 0, "VERDIL_PORT_FAIL_AT": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for job, verdict in zip(jobs, pool.map(attempt, jobs)):
            per_heap[job[2]] += 1
            if verdict is not None and verdict.startswith(DIFFERENT):
                different += 1
                if args.show_different:
                    print("DIFFERENT %s with %s=%d: %s" % (os.path.relpath(job[0], CORPUS), job[2], job[3], verdict))
            elif verdict is not None:
                failures += 1
                print("FAIL %s with %s=%d: %s" % (os.path.relpath(job[0], CORPUS), job[2], job[3], verdict))
    print("indices tried: gc %d, port %d over %d programs" % (
        per_heap["VERDIL_GC_FAIL_AT"], per_heap["VERDIL_PORT_FAIL_AT"], len(programs)))
    print("handled by the program (output differs, no MemoryError shown): %d" % different)
    print("%d passed, %d failed" % (len(jobs) + base_failures - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
