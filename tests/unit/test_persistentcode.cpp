// Compiled modules: programs written to the .oxb format and loaded back run exactly like the
// source; the header checks give their messages; every truncated or corrupted file ends in
// an exception (never a crash), and hand-made files with one fault each are refused.
#include "vm_fixture.h"

#include <glob.h>

#include <fstream>
#include <string>
#include <vector>

#include "py/bc0.h"
#include "py/persistentcode.h"

namespace {

// Compiles Python programs, writes them as .oxb bytes into a std::string and loads those bytes
// back from memory. Save produces the file, RunFile runs it through LoadAndRun and collects
// output, error and traceback for comparison with a direct run, and LoadError only loads it and
// turns an exception into text. The refusal tests feed LoadError with bytes built by hand or with
// a saved file that was cut or changed. Expected errors are mostly compared as whole strings, type
// and message together, so rewording a loader message means changing the rows here.
const char *const kIncompatible = "ValueError: incompatible .oxb file";

struct RoundTripCase {
    const char *name;
    const char *src;
};

// Each program must print or raise something, because only output, error and traceback are
// compared. In "loops" the sum skips multiples of 7 and first passes 1000 at i = 48 with 1029,
// then four subtractions of 300 leave -171, so continue, break and both loop kinds affect the
// result. In "long_code" the body adds i 24 times, which gives 24 * (0 + 1 + 2) = 72.
// "empty_bytes_shared" tests identity, so the loader has to yield the same empty bytes object that
// bytes() returns.
const RoundTripCase kRoundTrips[] = {
    {"constants", "p(47, 48, -17, 100, 2**40, 10**20, -10**20, 1.5, 1e30, 0.1, 'text', b'', b'ab', None, True, False, ...)"},
    {"nested_tuple", "t = ((1, (2, 3)), 'a', (b'', 2.5))\np(t, t[0][1][1])"},
    {"empty_bytes_shared", "p(b'' is bytes(), len(b''))"},
    {"generator", "def g(n):\n  for i in range(n):\n    yield i * i\np(list(g(4)), tname(g(1)))"},
    {"closure", "def f(a):\n  def h(b):\n    return a + b\n  return h\np(f(1)(2))"},
    {"class", "class C:\n  k = 3\n  def m(self, a, *b, c=1, **d):\n    return a + c + len(b) + len(d)\n"
              "p(C().m(1, 2, 3, c=4, z=5), C.k)"},
    {"except_finally", "try:\n  try:\n    1/0\n  finally:\n    p('fin')\nexcept ZeroDivisionError as e:\n  p('caught', e)"},
    {"loops", "s = 0\nfor i in range(100):\n  if i % 7 == 0:\n    continue\n  s += i\n  if s > 1000:\n    break\n"
              "while s > 0:\n  s -= 300\np(s)"},
    {"comprehensions", "p([x for x in range(5) if x & 1], {k: k * 2 for k in 'ab'}, sorted({1, 2, 1}))"},
    {"with", "with cm('a', False) as v:\n  p(v)"},
    {"traceback_line", "def f():\n  x = 1\n  fail('here')\nf()"},
    {"long_code", "x = 0\n" "for i in range(3):\n"
                  "  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n"
                  "  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n"
                  "  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n  x += i\n"
                  "p(x)"},
};

// gtest uses this to print the parameter by name; without it the struct would be dumped as raw
// bytes.
std::ostream &operator<<(std::ostream &os, const RoundTripCase &c) { return os << c.name; }

// Output sink for ox_print_t, whose data pointer must be a std::string. Appending by length keeps
// the zero bytes that .oxb files contain.
void append_bytes(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// The Python programs of the test suite, beside this directory.
std::vector<std::string> suite_programs(void) {
    std::string here = __FILE__;
    std::string pattern = here.substr(0, here.rfind('/')) + "/../python/*/*.py";
    std::vector<std::string> files;
    glob_t found;
    // When nothing matches, the list stays empty and the caller's size check fails, so a wrong
    // path cannot pass as a successful test.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; i++) {
            // The path is copied into a std::string here, since globfree releases the array it
            // comes from.
            files.push_back(found.gl_pathv[i]);
        }
        globfree(&found);
    }
    return files;
}

} // namespace

