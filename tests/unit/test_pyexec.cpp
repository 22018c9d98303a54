// The execution front end at the console: the friendly prompt (banner, results, continuation
// lines, errors, Ctrl-keys, paste mode), the raw prompt's byte protocol and raw paste with its
// flow control, the result codes and run details of parse_compile_execute, input that cannot
// be kept (the heap locked under the prompt), and the continuation test.
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "shared/runtime/continuation.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/console_fixture.h"

namespace {

// What the friendly prompt prints before its first prompt.
const std::string BANNER = "\r\nNimbrel Verdil " VERDIL_VERSION " on " VERDIL_BUILD_DATE "; " VERDIL_BOARD_NAME
                           " with " VERDIL_PROCESSOR_NAME "\r\n";
const std::string RAW_BANNER = "raw REPL; CTRL-B to exit\r\n>";
const std::string PASTE_HEADER = "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n";
#define P ">>> "
#define C "... "
#define TB "Traceback (most recent call last):\r\n"
#define AT_MODULE(line) "  File \"<stdin>\", line " #line ", in <module>\r\n"
#define AT_SYNTAX(line) "  File \"<stdin>\", line " #line "\r\n"

// Ends every queued input: at any prompt, in a statement, in paste mode or in a raw command,
// Ctrl-C gives up what is pending and Ctrl-D then ends the prompt. A test whose own input
// fails to end the prompt therefore still returns, with the extra output visible.
const std::string BACKSTOP = "\x03\x04";

class Pyexec : public ConsoleTest {
protected:
    // The stack the run loop gives each interpreter instance.
    alignas(OXBEL_PYSTACK_ALIGN) uint8_t pystack[VERDIL_PYSTACK_SIZE];

    void SetUp() override {
        ConsoleTest::SetUp();
        ox_pystack_init(pystack, pystack + sizeof(pystack));
        readline_init0();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }

    void TearDown() override {
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        ox_hal_set_interrupt_char(-1);
        ConsoleTest::TearDown();
    }

    static void queue(const std::string &bytes) { host_uart_queue_input(bytes.data(), (uint32_t)bytes.size()); }

    // Runs a prompt over the queued keys; the output is what it printed.
    template <typename F>
    static int prompt(const std::string &keys, F run) {
        queue(keys + BACKSTOP);
        clear_output();
        int ret = run();
        console_test::drain_input();
        return ret;
    }
    static int friendly(const std::string &keys) { return prompt(keys, pyexec_friendly_repl); }
    static int raw(const std::string &keys) { return prompt(keys, pyexec_raw_repl); }

