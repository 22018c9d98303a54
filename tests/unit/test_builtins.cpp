// The builtins module from C++: every built-in function called through its function object
// (results, printed text, exact error messages, argument-count rules), the range and slice
// types against brute-force references, the lazy iterators (enumerate, zip, map, filter,
// reversed) including the order in which they consume their sources, attribute helpers on a
// probe object whose attribute slot answers, raises and counts, class tests over native
// type graphs, and a few whole programs run through the front end.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "tests/unit/console_fixture.h"

namespace {

using console_test::raised_by;

// ---- words and text -----------------------------------------------------------------------

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
// The length comes from strlen, so the text ends at its first zero byte.
ox_obj_t str(const char *text) { return ox_obj_new_str(text, strlen(text)); }
// Interning gives equal texts the same word, so a test can compare such a result with EXPECT_EQ
// and needs no string comparison.
ox_obj_t qstr_word(const char *text) { return OX_OBJ_NEW_QSTR(qstr_from_str(text)); }
// The untyped parameter lets function objects of different record types, fixed or variable in
// their argument count, pass through one helper.
ox_obj_t fun(const void *fun_obj) { return OX_OBJ_FROM_PTR(fun_obj); }
ox_obj_t type_word(const void *type) { return OX_OBJ_FROM_PTR(type); }
// Any integer: a small int when it fits, else a big one.
ox_obj_t integer(long long v) {
    // Small integers can be compared as words, but a big one is an object of its own, so two equal
    // big values need a comparison by value or by text. 1 << 40, for example, takes the second
    // branch.
    return (v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX) ? small((ox_int_t)v) : ox_obj_new_int_from_ll(v);
}
ox_obj_t list(std::initializer_list<ox_obj_t> items) { return ox_obj_new_list(items.size(), items.begin()); }
ox_obj_t tuple(std::initializer_list<ox_obj_t> items) { return ox_obj_new_tuple(items.size(), items.begin()); }

// The kind decides the form: PRINT_REPR quotes a str, while PRINT_STR on an exception gives its
// message without the type name, which outcome relies on.
std::string text_of(ox_obj_t o, ox_print_kind_t kind = PRINT_REPR) {
    std::string out;
    ox_print_t print = {&out, [](void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }};
    ox_obj_print_helper(&print, o, kind);
    return out;
}

// The bytes of a str result, which must be a str.
std::string str_data(ox_obj_t o) {
    // ASSERT_ macros cannot be used in a function that returns a value, so a wrong type is
    // recorded with EXPECT_ and the object's repr.
    EXPECT_TRUE(ox_obj_is_str(o)) << text_of(o);
    size_t len;
    const byte *data = ox_obj_str_get_data(o, &len);
    // The explicit length keeps zero bytes, so the result of chr(0) arrives as a string of size 1.
    return std::string((const char *)data, len);
}

// ---- calls ---------------------------------------------------------------------------------

ox_obj_t call(ox_obj_t f, std::initializer_list<ox_obj_t> args) {
    // The call takes the interpreter's general path, so the argument-count check of the function
    // object runs before the C++ function behind it.
    return ox_call_function_n_kw(f, args.size(), 0, args.begin());
}

struct kw_t {
    const char *name;
    ox_obj_t value;
};

ox_obj_t call_kw(ox_obj_t f, std::initializer_list<ox_obj_t> args, std::initializer_list<kw_t> kws) {
    // The callee expects the positional values first and then name, value, name, value. print(x,
    // y, sep=s, end=e) becomes six words with counts 2 and 2, since the keyword count is in pairs
    // and not in words.
    std::vector<ox_obj_t> block(args);
    for (const kw_t &kw : kws) {
        block.push_back(qstr_word(kw.name));
        block.push_back(kw.value);
    }
    return ox_call_function_n_kw(f, args.size(), kws.size(), block.data());
}

// The built-in's result as its repr, or the exception it raised as "Type: message".
std::string outcome(std::function<ox_obj_t()> run) {
    // raised_by returns only the exception, so the result leaves the lambda through this variable.
    // It stays null when run raises and is then not read.
    ox_obj_t result = OX_OBJ_NULL;
    ox_obj_t exc = raised_by([&] { result = run(); });
    if (exc == OX_OBJ_NULL) {
        return text_of(result);
    }
    // The handler hands back whatever word was raised. Checking it first gives a readable failure
    // for a raised value that has no exception message to print.
    if (!ox_obj_is_exception_instance(exc)) {
        return "raised a non-exception " + text_of(exc);
    }
    // The type name is put in front by hand because PRINT_STR gives the message alone. An
    // exception without a message therefore reads "StopIteration: ", with the space at the end,
    // and the tables expect exactly that.
    return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + text_of(exc, PRINT_STR);
}

constexpr const char *kMismatch = "TypeError: argument num/types mismatch";

// Holding the expected text as std::string makes the comparison one of contents, also for rows
// that give kMismatch, which is a plain character pointer.
struct outcome_case_t {
    const char *what;
    std::function<ox_obj_t()> run;
    std::string expected;
};

void expect_outcomes(const std::vector<outcome_case_t> &cases) {
    for (const outcome_case_t &c : cases) {
        // EXPECT_ lets the remaining rows run after a failure, and the label tells which row it
        // was.
        EXPECT_EQ(outcome(c.run), c.expected) << c.what;
    }
}

// Pastes the name into the symbol of the function object, so B(len) is ox_builtin_len_obj. The
// tests thus reach a built-in without any lookup by name; only the whole programs at the end go
// through the namespaces.
#define B(name) fun(&ox_builtin_##name##_obj)
#define T(name) type_word(&ox_type_##name)

// ---- fixture -------------------------------------------------------------------------------

alignas(8) uint8_t pystack_area[VERDIL_PYSTACK_SIZE];

// Builds on the console fixture because print, input and the prompt's echo are judged by the bytes
// that reach the UART.
class Builtins : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Must follow the base set-up, which sets its own limit of 512 KiB and would overwrite
        // this one if it ran later.
        ox_stack_set_limit(1024 * 1024); // iteration and equality measure from the process stack top
        // The area is static and shared by the tests, so it is handed over anew each time, after
        // the base set-up has cleared the thread and VM state.
        ox_pystack_init(pystack_area, pystack_area + sizeof(pystack_area));
        readline_init0();
    }

    // Runs a program the way the front end runs a file; the output with bare line feeds.
    static std::string run_program(const char *program) {
        vstr_t text;
        vstr_init(&text, 64);
        vstr_add_str(&text, program);
        // Cleared just before the run, so the text returned holds nothing but what this program
        // wrote, a traceback included.
        clear_output();
        parse_compile_execute(&text, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
        // A copy, because the replacement below must not alter the collector's own buffer.
        std::string out = output();
        // Each pass turns one CR LF into LF and so removes a match, which ends the loop: "1 a\r\n2
        // b\r\n" becomes "1 a\n2 b\n" after two passes.
        for (size_t at; (at = out.find("\r\n")) != std::string::npos;) {
            out.replace(at, 2, "\n");
        }
        return out;
    }
};

// ---- a probe object -------------------------------------------------------------------------
// Its attribute slot answers "present" (7), "meth" (a method bound to the probe) and
// "__reversed__"; raises ValueError for "boom" and AttributeError for "attr_error"; accepts a
// store to "settable"; and counts every load it is asked.

struct probe_state_t {
    // Static state that the fixture does not reset. A test that reads loads or stored has to set
    // it first, as the setattr and dir tests do.
    size_t loads;
    ox_obj_t stored;
} probe_state;

// Returning self lets a test see which object the method was bound to.
ox_obj_t probe_meth(ox_obj_t self) { return self; }
// Returns a str and not an iterator, so a test can recognise that reversed passed this very value
// on.
ox_obj_t probe_reversed(ox_obj_t) { return qstr_word("from __reversed__"); }
OX_DEFINE_CONST_FUN_OBJ_1(probe_meth_obj, probe_meth);
OX_DEFINE_CONST_FUN_OBJ_1(probe_reversed_obj, probe_reversed);

// Compares texts, so the probe interns nothing when asked. The dir test needs this, because it
// counts one load per interned name.
bool is_name(qstr attr, const char *text) { return strcmp(qstr_str(attr), text) == 0; }

