#!/usr/bin/env python3
"""The browser console in headless Chromium, driven over its DevTools protocol (through
--remote-debugging-pipe): the page loads, 1+1 typed in the terminal shows 2, a file uploaded
in the panel is listed by os.listdir() at the prompt, and reset brings back the banner. Also
the server's own guards: requests from another origin or host are refused.

usage: test_web_console.py SIM ELF"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BANNER = "Nimbrel Verdil"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_chromium():
    for name in (os.environ.get("VERDIL_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class DevTools:
    """Chromium's DevTools protocol over the debugging pipe (fds 3 and 4 of the browser):
    JSON messages ended by a NUL byte."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to start as root otherwise

        def child_fds():
            # Through spare descriptors first: either pipe end may itself be 3 or 4.
            high_r, high_w = os.dup(to_browser_r) + 100, os.dup(from_browser_w) + 100
            os.dup2(to_browser_r, high_r)
            os.dup2(from_browser_w, high_w)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def receive(self):
        while b"\0" not in self.buffer:
            data = os.read(self.from_browser, 65536)
            if not data:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def open_page(self, url):
        target = self.send("Target.createTarget", {"url": url}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Runtime.enable")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def terminal_text(dt):
    return dt.evaluate("""(() => { const b = verdil.term.buffer.active; const lines = [];
        for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
        return lines.join('\\n'); })()""")


def wait_for(what, predicate, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def type_text(dt, text):
    for ch in text:
        if ch == "\r":
            dt.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Enter", "code": "Enter",
                                               "windowsVirtualKeyCode": 13, "text": "\r"})
            dt.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Enter", "code": "Enter",
                                               "windowsVirtualKeyCode": 13})
        else:
            dt.send("Input.insertText", {"text": ch})


def check_guards(port):
    """Another origin may not open the console or change anything."""
    def status(path, method="GET", headers=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), method=method,
                                         headers=headers or {}, data=b"" if method == "POST" else None)
        try:
            return urllib.request.urlopen(request, timeout=30).status
        except urllib.error.HTTPError as e:
            return e.code
    assert status("/") == 200
    assert status("/", headers={"Host": "attacker.example:%d" % port}) == 403, "a foreign Host is refused"
    assert status("/api/reset", "POST", {"Origin": "http://attacker.example"}) == 403
    assert status("/api/reset", "POST") == 403, "a POST without the page's origin is refused"
    assert status("/ws", headers={"Origin": "http://attacker.example", "Upgrade": "websocket",
                                  "Connection": "Upgrade", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
                                  "Sec-WebSocket-Version": "13"}) == 403


def main(sim, elf):
    chromium = find_chromium()
    if chromium is None:
        print("FAIL: no chromium on PATH (tools/setup.sh installs it)")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        port = free_port()
        server = subprocess.Popen([sim, "--web", str(port), "--drive", os.path.join(tmp, "drive.img"), elf],
                                  stderr=subprocess.PIPE)
        dt = None
        try:
            line = server.stderr.readline().decode()
            assert "http://127.0.0.1:%d/" % port in line, "server did not start: %r" % line
            check_guards(port)
            dt = DevTools(chromium, os.path.join(tmp, "profile"))
            dt.open_page("http://127.0.0.1:%d/" % port)
            wait_for("the page", lambda: dt.evaluate("typeof verdil === 'object'"))
            wait_for("the boot message", lambda: "REPL" in terminal_text(dt) or "Press any key" in terminal_text(dt))
            dt.evaluate("verdil.term.focus()")
            type_text(dt, "\r")
            wait_for("the prompt", lambda: ">>> " in terminal_text(dt))
            type_text(dt, "1+1\r")
            wait_for("2 printed", lambda: "\n2\n" in terminal_text(dt) + "\n")

            # Upload through the panel's file input.
            upload = os.path.join(tmp, "hello.py")
            with open(upload, "w") as fh:
                fh.write("print('hello from the panel')\n")
            doc = dt.send("DOM.getDocument")
            node = dt.send("DOM.querySelector", {"nodeId": doc["root"]["nodeId"], "selector": "#upload"})
            dt.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [upload]})
            wait_for("the file listed in the panel",
                     lambda: "hello.py" in dt.evaluate("document.getElementById('list').textContent"), 60)
            wait_for("the prompt after the upload", lambda: terminal_text(dt).rstrip().endswith(">>>"))
            type_text(dt, "import os; print(os.listdir())\r")
            wait_for("os.listdir() shows the file", lambda: "'hello.py'" in terminal_text(dt))

            # The reset button brings back the boot banner.
            dt.evaluate("verdil.term.clear(); verdil.term.reset(); true")
            dt.evaluate("document.getElementById('reset').click(); true")
            wait_for("the banner after reset", lambda: "Press any key" in terminal_text(dt) or BANNER in terminal_text(dt))
            print("PASS")
            return 0
        except AssertionError as e:
            print("FAIL: %s" % e)
            if dt:
                print(terminal_text(dt)[-2000:])
            return 1
        finally:
            if dt:
                dt.close()
            server.terminate()
            server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
