"""Runs many Python programs in one raw REPL session on the host build or the board (the
firmware in the simulator), so that generated programs cost one start-up per batch.

When a batch ends early (the board reset, or the session broke), the program that broke it
is run again on its own and the rest of the batch goes on in a new session."""
import argparse
import os
import subprocess
import tempfile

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
