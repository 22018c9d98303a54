#!/usr/bin/env python3
"""Generates the interned-string tables.

Ids 0-186 form the first static pool in a fixed order (compiled-module files name these
ids directly, so the list below must never be reordered). Every other string that the
sources name as OX_QSTR_<name>, plus the texts listed in py/qstrdefs.txt, goes into the
second static pool, sorted by bytes.

Usage: gen_qstr.py OUT_DIR QSTRDEFS SOURCE...
Writes OUT_DIR/genhdr/qstrdefs.generated.h (the OX_QSTR_ constants) and
OUT_DIR/genhdr/qstrpool.generated.inc (the two pools' data).
"""
import os
import re
import sys

FIXED = [
    "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__", "__init__",
    "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__", "__new__", "__next__",
    "__qualname__", "__repr__", "__setitem__", "__str__", "ArithmeticError", "AssertionError",
    "AttributeError", "BaseException", "EOFError", "Ellipsis", "Exception", "GeneratorExit",
    "ImportError", "IndentationError", "IndexError", "KeyError", "KeyboardInterrupt",
    "LookupError", "MemoryError", "NameError", "NoneType", "NotImplementedError", "OSError",
    "OverflowError", "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool", "builtins",
    "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod", "clear", "close", "const",
    "copy", "count", "dict", "dir", "divmod", "end", "endswith", "eval", "exec", "extend", "find",
    "format", "from_bytes", "get", "getattr", "globals", "hasattr", "hash", "id", "index",
    "insert", "int", "isalpha", "isdigit", "isinstance", "islower", "isspace", "issubclass",
    "isupper", "items", "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower",
    "lstrip", "main", "map", "oxbel", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr", "reverse",
    "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep", "set", "setattr",
    "setdefault", "sort", "sorted", "split", "start", "startswith", "staticmethod", "step",
    "stop", "str", "strip", "sum", "super", "throw", "to_bytes", "tuple", "type", "update",
    "upper", "utf-8", "value", "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>",
    "<listcomp>", "<setcomp>", "__add__", "__bool__", "__contains__", "__delete__", "__eq__",
    "__float__", "__ge__", "__get__", "__gt__", "__iadd__", "__isub__", "__le__", "__lt__",
    "__ne__", "__set__", "__sub__",
]
assert len(FIXED) == 186  # plus the null entry: ids 0-186

# Names of characters that cannot stand in a C identifier.
CHAR_NAMES = {
    " ": "space", "\n": "nl", "*": "star", "/": "slash", "<": "lt", ">": "gt", "-": "dash",
    ".": "dot", ":": "colon", "%": "percent", "#": "hash", "(": "paren_open", ")": "paren_close",
    ",": "comma", "=": "equals", "+": "plus", "[": "bracket_open", "]": "bracket_close",
    "{": "brace_open", "}": "brace_close", "'": "quote", '"': "dquote", "\\": "backslash",
    "!": "bang", "?": "question", "@": "at", "&": "amp", "|": "pipe", "^": "caret", "~": "tilde",
    "\r": "cr", "\t": "tab", ";": "semicolon", "$": "dollar",
}


def c_name(text):
    out = []
    for ch in text:
        if ch.isalnum() or ch == "_":
            out.append(ch)
        else:
            out.append("_" + CHAR_NAMES[ch] + "_")
    return "OX_QSTR_" + "".join(out)


def c_literal(text):
    data = text.encode("utf-8")
    parts = []
    for b in data:
        if b in (0x22, 0x5C):
            parts.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            parts.append(chr(b))
        else:
            parts.append("\\%03o" % b)
    return '"' + "".join(parts) + '"'


def read_defs(path):
    """One text per line; a line in double quotes is a Python string literal."""
    texts = []
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith('"'):
                line = eval(line)  # a quoted literal from our own list
            texts.append(line)
    return texts


