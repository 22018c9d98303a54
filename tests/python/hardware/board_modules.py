# microcontroller, board and rainbowio: the processor's facts, pins and their names, the
# enumerations, the run-mode and interrupt calls, and the colour wheel.
import board
import microcontroller
import rainbowio


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


cpu = microcontroller.cpu
print(cpu.frequency, cpu.uid, len(cpu.uid), cpu.temperature, cpu.voltage, cpu.reset_reason, cpu)
print(cpu.uid is cpu.uid, type(cpu) is microcontroller.Processor)
attempt(setattr, cpu, "frequency", 5)
print(microcontroller.pin.GPIO0 is board.TX, microcontroller.pin.GPIO1 is board.RX, board.TX is not board.RX)
print(microcontroller.pin.GPIO0, microcontroller.pin.GPIO1, board.TX, [board.RX], microcontroller.pin)
print(type(board.TX) is microcontroller.Pin, board.board_id, board.__name__, microcontroller.__name__)
attempt(microcontroller.Pin)
print(microcontroller.nvm, microcontroller.watchdog)
R = microcontroller.ResetReason
print(R.POWER_ON, R.BROWNOUT, R.SOFTWARE, R.DEEP_SLEEP_ALARM, R.RESET_PIN, R.WATCHDOG, R.UNKNOWN, R.RESCUE_DEBUG)
M = microcontroller.RunMode
print(M.UF2, M.NORMAL, M.SAFE_MODE, M.BOOTLOADER, M.NORMAL is M.NORMAL, M.UF2 == M.BOOTLOADER)
print(microcontroller.on_next_reset(M.NORMAL))
attempt(microcontroller.on_next_reset, 1)
attempt(microcontroller.on_next_reset, R.POWER_ON)
print(microcontroller.delay_us(-5), microcontroller.delay_us(10), microcontroller.delay_us(True))
attempt(microcontroller.delay_us, "x")
attempt(microcontroller.delay_us, 1.5)
# Interrupt masking nests; enabling more often than disabling does no harm.
print(microcontroller.disable_interrupts(), microcontroller.disable_interrupts(), microcontroller.enable_interrupts())
print(microcontroller.enable_interrupts(), microcontroller.enable_interrupts(), microcontroller.enable_interrupts())

wheel = [0, 1, 42.5, 84, 85, 128, 169, 170, 200, 255, 256, 1000, 232, -1, -85, -256.5, 255.9, 1e39, -1e39, True]
print([hex(rainbowio.colorwheel(n)) for n in wheel])
print(rainbowio.colorwheel(256) == rainbowio.colorwheel(0), rainbowio.colorwheel(1000) == rainbowio.colorwheel(232))
attempt(rainbowio.colorwheel, "x")
