"""The board in a web browser: runs the simulator and serves one page on 127.0.0.1 with a
terminal on the board's console (a WebSocket carrying the console bytes both ways), reset
and power buttons, and a file panel that lists, uploads and downloads the drive's files
through the raw REPL, as tools/verdil does, so the board's own filesystem does every write.

The server accepts nothing but console bytes and those file operations; requests must come
from the page itself (Host and Origin are checked), so another site open in the same browser
cannot drive the board."""
import argparse
import base64
import hashlib
import http.server
import json
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

from .board import Board, BoardError, Connection, ProgramError, board_error_line

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
# Console output kept for a page that connects (or reloads) while the board runs.
SCROLLBACK = 64 * 1024
# The drive holds 512 KiB; nothing larger can be stored.
MAX_UPLOAD = 1024 * 1024


def xterm_dir():
    """Where the @xterm/xterm package was installed by the set-up script."""
    for base in (os.environ.get("VERDIL_XTERM_DIR"), os.path.join(ROOT, "build", "web", "node_modules", "@xterm", "xterm")):
        if base and os.path.isfile(os.path.join(base, "lib", "xterm.js")):
            return base
    return None


# ---- the simulated board ----------------------------------------------------------------------

class SimulatedBoard:
    """One simulator process at a time; its console output goes to the page's terminals, or to
    a file operation while one runs."""

    def __init__(self, sim, elf, drive):
        self.cmd = [sim, "--drive", drive, elf]
        self.lock = threading.Lock()          # guards proc, clients and scrollback
        self.op_lock = threading.Lock()       # one file operation at a time
        self.op_queue = None                  # set while a file operation owns the output
        self.clients = []
        self.scrollback = bytearray()
        self.proc = None

    # -- power --

    def power_on(self):
        with self.lock:
            if self.proc is not None:
                return
            self.proc = subprocess.Popen(self.cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, bufsize=0, start_new_session=True)
            threading.Thread(target=self.pump, args=(self.proc,), daemon=True).start()

    def power_off(self):
        with self.lock:
            proc, self.proc = self.proc, None
        if proc is not None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            self.broadcast(b"\r\n[power off]\r\n")

    def is_on(self):
        with self.lock:
            return self.proc is not None

    def reset(self):
        with self.lock:
            if self.proc is not None:
                self.proc.send_signal(signal.SIGUSR1)

    # -- console bytes --

    def pump(self, proc):
        while True:
            try:
                data = os.read(proc.stdout.fileno(), 65536)
            except OSError:
                data = b""
            if not data:
                return
            target = self.op_queue
            if target is not None:
                target.put(data)
            else:
                self.broadcast(data)

    def broadcast(self, data):
        with self.lock:
            self.scrollback += data
            del self.scrollback[:-SCROLLBACK]
            clients = list(self.clients)
        for client in clients:
            client.send_binary(data)

    def send(self, data):
        with self.lock:
            proc = self.proc
        if proc is None:
            return
        try:
            proc.stdin.write(data)
        except OSError:
            pass

    def attach(self, client):
        with self.lock:
            self.clients.append(client)
            history = bytes(self.scrollback)
        if history:
            client.send_binary(history)

    def detach(self, client):
        with self.lock:
            if client in self.clients:
                self.clients.remove(client)

    # -- file operations through the raw REPL --

    def file_operation(self, action):
        """Runs action(board) with the console output taken from the terminals meanwhile; the
        board is left at its friendly prompt, which the terminals then show."""
        if not self.is_on():
            raise BoardError("the board is off")
        with self.op_lock:
            self.op_queue = queue.Queue()
            board = Board(SharedConsole(self))
            try:
                return action(board)
            finally:
                self.op_queue = None
                if board.in_raw:
                    self.send(b"\x02")


class SharedConsole(Connection):
    """The running simulator's console as a Board connection, for one file operation."""

    def __init__(self, sim_board):
        super().__init__(-1, -1)
        self.sim_board = sim_board
        self.leftover = b""

    def write(self, data):
        self.sim_board.send(bytes(data))

    def read_some(self, timeout):
        try:
            return self.sim_board.op_queue.get(timeout=max(timeout, 0.001))
        except queue.Empty:
            return b""

    def reset_button(self):
        return False


# ---- HTTP and WebSocket -------------------------------------------------------------------------

class WebSocket:
    """The server side of one WebSocket (binary frames), after the handshake."""

    def __init__(self, sock):
        self.sock = sock
        self.send_lock = threading.Lock()

    def send_binary(self, data):
        header = bytearray([0x82])
        n = len(data)
        if n < 126:
            header.append(n)
        elif n < 65536:
            header += bytes([126]) + struct.pack(">H", n)
        else:
            header += bytes([127]) + struct.pack(">Q", n)
        with self.send_lock:
            try:
                self.sock.sendall(bytes(header) + data)
            except OSError:
                pass

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            piece = self.sock.recv(n - len(data))
            if not piece:
                raise ConnectionError()
            data += piece
        return data

    def frames(self):
        """Yields the payload of each data frame until the peer closes."""
        while True:
            b0, b1 = self.recv_exact(2)
            opcode = b0 & 0x0F
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.recv_exact(8))[0]
            if n > MAX_UPLOAD or not b1 & 0x80:
                return  # clients must mask their frames; nothing this big is console input
            mask = self.recv_exact(4)
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.recv_exact(n)))
            if opcode == 0x8:
                return
            if opcode == 0x9:
                with self.send_lock:
                    self.sock.sendall(bytes([0x8A, len(payload)]) + payload)
            elif opcode in (0x1, 0x2, 0x0):
                yield payload