void probe_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // The slot serves loads and stores. A first word that is not null means a store, with the new
    // value in dest[1]; setting dest[0] to null reports it as done. Other names leave dest as it
    // came.
    if (dest[0] != OX_OBJ_NULL) {
        if (is_name(attr, "settable")) {
            probe_state.stored = dest[1];
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    // Counted before the name is looked at, so names that are missing or that raise count as well.
    // Stores have returned above and do not count.
    probe_state.loads++;
    if (is_name(attr, "present")) {
        dest[0] = small(7);
    } else if (is_name(attr, "meth")) {
        // Function and self together ask for a bound method, whereas "present" fills dest[0] alone
        // and is a plain value. A load that leaves both words null means that the attribute does
        // not exist.
        dest[0] = fun(&probe_meth_obj);
        dest[1] = self;
    } else if (is_name(attr, "__reversed__")) {
        dest[0] = fun(&probe_reversed_obj);
        dest[1] = self;
    } else if (is_name(attr, "boom")) {
        // The message has the same text as the attribute asked for, which is already interned, so
        // raising adds no new name while dir walks the table.
        nlr_raise(ox_obj_new_exception_arg1(&ox_type_ValueError, qstr_word("boom")));
    } else if (is_name(attr, "attr_error")) {
        nlr_raise(ox_obj_new_exception(&ox_type_AttributeError));
    }
}

// The attribute slot is the only one filled. The probe therefore cannot be called, and reversed
// has to find __reversed__ through the attribute slot.
constinit const auto probe_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(attr, probe_attr));
// A constant record outside the collected heap: its address stays the same over all tests and no
// collection concerns it.
constinit const ox_obj_base_t probe_obj = {&probe_type};
ox_obj_t probe() { return OX_OBJ_FROM_PTR(&probe_obj); }

// ---- helpers used as callees ----------------------------------------------------------------

ox_obj_t add_all(size_t n_args, const ox_obj_t *args) {
    // Adds through the interpreter's own operator, so the callee accepts whatever number of values
    // map passes, one from each iterable.
    ox_obj_t acc = small(0);
    for (size_t i = 0; i < n_args; i++) {
        acc = ox_binary_op(OX_BINARY_OP_ADD, acc, args[i]);
    }
    return acc;
}
// The 1 is the smallest number of arguments accepted.
OX_DEFINE_CONST_FUN_OBJ_VAR(add_all_obj, 1, add_all);

// Unpacks the word without a type check, so it must be given small integers only. The filter test
// feeds it from range(7).
ox_obj_t is_odd(ox_obj_t x) { return ox_obj_new_bool(OX_OBJ_SMALL_INT_VALUE(x) & 1); }
OX_DEFINE_CONST_FUN_OBJ_1(is_odd_obj, is_odd);

// ---------------------------------------------------------------------------------------------
// print and the prompt's echo

TEST_F(Builtins, PrintWritesItsArgumentsBetweenSepAndEndsWithEnd) {
    // The console turns a line feed into CR LF, so the default end shows as "\r\n" and an end of
    // "!\n" as "!\r\n". An empty end leaves the line open and prints "5" alone.
    const struct {
        const char *what;
        std::function<void()> run;
        const char *printed;
    } cases[] = {
        {"nothing", [] { call(B(print), {}); }, "\r\n"},
        {"text form, space between", [] { call(B(print), {str("a"), small(1), list({small(2), str("b")})}); },
         "a 1 [2, 'b']\r\n"},
        {"empty sep", [] { call_kw(B(print), {small(1), small(2)}, {{"sep", str("")}}); }, "12\r\n"},
        {"sep and end", [] { call_kw(B(print), {str("x"), str("y")}, {{"sep", str("<->")}, {"end", str("!\n")}}); },
         "x<->y!\r\n"},
        {"empty end", [] { call_kw(B(print), {small(5)}, {{"end", str("")}}); }, "5"},
        {"flush is accepted", [] { call_kw(B(print), {small(3)}, {{"flush", ox_const_true}}); }, "3\r\n"},
        {"sep with one argument is unused", [] { call_kw(B(print), {small(4)}, {{"sep", small(0)}}); }, ""},
    };
    for (const auto &c : cases) {
        clear_output();
        // Catches whatever a row may raise, so that the loop continues. The row is then judged
        // only by the bytes printed.
        raised_by(c.run);
        EXPECT_EQ(output(), c.printed) << c.what;
    }
}

TEST_F(Builtins, PrintRefusesBadKeywordsBeforePrintingAnything) {
    const struct {
        const char *what;
        std::function<ox_obj_t()> run;
        const char *expected;
    } cases[] = {
        {"file keyword", [] { return call_kw(B(print), {small(1)}, {{"file", small(1)}}); }, kMismatch},
        {"sep None", [] { return call_kw(B(print), {small(1)}, {{"sep", ox_const_none}}); },
         "TypeError: can't convert to str implicitly"},
        {"end not text", [] { return call_kw(B(print), {small(1)}, {{"end", small(5)}}); },
         "TypeError: can't convert to str implicitly"},
    };
    for (const auto &c : cases) {
        clear_output();
        EXPECT_EQ(outcome(c.run), c.expected) << c.what;
        // The keywords must be checked before the first argument is written. If print converted
        // end only when it reached it, "1" would already be on the console here.
        EXPECT_EQ(output(), "") << c.what;
    }
}

TEST_F(Builtins, ReplPrintEchoesReprAndKeepsTheLastValueInUnderscore) {
    // The dict must not exist yet, so that the lookup of _ below proves that the first echo made
    // it.
    EXPECT_EQ(OX_STATE_VM(ox_module_builtins_override_dict), nullptr);
    call(B(__repl_print__), {small(5)});
    EXPECT_EQ(output(), "5\r\n");
    EXPECT_EQ(ox_load_global(qstr_from_str("_")), small(5));

    clear_output();
    call(B(__repl_print__), {ox_const_none});
    EXPECT_EQ(output(), "");
    // Without this rule a call that returns None at the prompt would wipe the last useful result.
    // The 5 of the first echo must still be there.
    EXPECT_EQ(ox_load_global(qstr_from_str("_")), small(5)) << "None leaves _ alone";

    ox_obj_t s = str("text");
    call(B(__repl_print__), {s});
    EXPECT_EQ(output(), "'text'\r\n");
    // Compares words, so _ must hold the same object and not an equal copy.
    EXPECT_EQ(ox_load_global(qstr_from_str("_")), s);
    // The value went to the override dict, not to the module's globals.
    EXPECT_EQ(ox_map_lookup(&ox_globals_get()->map, qstr_word("_"), OX_MAP_LOOKUP), nullptr);
}

TEST_F(Builtins, InputReadsOneEditedLine) {
    // The Ctrl-C, Ctrl-D and Ctrl-E rows have no CR, because the key itself ends the read. In
    // "ab\bc\r" the backspace takes back the b, which leaves 'ac'. An empty echoed field means
    // that the output is not compared.
    const struct {
        const char *what;
        const char *keys;
        std::function<ox_obj_t()> run;
        std::string expected;
        std::string echoed;
    } cases[] = {
        {"plain line", "abc\r", [] { return call(B(input), {}); }, "'abc'", "abc\r\n"},
        {"prompt in text form", "x\r", [] { return call(B(input), {str("name? ")}); }, "'x'", "name? x\r\n"},
        {"any object as prompt", "\r", [] { return call(B(input), {small(5)}); }, "''", "5\r\n"},
        {"edited", "ab\bc\r", [] { return call(B(input), {}); }, "'ac'", ""},
        {"Ctrl-C", "ab\x03", [] { return call(B(input), {}); }, "KeyboardInterrupt: ", ""},
        {"Ctrl-D on an empty line", "\x04", [] { return call(B(input), {}); }, "EOFError: ", ""},
        {"Ctrl-E on an empty line", "\x05", [] { return call(B(input), {}); }, "''", ""},
        {"two prompts", "", [] { return call(B(input), {small(1), small(2)}); }, kMismatch, ""},
    };
    for (const auto &c : cases) {
        // A row may end before it has read all its keys, so leftovers are removed before the next
        // keys are queued.
        console_test::drain_input();
        feed(c.keys);
        clear_output();
        EXPECT_EQ(outcome(c.run), c.expected) << c.what;
        if (!c.echoed.empty()) {
            EXPECT_EQ(output(), c.echoed) << c.what;
        }
    }
    console_test::drain_input();
}

// ---------------------------------------------------------------------------------------------
// Simple functions

