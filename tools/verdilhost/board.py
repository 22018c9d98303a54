"""The board seen from the host: a byte connection (a serial device, a pseudo-terminal or a
simulator started here), the raw REPL and raw paste on top of it, and the file operations
built from small programs run through them. Used by tools/verdil and the browser console.
Every failure is a BoardError with a one-line message."""
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time
import tty

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
FRIENDLY_PROMPT = b"\r\n>>> "
CTRL_A, CTRL_B, CTRL_C, CTRL_D, CTRL_E = b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"

# How long the board may stay silent before it counts as busy or gone.
SYNC_TIMEOUT = 3.0
# Bytes of a file moved per command: a whole command stays well inside the board's heap.
CHUNK = 2048


class BoardError(Exception):
    """A failure to report in one line."""


class ProgramError(Exception):
    """A program run on the board ended with an exception; the traceback is its text."""

    def __init__(self, traceback):
        super().__init__(traceback)
        self.traceback = traceback


# ---- connections ---------------------------------------------------------------------------

class Connection:
    """Raw bytes both ways over a pair of file descriptors."""

    def __init__(self, read_fd, write_fd):
        self.read_fd = read_fd
        self.write_fd = write_fd

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.write_fd, view)
            except OSError as e:
                raise BoardError("the board's connection is gone (%s)" % e.strerror)
            view = view[n:]

    def read_some(self, timeout):
        """Whatever bytes arrive within timeout seconds (b"" when none)."""
        ready, _, _ = select.select([self.read_fd], [], [], max(timeout, 0))
        if not ready:
            return b""
        try:
            data = os.read(self.read_fd, 65536)
        except OSError as e:
            raise BoardError("the board's connection is gone (%s)" % e.strerror)
        if not data:
            raise BoardError("the board's connection closed")
        return data

    def reset_button(self):
        """A hardware reset, where the connection can press one."""
        return False

    def close(self):
        pass


class SerialConnection(Connection):
    """A serial device or pseudo-terminal, put in raw mode at 115200 baud."""

    def __init__(self, path):
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError as e:
            raise BoardError("no board on %s (%s)" % (path, e.strerror))
        if not os.isatty(fd):
            os.close(fd)
            raise BoardError("%s is not a serial port" % path)
        os.set_blocking(fd, True)
        self.saved = termios.tcgetattr(fd)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        super().__init__(fd, fd)

    def close(self):
        try:
            termios.tcsetattr(self.read_fd, termios.TCSANOW, self.saved)
        except termios.error:
            pass
        os.close(self.read_fd)


class SimulatorConnection(Connection):
    """The board simulator started by the tool on a drive image, its console on pipes."""

    def __init__(self, sim, elf, drive, extra_args=()):
        for path, what in ((sim, "simulator"), (elf, "firmware")):
            if not os.path.isfile(path):
                raise BoardError("no %s at %s (build it with tools/build.sh)" % (what, path))
        try:
            self.proc = subprocess.Popen([sim, "--drive", drive, *extra_args, elf], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0,
                                         start_new_session=True)
        except OSError as e:
            raise BoardError("cannot start the simulator (%s)" % e.strerror)
        super().__init__(self.proc.stdout.fileno(), self.proc.stdin.fileno())

    def read_some(self, timeout):
        try:
            return super().read_some(timeout)
        except BoardError:
            self.proc.wait()
            message = self.proc.stderr.read().decode("utf-8", "replace").strip().splitlines()
            raise BoardError(message[-1] if message else "the simulator stopped")

    def reset_button(self):
        self.proc.send_signal(signal.SIGUSR1)
        return True

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ---- the raw REPL --------------------------------------------------------------------------

