#!/usr/bin/env python3
"""Tests of the board simulator: the small firmwares in tests/sim/*.S run in verdil-sim to check
the UART, the timer, resets, the drive, fault reports, instruction counting, idle throttling and
the pseudo-terminal console; and the firmware checks tools/check_m0_code.py and
tools/check_no_ctors.py on good and bad ELF files.

usage: run_sim_tests.py --sim PATH --firmware-dir DIR --tools-dir DIR (--list | CASE...)
"""

import argparse
import os
import random
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

FAULT_LINE = re.compile(r"^verdil-sim: fault: (?P<what>.+) pc=0x(?P<pc>[0-9a-f]{8}) "
                        r"lr=0x[0-9a-f]{8} sp=0x[0-9a-f]{8} addr=0x(?P<addr>[0-9a-f]{8})$")
HALT_LINE = re.compile(r"^verdil-sim: halted: pc=0x(?P<pc>[0-9a-f]{8}) "
                       r"lr=0x[0-9a-f]{8} sp=0x[0-9a-f]{8}(?P<rest>.*)$")
ICOUNT_LINE = re.compile(rb"^icount: (\d+)$", re.M)

STATUS_OK, STATUS_SETUP, STATUS_FAULT, STATUS_HALTED, STATUS_LIMIT = 0, 1, 2, 3, 4
DRIVE_SIZE = 1024 * 512
TIMER_HZ, VIRTUAL_HZ = 32768, 100_000_000
CLOCKS = ("virtual", "host")


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Env:
    """Paths, a scratch directory, and ways to run the simulator."""

    def __init__(self, args, scratch):
        self.sim = args.sim
        self.firmware_dir = args.firmware_dir
        self.tools_dir = args.tools_dir
        self.scratch = scratch

    def elf(self, name):
        return os.path.join(self.firmware_dir, name + ".elf")

    def path(self, name):
        return os.path.join(self.scratch, name)

    def symbols(self, firmware):
        """Symbol name -> value, from the firmware's symbol table."""
        listing = subprocess.run(["arm-none-eabi-nm", self.elf(firmware)], capture_output=True,
                                 text=True, check=True).stdout
        return {name: int(value, 16) for value, _, name in
                (line.split() for line in listing.splitlines() if len(line.split()) == 3)}

    def command(self, firmware, options, drive=None):
        return [self.sim, "--drive", drive or self.path("drive.img"), *options, self.elf(firmware)]

    def run(self, firmware, *options, input=b"", drive=None, timeout=60):
        result = subprocess.run(self.command(firmware, options, drive), input=input,
                                capture_output=True, timeout=timeout)
        return result.returncode, result.stdout, result.stderr.decode(errors="replace")

    def start(self, firmware, *options, drive=None, **popen):
        popen.setdefault("stdin", subprocess.PIPE)
        popen.setdefault("stdout", subprocess.PIPE)
        popen.setdefault("stderr", subprocess.PIPE)
        return subprocess.Popen(self.command(firmware, options, drive), **popen)


def read_until(fd, wanted, timeout=20, seen=b"", count=1):
    """Reads fd until `wanted` has appeared `count` times; returns everything read (including
    `seen`)."""
    deadline = time.monotonic() + timeout
    while seen.count(wanted) < count:
        left = deadline - time.monotonic()
        expect(left > 0, f"timed out waiting for {wanted!r}; got {seen!r}")
        if select.select([fd], [], [], left)[0]:
            chunk = os.read(fd, 65536)
            expect(chunk, f"end of output while waiting for {wanted!r}; got {seen!r}")
            seen += chunk
    return seen


def finish(process, timeout=20):
    """Waits for the process to end; returns (status, stderr text)."""
    if process.stdin and process.stdin.closed:
        process.stdin = None  # closed by the test to end the input; communicate() must not flush it
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        raise Failure(f"simulator did not end; stderr: {err!r}")
    return process.returncode, (err or b"").decode(errors="replace")