def main():
    out_dir, defs_path, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    wanted = set(read_defs(defs_path))
    known = {c_name(t) for t in FIXED} | {c_name(t) for t in wanted}
    ident = re.compile(r"\bOX_QSTR_([A-Za-z0-9_]+)")
    for src in sources:
        with open(src, encoding="utf-8", errors="replace") as fh:
            for m in ident.finditer(fh.read()):
                if "OX_QSTR_" + m.group(1) not in known:
                    wanted.add(m.group(1))  # a plain identifier names its own text
    sorted_pool = sorted({t for t in wanted if t not in FIXED}, key=lambda t: t.encode("utf-8"))
    for t in sorted_pool:
        if len(t.encode("utf-8")) > 255:
            sys.exit("gen_qstr: interned text longer than 255 bytes: %r" % t)
    names = set()
    for t in FIXED + sorted_pool:
        n = c_name(t)
        if n in names:
            sys.exit("gen_qstr: two texts map to %s" % n)
        names.add(n)

    os.makedirs(os.path.join(out_dir, "genhdr"), exist_ok=True)
    hdr = ["// Generated by tools/gen/gen_qstr.py: the ids of the built-in interned strings.",
           "#pragma once", "", "enum : qstr {", "    OX_QSTRnull,"]
    for t in FIXED:
        hdr.append("    %s, // %s" % (c_name(t), c_literal(t)))
    hdr.append("    OX_QSTRnumber_of_static,")
    hdr.append("    OX_QSTRsorted_pool_base_ = OX_QSTRnumber_of_static - 1,")
    for t in sorted_pool:
        hdr.append("    %s, // %s" % (c_name(t), c_literal(t)))
    hdr.append("    OX_QSTRnumber_of,")
    hdr.append("};")
    hdr.append("static_assert(OX_QSTRnumber_of_static == 187, \"the fixed pool is part of the file format\");")
    write(os.path.join(out_dir, "genhdr", "qstrdefs.generated.h"), hdr)

    inc = ["// Generated by tools/gen/gen_qstr.py: data of the two static string pools.",
           "// Included once, by py/qstr.cpp: each macro is the initializer list of one pool's texts or lengths."]
    static_texts = [None] + FIXED
    inc.append("#define QSTR_STATIC_TEXTS \\")
    inc.extend("    %s, \\" % ("\"\"" if t is None else c_literal(t)) for t in static_texts)
    inc.append("")
    inc.append("#define QSTR_STATIC_LENGTHS \\")
    inc.extend("    %d, \\" % (0 if t is None else len(t.encode("utf-8"))) for t in static_texts)
    inc.append("")
    inc.append("#define QSTR_SORTED_TEXTS \\")
    inc.extend("    %s, \\" % c_literal(t) for t in sorted_pool)
    inc.append("")
    inc.append("#define QSTR_SORTED_LENGTHS \\")
    inc.extend("    %d, \\" % len(t.encode("utf-8")) for t in sorted_pool)
    inc.append("")
    all_texts = [None] + FIXED + sorted_pool
    hashes = [0 if t is None else qstr_hash(t.encode("utf-8")) for t in all_texts]
    inc.append("#define QSTR_STATIC_HASHES \\")
    inc.extend("    %d, \\" % h for h in hashes[:len(static_texts)])
    inc.append("")
    inc.append("#define QSTR_SORTED_HASHES \\")
    inc.extend("    %d, \\" % h for h in hashes[len(static_texts):])
    inc.append("")
    size, index = static_index(hashes)
    inc.append("#define QSTR_INDEX_SIZE %d" % size)
    inc.append("#define QSTR_INDEX \\")
    inc.extend("    %d, \\" % q for q in index)
    inc.append("")
    write(os.path.join(out_dir, "genhdr", "qstrpool.generated.inc"), inc)


def qstr_hash(data):
    """The interned-string hash: the same function as qstr_compute_hash in py/qstr.cpp."""
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFFFF
    return h or 1


def static_index(hashes):
    """An open-addressed table over the static ids (1 up), keyed by hash, probed linearly;
    0 marks an empty slot. At most half full, so a miss ends after a short run."""
    size = 1
    while size < 2 * len(hashes):
        size *= 2
    table = [0] * size
    for q in range(1, len(hashes)):
        slot = hashes[q] & (size - 1)
        while table[slot]:
            slot = (slot + 1) & (size - 1)
        table[slot] = q
    return size, table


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


if __name__ == "__main__":
    main()
