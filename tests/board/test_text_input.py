"""Text typed at the board becomes str only as whole UTF-8: input() of bytes that are not
UTF-8 raises UnicodeError, a name or a string literal holding such bytes is a SyntaxError,
and valid multi-byte text comes through by characters. Ctrl-C and Ctrl-D in input()."""
import sys

from harness import check_session

TRACEBACK = b"Traceback (most recent call last):\r\n"
P = b">>> "


def error(kind, in_module=True):
    where = b", in <module>" if in_module else b""
    return TRACEBACK + b'  File "<stdin>", line 1' + where + b"\r\n" + kind + b"\r\n"


# (keys typed, what the board shows for them), in one session.
EXCHANGES = [
    (b"input()\r\xff\xfe\r", P + b"input()\r\n\xff\xfe\r\n" + error(b"UnicodeError: ")),
    (b"input()\r\xf4\x90\x80\x80\r", P + b"input()\r\n\xf4\x90\x80\x80\r\n" + error(b"UnicodeError: ")),
    (b"s = input()\ra\xc3\xa9\xe2\x82\xac\r", P + b"s = input()\r\na\xc3\xa9\xe2\x82\xac\r\n"),
    (b"len(s), s[1], ord(s[2])\r", P + b"len(s), s[1], ord(s[2])\r\n(3, '\xc3\xa9', 8364)\r\n"),
    (b"x\xff = 1\r", P + b"x\xff = 1\r\n" + error(b"SyntaxError: invalid syntax", False)),
    (b"'\xf4\x90\x80\x80'\r", P + b"'\xf4\x90\x80\x80'\r\n" + error(b"SyntaxError: invalid syntax", False)),
    (b"input('? ')\r\x03", P + b"input('? ')\r\n? " + error(b"KeyboardInterrupt: ")),
    (b"input()\r\x04", P + b"input()\r\n" + error(b"EOFError: ")),
    (b"\xc3\xa9t\xc3\xa9 = 5\r", P + b"\xc3\xa9t\xc3\xa9 = 5\r\n"),
    (b"\xc3\xa9t\xc3\xa9 * 2\r", P + b"\xc3\xa9t\xc3\xa9 * 2\r\n10\r\n"),
]


def main(sim, elf):
    check_session(sim, elf, EXCHANGES)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
