#!/usr/bin/env python3
"""Tests of the message-table compressor (tools/gen/gen_messages.py): the scanner, the
canonical code it builds (checked against an independent Huffman cost and decoder), the
length limit, and the messages it must refuse."""
import heapq
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "..", "..", "tools", "gen", "gen_messages.py")
sys.path.insert(0, os.path.dirname(GEN))
import gen_messages  # noqa: E402


def decode(data, lengths, values):
    """The table's decoding algorithm, bit by bit, written independently of the encoder."""
    n, tail = data[0], data[1:]
    pos = 0
    out = []
    for _ in range(n):
        code = limit = base = k = 0
        while True:
            code = 2 * code + ((tail[pos >> 3] >> (7 - (pos & 7))) & 1)
            pos += 1
            if code < limit:
                out.append(chr(values[code + base - limit]))
                break
            k += 1
            limit = 2 * limit + lengths[k]
            base += lengths[k]
    return "".join(out)


def huffman_cost(freq):
    """Total bits of an unrestricted optimal prefix code (classic two-smallest merging)."""
    heap = list(freq.values())
    heapq.heapify(heap)
    cost = 0
    while len(heap) > 1:
        a, b = heapq.heappop(heap), heapq.heappop(heap)
        cost += a + b
        heapq.heappush(heap, a + b)
    return cost


def canonical_codes(lengths, values):
    """Codes implied by the `lengths` table alone: F(L+1) = 2 * (F(L) + N(L))."""
    codes = {}
    first, i = 0, 0
    for k in range(1, len(lengths)):
        for j in range(lengths[k]):
            codes[values[i]] = (first + j, k + 1)
            i += 1
        first = 2 * (first + lengths[k])
    return codes


def fibonacci_texts(count):
    """Character frequencies in Fibonacci ratio force an unlimited Huffman code to
    count - 1 bits. Each run is cut into distinct messages of at most 255 characters
    (shrinking sizes), so that collecting distinct texts keeps the frequencies."""
    a, b = 1, 1
    texts = []
    for i in range(count):
        left, size = a, 255
        while left:
            take = min(left, size)
            texts.append(chr(ord("A") + i) * take)
            left -= take
            size -= 1
        a, b = b, a + b
    return texts