def icount_of(stderr):
    found = ICOUNT_LINE.findall(stderr.encode())
    expect(len(found) == 1, f"expected one icount line in {stderr!r}")
    return int(found[0])


def virtual_counts(instructions):
    return instructions * TIMER_HZ // VIRTUAL_HZ


def hex_lines(out):
    return [int(line, 16) for line in out.split(b"\n") if re.fullmatch(rb"[0-9a-f]{8}", line)]


CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


# ---- UART -------------------------------------------------------------------------------------

def check_echo(out, data, clock):
    """The echo firmware returns every byte in order and adds one 'E' at its first empty read:
    with the virtual clock that is after the whole input, with the host clock anywhere."""
    if clock == "virtual":
        expect(out == data + b"E", f"echo differs (virtual): {len(out)} bytes for {len(data)}")
        return
    expect(len(out) == len(data) + 1, f"echo has {len(out)} bytes for {len(data)} sent")
    at = next((i for i in range(len(data)) if out[i] != data[i]), len(data))
    expect(out[at:at + 1] == b"E" and out[:at] + out[at + 1:] == data, "echo differs (host)")


@case
def uart_echoes_every_byte_value(env):
    data = bytes(range(256)) * 4  # includes 0xFF, which must read as 0x000000FF
    for clock in CLOCKS:
        status, out, err = env.run("echo", "--clock", clock, "--exit-on-eof", input=data)
        expect(status == STATUS_OK, f"status {status} ({clock}): {err}")
        check_echo(out, data, clock)


@case
def uart_empty_read_is_all_ones(env):
    for clock in CLOCKS:
        status, out, err = env.run("echo", "--clock", clock, "--exit-on-eof",
                                   input=b"")
        expect(status == STATUS_OK and out == b"E", f"{clock}: status {status}, output {out!r}, {err}")


@case
def uart_large_input_arrives_whole_and_repeatably(env):
    data = random.Random(7).randbytes(100_000)
    runs = []
    for clock in ("virtual", "virtual", "host"):
        status, out, err = env.run("echo", "--clock", clock, "--exit-on-eof", "--icount",
                                   input=data)
        expect(status == STATUS_OK, f"status {status} ({clock}): {err}")
        check_echo(out, data, clock)
        runs.append(icount_of(err))
    expect(runs[0] == runs[1], f"virtual-clock runs differ: {runs[0]} and {runs[1]} instructions")


# ---- timer ------------------------------------------------------------------------------------

@case
def timer_virtual_clock_counts_instructions(env):
    symbols = env.symbols("timer")
    distances = [2 * symbols[name] + 2 for name in ("LOOP1_ITERATIONS", "LOOP2_ITERATIONS")]
    icounts = []
    for _ in range(2):
        status, out, err = env.run("timer", "--clock", "virtual", "--exit-on-eof", "--icount")
        expect(status == STATUS_OK and out.endswith(b"w"), f"status {status}, {out!r}, {err}")
        t0, *deltas = hex_lines(out)
        expect(t0 == 0, f"virtual time starts at {t0:#x}, not 0")
        expect(deltas == [virtual_counts(d) for d in distances],
               f"deltas {deltas} for {distances} instructions")
        icounts.append(icount_of(err))
    expect(icounts[0] == icounts[1], f"repeated runs differ: {icounts}")


