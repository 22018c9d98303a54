"""Runs many Python programs in one raw REPL session on the host build or the board (the
firmware in the simulator), so that generated programs cost one start-up per batch.

When a batch ends early (the board reset, or the session broke), the program that broke it
is run again on its own and the rest of the batch goes on in a new session."""
import argparse
import contextlib
import io
import os
import subprocess
import tempfile
import warnings

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"


class Board:
    def __init__(self, host=None, sim=None, elf=None, timeout=300, isolate=False):
        """isolate: a soft reboot after each program, so that each starts with a fresh heap."""
        self.host, self.sim, self.elf, self.timeout = host, sim, elf, timeout
        self.isolate = isolate

    def name(self):
        return "host" if self.host else "board"

    def _command(self, drive):
        if self.host:
            return [self.host]
        return [self.sim, "--clock", "virtual", "--exit-on-eof", "--drive", drive, self.elf]

    def _session(self, programs):
        """Replies (stdout, stderr) of the programs run in order; the list is shorter than
        the programs when the session broke, and the console's tail is returned with it."""
        # Ctrl-D on an empty raw REPL line soft-reboots back into the raw REPL.
        end = b"\x04\x04" if self.isolate else b"\x04"
        data = b"\r\x01" + b"".join(p + end for p in programs)
        with tempfile.TemporaryDirectory() as tmp:
            try:
                proc = subprocess.run(self._command(os.path.join(tmp, "drive.img")), input=data,
                                      capture_output=True, timeout=self.timeout)
                out = proc.stdout
            except subprocess.TimeoutExpired as e:
                out = e.stdout or b""
        start = out.find(RAW_BANNER)
        if start < 0:
            return [], out[-400:]
        rest = out[start + len(RAW_BANNER):]
        replies = []
        while len(replies) < len(programs):
            if not rest.startswith(b"OK"):
                break
            parts = rest[2:].split(b"\x04", 2)
            if len(parts) < 3 or not parts[2].startswith(b">"):
                break
            replies.append((parts[0].replace(b"\r\n", b"\n"), parts[1].replace(b"\r\n", b"\n")))
            rest = parts[2][1:]
            if self.isolate:
                at = rest.find(RAW_BANNER)
                if not rest.startswith(b"OK") or at < 0:
                    replies.pop()  # the program left the board unable to reboot cleanly
                    break
                rest = rest[at + len(RAW_BANNER):]
        return replies, rest[-400:]

    def run(self, programs):
        """One result per program: (stdout, stderr), or (None, None, console tail) for a
        program that broke the session."""
        results = []
        while len(results) < len(programs):
            batch = programs[len(results):]
            replies, tail = self._session(batch)
            results += replies
            if len(replies) < len(batch):
                # The program after the last reply broke the session: run it alone to be sure.
                alone, tail_alone = self._session(batch[len(replies):len(replies) + 1])
                results += alone if alone else [(None, None, tail_alone)]
        return results


def parse_arguments(add_more=None):
    """The options every generator takes: the host build, the board (simulator and firmware)
    and --long, which VERDIL_LONG_TESTS=1 in the environment also selects."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--host")
    parser.add_argument("--sim")
    parser.add_argument("--elf")
    parser.add_argument("--long", action="store_true")
    if add_more is not None:
        add_more(parser)
    args = parser.parse_args()
    args.long = args.long or bool(os.environ.get("VERDIL_LONG_TESTS"))
    return args


# ---- differential runs against standard Python ----------------------------------------------

def cpython_output(program):
    out = io.StringIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        code = compile(program, "<generated>", "exec")
    with contextlib.redirect_stdout(out):
        exec(code, {"__name__": "__main__"})
    return out.getvalue().encode()


def compare(board, programs, label):
    results = board.run([p.encode() for p in programs])
    bad = 0
    for i, (program, result) in enumerate(zip(programs, results)):
        want = cpython_output(program)
        got = result[0] + result[1] if result[0] is not None else None
        if got != want:
            bad += 1
            if bad <= 3:
                print("MISMATCH %s program %d:\n%s\n--- standard Python\n%s--- %s\n%s" %
                      (label, i, program, want.decode(), board.name(),
                       got.decode("utf-8", "replace") if got is not None else
                       "<session broke> " + result[2].decode("utf-8", "replace")))
    print("%s: %d programs, %d agree, %d differ" % (label, len(programs), len(programs) - bad, bad))
    return bad


def differential_main(generate, seed, count, board_count):
    """Command line of a generated differential test: generate(seed, count) gives the
    programs; all run on the host, a sample spread over them on the board. --long (or
    VERDIL_LONG_TESTS=1) runs many more. Returns the exit status."""
    def add_counts(parser):
        parser.add_argument("--seed", type=int, default=seed)
        parser.add_argument("--count", type=int, default=count)
        parser.add_argument("--board-count", type=int, default=board_count)

    args = parse_arguments(add_counts)
    if args.long:
        args.count, args.board_count = max(args.count, 20000), max(args.board_count, 1000)
    programs = generate(args.seed, args.count)
    bad = 0
    if args.host:
        bad += compare(Board(host=args.host), programs, "host")
    if args.sim and args.elf:
        # The board is slower: a sample spread over the whole set.
        step = max(1, len(programs) // max(1, args.board_count))
        bad += compare(Board(sim=args.sim, elf=args.elf), programs[::step][:args.board_count], "board")
    return 1 if bad else 0
