#!/usr/bin/env python3
"""Builds the compressed message table.

Every OX_ERROR_TEXT("...") in the sources names one message. The distinct texts share one
canonical Huffman code over their characters (code lengths 2 to 13 bits, so that the counts
fit the 13-byte `lengths` table); each message becomes a constant object `translation<N>`:
its character count, then its codes packed most significant bit first.

Usage: gen_messages.py OUT_DIR SOURCE...    write OUT_DIR/genhdr/messages.generated.{h,inc}
       gen_messages.py --stats [SOURCE...]   print the table's flash cost, write nothing
                                             (no sources: every firmware source of the tree)
"""
import os
import sys

MACRO = "OX_ERROR_TEXT"
MAX_CHARS = 255          # the character count is one byte
MIN_CODE_BITS = 2        # lengths[0] (one-bit codes) has no slot in the table
MAX_CODE_BITS = 13       # lengths[12] counts the longest codes
LENGTHS_SIZE = MAX_CODE_BITS


class MessageError(Exception):
    """A message the table cannot hold, or a source the scanner cannot read."""


# ---- scanning the sources ----------------------------------------------------------------

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f",
                  "v": "\v", "\\": "\\", "'": "'", '"': '"', "?": "?"}


def decode_literal_body(body, where):
    """The characters of a C string literal's body (between the quotes)."""
    out = []
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out.append(ch)
            i += 1
            continue
        esc = body[i + 1]
        if esc in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[esc])
            i += 2
        elif esc in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(chr(int(body[i + 1:j], 8)))
            i = j
        elif esc in "xuU":
            j = i + 2
            limit = {"x": len(body), "u": i + 6, "U": i + 10}[esc]
            while j < len(body) and j < limit and body[j] in "0123456789abcdefABCDEF":
                j += 1
            if j == i + 2:
                raise MessageError("%s: bad escape \\%s" % (where, esc))
            out.append(chr(int(body[i + 2:j], 16)))
            i = j
        else:
            raise MessageError("%s: unknown escape \\%s" % (where, esc))
    return "".join(out)


def tokenize(text, name):
    """Yields (kind, value, line) for identifiers, string literals and punctuation,
    skipping comments, whitespace, character literals and numbers."""
    i, line, n = 0, 1, len(text)
    while i < n:
        ch = text[i]
        if ch == "\n":
            line += 1
            i += 1
        elif ch in " \t\r\f\v\\":
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise MessageError("%s:%d: unterminated comment" % (name, line))
            line += text.count("\n", i, end)
            i = end + 2
        elif ch == '"' or ch == "'":
            j = i + 1
            while j < n and text[j] != ch and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if j >= n or text[j] != ch:
                # A lone quote (an apostrophe in #error text, say): not a literal.
                yield ("punct", ch, line)
                i += 1
                continue
            if ch == '"':
                yield ("string", text[i + 1:j], line)
            i = j + 1
        elif ch.isalpha() or ch == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"' and word in ("R", "u8R", "uR", "UR", "LR"):
                i = skip_raw_string(text, j, name, line)
                continue
            if j < n and text[j] in "\"'" and word in ("u8", "u", "U", "L"):
                yield ("prefix", word, line)  # an encoded literal follows
            else:
                yield ("ident", word, line)
            i = j
        elif ch.isdigit():
            j = i
            while j < n and (text[j].isalnum() or text[j] in "_.'"):
                j += 1
            i = j
        else:
            yield ("punct", ch, line)
            i += 1


def skip_raw_string(text, quote, name, line):
    """Index after the raw string literal whose opening quote is at `quote`."""
    paren = text.find("(", quote)
    if paren < 0:
        raise MessageError("%s:%d: bad raw string" % (name, line))
    delim = ")" + text[quote + 1:paren] + '"'
    end = text.find(delim, paren)
    if end < 0:
        raise MessageError("%s:%d: unterminated raw string" % (name, line))
    return end + len(delim)


