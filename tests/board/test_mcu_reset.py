"""microcontroller.reset() restarts the board; on_next_reset(RunMode.SAFE_MODE) before it
makes the next start-up a safe mode that supervisor.runtime reports as PROGRAMMATIC, while
RunMode.NORMAL changes nothing."""
import sys

from harness import expect, run_board

SYNC = b"raw REPL; CTRL-B to exit\r\n>OK"
ASK = b"import supervisor, microcontroller\nprint(supervisor.runtime.safe_mode_reason, microcontroller.cpu.reset_reason)\n"


def after_reset(sim, elf, run_mode):
    """The answer of a program run at the prompt after a reset requested with run_mode."""
    reset = b"import microcontroller\nmicrocontroller.on_next_reset(microcontroller.RunMode.%s)\nmicrocontroller.reset()\n"
    # The console holds one byte back when it reads, so the byte after the program's end is
    # gone with the reset; the next is the key at the wait.
    keys = b"\r\x01" + reset % run_mode + b"\x04\r\r\x01" + ASK + b"\x04"
    status, out, err = run_board(sim, elf, keys)
    expect(status == 0, "simulator status %d: %r" % (status, err))
    expect(out.count(b"Serial console setup") == 2, "the board did not restart: %r" % out[-400:])
    reply = out[out.rfind(SYNC) + len(SYNC):]
    return reply.split(b"\x04")[0]


def main(sim, elf):
    got = after_reset(sim, elf, b"SAFE_MODE")
    expect(got == b"supervisor.SafeModeReason.PROGRAMMATIC microcontroller.ResetReason.POWER_ON\r\n", "safe mode: %r" % got)
    got = after_reset(sim, elf, b"NORMAL")
    expect(got == b"supervisor.SafeModeReason.NONE microcontroller.ResetReason.POWER_ON\r\n", "normal: %r" % got)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