TEST_F(Builtins, ObjectFunctions) {
    // Some rows need a calculation. abs of the smallest small integer, -1073741824, no longer fits
    // that form and becomes a big integer. divmod rounds the quotient down, so the remainder takes
    // the divisor's sign: -7 = -4 * 2 + 1 and 7 = -4 * -2 - 1. The repr rows show one more level
    // of quotes than the call makes, since outcome prints the result by repr too.
    expect_outcomes({
        {"abs negative", [] { return call(B(abs), {small(-5)}); }, "5"},
        {"abs leaves the small range", [] { return call(B(abs), {small(OX_SMALL_INT_MIN)}); }, "1073741824"},
        {"len list", [] { return call(B(len), {list({small(1), small(2), small(3)})}); }, "3"},
        {"len tuple", [] { return call(B(len), {tuple({})}); }, "0"},
        {"len of int", [] { return call(B(len), {small(5)}); }, "TypeError: object has no len"},
        {"callable builtin", [] { return call(B(callable), {B(len)}); }, "True"},
        {"callable type", [] { return call(B(callable), {T(int)}); }, "True"},
        {"callable int", [] { return call(B(callable), {small(1)}); }, "False"},
        {"callable probe", [] { return call(B(callable), {probe()}); }, "False"},
        {"hash small int", [] { return call(B(hash), {small(12345)}); }, "12345"},
        {"hash list", [] { return call(B(hash), {list({})}); }, "TypeError: unsupported type for operator"},
        {"divmod", [] { return call(B(divmod), {small(7), small(2)}); }, "(3, 1)"},
        {"divmod floors", [] { return call(B(divmod), {small(-7), small(2)}); }, "(-4, 1)"},
        {"divmod negative divisor", [] { return call(B(divmod), {small(7), small(-2)}); }, "(-4, -1)"},
        {"divmod by zero", [] { return call(B(divmod), {small(1), small(0)}); }, "ZeroDivisionError: division by zero"},
        {"pow", [] { return call(B(pow), {small(2), small(10)}); }, "1024"},
        {"pow three arguments", [] { return call(B(pow), {small(2), small(3), small(5)}); },
         "NotImplementedError: 3-arg pow() not supported"},
        {"repr of str", [] { return call(B(repr), {str("a")}); }, "\"'a'\""},
        {"repr of repr", [] { return call(B(repr), {call(B(repr), {str("a")})}); }, "'\"\\'a\\'\"'"},
    });
}

TEST_F(Builtins, HashOfAStringDoesNotDependOnWhereItIsHeld) {
    ox_obj_t heap = str("held on the heap, then interned");
    // Makes sure that two different representations are compared. Were the first one interned too,
    // the test would compare a string with itself and prove nothing.
    ASSERT_FALSE(ox_obj_is_qstr(heap));
    ox_obj_t interned = qstr_word("held on the heap, then interned");
    EXPECT_EQ(call(B(hash), {heap}), call(B(hash), {interned}));
}

TEST_F(Builtins, IdIsStablePerObjectAndDistinctAcrossObjects) {
    ox_obj_t a = list({});
    ox_obj_t b = list({});
    // Compares by value, because an id that is too large for a small integer would be a new object
    // at each call.
    EXPECT_TRUE(ox_obj_equal(call(B(id), {a}), call(B(id), {a})));
    EXPECT_FALSE(ox_obj_equal(call(B(id), {a}), call(B(id), {b})));
    EXPECT_FALSE(ox_obj_equal(call(B(id), {small(1)}), call(B(id), {small(2)})));
}

TEST_F(Builtins, ReprBuildsAStrFromThePrintedText) {
    std::vector<ox_obj_t> items;
    std::string expected = "[";
    // The 40 values from 0 to 1443 take 128 digits; with 39 separators and the brackets the text
    // is 208 bytes long, so the buffer has to grow while it is printed into.
    for (int i = 0; i < 40; i++) { // far past the buffer's first 16 bytes
        items.push_back(small(i * 37));
        expected += (i ? ", " : "") + std::to_string(i * 37);
    }
    expected += "]";
    ox_obj_t text = call(B(repr), {ox_obj_new_list(items.size(), items.data())});
    EXPECT_EQ(str_data(text), expected);
    // A text that is already interned comes back as that interned string.
    EXPECT_EQ(call(B(repr), {small(5)}), qstr_word("5"));
}

TEST_F(Builtins, ChrMakesInternedCharactersAndOrdReadsThemBack) {
    // The values sit on both sides of each change in UTF-8 length: 127 and 128, 0x7ff and 0x800,
    // 0xffff and 0x10000. 0x10ffff is the last valid code point, and the 0 checks that a zero byte
    // counts as a character.
    const uint32_t code_points[] = {0, 65, 127, 128, 233, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff};
    for (uint32_t c : code_points) {
        ox_obj_t ch = call(B(chr), {small((ox_int_t)c)});
        EXPECT_TRUE(ox_obj_is_qstr(ch)) << c;
        size_t expected_len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        EXPECT_EQ(str_data(ch).size(), expected_len) << c;
        // Words can be compared here, since each of these code points is a small integer.
        EXPECT_EQ(call(B(ord), {ch}), small((ox_int_t)c)) << c;
    }
    // 233 is binary 11101001. Its upper bits 00011 go into the lead byte 0xc3 and the lower six,
    // 101001, into 0xa9.
    EXPECT_EQ(str_data(call(B(chr), {small(233)})), "\xc3\xa9");
    EXPECT_EQ(str_data(call(B(chr), {small(0x10ffff)})), "\xf4\x8f\xbf\xbf");
    // The limit is exclusive: 0x10ffff passes above and 0x110000 fails. ord counts characters and
    // not bytes, so the two bytes of one encoded character are accepted and give 233, while "ab"
    // is refused.
    expect_outcomes({
        {"chr(-1)", [] { return call(B(chr), {small(-1)}); }, "ValueError: chr() arg not in range(0x110000)"},
        {"chr(0x110000)", [] { return call(B(chr), {small(0x110000)}); },
         "ValueError: chr() arg not in range(0x110000)"},
        {"chr of str", [] { return call(B(chr), {str("a")}); }, "TypeError: can't convert to int"},
        {"ord two characters", [] { return call(B(ord), {str("ab")}); }, "TypeError: ord expects a character"},
        {"ord empty", [] { return call(B(ord), {str("")}); }, "TypeError: ord expects a character"},
        {"ord two bytes, one character", [] { return call(B(ord), {str("\xc3\xa9")}); }, "233"},
        {"ord of int", [] { return call(B(ord), {small(5)}); }, "TypeError: can't convert to str implicitly"},
    });
}

// Python's text of v in base 2, 8 or 16 with the alternate-form prefix.
std::string prefixed(long long v, int base) {
    const char *prefix = base == 2 ? "0b" : base == 8 ? "0o" : "0x";
    // Negates in unsigned arithmetic, where wrapping is defined, so even the smallest long long
    // has a magnitude.
    unsigned long long m = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    std::string digits;
    // The body runs once before the test, so that zero gives the digit "0" and not just a prefix.
    do {
        // Digits come out lowest first and are put in front: 5 in base 2 yields 1, 0, 1 and so
        // "0b101". The sign goes before the prefix, as in "-0xff" for -255.
        digits.insert(digits.begin(), "0123456789abcdef"[m % (unsigned)base]);
        m /= (unsigned)base;
    } while (m != 0);
    return (v < 0 ? "-" : "") + std::string(prefix) + digits;
}

TEST_F(Builtins, HexOctBinPrintIntegersOfAnySizeWithTheirPrefix) {
    // Covers both ends of the small integers and two values beyond 32 bits, so the big-integer
    // printing is tested with the same reference.
    const long long values[] = {0, 1, -1, 255, -255, 8, OX_SMALL_INT_MAX, OX_SMALL_INT_MIN, 1ll << 40, -(1ll << 40) - 3};
    const struct {
        ox_obj_t fn;
        int base;
    } forms[] = {{B(hex), 16}, {B(oct), 8}, {B(bin), 2}};
    for (long long v : values) {
        for (const auto &form : forms) {
            EXPECT_EQ(str_data(call(form.fn, {integer(v)})), prefixed(v, form.base)) << v << " base " << form.base;
        }
    }
    // A bool counts as 1. A float is refused by both hex and bin, but with a different exception:
    // hex fails on the conversion to int, bin on the format.
    expect_outcomes({
        {"hex of True", [] { return call(B(hex), {ox_const_true}); }, "'0x1'"},
        {"bin of True", [] { return call(B(bin), {ox_const_true}); }, "'0b1'"},
        {"hex of float", [] { return call(B(hex), {ox_obj_new_float(1.5f)}); }, "TypeError: can't convert to int"},
        {"oct of str", [] { return call(B(oct), {str("a")}); }, "TypeError: can't convert to int"},
        {"bin of float", [] { return call(B(bin), {ox_obj_new_float(1.5f)}); }, "ValueError: bad format string"},
    });
}