@case
def timer_host_clock_runs_at_32768_hz(env):
    wait_counts = env.symbols("timer")["WAIT_COUNTS"]
    process = env.start("timer")
    fd = process.stdout.fileno()
    seen = read_until(fd, b"\n", count=3)  # T0 and the two deltas; then the wait starts
    started = time.monotonic()
    seen = read_until(fd, b"w", seen=seen)
    waited = time.monotonic() - started
    process.stdin.close()
    process.terminate()
    finish(process)
    t0 = hex_lines(seen)[0]
    expect(t0 < TIMER_HZ // 2, f"the counter read {t0} at start: not started near 0")
    wanted = wait_counts / TIMER_HZ
    expect(wanted * 0.8 < waited < wanted + 0.4, f"{wait_counts} counts took {waited:.3f} s")


# ---- reset ------------------------------------------------------------------------------------

@case
def warm_reset_keeps_ram_and_cold_start_clears_it(env):
    # 'r' resets through AIRCR, 'x' writes SYSRESETREQ without the key (ignored).
    expected = b"00000001\n00000002\nx00000003\n"
    for clock in CLOCKS + CLOCKS:  # each run is a new process: the count restarts at 1
        status, out, err = env.run("boots", "--clock", clock, "--exit-on-eof", input=b"rxr")
        expect(status == STATUS_OK and out == expected, f"{clock}: status {status}, {out!r}, {err}")


@case
def sigusr1_presses_reset(env):
    process = env.start("boots", "--exit-on-eof")
    fd = process.stdout.fileno()
    seen = read_until(fd, b"00000001\n")
    process.send_signal(signal.SIGUSR1)
    seen = read_until(fd, b"00000002\n", seen=seen)
    process.stdin.close()
    status, err = finish(process)
    expect(status == STATUS_OK and seen == b"00000001\n00000002\n", f"status {status}, {seen!r}, {err}")


@case
def terminal_escape_keys_reset_and_quit(env):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    process = env.start("boots", stdin=slave, stdout=slave)
    os.close(slave)
    try:
        seen = read_until(master, b"00000001\n")
        os.write(master, b"\x1dr")             # Ctrl-] r: reset
        seen = read_until(master, b"00000002\n", seen=seen)
        os.write(master, b"\x1d\x1dr")         # Ctrl-] Ctrl-] sends one Ctrl-]; then 'r'
        seen = read_until(master, b"00000003\n", seen=seen)
        os.write(master, b"\x1dq")             # Ctrl-] q: quit
        status, err = finish(process)
        after = termios.tcgetattr(master)
    finally:
        os.close(master)
    expect(status == STATUS_OK, f"status {status}: {err}")
    expect(seen == b"00000001\n00000002\n00000003\n", f"output {seen!r} (raw mode keeps LF as is)")
    expect(after[3] == before[3], "terminal local modes were not restored")


# ---- drive ------------------------------------------------------------------------------------

def words(image):
    return int.from_bytes(image[:4], "little"), int.from_bytes(image[-4:], "little")


@case
def drive_is_created_erased_and_keeps_writes(env):
    drive = env.path("fresh.img")
    process = env.start("drive", drive=drive)
    seen = read_until(process.stdout.fileno(), b"ok")
    process.send_signal(signal.SIGTERM)           # ends cleanly with the drive written
    status, err = finish(process)
    expect(status == STATUS_OK, f"status {status} after SIGTERM: {err}")
    expect(seen == b"ffffffff\nffffffff\nok", f"fresh drive read as {seen!r}")
    with open(drive, "rb") as f:
        image = f.read()
    expect(len(image) == DRIVE_SIZE, f"image has {len(image)} bytes")
    expect(words(image) == (0x00000000, 0x12345678), f"first/last words {words(image)}")
    expect(image[4:-4] == b"\xff" * (DRIVE_SIZE - 8), "untouched bytes are not erased")

    status, out, err = env.run("drive", "--exit-on-eof", drive=drive)
    expect(status == STATUS_OK and out == b"00000000\n12345678\nok", f"second run: {out!r} {err}")
    with open(drive, "rb") as f:
        expect(words(f.read()) == (0x00000001, 0x12345678), "second run's write is missing")


@case
def setup_errors_exit_with_status_1(env):
    short_drive = env.path("short.img")
    with open(short_drive, "wb") as f:
        f.write(b"\xff" * 1000)
    cases = [
        ([env.sim, "--no-such-option", env.elf("echo")], "unknown option"),
        ([env.sim, "--clock", "sundial", env.elf("echo")], "bad value"),
        ([env.sim], "no firmware"),
        ([env.sim, "--drive", env.path("d.img"), env.path("missing.elf")], "cannot open"),
        ([env.sim, "--drive", short_drive, env.elf("echo")], "524288"),
    ]
    for args, message in cases:
        result = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=30)
        expect(result.returncode == STATUS_SETUP and message in result.stderr,
               f"{args[1:]}: status {result.returncode}, {result.stderr!r}")


