#!/usr/bin/env python3
"""tools/verdil driven against the board simulator, as a user would from the shell: every
subcommand, binary files byte-exact both ways, a large file, sync twice, a program that
raises, Ctrl-C while a program runs, and no board on the port.

usage: test_verdil_tool.py SIM ELF"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "verdil")
SIM = ELF = None


class ToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.drive = os.path.join(cls.tmp.name, "drive.img")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def verdil(self, *args, input=None, check=True, timeout=120):
        proc = subprocess.run([sys.executable, TOOL, "--sim-path", SIM, "--elf", ELF, "--drive", self.drive, *args],
                              capture_output=True, input=input, timeout=timeout)
        if check and proc.returncode != 0:
            self.fail("verdil %s: status %d\n%s" % (" ".join(args), proc.returncode, proc.stderr.decode()))
        return proc

    def local(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as fh:
            fh.write(data)
        return path

    # ---- running code ----

    def test_exec_and_run(self):
        self.assertEqual(self.verdil("exec", "print(6 * 7)").stdout, b"42\r\n")
        program = self.local("long.py", b"s = 0\n" + b"".join(b"s += %d  # a line to fill windows\n" % i
                                                             for i in range(200)) + b"print(s)\n")
        self.assertEqual(self.verdil("run", program).stdout.strip(), str(sum(range(200))).encode())

    def test_run_of_a_program_that_raises(self):
        program = self.local("raises.py", b"print('before')\nraise ValueError('bad value')\n")
        proc = self.verdil("run", program, check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"before\r\n")
        self.assertIn(b"ValueError: bad value", proc.stderr)
        self.assertIn(b"Traceback", proc.stderr)

    def test_missing_local_file_is_one_line(self):
        proc = self.verdil("run", os.path.join(self.tmp.name, "nothing.py"), check=False)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(len(proc.stderr.strip().splitlines()), 1, proc.stderr)

    # ---- files ----

    def test_files_round_trip_byte_exact(self):
        data = bytes(range(256)) * 3 + b"\r\n\x00\x04\x03\x01end"
        self.verdil("put", self.local("bin.dat", data), "bin.dat")
        self.assertEqual(self.verdil("cat", "bin.dat").stdout, data)
        back = os.path.join(self.tmp.name, "back.dat")
        self.verdil("get", "bin.dat", back)
        with open(back, "rb") as fh:
            self.assertEqual(fh.read(), data)
        listing = self.verdil("ls", "-l").stdout.decode()
        self.assertRegex(listing, r"\b%d\s+bin\.dat" % len(data))
        self.verdil("rm", "bin.dat")
        self.assertNotIn("bin.dat", self.verdil("ls").stdout.decode())

    def test_large_file(self):
        data = random.Random(7).randbytes(200 * 1024)
        self.verdil("put", self.local("big.bin", data), "big.bin", timeout=600)
        back = os.path.join(self.tmp.name, "big.back")
        self.verdil("get", "big.bin", back, timeout=600)
        with open(back, "rb") as fh:
            self.assertEqual(fh.read(), data)
        self.verdil("rm", "big.bin")

    def test_directories_and_df(self):
        self.verdil("mkdir", "pkg")
        proc = self.verdil("mkdir", "pkg", check=False)
        self.assertEqual((proc.returncode, proc.stderr), (2, b"verdil: already exists\n"))
        self.verdil("put", self.local("m.py", b"X = 5\n"), "pkg/m.py")
        self.assertEqual(self.verdil("ls", "pkg").stdout.decode().split(), ["m.py"])
        self.assertEqual(self.verdil("exec", "import pkg.m\nprint(pkg.m.X)").stdout, b"5\r\n")
        proc = self.verdil("rmdir", "pkg", check=False)
        self.assertEqual(proc.returncode, 2, "a directory with a file in it stays")
        self.verdil("rm", "pkg/m.py")
        self.verdil("rmdir", "pkg")
        sizes = self.verdil("df").stdout.decode().splitlines()[1].split()
        size, used, free = map(int, sizes)
        self.assertGreater(size, 400 * 1024)
        self.assertEqual(size, used + free)

    def test_missing_board_file_is_one_line(self):
        for args in (("cat", "no_such_file"), ("rm", "no_such_file"), ("get", "no_such_file")):
            proc = self.verdil(*args, check=False)
            self.assertEqual(proc.returncode, 2, args)
            self.assertEqual(len(proc.stderr.strip().splitlines()), 1, proc.stderr)
            self.assertNotIn(b"Traceback", proc.stderr)

    def test_sync_copies_only_changes(self):
        folder = os.path.join(self.tmp.name, "project")
        os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
        for name, text in (("a.py", b"A = 1\n"), ("b.txt", b"bee\n"), ("sub/c.py", b"C = 3\n")):
            with open(os.path.join(folder, name), "wb") as fh:
                fh.write(text)
        first = self.verdil("sync", folder, "--to", "/proj").stdout.decode()
        self.assertIn("3 copied", first)
        second = self.verdil("sync", folder, "--to", "/proj").stdout.decode()
        self.assertIn("0 copied", second)
        with open(os.path.join(folder, "b.txt"), "wb") as fh:
            fh.write(b"bea\n")  # same length, other bytes
        third = self.verdil("sync", folder, "--to", "/proj").stdout.decode()
        self.assertIn("copy /proj/b.txt", third)
        self.assertIn("1 copied", third)
        self.assertEqual(self.verdil("cat", "proj/sub/c.py").stdout, b"C = 3\n")

    # ---- the board's state ----

    def test_ctrl_c_stops_a_program_reading_the_console(self):
        self.interrupt("input('waiting: ')\n")

    def test_ctrl_c_on_a_busy_loop_resets_the_simulator(self):
        self.interrupt("while True:\n    pass\n")

    def interrupt(self, code):
        program = self.local("wait.py", code.encode())
        proc = subprocess.Popen([sys.executable, TOOL, "--sim-path", SIM, "--elf", ELF, "--drive", self.drive,
                                 "run", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(3)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, err)
        # The board is usable again at once.
        self.assertEqual(self.verdil("exec", "print('back')").stdout, b"back\r\n")

    def test_reset_and_no_board(self):
        self.verdil("reset")
        self.assertEqual(self.verdil("exec", "print(1)").stdout, b"1\r\n")
        proc = subprocess.run([sys.executable, TOOL, "--port", os.path.join(self.tmp.name, "no-tty"), "ls"],
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 2)
        self.assertRegex(proc.stderr.decode(), r"^verdil: no board on .*\n$")


if __name__ == "__main__":
    SIM, ELF = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
