# busio.UART and board.UART(): argument checks, the Parity members, writes that reach the
# console in order, deinit and the shared board port. Nothing here reads the port, whose
# input is the console's.
import board
import busio


def attempt(f, *args, **kwargs):
    try:
        print(f(*args, **kwargs))
    except Exception as e:
        print(type(e).__name__, e)


print(busio.UART.Parity.EVEN, busio.UART.Parity.ODD, busio.UART.Parity.EVEN is busio.UART.Parity.EVEN)
for args, kwargs in [
    ((None, None), {}),
    ((), {}),
    ((board.TX, board.TX), {}),
    ((board.TX,), {"rts": board.TX}),
    ((None, board.RX), {"cts": board.RX}),
    ((board.TX, board.RX), {"rts": board.RX}),
    ((board.TX, None), {"rts": board.RX, "cts": board.RX}),
    ((board.TX, board.RX), {"bits": 4}),
    ((board.TX, board.RX), {"bits": 10}),
    ((board.TX, board.RX), {"stop": 0}),
    ((board.TX, board.RX), {"stop": 3}),
    ((board.TX, board.RX), {"timeout": -1}),
    ((board.TX, board.RX), {"timeout": 100.9}),
    ((board.TX, board.RX), {"timeout": 101}),
    ((board.TX, board.RX), {"receiver_buffer_size": 0}),
    ((board.TX, board.RX), {"receiver_buffer_size": 65536}),
    ((board.TX, board.RX), {"parity": 1}),
    ((1, None), {}),
    ((None, "x"), {}),
    ((board.TX, board.RX, 9600), {}),
]:
    try:
        u = busio.UART(*args, **kwargs)
        print("made", type(u))
        u.deinit()
    except Exception as e:
        print(type(e).__name__, e)

u = busio.UART(board.TX, board.RX, baudrate=115200, bits=7, parity=busio.UART.Parity.ODD, stop=2, timeout=0.5)
print(u.write(b"first,"), u.write(bytearray(b"second,")), u.write(memoryview(b"third\n")))
print(u.baudrate, u.timeout, u.read(0))
attempt(setattr, u, "baudrate", 9600)
u.timeout = 2
attempt(setattr, u, "timeout", 101)
print(u.reset_input_buffer())
u.deinit()
u.deinit()
for name, args in (("write", (b"x",)), ("read", (1,)), ("readline", ()), ("readinto", (bytearray(1),)),
                   ("reset_input_buffer", ()), ("__enter__", ())):
    try:
        print(name, getattr(u, name)(*args) is u)
    except ValueError as e:
        print(name, e)
for name in ("baudrate", "in_waiting", "timeout"):
    attempt(getattr, u, name)
with busio.UART(tx=board.TX) as w:
    print(w.write(b"inside with\n"))
attempt(w.write, b"after with")

b = board.UART()
print(type(b), b is board.UART(), b.write(b"board port\n"))
b.deinit()
attempt(b.write, b"x")
c = board.UART()
print(c is b, c.write(b"board port again\n"))
attempt(busio.I2C)
attempt(busio.SPI, board.TX, MOSI=board.RX)
print(busio.__name__, busio.UART)