def extract_messages(text, name="<source>"):
    """The texts of every OX_ERROR_TEXT("...") in one source, adjacent literals joined.
    A use whose argument is not a literal (the macro's own definition, a forwarding macro)
    is not a message."""
    tokens = list(tokenize(text, name))
    found = []
    for i, (kind, value, line) in enumerate(tokens):
        if kind != "ident" or value != MACRO:
            continue
        if i + 2 >= len(tokens) or tokens[i + 1][1] != "(" or tokens[i + 2][0] not in ("string", "prefix"):
            continue
        where = "%s:%d" % (name, line)
        j = i + 2
        parts = []
        while j < len(tokens) and tokens[j][0] in ("string", "prefix"):
            if tokens[j][0] == "prefix":
                raise MessageError("%s: %s takes a plain string literal" % (where, MACRO))
            parts.append(decode_literal_body(tokens[j][1], where))
            j += 1
        if j >= len(tokens) or tokens[j][1] != ")":
            raise MessageError("%s: %s takes only string literals" % (where, MACRO))
        found.append(("".join(parts), where))
    return found


def check_message(text, where):
    if len(text) > MAX_CHARS:
        raise MessageError("%s: message longer than %d characters (%d): %r"
                           % (where, MAX_CHARS, len(text), text[:40] + "..."))
    for ch in text:
        if ord(ch) == 0 or ord(ch) > 127:
            raise MessageError("%s: message character %r is not ASCII (or is NUL): %r"
                               % (where, ch, text))


def collect_messages(sources):
    """The distinct message texts of all sources, in a stable order."""
    texts = {}
    for path in sources:
        with open(path, encoding="utf-8", errors="surrogateescape") as fh:
            content = fh.read()
        if MACRO not in content:
            continue
        for text, where in extract_messages(content, path):
            check_message(text, where)
            texts.setdefault(text, where)
    return sorted(texts)


# ---- the code ----------------------------------------------------------------------------

def char_frequencies(texts):
    freq = {}
    for text in texts:
        for ch in text:
            freq[ch] = freq.get(ch, 0) + 1
    return freq


def limited_code_lengths(freq, max_bits=MAX_CODE_BITS):
    """Optimal code lengths of at most max_bits (package-merge), then raised to the table's
    shortest length; raising only leaves some codes unused, the code stays prefix-free."""
    symbols = sorted(freq, key=lambda s: (freq[s], s))
    n = len(symbols)
    if n == 0:
        return {}
    if n > (1 << max_bits):
        raise MessageError("%d distinct characters cannot have codes of at most %d bits"
                           % (n, max_bits))
    if n == 1:
        return {symbols[0]: MIN_CODE_BITS}
    # An item is (weight, counts), counts[i] = occurrences of symbol i below it.
    leaves = [(freq[s], tuple(1 if k == i else 0 for k in range(n))) for i, s in enumerate(symbols)]
    level = list(leaves)
    for _ in range(max_bits - 1):
        packages = [(level[k][0] + level[k + 1][0],
                     tuple(a + b for a, b in zip(level[k][1], level[k + 1][1])))
                    for k in range(0, len(level) - 1, 2)]
        level = sorted(leaves + packages, key=lambda item: item[0])
    lengths = [0] * n
    for _, counts in level[:2 * n - 2]:
        for i, c in enumerate(counts):
            lengths[i] += c
    return {s: max(lengths[i], MIN_CODE_BITS) for i, s in enumerate(symbols)}