TEST_F(Builtins, EveryFunctionChecksItsArgumentCount) {
    // The count is checked before the values: len(1, 2) reports the mismatch although neither
    // argument has a length. next and iter have no two-argument form here, and a keyword given to
    // a function that takes none, as in sum(..., start=1), raises the same error.
    expect_outcomes({
        {"abs()", [] { return call(B(abs), {}); }, kMismatch},
        {"len(a, b)", [] { return call(B(len), {small(1), small(2)}); }, kMismatch},
        {"len(x=1)", [] { return call_kw(B(len), {}, {{"x", small(1)}}); }, kMismatch},
        {"getattr(a)", [] { return call(B(getattr), {small(1)}); }, kMismatch},
        {"getattr with four", [] { return call(B(getattr), {small(1), str("a"), small(1), small(1)}); }, kMismatch},
        {"setattr(a, b)", [] { return call(B(setattr), {small(1), str("a")}); }, kMismatch},
        {"pow(2)", [] { return call(B(pow), {small(2)}); }, kMismatch},
        {"round()", [] { return call(B(round), {}); }, kMismatch},
        {"sum()", [] { return call(B(sum), {}); }, kMismatch},
        {"sum with keyword", [] { return call_kw(B(sum), {list({})}, {{"start", small(1)}}); }, kMismatch},
        {"dir(a, b)", [] { return call(B(dir), {small(1), small(2)}); }, kMismatch},
        {"globals(x)", [] { return call(B(globals), {small(1)}); }, kMismatch},
        {"min()", [] { return call(B(min), {}); }, kMismatch},
        {"next(a, default)", [] { return call(B(next), {small(1), small(2)}); }, kMismatch},
        {"iter(f, sentinel)", [] { return call(B(iter), {small(1), small(2)}); }, kMismatch},
        {"isinstance(a)", [] { return call(B(isinstance), {small(1)}); }, kMismatch},
        {"__repl_print__()", [] { return call(B(__repl_print__), {}); }, kMismatch},
    });
}

// ---------------------------------------------------------------------------------------------
// Iteration helpers

TEST_F(Builtins, IterationHelpers) {
    // With no items, all is True, any is False and sum returns its start value. The range row adds
    // 0 to 100, which is 5050. A range can be iterated but is not itself an iterator, so next
    // refuses it until iter has been called.
    expect_outcomes({
        {"all empty", [] { return call(B(all), {list({})}); }, "True"},
        {"all with a false", [] { return call(B(all), {list({small(1), small(0)})}); }, "False"},
        {"any empty", [] { return call(B(any), {list({})}); }, "False"},
        {"any with a true", [] { return call(B(any), {list({small(0), str(""), small(3)})}); }, "True"},
        {"sum", [] { return call(B(sum), {list({small(1), small(2), small(3)})}); }, "6"},
        {"sum with start", [] { return call(B(sum), {list({}), small(10)}); }, "10"},
        {"sum of range", [] { return call(B(sum), {call(T(range), {small(101)})}); }, "5050"},
        {"sum of int", [] { return call(B(sum), {small(5)}); }, "TypeError: object not iterable"},
        {"iter of int", [] { return call(B(iter), {small(5)}); }, "TypeError: object not iterable"},
        {"next of a non-iterator", [] { return call(B(next), {call(T(range), {small(3)})}); },
         "TypeError: object not an iterator"},
    });
}

TEST_F(Builtins, AllAndAnyStopAtTheDecidingItem) {
    // The iterator is made outside the call, so that the test can go on reading where all stopped.
    // After 1 and the deciding 0, the next item must be 2.
    ox_obj_t it = call(B(iter), {list({small(1), small(0), small(2)})});
    EXPECT_EQ(call(B(all), {it}), ox_const_false);
    EXPECT_EQ(call(B(next), {it}), small(2)) << "all must not read past the first false item";
    it = call(B(iter), {list({small(0), small(3), small(4)})});
    EXPECT_EQ(call(B(any), {it}), ox_const_true);
    EXPECT_EQ(call(B(next), {it}), small(4));
}