    // Runs a program given as text the way the raw prompt does.
    static int run_file(const char *program, pyexec_result_t *result = nullptr, unsigned flags = 0) {
        char storage[512];
        vstr_t text;
        vstr_init_fixed_buf(&text, sizeof(storage), storage);
        vstr_add_str(&text, program);
        clear_output();
        return parse_compile_execute(&text, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR | flags, result);
    }
};

// ---------------------------------------------------------------------------------------------
// The friendly prompt

struct PromptCase {
    const char *what;
    const char *keys;
    std::string output; // after the banner
    int ret;
};

TEST_F(Pyexec, FriendlyPromptShowsBannerAndEndsOnCtrlD) {
    EXPECT_EQ(friendly("\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), BANNER + P "\r\n");
}

TEST_F(Pyexec, FriendlyPromptCases) {
    const PromptCase cases[] = {
        {"empty line", "\r\x04", P "\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"expression result", "1+2\r\x04", P "1+2\r\n3\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"None is not echoed", "None\r\x04", P "None\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"globals last across lines", "x = 6\rx * 7\r\x04", P "x = 6\r\n" P "x * 7\r\n42\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"open bracket continues", "x = (1 +\r2)\rx\r\x04", P "x = (1 +\r\n" C "2)\r\n" P "x\r\n3\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"compound statement ends with an empty line", "if 1: 5\r\r\x04", P "if 1: 5\r\n" C "\r\n5\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        // The body is indented automatically; the first blank line keeps the indent, the
        // second one ends it and the empty line after that ends the statement.
        {"indented block", "if 1:\r7\r\r\r\r\x04",
         P "if 1:\r\n" C "    7\r\n" C "    \r\n" C "    \r\n" C "\r\n7\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"Ctrl-D ends the continuation at once", "if 1: 8\r\x04\x04", P "if 1: 8\r\n" C "8\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"Ctrl-D on a line with text is ignored", "12\x04\r\x04", P "12\r\n12\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"Ctrl-C cancels the line", "x = 1\rx = 2\x03x\r\x04", P "x = 1\r\n" P "x = 2\r\n" P "x\r\n1\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"Ctrl-C drops the whole statement", "x = 1\rx = (2,\r\x03x\r\x04",
         P "x = 1\r\n" P "x = (2,\r\n" C "\r\n" P "x\r\n1\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"syntax error", "1+\r\x04", P "1+\r\n" TB AT_SYNTAX(1) "SyntaxError: invalid syntax\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"exception traceback", "raise ValueError('bad')\r\x04",
         P "raise ValueError('bad')\r\n" TB AT_MODULE(1) "ValueError: bad\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"SystemExit ends the prompt", "raise SystemExit(3)\r", P "raise SystemExit(3)\r\n", PYEXEC_FORCED_EXIT | 3},
        {"Ctrl-B prints the banner again", "\x02\x04", P "\r\n" + BANNER + P "\r\n", PYEXEC_FORCED_EXIT},
    };
    for (const PromptCase &c : cases) {
        SCOPED_TRACE(c.what);
        readline_init0();
        EXPECT_EQ(friendly(c.keys), c.ret);
        EXPECT_EQ(output(), BANNER + c.output);
    }
}

TEST_F(Pyexec, FriendlyCtrlASwitchesToTheRawPrompt) {
    EXPECT_EQ(friendly("\x01"), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
    EXPECT_EQ(output(), BANNER + P "\r\n");
}

TEST_F(Pyexec, RawCtrlBReturnsToTheFriendlyBanner) {
    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    EXPECT_EQ(raw("\x02"), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
    EXPECT_EQ(output(), RAW_BANNER + "\r\n");
    // The run loop then starts the friendly prompt on a fresh interpreter.
    EXPECT_EQ(friendly("\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), BANNER + P "\r\n");
}

TEST_F(Pyexec, FriendlyPromptSurvivesRunawayPrograms) {
    // Deep recursion and a malformed program end as exceptions; the prompt goes on working.
    const char *programs[] = {
        "def f():\r    return f()\r\rf()\r",
        "((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))\r",
        // The garbage of an exhausted heap must be unreachable once the run ends, or the next
        // line could not be compiled either.
        "def f():\r    x = [1]\r    while True: x = [x, x, x, x]\r\rf()\r",
    };
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(friendly(std::string("\x05") + program + "\x04" "5\r\x04"), PYEXEC_FORCED_EXIT);
        const std::string tail = P "5\r\n5\r\n" P "\r\n";
        ASSERT_GE(output().size(), tail.size());
        EXPECT_EQ(output().substr(output().size() - tail.size()), tail);
    }
}

// ---------------------------------------------------------------------------------------------
// Paste mode

TEST_F(Pyexec, PasteModeRunsThePasteAsAFile) {
    const PromptCase cases[] = {
        {"runs on Ctrl-D", "\x05" "a = 1\rb = 2\ra + b\r\x04\x04",
         "=== a = 1\r\n=== b = 2\r\n=== a + b\r\n=== \r\n3\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"no automatic indentation", "\x05if 1:\r    y = 9\r    y\r\x04\x04",
         "=== if 1:\r\n===     y = 9\r\n===     y\r\n=== \r\n9\r\n" P "\r\n", PYEXEC_FORCED_EXIT},
        {"runs as a file named <stdin>", "\x05__file__\x04\x04", "=== __file__\r\n'<stdin>'\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
        {"error lines count in the paste", "\x05x = 1\rraise ValueError(x)\r\x04\x04",
         "=== x = 1\r\n=== raise ValueError(x)\r\n=== \r\n" TB AT_MODULE(2) "ValueError: 1\r\n" P "\r\n",
         PYEXEC_FORCED_EXIT},
    };
    for (const PromptCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(friendly(c.keys), c.ret);
        EXPECT_EQ(output(), BANNER + P + PASTE_HEADER + c.output);
    }
}

TEST_F(Pyexec, PasteModeCtrlCDiscardsThePaste) {
    EXPECT_EQ(friendly("x = 1\r\x05x = 9\r\x03x\r\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), BANNER + P "x = 1\r\n" P + PASTE_HEADER + "=== x = 9\r\n=== \r\n" P "x\r\n1\r\n" P "\r\n");
}

// ---------------------------------------------------------------------------------------------
// The raw prompt

struct RawCase {
    const char *what;
    std::string bytes;
    std::string output; // after the first banner and ">"
    int ret;
};

TEST_F(Pyexec, RawPromptProtocol) {
    const std::string syntax_error = TB AT_SYNTAX(1) "SyntaxError: invalid syntax\r\n";
    const RawCase cases[] = {
        {"lone Ctrl-D soft-reboots", "\x04", "OK\r\n", PYEXEC_FORCED_EXIT},
        {"quiet command", "x = 1\x04\x04", "OK\x04\x04>OK\r\n", PYEXEC_FORCED_EXIT},
        {"nothing is echoed, globals last", "x = 1\x04x = y\x04\x04",
         "OK\x04\x04>OK\x04" TB AT_MODULE(1) "NameError: name not defined\r\n\x04>OK\r\n", PYEXEC_FORCED_EXIT},
        {"error output after the first marker", "raise ValueError('x')\x04\x04",
         "OK\x04" TB AT_MODULE(1) "ValueError: x\r\n\x04>OK\r\n", PYEXEC_FORCED_EXIT},
        {"syntax error", "1+\x04\x04", "OK\x04" + syntax_error + "\x04>OK\r\n", PYEXEC_FORCED_EXIT},
        {"Ctrl-C empties the command silently", "garbage(\x03\x04", "OK\r\n", PYEXEC_FORCED_EXIT},
        {"Ctrl-A prints the banner again", "abc\x01\x04", RAW_BANNER + "OK\r\n", PYEXEC_FORCED_EXIT},
        {"SystemExit ends the prompt", "raise SystemExit\x04", "OK\x04\x04", PYEXEC_FORCED_EXIT},
        {"unknown raw-paste command", "\x05" "B\x01\x04", std::string("R\x00>OK\r\n", 7), PYEXEC_FORCED_EXIT},
    };
    for (const RawCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw(c.bytes), c.ret);
        EXPECT_EQ(output(), RAW_BANNER + c.output);
    }
}

TEST_F(Pyexec, RawCommandOutputComesBeforeTheFirstMarker) {
    EXPECT_EQ(raw("print(1)\x04\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), RAW_BANNER + "OK1\r\n\x04\x04>OK\r\n");
}

// ---------------------------------------------------------------------------------------------
// Raw paste

const std::string RAW_PASTE_ACCEPT = std::string("R\x01\x80\x00\x01", 5);

TEST_F(Pyexec, RawPasteAnnouncesItsWindow) {
    // The window is half the console input buffer, as a 16-bit little-endian number.
    ASSERT_EQ(PYEXEC_RAW_PASTE_WINDOW, 128);
    EXPECT_EQ(raw("\x05" "A\x01" "x = 1\x04" "\x04"), PYEXEC_FORCED_EXIT);
    // Ctrl-D ends the source (answered by 0x04), then the run's two markers and ">".
    EXPECT_EQ(output(), RAW_BANNER + RAW_PASTE_ACCEPT + "\x04\x04\x04>OK\r\n");
}

TEST_F(Pyexec, RawPasteGrantsAWindowPerWindowOfSource) {
    for (size_t len : {127u, 128u, 300u, 384u}) {
        SCOPED_TRACE(len);
        std::string source(len - 1, '#'); // one comment line
        source += "\n";
        EXPECT_EQ(raw("\x05" "A\x01" + source + "\x04" "\x04"), PYEXEC_FORCED_EXIT);
        std::string grants(len / PYEXEC_RAW_PASTE_WINDOW, '\x01');
        EXPECT_EQ(output(), RAW_BANNER + RAW_PASTE_ACCEPT + grants + "\x04\x04\x04>OK\r\n");
    }
}

TEST_F(Pyexec, RawPasteCtrlCInterruptsTheSource) {
    EXPECT_EQ(raw("\x05" "A\x01" "x = 1\n\x03" "\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), RAW_BANNER + RAW_PASTE_ACCEPT + "\x04\x04KeyboardInterrupt: \r\n\x04>OK\r\n");
}

TEST_F(Pyexec, RawPasteEarlyErrorDrainsTheRestOfTheSource) {
    // The error is found after a few bytes: the board says 0x04 at once and drops everything
    // up to the host's Ctrl-D, so no later byte reaches the next command.
    std::string rest;
    for (int i = 0; i < 40; i++) {
        rest += "y = 2\n";
    }
    EXPECT_EQ(raw("\x05" "A\x01" "1+\n" + rest + "\x04" "\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), RAW_BANNER + RAW_PASTE_ACCEPT + "\x04\x04" TB AT_SYNTAX(1) "SyntaxError: invalid syntax\r\n"
                                                        "\x04>OK\r\n");
}

// ---------------------------------------------------------------------------------------------
// parse_compile_execute: result codes and run details

TEST_F(Pyexec, ResultCodes) {
    struct Case {
        const char *program;
        int ret;
        const char *output;
    };
    const Case cases[] = {
        {"x = 1\n", PYEXEC_NORMAL_EXIT, ""},
        {"raise SystemExit\n", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(None)\n", PYEXEC_FORCED_EXIT, ""},
        {"raise SystemExit(3)\n", PYEXEC_FORCED_EXIT | 3, ""},
        // Only the low 8 bits of a status count.
        {"raise SystemExit(-1)\n", PYEXEC_FORCED_EXIT | 0xFF, ""},
        {"raise SystemExit(256 + 7)\n", PYEXEC_FORCED_EXIT | 7, ""},
        {"raise SystemExit(2 ** 40 + 5)\n", PYEXEC_FORCED_EXIT | 5, ""},
        {"raise SystemExit('bye')\n", PYEXEC_FORCED_EXIT | 1, "bye\r\n"},
        {"raise KeyboardInterrupt\n", PYEXEC_KEYBOARD_INTERRUPT, TB AT_MODULE(1) "KeyboardInterrupt: \r\n"},
        {"x = 1\nraise ValueError\n", PYEXEC_UNHANDLED_EXCEPTION, TB AT_MODULE(2) "ValueError: \r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(run_file(c.program), c.ret);
        EXPECT_EQ(output(), c.output);
    }
}

TEST_F(Pyexec, PrintEofFramesOutputAndErrors) {
    EXPECT_EQ(run_file("x = 1\n", nullptr, EXEC_FLAG_PRINT_EOF), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(output(), "\x04\x04");
    EXPECT_EQ(run_file("raise ValueError(2)\n", nullptr, EXEC_FLAG_PRINT_EOF), PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_EQ(output(), "\x04" TB AT_MODULE(1) "ValueError: 2\r\n\x04");
}

TEST_F(Pyexec, PendingExceptionsAtTheEndOfARun) {
    // A reload request ends the run quietly; an interrupt that arrives at the very end is
    // still raised and reported.
    ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    pyexec_result_t result = {};
    EXPECT_EQ(run_file("x = 1\n", &result), PYEXEC_RELOAD);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(result.exception, OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception)));
    EXPECT_FALSE(ox_pending_exception_is_set());

    ox_sched_exception(OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception)));
    EXPECT_EQ(run_file("x = 1\n"), PYEXEC_KEYBOARD_INTERRUPT);
    EXPECT_EQ(output(), "KeyboardInterrupt: \r\n");
    EXPECT_FALSE(ox_pending_exception_is_set());
    EXPECT_EQ(ox_interrupt_char, -1);
}

TEST_F(Pyexec, ResultRecordsTheInnermostTracebackEntry) {
    pyexec_result_t result = {};
    EXPECT_EQ(run_file("x = 1\n\nraise ValueError\n", &result), PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_EQ(result.return_code, PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_TRUE(ox_obj_is_type(result.exception, &ox_type_ValueError));
    EXPECT_EQ(result.exception_line, 3);
    EXPECT_STREQ(result.exception_filename, "<stdin>");

    // A source name of 40 characters is kept to its first 32.
    const std::string name(40, 'n');
    const char source[] = "\nraise OSError\n";
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(name.c_str()), source, sizeof(source) - 1, 0);
    EXPECT_EQ(parse_compile_execute(lex, OX_PARSE_FILE_INPUT, 0, &result), PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_EQ(result.exception_line, 2);
    EXPECT_EQ(std::string(result.exception_filename), name.substr(0, PYEXEC_EXCEPTION_FILENAME_MAX));

    // A clean run only sets the code.
    result.exception = ox_const_none;
    EXPECT_EQ(run_file("x = 1\n", &result), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(result.return_code, PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(result.exception, ox_const_none);
}

TEST_F(Pyexec, FileOnNoVolumeIsNoDevice) {
    // Nothing is mounted in the unit tests: no volume serves the path.
    pyexec_result_t result = {};
    EXPECT_EQ(pyexec_file("/nothing-here.py", &result), PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_EQ(console_test::os_error_number(result.exception), 19);
}

TEST_F(Pyexec, PrintingAnExceptionSurvivesARaisingStr) {
    if (run_file("class X:\n    pass\nX()\n") != PYEXEC_NORMAL_EXIT) {
        GTEST_SKIP() << "needs instances of user classes";
    }
    // str() of the argument raises while the last line is printed: the line is ended and the
    // run still reports the original exception. With nothing printed yet (a SystemExit
    // value), the class name stands in.
    EXPECT_EQ(run_file("class X:\n    def __str__(self):\n        raise OSError\nraise ValueError(X())\n"),
              PYEXEC_UNHANDLED_EXCEPTION);
    EXPECT_EQ(output(), TB AT_MODULE(4) "ValueError: \r\n");
    EXPECT_EQ(run_file("class X:\n    def __str__(self):\n        raise OSError\nraise SystemExit(X())\n"),
              PYEXEC_FORCED_EXIT | 1);
    EXPECT_EQ(output(), "X\r\n");
}

// ---------------------------------------------------------------------------------------------
// Input that cannot be kept: the heap is locked while the prompt reads some of its input, so
// the line buffer cannot grow past its first 32 bytes. The console read runs the background
// callbacks once per byte; the locker counts those runs.

struct HeapLocker {
    background_callback_t cb;
    int reads = 0;
    int lock_at = 0;   // the read (from 1) before which the heap locks
    int unlock_at = 0; // and unlocks again; 0 keeps it locked
} locker;

void count_read(void *) {
    locker.reads++;
    if (locker.reads == locker.lock_at) {
        OX_STATE_THREAD(gc_lock_depth) = 1 << GC_LOCK_DEPTH_SHIFT;
    }
    if (locker.reads == locker.unlock_at) {
        OX_STATE_THREAD(gc_lock_depth) = 0;
    }
    if (locker.reads < locker.lock_at || locker.reads < locker.unlock_at) {
        background_callback_add(&locker.cb, count_read, nullptr); // again at the next read
    }
}

void lock_heap_for_reads(int lock_at, int unlock_at) {
    locker.reads = 0;
    locker.lock_at = lock_at;
    locker.unlock_at = unlock_at;
    background_callback_add(&locker.cb, count_read, nullptr);
}

// With the heap locked an exception gets no message: it is made without allocating.
const char *const LOCKED_MEMORY_ERROR = "MemoryError: \r\n";

TEST_F(Pyexec, RawCommandTooLargeForTheHeapIsReportedNotRun) {
    // The heap is free again when Ctrl-D ends the command, so running the part that was kept
    // would succeed and define x.
    const std::string program = "x = 1\n" + std::string(60, '#') + "\n";
    lock_heap_for_reads(1, (int)program.size() + 1);
    EXPECT_EQ(raw(program + "\x04" "x\x04" "\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), RAW_BANNER + "OK\x04" + LOCKED_MEMORY_ERROR + "\x04>" + "OK\x04" TB AT_MODULE(1)
                            "NameError: name not defined\r\n\x04>OK\r\n");
}

TEST_F(Pyexec, PasteTooLargeForTheHeapNeverRunsInPart) {
    // The paste is read to its end and dropped, though the heap is free again at its Ctrl-D;
    // x shows that no part of it ran.
    const std::string paste = "x = 5\r" + std::string(60, '#') + "\r";
    const std::string echo = "=== x = 5\r\n=== " + std::string(60, '#') + "\r\n=== ";
    lock_heap_for_reads(1, 1 + (int)paste.size() + 1);
    EXPECT_EQ(friendly("\x05" + paste + "\x04x\r\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), BANNER + P + PASTE_HEADER + echo + "\r\n" + LOCKED_MEMORY_ERROR + P "x\r\n" TB AT_MODULE(1)
                            "NameError: name not defined\r\n" P "\r\n");
}

TEST_F(Pyexec, LineTooLargeForTheHeapIsDropped) {
    // The line buffer starts with room for 32 bytes: the 33rd key cannot be kept, the rest of
    // that line is read and dropped, the error is shown, and no part of the line runs (x stays
    // undefined). The next line is read as usual.
    const std::string kept = "x = 5 " + std::string(26, '#');
    lock_heap_for_reads(1, 0);
    EXPECT_EQ(friendly(kept + "#None\rx\r\x04"), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(output(), BANNER + P + kept + "\r\n" + LOCKED_MEMORY_ERROR + P "x\r\n" TB AT_MODULE(1)
                            "NameError: name not defined\r\n" P "\r\n");
}

// ---------------------------------------------------------------------------------------------
// The continuation test

TEST(Continuation, NeedsAnotherLine) {
    struct Case {
        const char *text;
        bool more;
    };
    const Case cases[] = {
        {"", false},
        {"x = 1", false},
        {"if x:", true},
        {"while x:", true},
        {"for i in y:", true},
        {"try:", true},
        {"with a:", true},
        {"def f():", true},
        {"class A: pass", true},
        {"@decorator", true},
        {"ifx = 1", false},
        {"for_ = 2", false},
        {"elif x:", false},
        {"x = (1,", true},
        {"x = [1,\n2]", false},
        {"d = {'a': [1,", true},
        {"x = 1)", false},
        {"s = '''abc", true},
        {"s = \"\"\"abc\ndef", true},
        {"s = '''abc'''", false},
        {"s = \"'''\"", false},
        {"s = '\"\"\"'", false},
        {"print('(')", false},
        {"print(\"[\")", false},
        {"f('abc", false},
        {"s = 'it\\'s (' + (", true},
        {"s = '\\\\' + (", true},
        {"x = 1 + \\", true},
        {"for i in y:\n    z", true},
        {"for i in y:\n    z\n", false},
        {"if x:\n", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_repl_continue_with_input(c.text), c.more) << c.text;
    }
}

TEST(Continuation, StartsWithWord) {
    struct Case {
        const char *text;
        const char *word;
        bool starts;
    };
    const Case cases[] = {
        {"if x", "if", true}, {"if", "if", true},   {"if(", "if", true},  {"ifx", "if", false},
        {"if_", "if", false}, {"if1", "if", false}, {"i", "if", false},   {"xif", "if", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(str_startswith_word(c.text, c.word), c.starts) << c.text << " / " << c.word;
    }
}

} // namespace