def canonical_code(bit_lengths):
    """The `lengths` table, the `values` order (by length, then character) and each
    character's (code, length)."""
    values = sorted(bit_lengths, key=lambda s: (bit_lengths[s], s))
    table = [0] * LENGTHS_SIZE
    for s in values:
        table[bit_lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = MIN_CODE_BITS
    for s in values:
        length = bit_lengths[s]
        code <<= length - prev_len
        prev_len = length
        codes[s] = (code, length)
        code += 1
    if code > (1 << prev_len):
        raise MessageError("code lengths violate the prefix property")
    return table, values, codes


def build_code(texts):
    return canonical_code(limited_code_lengths(char_frequencies(texts)))


def encode(text, codes):
    """The compressed_string bytes of one message: count, then the bit stream."""
    acc, nbits = 0, 0
    for ch in text:
        code, length = codes[ch]
        acc = (acc << length) | code
        nbits += length
    pad = (-nbits) % 8
    acc <<= pad
    nbytes = (nbits + pad) // 8
    return bytes([len(text)]) + acc.to_bytes(nbytes, "big")


# ---- output ------------------------------------------------------------------------------

def c_literal(text):
    parts = []
    for ch in text:
        b = ord(ch)
        if ch in "\"\\":
            parts.append("\\" + ch)
        elif 0x20 <= b < 0x7F:
            parts.append(ch)
        else:
            parts.append("\\%03o" % b)
    return '"' + "".join(parts) + '"'


def c_bytes(data):
    return ", ".join("0x%02x" % b for b in data)


def table_stats(texts, values, encoded):
    compressed = sum(len(e) for e in encoded)
    tables = LENGTHS_SIZE + len(values)
    plain = sum(len(t) + 1 for t in texts)
    return ("%d messages: %d bytes compressed + %d bytes of decoding tables = %d bytes; "
            "plain texts with NULs %d bytes"
            % (len(texts), compressed, tables, compressed + tables, plain))


def render(texts):
    table, values, codes = build_code(texts)
    encoded = [encode(t, codes) for t in texts]
    stats = table_stats(texts, values, encoded)
    hdr = ["// Generated by tools/gen/gen_messages.py: the message objects and their texts.",
           "// Included by supervisor/shared/translate/translate.h only.",
           "// " + stats,
           "#pragma once",
           "",
           "#define OX_MESSAGE_COUNT (%d)" % len(texts),
           "#define OX_MESSAGE_VALUES_COUNT (%d)" % len(values),
           "",
           "extern const uint8_t ox_message_lengths[%d];" % LENGTHS_SIZE,
           "extern const uint8_t ox_message_values[%d];" % max(len(values), 1),
           ""]
    hdr.extend("extern const compressed_string_t translation%d;" % i for i in range(len(texts)))
    hdr.append("")
    hdr.append("// X(index, plain text): for compile-time lookup; expands to no data.")
    hdr.append("#define OX_MESSAGE_TABLE(X) \\")
    hdr.extend("    X(%d, %s) \\" % (i, c_literal(t)) for i, t in enumerate(texts))
    hdr.append("")
    inc = ["// Generated by tools/gen/gen_messages.py: decoding tables and compressed messages.",
           "// Included once, by supervisor/shared/translate/translate.cpp.",
           "",
           "const uint8_t ox_message_lengths[%d] = { %s };" % (LENGTHS_SIZE, c_bytes(table)),
           "const uint8_t ox_message_values[%d] = { %s };" % (max(len(values), 1),
                                                             c_bytes(ord(v) for v in values) or "0"),
           ""]
    for i, data in enumerate(encoded):
        tail = c_bytes(data[1:])
        inc.append("const compressed_string_t translation%d = { %d, { %s } };" % (i, data[0], tail))
    inc.append("")
    return hdr, inc, stats


def write(path, lines):
    text = "\n".join(lines) + "\n"
    try:
        with open(path, encoding="utf-8") as fh:
            if fh.read() == text:
                return  # unchanged: keep the timestamp so nothing rebuilds
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)


# The folders the build scans (cmake/sources.cmake), for --stats without sources.
TREE_FOLDERS = ("py", "extmod", "shared", "shared-bindings", "shared-module", "supervisor", "ports")


def tree_sources():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    found = [os.path.join(root, "main.cpp")]
    for folder in TREE_FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            found.extend(os.path.join(dirpath, f) for f in files if f.endswith((".cpp", ".h")))
    return sorted(p for p in found if os.path.isfile(p))


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    try:
        if argv[1] == "--stats":
            print(render(collect_messages(argv[2:] or tree_sources()))[2])
            return
        out_dir, sources = argv[1], argv[2:]
        hdr, inc, _ = render(collect_messages(sources))
    except MessageError as err:
        sys.exit("gen_messages: error: %s" % err)
    os.makedirs(os.path.join(out_dir, "genhdr"), exist_ok=True)
    write(os.path.join(out_dir, "genhdr", "messages.generated.h"), hdr)
    write(os.path.join(out_dir, "genhdr", "messages.generated.inc"), inc)


if __name__ == "__main__":
    main(sys.argv)