class CodeTest(unittest.TestCase):
    def check_table(self, texts):
        table, values, codes = gen_messages.build_code(texts)
        self.assertEqual(len(table), 13)
        self.assertEqual(table[0], 0)
        self.assertEqual(sum(table), len(values))
        self.assertEqual(sorted(values), sorted(set("".join(texts))))
        # The generator's codes are exactly those the table implies.
        self.assertEqual({chr(v): c for v, c in canonical_codes(table, [ord(v) for v in values]).items()},
                         codes)
        # Prefix-free and within the table's lengths.
        self.assertLessEqual(sum(2.0 ** -length for _, length in codes.values()), 1.0)
        for ch, (code, length) in codes.items():
            self.assertTrue(2 <= length <= 13, (ch, length))
            self.assertLess(code, 1 << length)
        for text in texts:
            data = gen_messages.encode(text, codes)
            self.assertEqual(data[0], len(text))
            bits = sum(codes[ch][1] for ch in text)
            self.assertEqual(len(data), 1 + (bits + 7) // 8)
            self.assertEqual(decode(data, table, [ord(v) for v in values]), text)
        return table, values, codes

    def test_round_trip_is_optimal_when_no_limit_applies(self):
        texts = ["memory allocation failed, allocating %u bytes", "Done", "can't convert %s to int",
                 "\r\nsoft reboot\r\n", "name '%q' isn't defined", "     "]
        _, _, codes = self.check_table(texts)
        freq = gen_messages.char_frequencies(texts)
        total = sum(freq[ch] * codes[ch][1] for ch in freq)
        self.assertEqual(total, huffman_cost(freq))

    def test_values_are_ordered_by_length_then_character(self):
        table, values, codes = self.check_table(["aaaaaaaabbbbccdd", "zyx"])
        keys = [(codes[v][1], v) for v in values]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(codes[values[0]][0], 0)  # the first code is all zero bits

    def test_deep_distribution_is_limited_to_13_bits(self):
        texts = fibonacci_texts(20)
        freq = gen_messages.char_frequencies(texts)
        table, _, codes = self.check_table(texts)
        self.assertEqual(max(length for _, length in codes.values()), 13)
        self.assertGreater(table[12], 0)
        # Limiting costs bits, but never more than a flat 5-bit code would.
        total = sum(freq[ch] * codes[ch][1] for ch in freq)
        self.assertGreaterEqual(total, huffman_cost(freq))
        self.assertLessEqual(total, 5 * sum(freq.values()))

    def test_tiny_alphabets_still_use_two_bit_codes(self):
        for texts in (["aaaa"], ["ab"], ["aaaaaaaaaab"], [""], []):
            table, values, codes = self.check_table(texts)
            for _, length in codes.values():
                self.assertEqual(length, 2, texts)

    def test_all_of_ascii(self):
        self.check_table(["".join(chr(c) for c in range(1, 128)), "ee  e e  eeeeeee   "])

    def test_impossible_limit_is_an_error(self):
        freq = {chr(c): 1 for c in range(1, 10)}
        with self.assertRaises(gen_messages.MessageError):
            gen_messages.limited_code_lengths(freq, max_bits=3)


class ScannerTest(unittest.TestCase):
    def texts(self, source):
        return [t for t, _ in gen_messages.extract_messages(source)]

    def test_literals_escapes_and_concatenation(self):
        src = r'''
            raise(OX_ERROR_TEXT("plain"));
            f(OX_ERROR_TEXT ( "two " "parts" ), x);
            g(OX_ERROR_TEXT("tab\there \"q\" \\ \x41\101\n"));
            h(OX_ERROR_TEXT("split "
                            "over lines"));
        '''
        self.assertEqual(self.texts(src), ["plain", "two parts", 'tab\there "q" \\ AA\n',
                                           "split over lines"])

    def test_comments_definitions_and_other_literals_are_not_messages(self):
        src = r'''
            #define OX_ERROR_TEXT(text) (find_message(text))
            #define RAISE(m) ox_raise(OX_ERROR_TEXT(m))
            // OX_ERROR_TEXT("in a line comment")
            /* OX_ERROR_TEXT("in a block comment") */
            const char *s = "OX_ERROR_TEXT(\"inside a string\")";
            char q = '"'; x(OX_ERROR_TEXT("after a quote char"));
            const char *r = R"x(OX_ERROR_TEXT("raw"))x";
            MY_OX_ERROR_TEXT("other macro");
        '''
        self.assertEqual(self.texts(src), ["after a quote char"])

    def test_non_literal_tail_is_an_error(self):
        with self.assertRaises(gen_messages.MessageError):
            self.texts('OX_ERROR_TEXT("a" SUFFIX)')
        with self.assertRaises(gen_messages.MessageError):
            self.texts('OX_ERROR_TEXT(u8"wide")')


class GeneratorRunTest(unittest.TestCase):
    """Runs the script as the build does, on a throw-away source tree."""

    def run_gen(self, source, *extra):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "src.cpp")
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(source)
            proc = subprocess.run([sys.executable, GEN, *(extra or (tmp,)), path],
                                  capture_output=True, text=True)
            outputs = {}
            for name in ("messages.generated.h", "messages.generated.inc"):
                p = os.path.join(tmp, "genhdr", name)
                if os.path.exists(p):
                    with open(p, encoding="utf-8") as fh:
                        outputs[name] = fh.read()
            return proc, outputs

    def test_outputs_decode_to_the_sources_texts(self):
        texts = ["a", "%q must be %q", "x" * 255, "two\nlines", "", 'say "hi"']
        src = "\n".join('f(OX_ERROR_TEXT("%s"));' % t.replace("\n", "\\n").replace('"', '\\"')
                        for t in texts)
        src += '\nf(OX_ERROR_TEXT("a"));\n'  # a repeat is one message
        proc, out = self.run_gen(src)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        hdr, inc = out["messages.generated.h"], out["messages.generated.inc"]
        plain = {int(i): eval(lit) for i, lit in re.findall(r'X\((\d+), (".*")\)', hdr)}
        self.assertEqual(sorted(plain.values()), sorted(texts))

        def byte_list(s):
            return [int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", s)]
        lengths = byte_list(re.search(r"ox_message_lengths\[13\] = \{(.*)\};", inc).group(1))
        values = byte_list(re.search(r"ox_message_values\[\d+\] = \{(.*)\};", inc).group(1))
        objects = re.findall(r"translation(\d+) = \{ (\d+), \{ (.*) \} \};", inc)
        self.assertEqual(len(objects), len(texts))
        for index, count, tail in objects:
            self.assertEqual(decode(bytes([int(count)] + byte_list(tail)), lengths, values),
                             plain[int(index)])

    def test_unholdable_messages_fail_the_build(self):
        cases = [('OX_ERROR_TEXT("%s")' % ("x" * 256), "longer than 255"),
                 ('OX_ERROR_TEXT("caf\u00e9")', "not ASCII"),
                 ('OX_ERROR_TEXT("caf\\xe9")', "not ASCII"),
                 ('OX_ERROR_TEXT("nul\\0")', "NUL")]
        for source, reason in cases:
            proc, out = self.run_gen("ok(OX_ERROR_TEXT(\"fine\"));\n" + source)
            self.assertNotEqual(proc.returncode, 0, source)
            self.assertIn(reason, proc.stderr)
            self.assertIn("src.cpp:2", proc.stderr)
            self.assertEqual(out, {})

    def test_stats_report_sizes(self):
        proc, out = self.run_gen('OX_ERROR_TEXT("aaaa bbbb")', "--stats")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("1 messages", proc.stdout)
        self.assertIn("plain texts with NULs 10 bytes", proc.stdout)
        self.assertEqual(out, {})


def cxx_compiler():
    """The C++ compiler of the build, from --cxx PATH on the command line."""
    if "--cxx" in sys.argv:
        i = sys.argv.index("--cxx")
        path = sys.argv[i + 1]
        del sys.argv[i:i + 2]
        return path
    return os.environ.get("CXX")


CXX = cxx_compiler()
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


@unittest.skipUnless(CXX, "no C++ compiler given (--cxx)")
class DecoderBuildTest(unittest.TestCase):
    """The generated files with the real header and decoder, on a synthetic message set
    whose codes reach the 13-bit limit."""

    # C literal bodies, as they stand in the program's source.
    TEXTS = fibonacci_texts(20) + ["Done", "memory allocation failed, allocating %u bytes",
                                   r'tab\tand \"quotes\" \\ and\r\n']

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        uses = "".join('    OX_ERROR_TEXT("%s"),\n' % t for t in self.TEXTS)
        self.program = os.path.join(self.dir, "program.cpp")
        with open(self.program, "w", encoding="utf-8") as fh:
            fh.write('#include "supervisor/shared/translate/translate.h"\n'
                     "#include <stdio.h>\n"
                     "static constexpr ox_rom_error_text_t messages[] = {\n" + uses + "};\n"
                     "int main() {\n"
                     "    for (ox_rom_error_text_t m : messages) {\n"
                     "        char buffer[256];\n"
                     "        printf(\"%zu|%s|\\n\", decompress_length(m), decompress(m, buffer));\n"
                     "    }\n"
                     "}\n")
        proc = subprocess.run([sys.executable, GEN, self.dir, self.program],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(self.dir, "genhdr", "messages.generated.inc"), encoding="utf-8") as fh:
            lengths = re.search(r"ox_message_lengths\[13\] = \{(.*)\};", fh.read()).group(1)
        self.assertNotEqual(lengths.split(",")[12].strip(), "0x00", "codes should reach 13 bits")

    def tearDown(self):
        self.tmp.cleanup()

    def compile(self, *args):
        return subprocess.run([CXX, "-std=c++20", "-fno-exceptions", "-fno-rtti", "-Os",
                               "-Wall", "-Wextra", "-Werror", "-I", ROOT, "-I", self.dir, *args],
                              capture_output=True, text=True)

    def test_program_prints_every_message(self):
        exe = os.path.join(self.dir, "program")
        proc = self.compile(self.program,
                            os.path.join(ROOT, "supervisor", "shared", "translate", "translate.cpp"),
                            "-o", exe)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = subprocess.run([exe], capture_output=True).stdout.decode("ascii")
        expected = "".join("%d|%s|\n" % (len(t) + 1, t) for t in
                           (eval('"%s"' % t) for t in self.TEXTS))
        self.assertEqual(out, expected)

    def test_plain_texts_stay_out_of_the_object(self):
        obj = os.path.join(self.dir, "program.o")
        proc = self.compile("-c", self.program, "-o", obj)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(obj, "rb") as fh:
            data = fh.read()
        for text in (b"memory allocation failed", b"Done", b"AAAAAAAAAAAAAAAA"):
            self.assertNotIn(text, data)

    def test_unknown_text_is_a_compile_error(self):
        src = os.path.join(self.dir, "unknown.cpp")
        with open(src, "w", encoding="utf-8") as fh:
            fh.write('#include "supervisor/shared/translate/translate.h"\n'
                     'ox_rom_error_text_t f() { return OX_ERROR_TEXT("Don"); }\n')
        proc = self.compile("-fsyntax-only", src)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("message_text_is_not_in_the_generated_table", proc.stderr)
        self.assertIn("unknown.cpp:2", proc.stderr)


if __name__ == "__main__":
    unittest.main()