def patched_elf(env, name, header=None, segment=None):
    """A copy of the echo firmware with ELF header fields or fields of its first loadable
    segment replaced (each a dict of field name -> value); returns its path."""
    with open(env.elf("echo"), "rb") as f:
        image = bytearray(f.read())
    header_fields = {"type": (16, "<H")}
    segment_fields = {"vaddr": 8, "paddr": 12, "filesz": 16, "memsz": 20}
    for field, value in (header or {}).items():
        offset, fmt = header_fields[field]
        struct.pack_into(fmt, image, offset, value)
    phoff, = struct.unpack_from("<I", image, 28)
    phnum, = struct.unpack_from("<H", image, 44)
    first_load = next(phoff + 32 * i for i in range(phnum) if struct.unpack_from("<I", image, phoff + 32 * i)[0] == 1)
    for field, value in (segment or {}).items():
        struct.pack_into("<I", image, first_load + segment_fields[field], value)
    path = env.path(name)
    with open(path, "wb") as f:
        f.write(image)
    return path


def expect_setup_error(args, message, what):
    """The simulator refuses at once: status 1 and one line on stderr naming the problem."""
    result = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=20)
    lines = result.stderr.splitlines()
    expect(result.returncode == STATUS_SETUP and len(lines) == 1 and lines[0].startswith("verdil-sim: ")
           and message in lines[0], f"{what}: status {result.returncode}, {result.stderr!r}")


@case
def unusable_firmware_files_are_refused(env):
    drive = env.path("d.img")
    fifo = env.path("fifo")
    os.mkfifo(fifo)
    huge = env.path("huge.elf")
    with open(huge, "wb") as f:
        f.truncate(65 << 20)                        # sparse: costs no disk space
    cases = [
        (env.scratch, "is a directory", "a directory"),
        ("/dev/zero", "not a regular file", "/dev/zero"),
        (fifo, "not a regular file", "a FIFO"),
        (huge, "larger than any firmware", "a 65 MiB file"),
        (patched_elf(env, "rel.elf", header={"type": 1}), "not a linked executable", "ET_REL"),
        (patched_elf(env, "dyn.elf", header={"type": 3}), "not a linked executable", "ET_DYN"),
        (patched_elf(env, "memsz.elf", segment={"memsz": 0x7FFFFFFF}), "outside flash and RAM", "memsz 0x7FFFFFFF"),
        (patched_elf(env, "vaddr.elf", segment={"vaddr": 0x30000000}), "outside flash and RAM", "vaddr unmapped"),
        (patched_elf(env, "drive.elf", segment={"vaddr": 0x10000000, "paddr": 0x10000000}), "outside flash and RAM",
         "segment in the drive"),
        (patched_elf(env, "wrap.elf", segment={"vaddr": 0x20010000, "memsz": 0xFFFF0000}), "outside flash and RAM",
         "extent wrapping around"),
        (patched_elf(env, "filesz.elf", segment={"filesz": 0x7FFFFFFF, "memsz": 0x7FFFFFFF}), "past the end",
         "filesz past the file"),
        (patched_elf(env, "bigger.elf", segment={"memsz": 4}), "more file bytes than memory", "filesz > memsz"),
    ]
    for elf, message, what in cases:
        expect_setup_error([env.sim, "--drive", drive, elf], message, what)