TEST_F(Builtins, NextWalksAnIteratorAndThenRaisesStopIteration) {
    ox_obj_t it = call(B(iter), {tuple({small(1), small(2)})});
    EXPECT_EQ(call(B(next), {it}), small(1));
    EXPECT_EQ(call(B(next), {it}), small(2));
    ox_obj_t exc = raised_by([&] { call(B(next), {it}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    // The cast brings the address of the exception's type record to the pointer type that
    // ox_obj_get_type returns, so that the two can be compared.
    EXPECT_EQ(ox_obj_get_type(exc), (const ox_obj_type_t *)&ox_type_StopIteration);
    // A sequence iterator ends without a value. A generator's return value does travel in
    // StopIteration, as the program that prints (5,) shows.
    EXPECT_EQ(ox_obj_exception_get_value(exc), ox_const_none) << "no return value to carry";
}

TEST_F(Builtins, MinAndMax) {
    // The item itself is returned and the key only decides: max by abs over -3, 2, 1 gives -3. On
    // a tie the earlier item stays, which is visible with 1 and 1.0 since they print differently.
    // The default counts only when a single iterable turns out empty, and an unknown keyword is
    // ignored, unlike in print.
    expect_outcomes({
        {"min of a list", [] { return call(B(min), {list({small(3), small(1), small(2)})}); }, "1"},
        {"max of a list", [] { return call(B(max), {list({small(3), small(1), small(2)})}); }, "3"},
        {"min of arguments", [] { return call(B(min), {small(3), small(-1), small(2)}); }, "-1"},
        {"max keeps the first of equal keys", [] { return call(B(max), {list({small(1), ox_obj_new_float(1.0f)})}); },
         "1"},
        {"min keeps the first of equal keys", [] { return call(B(min), {list({ox_obj_new_float(1.0f), small(1)})}); },
         "1.0"},
        {"empty", [] { return call(B(min), {list({})}); }, "ValueError: arg is an empty sequence"},
        {"empty with default", [] { return call_kw(B(min), {list({})}, {{"default", small(7)}}); }, "7"},
        {"default ignored with arguments", [] { return call_kw(B(max), {small(1), small(2)}, {{"default", small(7)}}); },
         "2"},
        {"default unused when not empty", [] { return call_kw(B(max), {list({small(4)})}, {{"default", small(7)}}); },
         "4"},
        {"key", [] { return call_kw(B(max), {list({small(-3), small(2), small(1)})}, {{"key", B(abs)}}); }, "-3"},
        {"key on arguments", [] { return call_kw(B(min), {small(-3), small(2), small(-1)}, {{"key", B(abs)}}); }, "-1"},
        {"key ties keep the first", [] { return call_kw(B(max), {list({small(-2), small(2)})}, {{"key", B(abs)}}); },
         "-2"},
        {"other keywords ignored", [] { return call_kw(B(max), {list({small(1), small(2)})}, {{"foo", small(9)}}); },
         "2"},
        {"min of int", [] { return call(B(min), {small(5)}); }, "TypeError: object not iterable"},
    });
}

// Objects whose ordering answers with a given word whatever they are compared with.
template <uintptr_t answer>
ox_obj_t always(ox_binary_op_t op, ox_obj_t, ox_obj_t) {
    // Answers only the two orderings that max and min may ask for; a null word says that the
    // operator is not supported. The answer is a template parameter, so each type gets a plain
    // function with its reply built in.
    return op == OX_BINARY_OP_MORE || op == OX_BINARY_OP_LESS ? ox_obj_from_word(answer) : OX_OBJ_NULL;
}
constinit const auto answers_one_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE,
    OX_SLOT(binary_op, always<OX_OBJ_NEW_SMALL_INT(1).u>));
constinit const auto answers_true_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE,
    OX_SLOT(binary_op, always<ox_const_true.u>));
// Three separate objects of each type, so that the address of the result shows which argument was
// kept.
constinit const ox_obj_base_t answers_one[3] = {{&answers_one_type}, {&answers_one_type}, {&answers_one_type}};
constinit const ox_obj_base_t answers_true[3] = {{&answers_true_type}, {&answers_true_type}, {&answers_true_type}};

TEST_F(Builtins, OnlyTheTrueObjectItselfReplacesTheBest) {
    ox_obj_t ones[3], trues[3];
    for (int i = 0; i < 3; i++) {
        ones[i] = OX_OBJ_FROM_PTR(&answers_one[i]);
        trues[i] = OX_OBJ_FROM_PTR(&answers_true[i]);
    }
    // The comparison answers 1 each time. A test for truth would replace the best twice and return
    // ones[2]; a test for the True word keeps ones[0].
    EXPECT_EQ(call(B(max), {ones[0], ones[1], ones[2]}), ones[0]) << "1 is true but not True";
    EXPECT_EQ(call(B(min), {ox_obj_new_list(3, ones)}), ones[0]);
    // Here every comparison says True, so each later object replaces the one before and the last
    // wins.
    EXPECT_EQ(call(B(max), {trues[0], trues[1], trues[2]}), trues[2]) << "True replaces every time";
}

// ---------------------------------------------------------------------------------------------
// round

// Python's round(x, n) for n < 0: to the nearest multiple of 10 ** -n, ties to even.
long long round_reference(long long x, int n) {
    long long mult = 1;
    for (int i = 0; i < -n; i++) {
        mult *= 10;
    }
    long long q = x / mult, r = x % mult;
    // C++ division rounds towards zero, so a negative remainder is moved into 0..mult-1 first. For
    // -15 and mult 10, q = -1 and r = -5 become q = -2 and r = 5.
    if (r < 0) { // floor division
        q -= 1;
        r += mult;
    }
    // Rounds up when the remainder is above half, or exactly half with an odd quotient. 125 has q
    // = 12 and stays at 120, 135 has q = 13 and goes to 140, and -15 has q = -2 and stays at -20.
    if (2 * r > mult || (2 * r == mult && (q & 1))) {
        q += 1;
    }
    return q * mult;
}

TEST_F(Builtins, RoundOfIntegersGoesToTheNearestMultipleWithTiesToEven) {
    const long long values[] = {125, 135, -5, -15, -25, 14, 15, 16, 7, 1234567, -1234567, (1ll << 40) + 5,
                                (1ll << 40) + 15, -(1ll << 40) - 50};
    for (long long x : values) {
        // Rounds each value to thousands, hundreds and tens. For a value such as 7, rounding to
        // thousands gives 0.
        for (int n = -3; n <= -1; n++) {
            std::string expected = std::to_string(round_reference(x, n));
            // Compares texts because results beyond the small range are big-integer objects, whose
            // words differ even when their values are equal.
            EXPECT_EQ(text_of(call(B(round), {integer(x), small(n)})), expected) << x << ", " << n;
            // A value held as a big-int record rounds the same.
            EXPECT_EQ(text_of(call(B(round), {ox_obj_new_int_from_ll(x), small(n)})), expected) << x << ", " << n;
        }
    }
    // A tie goes to the even multiple: 125 to 120 but 135 to 140. For -5 the candidates are -10
    // and 0, and 0 is the even one. A positive digit count has nothing to round in an integer.
    expect_outcomes({
        {"half rounds to even 125", [] { return call(B(round), {small(125), small(-1)}); }, "120"},
        {"half rounds to even 135", [] { return call(B(round), {small(135), small(-1)}); }, "140"},
        {"half rounds to even -5", [] { return call(B(round), {small(-5), small(-1)}); }, "0"},
        {"positive n keeps an int", [] { return call(B(round), {small(7), small(2)}); }, "7"},
        {"no n keeps an int", [] { return call(B(round), {small(7)}); }, "7"},
    });
}

TEST_F(Builtins, RoundOfFloatsUsesTiesToEven) {
    // The halves, 1.25 and 1250.0 are exact in binary, so these rows are true ties: 1.25 lies
    // between 1.2 and 1.3 and goes to the even digit 2, and 1250 goes to 1200.
    expect_outcomes({
        {"2.5", [] { return call(B(round), {ox_obj_new_float(2.5f)}); }, "2"},
        {"3.5", [] { return call(B(round), {ox_obj_new_float(3.5f)}); }, "4"},
        {"-2.5", [] { return call(B(round), {ox_obj_new_float(-2.5f)}); }, "-2"},
        {"0.5", [] { return call(B(round), {ox_obj_new_float(0.5f)}); }, "0"},
        {"2.6", [] { return call(B(round), {ox_obj_new_float(2.6f)}); }, "3"},
        {"bool goes the float way", [] { return call(B(round), {ox_const_true}); }, "1"},
        {"one digit", [] { return call(B(round), {ox_obj_new_float(1.25f), small(1)}); }, "1.2"},
        {"negative digits", [] { return call(B(round), {ox_obj_new_float(1250.0f), small(-2)}); }, "1200.0"},
        {"str", [] { return call(B(round), {str("a")}); }, "TypeError: can't convert to float"},
    });
    // The presence of the second argument decides the type of the result, not its value: 0 digits
    // still returns a float, while no argument returns an integer.
    EXPECT_TRUE(ox_obj_is_float(call(B(round), {ox_obj_new_float(3.0f), small(0)}))) << "with n a float stays a float";
    EXPECT_TRUE(ox_obj_is_small_int(call(B(round), {ox_obj_new_float(3.0f)})));
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST_F(Builtins, GetattrHasattrAndSetattr) {
    // Only AttributeError counts as "missing". With "attr_error" the default is returned and
    // hasattr says False, but the ValueError of "boom" passes through both, so a real failure
    // inside an attribute is not hidden.
    expect_outcomes({
        {"getattr found", [] { return call(B(getattr), {probe(), str("present")}); }, "7"},
        {"getattr missing", [] { return call(B(getattr), {small(1), str("nope")}); },
         "AttributeError: no such attribute"},
        {"getattr missing with default", [] { return call(B(getattr), {small(1), str("nope"), ox_const_none}); },
         "None"},
        {"default swallows AttributeError",
         [] { return call(B(getattr), {probe(), str("attr_error"), small(5)}); }, "5"},
        {"default does not swallow others", [] { return call(B(getattr), {probe(), str("boom"), small(5)}); },
         "ValueError: boom"},
        {"name not a str", [] { return call(B(getattr), {probe(), small(5)}); },
         "TypeError: can't convert to str implicitly"},
        {"hasattr found", [] { return call(B(hasattr), {probe(), str("present")}); }, "True"},
        {"hasattr missing", [] { return call(B(hasattr), {probe(), str("absent")}); }, "False"},
        {"hasattr AttributeError", [] { return call(B(hasattr), {probe(), str("attr_error")}); }, "False"},
        {"hasattr other errors pass", [] { return call(B(hasattr), {probe(), str("boom")}); }, "ValueError: boom"},
        {"setattr read-only", [] { return call(B(setattr), {small(1), str("x"), small(2)}); },
         "AttributeError: no such attribute"},
        {"setattr name not a str", [] { return call(B(setattr), {probe(), small(1), small(2)}); },
         "TypeError: can't convert to str implicitly"},
        {"slice attribute", [] { return call(B(getattr), {call(T(slice), {small(1), small(9)}), str("stop")}); }, "9"},
    });
    // Cleared first, because the probe's state outlives a test and an old 42 would let the check
    // pass without a store.
    probe_state.stored = OX_OBJ_NULL;
    EXPECT_EQ(call(B(setattr), {probe(), str("settable"), small(42)}), ox_const_none);
    EXPECT_EQ(probe_state.stored, small(42));
}

TEST_F(Builtins, GetattrOfAMethodReturnsItBound) {
    ox_obj_t meth = call(B(getattr), {probe(), str("meth")});
    EXPECT_TRUE(ox_obj_is_type(meth, &ox_type_bound_meth));
    // Called with no arguments, so the probe that comes back can only be the self stored in the
    // bound method.
    EXPECT_EQ(call(meth, {}), probe());
    ox_obj_t indices = call(B(getattr), {call(T(slice), {small(1), small(10), small(2)}), str("indices")});
    // slice(1, 10, 2) applied to a length of 5: the stop is cut to 5 and the rest is kept.
    EXPECT_EQ(text_of(call(indices, {small(5)})), "(1, 5, 2)");
}

// ---------------------------------------------------------------------------------------------
// Namespaces and dir

constexpr ox_rom_map_elem_t dir_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_OBJ_NEW_SMALL_INT(1)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_abs), OX_OBJ_NEW_SMALL_INT(2)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_map), OX_OBJ_NEW_SMALL_INT(3)},
};
// A dict over a constant table. The keys stand in the order zip, abs, map on purpose, so that a
// sorted listing would differ from one that follows the slots.
constinit ox_obj_dict_t dir_locals = {{&ox_type_dict}, ox_map_rom(dir_locals_table)};

TEST_F(Builtins, GlobalsLocalsAndDirWithoutArgument) {
    EXPECT_EQ(call(B(globals), {}), OX_OBJ_FROM_PTR(ox_globals_get()));
    ox_obj_dict_t *saved = ox_locals_get();
    ox_locals_set(&dir_locals);
    EXPECT_EQ(call(B(locals), {}), OX_OBJ_FROM_PTR(&dir_locals));
    // Only the locals were exchanged, so globals must still return its own dict. If both read the
    // same state, this would fail.
    EXPECT_NE(call(B(globals), {}), OX_OBJ_FROM_PTR(&dir_locals));
    EXPECT_EQ(text_of(call(B(dir), {})), "['zip', 'abs', 'map']") << "slot order, not alphabetical";
    // Puts the former locals back before the test ends. The checks above use EXPECT_, which does
    // not leave the function, so this line is reached even after a failure.
    ox_locals_set(saved);
}

