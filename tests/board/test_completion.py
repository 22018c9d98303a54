"""Name completion at the friendly prompt, byte for byte: Tab finishing a unique name, a
common prefix, "import ", names through dotted attributes and module names after "import ",
candidates listed in columns of 16 (none passing column 64) with the prompt and line drawn
again, and lookups that raise or find nothing adding nothing."""
import sys

from harness import check_session

P = b">>> "
C = b"... "


def columns(*rows):
    """The candidate list as the board prints it: each row of (name, start column) pairs."""
    out = b""
    for row in rows:
        line = b""
        for name, start in row:
            line += b" " * (start - len(line)) + name
        out += b"\r\n" + line
    return out + b"\r\n"


LONG_NAMES = [b"zqb_aaaaaaaaa1", b"zqb_aaaaaaaaa2", b"zqb_aaaaaaaaa3", b"zqb_aaaaaaaaa4", b"zqb_aaaaaaaaa5",
              b"zqb_long_name_longer_than_16", b"zqb_x"]

# (keys typed, what the board shows for them), in one session.
EXCHANGES = [
    # a word at the start of the line that begins "import "
    (b"impo\tmath\r", P + b"impo" + b"rt " + b"math\r\n"),
    # a unique name through a module's attributes, then the call typed after it
    (b"math.sq\t(16)\r", P + b"math.sq" + b"rt" + b"(16)\r\n4.0\r\n"),
    (b"zqa_one = 1\r", P + b"zqa_one = 1\r\n"),
    (b"zqa_two = 2\r", P + b"zqa_two = 2\r\n"),
    (b"zqa_three = 3\r", P + b"zqa_three = 3\r\n"),
    # nothing longer in common: the candidates in columns, then the line again
    (b"zqa_\t", P + b"zqa_" + columns([(b"zqa_one", 0), (b"zqa_two", 16), (b"zqa_three", 32)]) + P + b"zqa_"),
    (b"t\t", b"t" + columns([(b"zqa_two", 0), (b"zqa_three", 16)]) + P + b"zqa_t"),
    (b"w\t\r", b"w" + b"o" + b"\r\n2\r\n"),
    # attributes of an instance and of an instance held in an attribute
    (b"class Zq: pass\r\r", P + b"class Zq: pass\r\n" + C + b"\r\n"),
    (b"Zq.alpha_x = 1\r", P + b"Zq.alpha_x = 1\r\n"),
    (b"zz = Zq()\r", P + b"zz = Zq()\r\n"),
    (b"zz.inner = Zq()\r", P + b"zz.inner = Zq()\r\n"),
    (b"zz.alp\t\r", P + b"zz.alp" + b"ha_x" + b"\r\n1\r\n"),
    (b"zz.inner.alp\t\r", P + b"zz.inner.alp" + b"ha_x" + b"\r\n1\r\n"),
    # after a dot, an empty prefix: every attribute whose name does not start with "_"
    (b"zz.\t\x03", P + b"zz." + columns([(b"alpha_x", 0), (b"inner", 16)]) + P + b"zz.\r\n"),
    # the common prefix first, then the list: a row holds at most four 14-letter names, a
    # longer name takes the next column after it that leaves two spaces
    (b" = ".join(LONG_NAMES) + b" = 0\r", P + b" = ".join(LONG_NAMES) + b" = 0\r\n"),
    (b"zqb\t\tx\r", P + b"zqb" + b"_" + columns(
        [(LONG_NAMES[0], 0), (LONG_NAMES[1], 16), (LONG_NAMES[2], 32), (LONG_NAMES[3], 48)],
        [(LONG_NAMES[4], 0), (LONG_NAMES[5], 16), (LONG_NAMES[6], 48)]) + P + b"zqb_" + b"x\r\n0\r\n"),
    # a first part that names nothing, a property that raises, __getattr__ that raises
    (b"nosuch.x\t\x03", P + b"nosuch.x\r\n"),
    (b"Zq.boom = property(lambda s: 1 / 0)\r", P + b"Zq.boom = property(lambda s: 1 / 0)\r\n"),
    (b"zz.boo\t\x03", P + b"zz.boo\r\n"),
    (b"class Zr: __getattr__ = lambda s, n: 1 / 0\r\r", P + b"class Zr: __getattr__ = lambda s, n: 1 / 0\r\n" + C + b"\r\n"),
    (b"Zr().alp\t\x03", P + b"Zr().alp\r\n"),
    # module names after "import "
    (b"import ma\t\r", P + b"import ma" + b"th" + b"\r\n"),
    (b"math.pi > 3\r", P + b"math.pi > 3\r\nTrue\r\n"),
]


def main(sim, elf):
    check_session(sim, elf, EXCHANGES)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