@case
def drive_images_of_the_wrong_kind_are_refused(env):
    fifo = env.path("fifo")
    os.mkfifo(fifo)
    sizes = {"empty.img": 0, "short.img": DRIVE_SIZE - 1, "long.img": DRIVE_SIZE + 1}
    for name, size in sizes.items():
        with open(env.path(name), "wb") as f:
            f.write(b"\xff" * size)
    cases = [(env.path(name), "524288", f"{size}-byte image") for name, size in sizes.items()]
    cases += [(env.scratch, "cannot open", "a directory"), ("/dev/zero", "not a regular file", "/dev/zero"),
              (fifo, "not a regular file", "a FIFO")]
    for drive, message, what in cases:
        expect_setup_error([env.sim, "--drive", drive, env.elf("echo")], message, what)
    for name, size in sizes.items():
        expect(os.path.getsize(env.path(name)) == size, f"refused {name} was changed")
    status, out, err = env.run("echo", "--exit-on-eof", "--clock", "virtual", drive=env.path("new.img"), input=b"x")
    expect(status == STATUS_OK and os.path.getsize(env.path("new.img")) == DRIVE_SIZE,
           f"a missing image is not created: {status} {err!r}")


# ---- faults and halts -------------------------------------------------------------------------

# selector byte -> (status, words in the report, address, pc, output); names are symbols.
FAULT_CASES = {
    b"u": (STATUS_FAULT, "read from unmapped memory", 0x30000000, "fault_u", b""),
    b"w": (STATUS_FAULT, "write to read-only memory", 0x00000100, "fault_w", b""),
    b"i": (STATUS_FAULT, "invalid instruction", "fault_i", "fault_i", b""),
    b"s": (STATUS_FAULT, "svc", "fault_s", "fault_s", b""),
    b"p": (STATUS_FAULT, "missing peripheral register", 0x40000008, None, b""),
    b"a": (STATUS_FAULT, "ARM state", "fault_a", "fault_a", b""),
    b"f": (STATUS_FAULT, "fetch from unmapped memory", 0x30000000, 0x30000000, b""),
    b"h": (STATUS_HALTED, "", None, "fault_h", b""),
    b"c": (STATUS_HALTED, "", None, "fault_c", b""),
    b"n": (STATUS_HALTED, "", None, "fault_n", b"n"),  # an untaken `beq .` is no halt
    b"z": (STATUS_HALTED, "wfi", None, "fault_z", b""),
}


@case
def faults_and_halts_end_with_a_one_line_report(env):
    symbols = env.symbols("faults")
    value = lambda v: symbols[v] if isinstance(v, str) else v
    for selector, (want_status, words_, addr, pc, want_out) in FAULT_CASES.items():
        status, out, err = env.run("faults", "--clock", "virtual", input=selector)
        lines = err.strip().splitlines()
        label = f"case {selector.decode()}"
        expect(status == want_status and out == want_out, f"{label}: status {status}, {out!r}, {err}")
        expect(len(lines) == 1, f"{label}: report is not one line: {err!r}")
        m = (FAULT_LINE if want_status == STATUS_FAULT else HALT_LINE).match(lines[0])
        expect(m, f"{label}: report {lines[0]!r} has the wrong form")
        expect(words_ in lines[0], f"{label}: {lines[0]!r} does not say {words_!r}")
        if addr is not None:
            expect(int(m["addr"], 16) == value(addr), f"{label}: addr in {lines[0]!r}")
        if pc is not None:
            expect(int(m["pc"], 16) == value(pc), f"{label}: pc in {lines[0]!r}, wanted {value(pc):#x}")


# ---- instruction counting ---------------------------------------------------------------------