TEST_F(Builtins, DirProbesEveryInternedNameAndListsTheFoundOnesInIdOrder) {
    // dir tries only names that are already interned, so the ones it should find are interned here
    // before it runs.
    std::vector<qstr> found = {qstr_from_str("present"), qstr_from_str("meth"), qstr_from_str("__reversed__")};
    // Interned only so that dir comes across them. It has to absorb the ValueError of the one and
    // the AttributeError of the other and go on.
    qstr_from_str("boom");
    qstr_from_str("attr_error");
    // Sorting the qstr values gives the order in which dir reaches them, which depends on what was
    // interned earlier and so cannot be written down as a fixed list.
    std::sort(found.begin(), found.end());
    std::string expected = "[";
    for (size_t i = 0; i < found.size(); i++) {
        expected += (i ? ", '" : "'") + std::string(qstr_str(found[i])) + "'";
    }
    expected += "]";

    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    // The last pool knows how many names the pools before it hold, so this sum is the number of
    // all ids. It is taken before the call, and the count of loads below matches only if dir
    // interns nothing on its way.
    size_t n_qstrs = pool->total_prev_len + pool->len;
    probe_state.loads = 0;
    std::string listed = outcome([] { return call(B(dir), {probe()}); });
    EXPECT_EQ(listed, expected) << "raising names are swallowed";
    // Ids 0 and 1 are left out, hence the 2 taken from the total.
    EXPECT_EQ(probe_state.loads, n_qstrs - 2) << "every id from 2 up is probed once";
}

TEST_F(Builtins, DirOfARangeFindsItsAttributes) {
    std::string listed = text_of(call(B(dir), {call(T(range), {small(3)})}));
    for (const char *name : {"'start'", "'stop'", "'step'"}) {
        // Searches for each name with its quotes, so a longer name that merely begins with it does
        // not match. The rest of the listing is left open.
        EXPECT_NE(listed.find(name), std::string::npos) << listed;
    }
}

// ---------------------------------------------------------------------------------------------
// isinstance and issubclass

// A small class graph made of native type records: b derives from a; d has the bases
// (b, x, c) as a tuple; c derives from a; e has an empty bases tuple.
typedef ox_obj_type_with_slots_t<1> test_type_t;

// The parent may be a single type or a tuple of bases, so it arrives as an untyped pointer; null
// makes a type without one.
test_type_t make_type(const void *parent) {
    test_type_t t{};
    t.base.type = &ox_type_type;
    t.name = OX_QSTR_object;
    if (parent != nullptr) {
        // Slot indices count from 1, and 0, left by the zeroed record, means that the slot is
        // absent. Index 1 therefore refers to slots[0].
        t.slot_index[OX_SLOT_parent] = 1;
        t.slots[0].parent = parent;
    }
    return t;
}

// Laid out as a tuple, with the item array at a fixed size, so that a bases tuple can be a static
// object next to the static types.
struct static_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[3];
};

// Static, because the records refer to one another by address. make_type returns its record by
// value, and only the copy stored here has the address that the parents and bases use.
test_type_t type_a, type_b, type_c, type_x, type_d, type_e, type_y;
static_tuple_t d_bases, no_bases;

TEST_F(Builtins, IsinstanceAndIssubclassWalkTheParents) {
    type_a = make_type(nullptr);
    type_x = make_type(nullptr);
    type_y = make_type(nullptr);
    type_b = make_type(&type_a);
    type_c = make_type(&type_a);
    d_bases = {{&ox_type_tuple}, 3, {type_word(&type_b), type_word(&type_x), type_word(&type_c)}};
    type_d = make_type(&d_bases);
    no_bases = {{&ox_type_tuple}, 0, {}};
    type_e = make_type(&no_bases);
    ox_obj_t a = type_word(&type_a), b = type_word(&type_b), c = type_word(&type_c), d = type_word(&type_d),
             e = type_word(&type_e), x = type_word(&type_x), y = type_word(&type_y);
    // d reaches b, x and c directly and a one level further up. x and c show that the walk goes on
    // past the first base. e has an empty tuple and reaches only itself, and y counts as a
    // subclass of object although it records no parent.
    const struct {
        ox_obj_t cls, classinfo;
        bool expected;
    } cases[] = {
        {b, a, true}, {a, b, false}, {d, b, true}, {d, x, true}, {d, c, true}, {d, a, true}, {d, d, true},
        {d, y, false}, {b, d, false}, {e, a, false}, {e, e, true}, {y, T(object), true},
    };
    for (const auto &cs : cases) {
        EXPECT_EQ(call(B(issubclass), {cs.cls, cs.classinfo}), ox_obj_new_bool(cs.expected))
            << text_of(cs.cls) << (cs.expected ? " should" : " should not") << " reach the class";
    }
    // With a tuple of classes one match is enough: d reaches neither y nor e, but it does reach c.
    EXPECT_EQ(call(B(issubclass), {d, tuple({y, e})}), ox_const_false);
    EXPECT_EQ(call(B(issubclass), {d, tuple({y, c})}), ox_const_true);
}