class Board:
    def __init__(self, connection):
        self.conn = connection
        self.in_raw = False
        self.pending = b""

    def close(self):
        if self.in_raw:
            try:
                self.conn.write(CTRL_B)
            except BoardError:
                pass
        self.conn.close()

    # -- reading --

    def read_until(self, marker, timeout, live=None):
        """Bytes up to and including marker. With live, the bytes before the marker are passed
        on as they arrive. BoardError when the board stays silent for timeout seconds."""
        data = self.pending
        self.pending = b""
        shown = 0
        while True:
            at = data.find(marker)
            if at >= 0:
                self.pending = data[at + len(marker):]
                if live is not None:
                    live(data[shown:at])
                return data[:at + len(marker)]
            if live is not None:
                # Hold back a tail that could be the start of the marker.
                safe = max(shown, len(data) - len(marker) + 1)
                live(data[shown:safe])
                shown = safe
            more = self.conn.read_some(timeout)
            if not more:
                raise TimeoutError()
            data += more

    def drain(self, quiet=0.1):
        self.pending = b""
        while self.conn.read_some(quiet):
            pass

    # -- entering the raw REPL --

    def enter_raw(self):
        """Brings the board to the raw prompt, interrupting a program that reads the console.
        A board that does not answer is reset if the connection can, else BoardError."""
        if self.in_raw:
            return
        for attempt in range(2):
            # Enter at the boot wait opens the prompt; Ctrl-C leaves a program that reads the
            # console; Ctrl-A switches to the raw prompt (or repeats its banner).
            self.conn.write(b"\r" + CTRL_C + CTRL_C)
            time.sleep(0.05)
            self.conn.write(CTRL_A)
            try:
                self.read_until(RAW_BANNER, SYNC_TIMEOUT)
                self.drain(0.05)
                self.in_raw = True
                return
            except TimeoutError:
                if attempt == 0 and self.conn.reset_button():
                    time.sleep(0.5)
                    continue
                raise BoardError("the board does not answer: busy running a program, or no board on this port")

    def leave_raw(self):
        if self.in_raw:
            self.conn.write(CTRL_B)
            self.in_raw = False
            try:
                self.read_until(b">>> ", SYNC_TIMEOUT)
            except TimeoutError:
                pass

    # -- running code --

    def exec_(self, code, live=None, timeout=None):
        """Runs code (str or bytes) on the board; returns its output, or passes it to live as it
        arrives. ProgramError when it ends with an exception."""
        if isinstance(code, str):
            code = code.encode("utf-8")
        self.enter_raw()
        if not self.raw_paste(code):
            self.conn.write(code + CTRL_D)
            try:
                self.read_until(b"OK", SYNC_TIMEOUT)
            except TimeoutError:
                raise BoardError("the board did not accept the program")
        out = []
        sink = live if live is not None else out.append
        try:
            self.read_until(CTRL_D, timeout or 1e9, live=sink)
            err = self.read_until(CTRL_D, SYNC_TIMEOUT)[:-1]
            self.read_until(b">", SYNC_TIMEOUT)
        except TimeoutError:
            raise BoardError("the board stopped answering while the program ran")
        if err:
            raise ProgramError(err.replace(b"\r\n", b"\n").decode("utf-8", "replace"))
        return b"".join(out)

    def raw_paste(self, code):
        """Sends code by raw paste with the board's flow-control window; False when the board
        refuses raw paste (nothing is sent then)."""
        self.conn.write(CTRL_E + b"A" + CTRL_A)
        try:
            answer = self.read_until(b"R", SYNC_TIMEOUT)
            while len(self.pending) < 1:
                self.pending += self.conn.read_some(SYNC_TIMEOUT)
            if self.pending[:1] == b"\x00":
                self.pending = self.pending[1:]
                self.read_until(b">", SYNC_TIMEOUT)
                return False
            while len(self.pending) < 4:
                more = self.conn.read_some(SYNC_TIMEOUT)
                if not more:
                    raise TimeoutError()
                self.pending += more
        except TimeoutError:
            raise BoardError("the board did not answer the raw paste request")
        del answer
        window = self.pending[1] | (self.pending[2] << 8)
        self.pending = self.pending[4:]
        remain = window
        sent = 0
        while sent < len(code):
            # Take every window increment or early end the board has sent so far.
            incoming = self.pending + self.conn.read_some(0 if remain else SYNC_TIMEOUT)
            self.pending = b""
            for i, b in enumerate(incoming):
                if b == 1:
                    remain += window
                elif b == 4:
                    # The board ended the input early (a compile error): acknowledge.
                    self.pending = incoming[i + 1:]
                    self.conn.write(CTRL_D)
                    return True
            if remain == 0:
                if not incoming:
                    raise BoardError("the board stopped taking the program")
                continue
            piece = code[sent:sent + remain]
            self.conn.write(piece)
            sent += len(piece)
            remain -= len(piece)
        self.conn.write(CTRL_D)
        try:
            self.read_until(CTRL_D, SYNC_TIMEOUT)
        except TimeoutError:
            raise BoardError("the board did not end the program's input")
        return True

    def interrupt(self, wait=1.0):
        """Ctrl-C to a running program. True when the board is back at its prompt."""
        self.conn.write(CTRL_C)
        try:
            self.read_until(CTRL_D, wait)
            self.read_until(CTRL_D, wait)
            self.read_until(b">", wait)
            return True
        except TimeoutError:
            return False

    def reset(self, soft=True):
        """A soft reboot (Ctrl-D at the raw prompt), or the reset button where there is one."""
        if soft:
            self.enter_raw()
            self.conn.write(CTRL_D)
            self.in_raw = False
            try:
                self.read_until(b"OK", SYNC_TIMEOUT)
            except TimeoutError:
                raise BoardError("the board did not take the soft reboot")
        elif not self.conn.reset_button():
            raise BoardError("this connection has no reset button")
        else:
            self.in_raw = False
        self.drain(0.3)

    # ---- files -----------------------------------------------------------------------------

    def eval_(self, expression_code):
        """Runs code whose last line prints a Python literal, and returns that value."""
        import ast
        out = self.exec_(expression_code).decode("utf-8", "replace").strip()
        try:
            return ast.literal_eval(out.splitlines()[-1])
        except (ValueError, SyntaxError, IndexError):
            raise BoardError("unexpected answer from the board: %r" % out[-200:])

    def checked(self, code):
        """Runs code; an OSError on the board becomes a one-line BoardError."""
        try:
            return self.exec_(code)
        except ProgramError as e:
            raise BoardError(board_error_line(e.traceback))

    def checked_eval(self, code):
        try:
            return self.eval_(code)
        except ProgramError as e:
            raise BoardError(board_error_line(e.traceback))

    def listdir(self, path):
        """(name, is_dir, size) for each entry of a directory."""
        code = ("import os\np=%r\nr=[]\nfor n in os.listdir(p):\n"
                " s=os.stat((p.rstrip('/') or '') + '/' + n)\n r.append((n, s[0] & 0x4000 != 0, s[6]))\n"
                "print(r)\n" % path)
        return self.checked_eval(code)

    def stat(self, path):
        """(is_dir, size), or None when the path does not exist."""
        code = ("import os\ntry:\n s=os.stat(%r)\n print((s[0] & 0x4000 != 0, s[6]))\n"
                "except OSError:\n print(None)\n" % path)
        return self.checked_eval(code)

    def read_file(self, path, progress=None):
        size_dir = self.stat(path)
        if size_dir is None:
            raise BoardError("%s: no such file" % path)
        if size_dir[0]:
            raise BoardError("%s: is a directory" % path)
        size = size_dir[1]
        data = bytearray()
        offset = 0
        while True:
            code = ("f=open(%r,'rb')\nf.seek(%d)\nb=f.read(%d)\nf.close()\nprint(repr(bytearray(b).hex()))\n"
                    % (path, offset, CHUNK * 4))
            piece = bytes.fromhex(self.checked_eval(code))
            data += piece
            offset += len(piece)
            if progress:
                progress(offset, size)
            if len(piece) < CHUNK * 4:
                return bytes(data)

    def write_file(self, path, data, progress=None):
        self.checked("f=open(%r,'wb')\nf.close()\n" % path)
        for offset in range(0, len(data), CHUNK):
            piece = data[offset:offset + CHUNK]
            self.checked("f=open(%r,'ab')\nf.write(bytearray.fromhex(%r))\nf.close()\n" % (path, piece.hex()))
            if progress:
                progress(offset + len(piece), len(data))

    def remove(self, path):
        self.checked("import os\nos.remove(%r)\n" % path)

    def file_hash(self, path):
        """A 32-bit hash of a file's bytes computed on the board (None when there is no
        such file), the same as local_hash computes here."""
        code = ("def h(p):\n try:\n  f=open(p,'rb')\n except OSError:\n  return None\n"
                " a=1\n b=0\n buf=bytearray(512)\n while True:\n  n=f.readinto(buf)\n  if not n:\n   break\n"
                "  for i in range(n):\n   a=(a+buf[i])&0xFFFF\n   b=(b+a)&0xFFFF\n"
                " f.close()\n return (b<<16)|a\nprint(h(%r))\n" % path)
        return self.checked_eval(code)