@case
def icount_is_exact_and_limit_stops(env):
    iterations = env.symbols("busy")["ITERATIONS"]
    expected = 1 + 2 * iterations  # the load, the loop, and not the halt loop itself
    for clock in CLOCKS:
        status, _, err = env.run("busy", "--clock", clock, "--icount")
        expect(status == STATUS_HALTED and icount_of(err) == expected,
               f"{clock}: status {status}, {err!r}, wanted icount {expected}")
    limit = iterations
    status, _, err = env.run("busy", "--icount", "--max-instructions", str(limit))
    executed = icount_of(err)
    expect(status == STATUS_LIMIT and "instruction limit" in err, f"status {status}: {err!r}")
    expect(limit - 2 < executed <= limit, f"stopped after {executed} of at most {limit}")


# ---- idle throttling --------------------------------------------------------------------------

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@case
def idle_polling_leaves_the_host_cpu_free(env):
    for clock in CLOCKS:
        process = env.start("echo", "--clock", clock, "--exit-on-eof")
        try:
            time.sleep(0.5)
            used = cpu_seconds(process.pid)
            time.sleep(2.0)
            used = cpu_seconds(process.pid) - used
        finally:
            process.stdin.close()
        status, err = finish(process)
        expect(status == STATUS_OK, f"{clock}: status {status} after end of input: {err}")
        expect(used < 0.5, f"{clock}: idle firmware used {used:.2f} s of CPU in 2 s")


# ---- pseudo-terminal console ------------------------------------------------------------------

@case
def pty_console_carries_the_uart(env):
    process = env.start("boots", "--pty", stdin=subprocess.DEVNULL)
    line = read_until(process.stderr.fileno(), b"\n").decode()
    m = re.match(r"verdil-sim: console on (\S+)\n", line)
    expect(m, f"no console path in {line!r}")
    fd = os.open(m[1], os.O_RDWR | os.O_NOCTTY)
    try:
        seen = read_until(fd, b"00000001\n")
        os.write(fd, b"r")
        seen = read_until(fd, b"00000002\n", seen=seen)
    finally:
        os.close(fd)
    process.send_signal(signal.SIGTERM)
    status, err = finish(process)
    expect(status == STATUS_OK and seen == b"00000001\n00000002\n", f"status {status}, {seen!r}, {err}")


# ---- build checks -----------------------------------------------------------------------------

def run_tool(env, tool, elf):
    result = subprocess.run([sys.executable, os.path.join(env.tools_dir, tool), elf],
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


@case
def check_m0_code_rejects_thumb2(env):
    for good in ("echo", "timer", "boots", "drive", "busy", "faults"):
        status, out = run_tool(env, "check_m0_code.py", env.elf(good))
        expect(status == 0, f"{good}: status {status}: {out}")
    status, out = run_tool(env, "check_m0_code.py", env.elf("thumb2"))
    mnemonics = sorted(re.findall(r"^\S+: not ARMv6-M, in \S+: [0-9a-f]+:\s+[0-9a-f ]+\s+(\S+)", out, re.M))
    expect(status == 1, f"status {status} for Thumb-2 code")
    expect(mnemonics == ["cbz", "it", "ldr.w", "movw"], f"reported {mnemonics}:\n{out}")


@case
def check_no_ctors_rejects_init_array(env):
    status, out = run_tool(env, "check_no_ctors.py", env.elf("boots"))
    expect(status == 0, f"clean firmware: status {status}: {out}")
    status, out = run_tool(env, "check_no_ctors.py", env.elf("ctors"))
    expect(status == 1 and ".init_array" in out, f"status {status}: {out}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim")
    parser.add_argument("--firmware-dir")
    parser.add_argument("--tools-dir")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    failed = 0
    for name in args.cases or CASES:
        with tempfile.TemporaryDirectory(prefix="verdil-sim-test-") as scratch:
            try:
                CASES[name](Env(args, scratch))
                print(f"PASS: {name}")
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"FAIL: {name}: {e}")
                failed += 1
            except Exception:  # a broken test is a failed test, with its traceback
                print(f"FAIL: {name}:\n{traceback.format_exc()}")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
