# The time module: calendar conversions both ways (Gregorian leap years, normalised fields),
# struct_time, the range errors, the missing real-time clock and the monotonic clock.
import time


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


for secs in (946684800, float(2**30), 951782400, 983404800, 1234567890, 1709209845, 2147483648, 4102444800,
             4107542400, 4294967295):
    t = time.localtime(secs)
    print(int(secs), tuple(t), time.mktime(t))
for bad in (946684799, 1.5, -1, 2**32, 2**70, -(2**70)):
    attempt(time.localtime, bad)
attempt(time.localtime)
attempt(time.localtime, None)
attempt(time.time)

# Fields out of range carry into the next unit, in both directions.
for fields in ((2000, 1, 1, 0, 0, 0), (2000, 13, 1, 0, 0, 0), (2001, 1, 1, 0, 0, 0), (2000, 3, 0, 0, 0, 0),
               (2004, 2, 29, 23, 59, 60), (2100, 2, 29, 0, 0, 0), (2100, 3, 1, -1, 0, 0), (2000, 1, 1, 0, 0, -1),
               (2001, 0, 1, 0, 0, 0), (2001, -11, 31, 0, 0, 0), (2000, 1, 400, 0, 0, 0), (2000, 1, 1, 0, 1440, 0),
               (2001, 1, -59, 0, 0, 0), (2000, 25, 1, 48, 0, 0)):
    print(fields, time.mktime(fields + (0, 0, 0)))
attempt(time.mktime, (1999, 12, 31, 0, 0, 0, 0, 0, 0))
attempt(time.mktime, (2000, 1, 1))
attempt(time.mktime, [2000, 1, 1, 0, 0, 0, 0, 0, 0])
attempt(time.mktime, (2000, 1.5, 1, 0, 0, 0, 0, 0, 0))

s = time.struct_time((2024, 2, 29, 12, 30, 45, 3, 60, -1))
print(s)
print(s.tm_year, s.tm_mon, s.tm_mday, s.tm_hour, s.tm_min, s.tm_sec, s.tm_wday, s.tm_yday, s.tm_isdst, s[1], s[-1])
print(len(s), s == (2024, 2, 29, 12, 30, 45, 3, 60, -1), isinstance(s, tuple), time.mktime(s), list(s)[:3])
print(time.struct_time([1] * 9), time.localtime(946684800) == time.struct_time((2000, 1, 1, 0, 0, 0, 5, 1, -1)))
attempt(time.struct_time, (1, 2))
attempt(time.struct_time, [0] * 10)
attempt(setattr, s, "tm_year", 1)

# Sleeping: the argument checks, and the clocks move forward by at least the time slept.
attempt(time.sleep, -1)
attempt(time.sleep, -0.001)
attempt(time.sleep, 1e39)
attempt(time.sleep, 4294968)
attempt(time.sleep, float("nan"))
attempt(time.sleep, "1")
print(time.sleep(0), time.sleep(False), time.sleep(0.0004))
a, na = time.monotonic(), time.monotonic_ns()
time.sleep(0.05)
b, nb = time.monotonic(), time.monotonic_ns()
print(type(a), type(na), b - a >= 0.045, 49900000 <= nb - na < 500000000)