def local_hash(data):
    a, b = 1, 0
    for byte in data:
        a = (a + byte) & 0xFFFF
        b = (b + a) & 0xFFFF
    return (b << 16) | a


OS_ERRORS = {2: "no such file or directory", 13: "permission denied", 17: "already exists",
             20: "not a directory", 21: "is a directory", 28: "the drive is full", 30: "the drive is read-only",
             39: "directory not empty"}


def board_error_line(traceback):
    """The last line of a traceback, as the one-line reason of a failed file operation."""
    lines = [line for line in traceback.strip().splitlines() if line.strip()]
    last = lines[-1] if lines else "the board reported an error"
    # "OSError: 17", "OSError: (2, '/x')" or "OSError: [Errno 2] ENOENT": the error number decides.
    m = re.match(r"OSError: \(?(?:\[Errno )?(\d+)", last)
    if m and int(m.group(1)) in OS_ERRORS:
        return OS_ERRORS[int(m.group(1))]
    return last


def connect(args):
    """The connection that the command-line options name."""
    if getattr(args, "port", None):
        return Board(SerialConnection(args.port))
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    sim = args.sim_path or os.path.join(root, "build", "main", "verdil-sim")
    elf = args.elf or os.path.join(root, "build", "main", "firmware", "verdil.elf")
    drive = args.drive or os.environ.get("VERDIL_DRIVE", "verdil-drive.img")
    extra = ["--clock", "virtual"] if getattr(args, "virtual_clock", False) else []
    return Board(SimulatorConnection(sim, elf, drive, extra))


def is_terminal():
    return sys.stdin.isatty()
