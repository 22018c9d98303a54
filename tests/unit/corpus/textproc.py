# Text processing on a line-by-line console: generators, closures, lambdas, sorting keys,
# with statements and string methods.

def words(text):
    word = []
    for ch in text:
        if ch.isalpha() or ch == "'":
            word.append(ch.lower())
        elif word:
            yield "".join(word)
            word = []
    if word:
        yield "".join(word)


def counter():
    counts = {}

    def add(word, n=1):
        counts[word] = counts.get(word, 0) + n
        return counts[word]

    def top(k=3):
        ranked = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
        return ranked[:k]

    return add, top


def make_filter(*stop, min_len=2):
    stop = set(stop)
    return lambda w: len(w) >= min_len and w not in stop


def wrap(text, width=20):
    line, out = "", []
    for w in text.split():
        if len(line) + len(w) + (1 if line else 0) > width:
            out.append(line)
            line = w
        else:
            line = f"{line} {w}" if line else w
    if line:
        out.append(line)
    return out


def pairs(seq):
    it = iter(seq)
    prev = next(it, None)
    for item in it:
        yield prev, item
        prev = item


def chunks(seq, n):
    for i in range(0, len(seq), n):
        yield seq[i:i + n]


class Tee:
    """A context manager that collects what is written while it is open."""

    def __init__(self):
        self.lines = []
        self.open = False

    def __enter__(self):
        self.open = True
        return self

    def __exit__(self, exc_type, exc, tb):
        self.open = False
        return exc_type is ValueError

    def write(self, s):
        if not self.open:
            raise OSError("closed")
        self.lines.extend(s.splitlines())


def caesar(text, shift):
    def rot(ch):
        if "a" <= ch <= "z":
            return chr((ord(ch) - 97 + shift) % 26 + 97)
        if "A" <= ch <= "Z":
            return chr((ord(ch) - 65 + shift) % 26 + 65)
        return ch

    return "".join(map(rot, text))


SAMPLE = """It was the best of times, it was the worst of times,
it was the age of wisdom, it was the age of foolishness"""

add, top = counter()
keep = make_filter("it", "was", "the", "of")
for w in filter(keep, words(SAMPLE)):
    add(w)
print(top(), top(k=1))
print(wrap(SAMPLE, width=24))
print(list(pairs("abcd")), [c for c in chunks([1, 2, 3, 4, 5], 2)])
with Tee() as t:
    t.write("one\ntwo")
    raise ValueError("swallowed by __exit__")
print(t.lines, caesar("Hello, World", 3), caesar(caesar("abc", 5), -5))
squares = {n: n * n for n in range(6) if n % 2}
letters = {ch for ch in "mississippi"}
print(squares, sorted(letters), sum(x for x in range(10) if x > 4))
