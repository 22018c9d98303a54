# Classes derived from built-in types: the native part built from the class call's arguments
# (or by super().__init__), the built-in behaviour reached through it, methods that extend the
# built-in ones through super(), and methods taken from the built-in type used on them.
class Log(list):
    def append(self, x):
        super().append(x * 10)


class Counter(dict):
    def __init__(self, **kw):
        super().__init__(**kw)
        self["made"] = True

    def bump(self, key):
        self[key] = self.get(key, 0) + 1
        return self[key]


class Pair(tuple):
    def total(self):
        return sum(self)


class Word(str):
    def shout(self):
        return self.upper() + "!"


class Num(int):
    def double(self):
        return self + self


class Failure(ValueError):
    def __init__(self, code):
        super().__init__("failed", code)
        self.code = code


log = Log([1])
log.append(2)
list.append(log, 3)
print(log, len(log), log[1], log[-1], 20 in log, sorted(log, reverse=True), list(reversed(log)))
counts = Counter(a=1)
print(counts.bump("a"), counts.bump("b"), sorted(counts.items()), len(counts), "a" in counts)
pair = Pair((3, 4))
print(pair.total(), pair[0], len(pair), pair + (5,), pair == (3, 4), list(pair))
word = Word("hey")
print(word.shout(), len(word), word[1], word == "hey", word + "!", "e" in word, word.find("y"))
num = Num(21)
print(num.double(), num + 1, num * 2, num == 21, int(num), -num, num < 22, [0, 1, 2][Num(1)])
try:
    raise Failure(7)
except ValueError as e:
    print(type(e).__name__, e.args, e.code, str(e), repr(e) == "Failure('failed', 7)")
print(isinstance(log, list), isinstance(counts, dict), isinstance(pair, tuple), isinstance(word, str),
      isinstance(num, int), issubclass(Failure, Exception))
# Both operands derived from built-in types
print(Log([1]) == Log([1]), Log([1]) + Log([2]), Num(1) < Num(2), Num(2) * Num(3), Word("a") + Word("b"),
      Pair((1,)) + Pair((2,)), Word("b") in Word("abc"), Num(5) == Num(5))