class PersistentCodeTest : public VmTest {
protected:
    // Compiles src into a fresh context and writes it in the .oxb format.
    static std::string Save(const char *src) {
        std::string out;
        ox_obj_t raised = raised_by([&] {
            // This name travels in the file and comes back in traceback entries, so the round trip
            // needs it to equal the one used for the direct run.
            qstr file = qstr_from_str(vm_test::kFile);
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, strlen(src), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_module_context_t *context = m_new0(ox_module_context_t, 1);
            ox_compiled_module_t cm = {context, ox_compile_to_raw_code(&tree, file, false, context)};
            ox_print_t print = {&out, append_bytes};
            ox_raw_code_save(&cm, &print);
        });
        // ASSERT macros need a function returning void, so a failure is only recorded here and the
        // caller still gets whatever was written, possibly an empty string.
        EXPECT_EQ(raised, OX_OBJ_NULL) << src;
        return out;
    }

    // Loads the file into a context over the current globals and runs its module code.
    static void LoadAndRun(const std::string &file) {
        // Exceptions from loading and from running both leave this function; RunFile catches them.
        // The loader fills cm.rc, which starts as null, so the function can be made only after the
        // load.
        ox_module_context_t *context = m_new0(ox_module_context_t, 1);
        context->globals = ox_globals_get();
        ox_compiled_module_t cm = {context, nullptr};
        ox_raw_code_load_mem((const byte *)file.data(), file.size(), &cm);
        ox_call_function_0(ox_make_function_from_proto_fun(cm.rc, context, nullptr));
    }

    // Loads the file only: "" when it loads, else "Type: message".
    static std::string LoadError(const std::string &file) {
        // The context's globals stay null here, which is enough because the loaded code is never
        // called.
        ox_obj_t raised = raised_by([&] {
            ox_module_context_t *context = m_new0(ox_module_context_t, 1);
            ox_compiled_module_t cm = {context, nullptr};
            ox_raw_code_load_mem((const byte *)file.data(), file.size(), &cm);
        });
        return raised == OX_OBJ_NULL ? "" : vm_test::text_of(raised, PRINT_EXC);
    }

    static vm_test::Outcome RunFile(const std::string &file) {
        // The capture buffer is shared with direct runs, so it is emptied first and copied into
        // the outcome only after the program has ended, whether or not it raised.
        vm_test::captured.clear();
        vm_test::Outcome outcome;
        ox_obj_t raised = raised_by([&] { LoadAndRun(file); });
        if (raised != OX_OBJ_NULL) {
            outcome.error = vm_test::text_of(raised, PRINT_EXC);
            size_t n;
            size_t *values;
            ox_obj_exception_get_traceback(raised, &n, &values);
            // The traceback is a flat array with three values per entry: file, line and block
            // name. The bound i + 3 <= n makes an empty traceback give no entries.
            for (size_t i = 0; i + 3 <= n; i += 3) {
                outcome.traceback.push_back({qstr_str(values[i]), values[i + 1], qstr_str(values[i + 2])});
            }
        }
        outcome.out = vm_test::captured;
        return outcome;
    }

    // A minimal module by hand: header, one static qstr (the module's name), no constants,
    // and a code block of one-byte signature and sizes, the name, then the instructions.
    static std::string HandMade(const std::string &instructions, const std::string &header = std::string("V\x06\x00\x1f", 4)) {
        std::string code = std::string("\x00\x02\x00", 3) + instructions;
        std::string file = header + std::string("\x01\x00", 2);
        // The low bit set marks a static qstr whose id is in the remaining bits; with the bit
        // clear the value is a text length instead, as in the "text qstr" row of
        // BadTablesAreRefused.
        file += (char)((OX_QSTR__lt_module_gt_ << 1) | 1);
        // The length sits above three low bits, which are zero here. Two instruction bytes give a
        // block of 5 and the byte 5 << 3 = 0x28. Blocks must stay under 16 bytes, since 16 << 3
        // would set the high bit, which marks a number that continues in the next byte.
        file += (char)(code.size() << 3);
        return file + code;
    }
};