def make_handler(board, host, port):
    allowed_hosts = {"127.0.0.1:%d" % port, "localhost:%d" % port, "%s:%d" % (host, port)}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def origin_ok(self, need_origin):
            if self.headers.get("Host") not in allowed_hosts:
                return False
            origin = self.headers.get("Origin")
            if origin is None:
                return not need_origin
            return urllib.parse.urlparse(origin).netloc in allowed_hosts

        def reply(self, status, body=b"", content_type="text/plain; charset=utf-8", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.send_header("X-Content-Type-Options", "nosniff")
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def reply_json(self, value, status=200):
            self.reply(status, json.dumps(value).encode(), "application/json")

        def query_path(self):
            query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
            path = query.get("path", ["/"])[0]
            return path if path.startswith("/") else "/" + path

        # -- GET --

        def do_GET(self):
            if not self.origin_ok(need_origin=False):
                return self.reply(403, b"forbidden")
            route = urllib.parse.urlparse(self.path).path
            if route == "/":
                with open(os.path.join(HERE, "web_page.html"), "rb") as fh:
                    return self.reply(200, fh.read(), "text/html; charset=utf-8",
                                      [("Content-Security-Policy", "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                        "script-src 'self' 'unsafe-inline'; connect-src 'self' ws://%s" % self.headers["Host"])])
            if route in ("/xterm.js", "/xterm.css"):
                return self.static_xterm(route)
            if route == "/ws":
                return self.websocket()
            if route == "/api/ls":
                return self.api(lambda b: b.listdir(self.query_path()))
            if route == "/api/file":
                path = self.query_path()
                try:
                    data = board.file_operation(lambda b: b.read_file(path))
                except (BoardError, ProgramError) as e:
                    return self.reply_json({"error": error_text(e)}, 400)
                name = os.path.basename(path) or "file"
                return self.reply(200, data, "application/octet-stream",
                                  [("Content-Disposition", "attachment; filename=\"%s\"" % name.replace('"', ""))])
            if route == "/api/status":
                return self.reply_json({"on": board.is_on()})
            self.reply(404, b"not found")

        def static_xterm(self, route):
            base = xterm_dir()
            if base is None:
                return self.reply(404, b"xterm is not installed: run tools/setup.sh")
            rel = "lib/xterm.js" if route == "/xterm.js" else "css/xterm.css"
            kind = "text/javascript" if route == "/xterm.js" else "text/css"
            with open(os.path.join(base, rel), "rb") as fh:
                self.reply(200, fh.read(), kind)

        def api(self, action):
            try:
                self.reply_json({"result": board.file_operation(action)})
            except (BoardError, ProgramError) as e:
                self.reply_json({"error": error_text(e)}, 400)

        # -- POST --

        def do_POST(self):
            if not self.origin_ok(need_origin=True):
                return self.reply(403, b"forbidden")
            route = urllib.parse.urlparse(self.path).path
            length = int(self.headers.get("Content-Length") or 0)
            if length > MAX_UPLOAD:
                return self.reply_json({"error": "file too large for the drive"}, 413)
            body = self.rfile.read(length)
            if route == "/api/reset":
                board.reset()
                return self.reply_json({"result": True})
            if route == "/api/power":
                if board.is_on():
                    board.power_off()
                else:
                    board.power_on()
                return self.reply_json({"on": board.is_on()})
            if route == "/api/file":
                path = self.query_path()
                return self.api(lambda b: b.write_file(path, body))
            if route == "/api/rm":
                path = self.query_path()
                return self.api(lambda b: b.remove(path))
            self.reply(404, b"not found")

        # -- the console --

        def websocket(self):
            if not self.origin_ok(need_origin=True) or self.headers.get("Upgrade", "").lower() != "websocket":
                return self.reply(403, b"forbidden")
            key = self.headers.get("Sec-WebSocket-Key", "").encode()
            accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest()).decode()
            self.send_response(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.send_header("Sec-WebSocket-Accept", accept)
            self.end_headers()
            self.wfile.flush()
            ws = WebSocket(self.connection)
            board.attach(ws)
            try:
                for payload in ws.frames():
                    if board.op_queue is None:  # typing waits while a file operation runs
                        board.send(payload)
            except (ConnectionError, OSError):
                pass
            finally:
                board.detach(ws)
                self.close_connection = True

    return Handler


def error_text(e):
    return board_error_line(e.traceback) if isinstance(e, ProgramError) else str(e)


def serve(port, sim, elf, drive, host="127.0.0.1", ready=None):
    board = SimulatedBoard(sim, elf, drive)
    board.power_on()
    server = http.server.ThreadingHTTPServer((host, port), make_handler(board, host, port))
    server.daemon_threads = True
    if ready:
        ready(server)
    sys.stderr.write("verdil-sim: board console at http://%s:%d/\n" % (host, port))
    sys.stderr.flush()

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        server.serve_forever()
    finally:
        board.power_off()
        server.server_close()


def main(argv=None):
    p = argparse.ArgumentParser(prog="verdil-sim --web", description="The board in a web browser.")
    p.add_argument("--web", type=int, required=True, metavar="PORT")
    p.add_argument("--bind", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--drive", default="verdil-drive.img")
    p.add_argument("--sim", required=True)
    p.add_argument("elf")
    args = p.parse_args(argv)
    if xterm_dir() is None:
        sys.stderr.write("verdil-sim: the terminal package is missing (run tools/setup.sh)\n")
        return 2
    try:
        serve(args.web, args.sim, args.elf, args.drive, args.bind)
    except OSError as e:
        sys.stderr.write("verdil-sim: cannot serve on port %d (%s)\n" % (args.web, e.strerror))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