TEST_F(Builtins, ClassTestsOfBuiltInTypes) {
    // bool is not a subclass of int here, so isinstance(True, int) is False, unlike in CPython.
    // Both functions use the same check of the second argument, which is why isinstance also
    // reports an error that names issubclass(). Only a tuple may group classes; a list is refused
    // even when its items are classes.
    expect_outcomes({
        {"int", [] { return call(B(isinstance), {small(1), T(int)}); }, "True"},
        {"str is not int", [] { return call(B(isinstance), {str("a"), T(int)}); }, "False"},
        {"tuple with object", [] { return call(B(isinstance), {small(1), tuple({T(str), T(object)})}); }, "True"},
        {"bool has no parent", [] { return call(B(isinstance), {ox_const_true, T(int)}); }, "False"},
        {"exception instance", [] { return call(B(isinstance), {ox_obj_new_exception(&ox_type_KeyError), T(LookupError)}); },
         "True"},
        {"KeyError subclass", [] { return call(B(issubclass), {T(KeyError), T(LookupError)}); }, "True"},
        {"BrokenPipeError", [] { return call(B(issubclass), {T(BrokenPipeError), T(OSError)}); }, "True"},
        {"KeyboardInterrupt", [] { return call(B(issubclass), {T(KeyboardInterrupt), T(Exception)}); }, "False"},
        {"type of a class", [] { return call(B(isinstance), {T(int), T(type)}); }, "True"},
        {"arg 1 not a class", [] { return call(B(issubclass), {small(1), T(int)}); },
         "TypeError: issubclass() arg 1 must be a class"},
        {"arg 2 not a class", [] { return call(B(isinstance), {small(1), small(5)}); },
         "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        {"tuple with a non-class", [] { return call(B(isinstance), {small(1), tuple({T(str), small(5)})}); },
         "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        {"list is not a tuple", [] { return call(B(issubclass), {T(int), list({T(int)})}); },
         "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
    });
}

// ---------------------------------------------------------------------------------------------
// range

// The values of range(start, stop, step) computed by stepping.
std::vector<long long> range_reference(long long start, long long stop, long long step) {
    std::vector<long long> values;
    // The sign of the step chooses the comparison, and the step must not be 0. (0, 10, 3) gives 0,
    // 3, 6, 9 and (5, 0, -2) gives 5, 3, 1; a start already past the stop gives nothing.
    for (long long v = start; step > 0 ? v < stop : v > stop; v += step) {
        values.push_back(v);
    }
    return values;
}

// Writes the values as a list's repr would, so whole sequences can be compared as one string.
std::string list_text(const std::vector<long long> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); i++) {
        out += (i ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

TEST_F(Builtins, RangeMatchesSteppingForLengthIndexingAndIteration) {
    // The shapes include empty ranges in both directions, steps that do not land on the stop, such
    // as 7, 2, -3 for (7, -8, -5), and a step of 100 that is larger than the whole span.
    const long long shapes[][3] = {
        {0, 5, 1}, {0, 0, 1}, {10, 0, 1}, {5, 0, -2}, {0, 10, 3}, {0, -10, -3}, {-5, 5, 4}, {3, 4, 100},
        {7, -8, -5}, {-1, -1, -1}, {0, 1, -1}, {100, 99, -1},
    };
    for (const auto &s : shapes) {
        std::vector<long long> expected = range_reference(s[0], s[1], s[2]);
        ox_obj_t r = call(T(range), {integer(s[0]), integer(s[1]), integer(s[2])});
        std::string where = text_of(r);
        EXPECT_EQ(text_of(call(T(list), {r})), list_text(expected)) << where;
        EXPECT_EQ(call(B(len), {r}), small((ox_int_t)expected.size())) << where;
        EXPECT_EQ(ox_obj_is_true(r), !expected.empty()) << where;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(ox_obj_subscr(r, small((ox_int_t)i), OX_OBJ_SENTINEL), integer(expected[i])) << where << "[" << i << "]";
            // The same item counted from the end: with three values, index 0 is also -3. The casts
            // come before the subtraction, which would otherwise wrap in unsigned arithmetic.
            ox_int_t from_end = (ox_int_t)i - (ox_int_t)expected.size();
            EXPECT_EQ(ox_obj_subscr(r, small(from_end), OX_OBJ_SENTINEL), integer(expected[i])) << where << "[" << from_end << "]";
        }
        // The length is the first index that is out of range. For an empty range this means that
        // index 0 already raises.
        EXPECT_EQ(outcome([&] { return ox_obj_subscr(r, small((ox_int_t)expected.size()), OX_OBJ_SENTINEL); }),
                  "IndexError: index out of range") << where;
        // Reversed through len and subscript gives the values backwards.
        std::vector<long long> backwards(expected.rbegin(), expected.rend());
        // A range offers no __reversed__ for this to use; reversed asks for the length and then
        // subscripts from the last index down to 0.
        EXPECT_EQ(text_of(call(T(list), {call(T(reversed), {r})})), list_text(backwards)) << where;
    }
}

TEST_F(Builtins, RangeIterationNearTheTopOfTheMachineRangeEnds) {
    const long long top = INT32_MAX;
    // The only value is 2147483645. One more step of 5 would give 2147483650, past INT32_MAX, so
    // an iterator that compared a wrapped 32-bit sum with the stop would go on instead of ending.
    EXPECT_EQ(text_of(call(T(list), {call(T(range), {integer(top - 2), integer(top), small(5)})})),
              list_text({top - 2}));
    // The same at the lower end: -2147483646 less 3 is below the smallest 32-bit integer.
    EXPECT_EQ(text_of(call(T(list), {call(T(range), {integer(-top + 1), integer(-top), small(-3)})})),
              list_text({-top + 1}));
    // The span needs 33 bits; the length still fits an unsigned word.
    EXPECT_EQ(text_of(call(B(len), {call(T(range), {integer(-top), integer(top)})})), std::to_string(2 * top));
}

TEST_F(Builtins, RangeForms) {
    // Slicing a range gives another range, worked out from its bounds without visiting items.
    // range(1, 20, 3)[1:4] starts at 1 + 1 * 3 = 4 and stops at 1 + 4 * 3 = 13. Reversing range(5)
    // starts at 4 and stops at -1, so that 0 is still included.
    expect_outcomes({
        {"one argument", [] { return call(T(range), {small(3)}); }, "range(0, 3)"},
        {"step shown when not 1", [] { return call(T(range), {small(0), small(10), small(2)}); }, "range(0, 10, 2)"},
        {"negative step", [] { return call(T(range), {small(5), small(0), small(-1)}); }, "range(5, 0, -1)"},
        {"str form is the same", [] { return call(B(repr), {call(T(range), {small(2), small(4)})}); }, "'range(2, 4)'"},
        {"last item", [] { return ox_obj_subscr(call(T(range), {small(10)}), small(-1), OX_OBJ_SENTINEL); }, "9"},
        {"slice with step",
         [] { return ox_obj_subscr(call(T(range), {small(10)}), call(T(slice), {small(2), small(8), small(2)}), OX_OBJ_SENTINEL); },
         "range(2, 8, 2)"},
        {"slice of a stepped range",
         [] { return ox_obj_subscr(call(T(range), {small(1), small(20), small(3)}), call(T(slice), {small(1), small(4)}), OX_OBJ_SENTINEL); },
         "range(4, 13, 3)"},
        {"reversing slice",
         [] { return ox_obj_subscr(call(T(range), {small(5)}), call(T(slice), {ox_const_none, ox_const_none, small(-1)}), OX_OBJ_SENTINEL); },
         "range(4, -1, -1)"},
        {"attributes",
         [] {
             ox_obj_t r = call(T(range), {small(1), small(7), small(3)});
             return tuple({ox_load_attr(r, OX_QSTR_start), ox_load_attr(r, OX_QSTR_stop), ox_load_attr(r, OX_QSTR_step)});
         },
         "(1, 7, 3)"},
        {"step zero", [] { return call(T(range), {small(1), small(2), small(0)}); }, "ValueError: range step cannot be zero"},
        {"no arguments", [] { return call(T(range), {}); }, kMismatch},
        {"four arguments", [] { return call(T(range), {small(1), small(2), small(3), small(4)}); }, kMismatch},
        {"not an int", [] { return call(T(range), {str("a")}); }, "TypeError: can't convert to int"},
        {"unhashable", [] { return call(B(hash), {call(T(range), {small(1)})}); }, "TypeError: unsupported type for operator"},
        {"read-only", [] { return ox_obj_subscr(call(T(range), {small(3)}), small(0), small(1)); },
         "TypeError: object doesn't support item assignment"},
    });
    ox_obj_t r = call(T(range), {small(3)});
    // Ranges have no comparison by value here, unlike in CPython: two ranges with the same bounds
    // are different objects and therefore unequal.
    EXPECT_FALSE(ox_obj_equal(r, call(T(range), {small(3)}))) << "equal only to itself";
    EXPECT_TRUE(ox_obj_equal(r, r));
}

TEST_F(Builtins, ForOverARangeAllocatesNoIterator) {
    ox_obj_t r = call(T(range), {small(4)});
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(r, &iter_buf);
    // The iterator must lie in the buffer that the caller supplied; an allocated one would have
    // another address.
    EXPECT_EQ(OX_OBJ_TO_PTR(it), (void *)&iter_buf);
    EXPECT_TRUE(ox_obj_is_type(it, &ox_type_range_it));
    ox_int_t total = 0;
    // ox_iternext reports the end with a sentinel word and not with an exception, so the loop
    // needs no handler.
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        total += OX_OBJ_SMALL_INT_VALUE(item);
    }
    EXPECT_EQ(total, 0 + 1 + 2 + 3);
}

// ---------------------------------------------------------------------------------------------
// slice

TEST_F(Builtins, SliceObjectsAndTheirResolution) {
    // Builds slice(*fields) and calls its indices method with the length, so each row tests the
    // constructor, the attribute lookup and the resolution together.
    auto indices = [](std::initializer_list<ox_obj_t> fields, ox_int_t length) {
        ox_obj_t s = ox_call_function_n_kw(T(slice), fields.size(), 0, fields.begin());
        ox_obj_t length_word[1] = {small(length)};
        return ox_call_function_n_kw(ox_load_attr(s, qstr_from_str("indices")), 1, 0, length_word);
    };
    ox_obj_t none = ox_const_none;
    // Negative bounds have the length added: -3 and -1 on length 5 become 2 and 4. With a negative
    // step the limits shift down by one, to -1 and length - 1, because the stop must be able to
    // lie before item 0. For an empty sequence both limits are -1.
    expect_outcomes({
        {"documented example", [&] { return indices({small(1), small(10), small(2)}, 5); }, "(1, 5, 2)"},
        {"reverse all", [&] { return indices({none, none, small(-1)}, 5); }, "(4, -1, -1)"},
        {"zero step", [&] { return indices({small(0), small(1), small(0)}, 3); }, "ValueError: slice step cannot be zero"},
        {"negative bounds count from the end", [&] { return indices({small(-3), small(-1)}, 5); }, "(2, 4, 1)"},
        {"bounds clamp", [&] { return indices({small(-10), small(10)}, 4); }, "(0, 4, 1)"},
        {"negative step clamps to -1 and len-1", [&] { return indices({small(10), small(-10), small(-2)}, 4); },
         "(3, -1, -2)"},
        {"negative step with given negative", [&] { return indices({small(-1), small(-4), small(-1)}, 5); },
         "(4, 1, -1)"},
        {"empty sequence", [&] { return indices({none, none, small(-1)}, 0); }, "(-1, -1, -1)"},
        {"one argument is stop", [] { return call(T(slice), {small(5)}); }, "slice(None, 5, None)"},
        {"any kind of field", [] { return call(T(slice), {small(1), str("a"), list({})}); }, "slice(1, 'a', [])"},
        {"attributes",
         [] {
             ox_obj_t s = call(T(slice), {small(1), small(2), small(3)});
             return tuple({ox_load_attr(s, OX_QSTR_start), ox_load_attr(s, OX_QSTR_stop), ox_load_attr(s, OX_QSTR_step)});
         },
         "(1, 2, 3)"},
        {"unhashable", [] { return call(B(hash), {call(T(slice), {small(1)})}); }, "TypeError: unsupported type for operator"},
        {"no arguments", [] { return call(T(slice), {}); }, kMismatch},
        {"subclass",
         [] {
             ox_obj_t args[1] = {small(1)};
             // Calls the constructor slot directly and passes the probe's type as the class being
             // made. This reproduces what happens for a subclass, without a class statement.
             return OX_OBJ_TYPE_GET_SLOT(&ox_type_slice, make_new)(&probe_type, 1, 0, args);
         },
         "NotImplementedError: Cannot subclass slice"},
    });
    ox_obj_t made = ox_obj_new_slice(small(1), ox_const_none, small(2));
    EXPECT_EQ(text_of(made), "slice(1, None, 2)");
}