class PersistentRoundTrip : public PersistentCodeTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PersistentRoundTrip, RunsLikeTheSource) {
    const RoundTripCase &c = GetParam();
    vm_test::Outcome direct = Run(c.src);
    std::string file = Save(c.src);
    ASSERT_FALSE(file.empty());
    vm_test::Outcome loaded = RunFile(file);
    EXPECT_EQ(loaded.out, direct.out) << c.src;
    EXPECT_EQ(loaded.error, direct.error) << c.src;
    EXPECT_EQ(loaded.traceback, direct.traceback) << c.src;
    EXPECT_NE(direct.out + direct.error, "") << "the program shows nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(Programs, PersistentRoundTrip, ::testing::ValuesIn(kRoundTrips), CaseName<RoundTripCase>);

TEST_F(PersistentCodeTest, HeaderChecksInOrder) {
    // The third byte packs several fields: 0x04 and 0x07 differ only in the two low sub-version
    // bits, and 0x43 adds a flag bit to sub-version 3. The fourth byte is the small int width,
    // where 0x1f (31) and the narrower 0x10 (16) load but 0x20 (32) does not.
    struct Row {
        const char *header;
        const char *error;
    } rows[] = {
        {"O\x06\x00\x1f", "ValueError: Oxbel .oxb file; use Verdil oxb-cross"},
        {"X\x06\x00\x1f", kIncompatible},
        {"V\x05\x00\x1f", kIncompatible},
        {"V\x06\x00\x20", kIncompatible},                  // small ints wider than 31 bits
        {"V\x06\x04\x1f", kIncompatible},                  // an architecture with sub-version 0
        {"V\x06\x07\x1f", "ValueError: native code in .oxb unsupported"},
        {"V\x06\x43\x1f", kIncompatible},                  // architecture flags follow
        {"V\x06\x00\x1f", ""},                             // sub-version 0 without architecture loads
        {"V\x06\x03\x10", ""},
    };
    // The length 4 is explicit because the third byte can be zero, which would otherwise end the
    // string early.
    for (const Row &row : rows) {
        EXPECT_EQ(LoadError(HandMade("\x51\x63", std::string(row.header, 4))), row.error) << row.header;
    }
}

TEST_F(PersistentCodeTest, HandMadeFaultsAreRefused) {
    // Jump operands are biased by 0x40 and count from the end of the instruction. For a two-byte
    // jump at offset 0, 0x3e means -2 and lands on itself, 0x3d means -3 and lands before the
    // code, and 0x41 means +1 and lands past the end. In the last row the 7-bit groups 4, 0, 0, 0,
    // 0 make 4 << 28 = 1073741824, one more than the largest small int. Rows containing a zero
    // byte must pass their length.
    struct Row {
        const char *what;
        std::string instructions;
        const char *error;
    } rows[] = {
        {"valid", std::string("\x51\x63"), ""},
        {"jump to itself", std::string("\x42\x3e"), ""},
        {"unused opcode", std::string("\x00\x63", 2), kIncompatible},
        {"falls off the end", std::string("\x51\x59"), kIncompatible},
        {"jump before the code", std::string("\x42\x3d"), kIncompatible},
        {"jump past the end", std::string("\x42\x41"), kIncompatible},
        {"jump into an operand", std::string("\x51\x42\x3f\x63"), kIncompatible},
        {"qstr index out of the table", std::string("\x10\x01\x63"), kIncompatible},
        {"constant index with no table", std::string("\x23\x00\x63", 3), kIncompatible},
        {"local beyond the frame", std::string("\xb1\x63"), kIncompatible},
        {"child that does not exist", std::string("\x32\x00\x63", 3), kIncompatible},
        {"operand cut off", std::string("\x22\x80"), kIncompatible},
        {"small int too wide", std::string("\x22\x84\x80\x80\x80\x00\x63", 7), kIncompatible},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(LoadError(HandMade(row.instructions)), row.error) << row.what;
    }
}

TEST_F(PersistentCodeTest, BadTablesAreRefused) {
    // The same block that HandMade builds around the two valid instructions: 0x28 for five bytes,
    // then the bytes themselves. It stays fixed, so a refusal comes from the tables in front of
    // it.
    std::string code = std::string("\x28\x00\x02\x00\x51\x63", 6);
    // Numbers use 7 bits per byte, high group first: 0x82 0x77 is 2 * 128 + 119 = 375, whose low
    // bit says static and whose remaining bits give id 187. A constant begins with its type byte;
    // for strings and ints a length, the text and a zero byte follow, so 07 02 "-5" 00 is the int
    // -5.
    struct Row {
        const char *what;
        std::string tables; // n_qstr, n_obj and the entries
        const char *error;
    } rows[] = {
        {"static id past the fixed pool", std::string("\x01\x00\x82\x77", 4), kIncompatible},
        {"null qstr", std::string("\x01\x00\x01", 3), kIncompatible},
        {"no qstr for the source name", std::string("\x00\x00", 2), kIncompatible},
        {"text qstr", std::string("\x01\x00\x08m.py\x00", 8), ""},
        {"qstr not UTF-8", std::string("\x01\x00\x04\xff\xfe\x00", 6), kIncompatible},
        {"str constant not UTF-8", std::string("\x01\x01\x0f\x05\x01\xc3\x00", 7), kIncompatible},
        {"function table", std::string("\x01\x01\x0f\x00", 4), kIncompatible},
        {"object type 11", std::string("\x01\x01\x0f\x0b", 4), kIncompatible},
        {"int constant", std::string("\x01\x01\x0f\x07\x02-5\x00", 8), ""},
        {"int constant not a number", std::string("\x01\x01\x0f\x07\x02x5\x00", 8), "ValueError: invalid syntax for integer"},
        {"tuple in a tuple", std::string("\x01\x01\x0f\x0a\x02\x0a\x01\x01\x03", 9), ""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(LoadError(std::string("V\x06\x00\x1f", 4) + row.tables + code), row.error) << row.what;
    }
}

// Every prefix of a real file ends early, and every single-byte change either loads or is
// refused with an exception: none reads outside the file or the tables.
TEST_F(PersistentCodeTest, TruncatedAndCorruptedFilesRaise) {
    std::string file = Save("def f(a, b=2):\n  return [a, b, 'x' * a, 1.5]\np(f(3))\nfor i in range(2):\n  p(i)");
    ASSERT_GT(file.size(), 20u);
    // Stops short of the full size, because the complete file is valid and would load.
    for (size_t len = 0; len < file.size(); len++) {
        EXPECT_EQ(LoadError(file.substr(0, len)), kIncompatible) << "prefix " << len;
    }
    size_t refused = 0;
    for (size_t at = 0; at < file.size(); at++) {
        // These masks change the lowest bit, the high bit that continues a number, and all eight
        // bits; none is zero, so the byte always differs from the original.
        for (int flip : {0x01, 0x80, 0xff}) {
            std::string bad = file;
            bad[at] = (char)(bad[at] ^ flip);
            std::string error = LoadError(bad);
            refused += !error.empty();
            // A search with rfind from position 0 matches only at the start, so this tests the
            // exception type and leaves the message open. MemoryError is allowed because a changed
            // length can ask for more than the heap holds.
            EXPECT_TRUE(error.empty() || error.rfind("ValueError", 0) == 0 || error.rfind("MemoryError", 0) == 0 ||
                        error.rfind("UnicodeError", 0) == 0)
                << "byte " << at << " ^ " << flip << ": " << error;
        }
    }
    // Each byte is tried three times, so this bound requires more than a third of all changes to
    // be refused.
    EXPECT_GT(refused, file.size()); // most corruptions are caught at load time
}

// Every program of the Python suite that compiles here loads back from its .oxb form: the
// checks refuse nothing the compiler makes.
TEST_F(PersistentCodeTest, EveryCompiledProgramOfTheSuiteLoads) {
    std::vector<std::string> files = suite_programs();
    ASSERT_GT(files.size(), 20u);
    size_t loaded = 0;
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string file;
        ox_obj_t raised = raised_by([&] {
            qstr name = qstr_from_str("prog.py");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(name, src.data(), src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_module_context_t *context = m_new0(ox_module_context_t, 1);
            ox_compiled_module_t cm = {context, ox_compile_to_raw_code(&tree, name, false, context)};
            ox_print_t print = {&file, append_bytes};
            ox_raw_code_save(&cm, &print);
        });
        if (raised != OX_OBJ_NULL) {
            continue; // a program about compile errors, or one too large for the test heap
        }
        std::string error = LoadError(file);
        // Running out of memory is tolerated but not counted as loaded; a refusal of compiler
        // output fails with the program's path.
        EXPECT_TRUE(error.empty() || error.rfind("MemoryError", 0) == 0) << path << ": " << error;
        loaded += error.empty();
        // Frees what this program left behind, so that the heap is available to the next one.
        gc_collect();
    }
    // Skipped programs count against this bound, so the test cannot pass by compiling almost
    // nothing.
    EXPECT_GT(loaded, files.size() / 2);
}