// ---------------------------------------------------------------------------------------------
// Lazy iterators

TEST_F(Builtins, LazyIterators) {
    ox_obj_t ab = list({qstr_word("a"), qstr_word("b")});
    // These objects compute nothing until they are read, so most rows pass them through list.
    // Errors in the arguments are raised by the constructor itself, as with enumerate of an int.
    // reversed returns whatever __reversed__ gave it, here a str.
    expect_outcomes({
        {"enumerate with start", [&] { return call(T(list), {call(T(enumerate), {ab, small(1)})}); },
         "[(1, 'a'), (2, 'b')]"},
        {"enumerate from 0", [&] { return call(T(list), {call(T(enumerate), {ab})}); }, "[(0, 'a'), (1, 'b')]"},
        {"enumerate keyword start", [&] { return call_kw(T(enumerate), {ab}, {{"start", small(1)}}); }, kMismatch},
        {"enumerate of int", [] { return call(T(enumerate), {small(1)}); }, "TypeError: object not iterable"},
        {"zip shortest", [&] { return call(T(list), {call(T(zip), {ab, list({small(1), small(2), small(3)})})}); },
         "[('a', 1), ('b', 2)]"},
        {"zip of one", [] { return call(T(list), {call(T(zip), {tuple({small(1)})})}); }, "[(1,)]"},
        {"zip of nothing", [] { return call(T(list), {call(T(zip), {})}); }, "[]"},
        {"map", [] { return call(T(list), {call(T(map), {B(pow), list({small(2), small(3)}), list({small(3), small(2)})})}); },
         "[8, 9]"},
        {"map shortest", [] { return call(T(list), {call(T(map), {B(abs), list({small(-1), small(2)})})}); }, "[1, 2]"},
        {"map of five",
         [] {
             ox_obj_t r = call(T(range), {small(3)});
             // Four of the five sources are the same range object, and each gets an iterator of
             // its own. The two steps add 0 * 4 + 100 and 1 * 4 + 200; then the list of two ends
             // the map, although the ranges have a third item.
             return call(T(list), {call(T(map), {fun(&add_all_obj), r, r, r, r, list({small(100), small(200)})})});
         },
         "[100, 204]"},
        {"map needs an iterable", [] { return call(T(map), {B(abs)}); }, kMismatch},
        {"filter None", [] { return call(T(list), {call(T(filter), {ox_const_none, list({small(0), small(1), str(""), str("a")})})}); },
         "[1, 'a']"},
        {"filter function", [] { return call(T(list), {call(T(filter), {fun(&is_odd_obj), call(T(range), {small(7)})})}); },
         "[1, 3, 5]"},
        {"reversed list", [] { return call(T(list), {call(T(reversed), {list({small(1), small(2), small(3)})})}); },
         "[3, 2, 1]"},
        {"reversed tuple", [] { return call(T(list), {call(T(reversed), {tuple({small(1), small(2)})})}); }, "[2, 1]"},
        {"reversed without len", [] { return call(T(reversed), {small(5)}); }, "TypeError: object has no len"},
        {"reversed prefers __reversed__", [] { return call(T(reversed), {probe()}); }, "'from __reversed__'"},
        {"reversed takes one", [] { return call(T(reversed), {}); }, kMismatch},
    });
}

TEST_F(Builtins, ZipAndMapStopAfterTakingFromTheEarlierIterables) {
    // Python takes items in argument order, so the item of an earlier iterable that was
    // taken in the step that found a later one exhausted is gone.
    ox_obj_t source = call(B(iter), {list({small(1), small(2), small(3)})});
    EXPECT_EQ(text_of(call(T(list), {call(T(zip), {source, list({small(10)})})})), "[(1, 10)]");
    // The first step takes 1 and 10. The second takes 2 from source, finds the other list
    // exhausted and drops the 2, so 3 comes next.
    EXPECT_EQ(call(B(next), {source}), small(3));

    source = call(B(iter), {list({small(1), small(2), small(3)})});
    EXPECT_EQ(text_of(call(T(list), {call(T(map), {fun(&add_all_obj), source, list({small(10)})})})), "[11]");
    // map follows the same order: 1 + 10 gives 11, the 2 is lost in the unfinished step, and 3
    // remains.
    EXPECT_EQ(call(B(next), {source}), small(3));
}

TEST_F(Builtins, LazyIteratorsAreTheirOwnIterators) {
    ox_obj_t objects[] = {
        call(T(enumerate), {list({})}), call(T(zip), {}), call(T(map), {B(abs), list({})}),
        call(T(filter), {ox_const_none, list({})}), call(T(reversed), {list({})}),
    };
    for (ox_obj_t o : objects) {
        // Compares words: iter must return the same object. A new iterator over it would break
        // code that calls iter on a half-read one.
        EXPECT_EQ(call(B(iter), {o}), o) << text_of(o);
        // Each object has nothing to deliver, so the very first next must raise. For zip this also
        // covers the form without sources, which could otherwise run for ever.
        EXPECT_EQ(outcome([&] { return call(B(next), {o}); }), "StopIteration: ") << text_of(o);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole programs

TEST_F(Builtins, ProgramsUseTheBuiltinsByName) {
    // Here the parser, the compiler and the lookup by name take part, which the direct calls above
    // leave out. The last program shows that sep is checked even when print has nothing to
    // separate, and that a traceback goes to the same console as the output.
    const struct {
        const char *program;
        const char *output;
    } cases[] = {
        {"for i in range(3):\n    print(i, end=' ')\nprint()\n", "0 1 2 \n"},
        {"print(list(range(5, 0, -2)), len(range(0)), len(range(10, 0)), range(10)[-1])\n", "[5, 3, 1] 0 0 9\n"},
        {"print(range(10)[2:8:2], range(1, 20, 3)[1:4], repr(range(3)))\n", "range(2, 8, 2) range(4, 13, 3) range(0, 3)\n"},
        {"print(slice(1, 10, 2).indices(5), slice(None, None, -1).indices(5))\n", "(1, 5, 2) (4, -1, -1)\n"},
        {"for i, c in enumerate(['a', 'b'], 1):\n    print(i, c)\n", "1 a\n2 b\n"},
        {"print(list(zip(['a', 'b'], [1, 2, 3])), list(map(pow, [2, 3], [3, 2])))\n", "[('a', 1), ('b', 2)] [8, 9]\n"},
        {"print(min([3, 1, 2]), max(1, 5, 2), min([], default=7), sum([1, 2, 3]))\n", "1 5 7 6\n"},
        {"print(hex(255), oct(8), bin(5), chr(65), ord('a'))\n", "0xff 0o10 0b101 A 97\n"},
        {"print(round(125, -1), round(135, -1), round(2.5), round(3.5))\n", "120 140 2 4\n"},
        {"print(1, 2, sep='')\nprint('a', 'b', sep=', ', end='.\\n')\n", "12\na, b.\n"},
        {"print(isinstance(1, (str, object)), issubclass(KeyError, LookupError), callable(print))\n",
         "True True True\n"},
        {"x = 5\nprint(getattr(1, 'nope', None), hasattr(range(1), 'start'), 'x' in dir())\n", "None True True\n"},
        {"def g():\n    yield 1\n    return 5\nit = g()\nprint(next(it))\ntry:\n    next(it)\n"
         "except StopIteration as e:\n    print(e.args)\n",
         "1\n(5,)\n"},
        {"print(sep=None)\n",
         "Traceback (most recent call last):\n  File \"<stdin>\", line 1, in <module>\n"
         "TypeError: can't convert to str implicitly\n"},
    };
    for (const auto &c : cases) {
        // The program's text is the label, so a failure shows the source that produced it.
        EXPECT_EQ(run_program(c.program), c.output) << c.program;
    }
}

} // namespace
