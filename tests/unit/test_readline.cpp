// The line editor at the console: keys queued on the host UART, the code readline returns,
// the line left in the buffer and every byte the terminal receives (cursor moves, erases,
// redraws); history in the interpreter state, automatic indentation and UTF-8 input.
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "tests/unit/console_fixture.h"

// Keys as a VT100 terminal sends them.
#define K_ESC "\x1b"
#define K_LEFT K_ESC "[D"
#define K_RIGHT K_ESC "[C"
#define K_UP K_ESC "[A"
#define K_DOWN K_ESC "[B"
#define K_HOME K_ESC "[H"
#define K_DEL K_ESC "[3~"
#define K_BS "\x7f"
// What the editor sends back.
#define T_ERASE "\x1b[K"
#define T_CLEAR "\x1b[;H\x1b[2J"
#define P ">>> "
#define C "... "
// é, € and the snake emoji: two, three and four bytes.
#define E_ACUTE "\xC3\xA9"
#define EURO "\xE2\x82\xAC"
#define SNAKE "\xF0\x9F\x90\x8D"

namespace {

using console_test::raised_by;

struct KeyCase {
    const char *keys;
    int code;
    const char *line; // text left in the buffer
    const char *echo; // every byte sent to the terminal, the prompt included
};

class Readline : public ConsoleTest {
protected:
    // A fixed buffer: the fixture lives outside the collector's view, so a growable one
    // here could be collected under the editor (growth has its own test below).
    char storage[512];
    vstr_t fixed;
    vstr_t *line = &fixed;

    void SetUp() override {
        ConsoleTest::SetUp();
        readline_init0();
        vstr_init_fixed_buf(&fixed, sizeof(storage), storage);
    }

    // Queues the keys (which end the line) and edits one line at the prompt. Two Ctrl-C
    // follow as a backstop, so that an editor that failed to end the line returns 3 instead
    // of waiting forever (one may be taken by an escape sequence); what is left is discarded.
    int type(const std::string &keys, const char *prompt = P, vstr_t *into = nullptr) {
        std::string queued = keys + "\x03\x03";
        host_uart_queue_input(queued.data(), (uint32_t)queued.size());
        clear_output();
        int code = readline(into ? into : line, prompt);
        console_test::drain_input();
        return code;
    }

    // The next line of the same statement, as the prompt asks for it.
    int next_line(const std::string &keys) {
        vstr_add_byte(line, '\n');
        return type(keys, C);
    }

    // Enters each text as a line of its own statement.
    void enter(std::initializer_list<const char *> texts) {
        for (const char *t : texts) {
            vstr_reset(line);
            ASSERT_EQ(type(std::string(t) + "\r"), 0);
        }
        vstr_reset(line);
    }

    std::string text() const { return std::string(line->buf, line->len); }

    static const char *const *history() { return OX_STATE_VM(readline_hist); }

    template <size_t N>
    void expect_cases(const KeyCase (&cases)[N]) {
        for (const KeyCase &k : cases) {
            SCOPED_TRACE(testing::PrintToString(std::string(k.keys)));
            vstr_reset(line);
            EXPECT_EQ(type(k.keys), k.code);
            EXPECT_EQ(text(), k.line);
            EXPECT_EQ(output(), k.echo);
        }
    }
};

// ---- typing, control keys and results ------------------------------------------------------------

TEST_F(Readline, TypingEchoesEachKeyAndEnterEndsTheLine) {
    const KeyCase cases[] = {
        {"abc\r", 0, "abc", P "abc\r\n"},
        {"\r", 0, "", P "\r\n"},
        {"abc" K_LEFT "\r", 0, "abc", P "abc\b\r\n"}, // Enter takes the whole line
        {"a\nb\r", 0, "ab", P "ab\r\n"},              // LF alone ends nothing
        {"a\x02\x04" "b\r", 0, "ab", P "ab\r\n"},     // Ctrl-B, Ctrl-D with text: ignored
        {"a\x06\x07\x0b\x0e\x1f" "b\r", 0, "ab", P "ab\r\n"},
    };
    expect_cases(cases);
}

TEST_F(Readline, ControlKeysOnAnEmptyLineAreResultsCtrlCAnywhere) {
    const KeyCase cases[] = {
        {"\x01", 1, "", P}, {"\x02", 2, "", P}, {"\x03", 3, "", P}, {"\x04", 4, "", P},
        {"\x05", 5, "", P}, {"ab\x03", 3, "ab", P "ab"},
        {"ab\x7f\x7f\x04", 4, "", P "ab\b" T_ERASE "\b" T_ERASE}, // emptied again counts as empty
    };
    expect_cases(cases);
}

TEST_F(Readline, CtrlCOnAContinuationLineKeepsTheStatementText) {
    ASSERT_EQ(type("x = (1,\r"), 0);
    EXPECT_EQ(next_line("2\x03"), 3);
    EXPECT_EQ(text(), "x = (1,\n2");
    EXPECT_EQ(output(), C "2");
}

// ---- deleting ------------------------------------------------------------------------------------

TEST_F(Readline, BackspaceDeletesBeforeTheCursorAndRedrawsTheTail) {
    const KeyCase cases[] = {
        {K_BS "\x08x\r", 0, "x", P "x\r\n"}, // at the line start: nothing
        {"abc" K_BS "\r", 0, "ab", P "abc\b" T_ERASE "\r\n"},
        {"abc\x08\r", 0, "ab", P "abc\b" T_ERASE "\r\n"},
        {"abcd" K_LEFT K_LEFT K_BS "\r", 0, "acd", P "abcd\b\b" "\b" T_ERASE "cd\b\b" "\r\n"},
    };
    expect_cases(cases);
}

TEST_F(Readline, BackspaceInLeadingSpacesTakesBackFour) {
    const KeyCase cases[] = {
        {"        " K_BS "\r", 0, "    ", P "        " "\b\b\b\b" T_ERASE "\r\n"},
        {"    " K_BS "\r", 0, "", P "    " "\b\b\b\b" T_ERASE "\r\n"},
        {"   " K_BS "\r", 0, "  ", P "   " "\b" T_ERASE "\r\n"}, // three are not a level
        {"  x" K_BS "\r", 0, "  ", P "  x" "\b" T_ERASE "\r\n"},
        {"    x" K_LEFT K_BS "\r", 0, "x", P "    x" "\b" "\b\b\b\b" T_ERASE "x\b" "\r\n"},
    };
    expect_cases(cases);
}

TEST_F(Readline, DeleteRemovesTheCharacterUnderTheCursor) {
    const KeyCase cases[] = {
        {"abc" K_HOME K_DEL "\r", 0, "bc", P "abc\b\b\b" T_ERASE "bc\b\b" "\r\n"},
        {"abc" K_DEL "\r", 0, "abc", P "abc\r\n"}, // at the end: nothing
    };
    expect_cases(cases);
}

// ---- cursor movement -----------------------------------------------------------------------------

TEST_F(Readline, EveryHomeFormMovesToTheLineStart) {
    for (const char *home : {"\x01", K_ESC "[H", K_ESC "OH", K_ESC "[1~", K_ESC "[7~"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(home)));
        vstr_reset(line);
        EXPECT_EQ(type(std::string("abc") + home + "X\r"), 0);
        EXPECT_EQ(text(), "Xabc");
        EXPECT_EQ(output(), P "abc" "\b\b\b" "Xabc\b\b\b" "\r\n");
    }
}

TEST_F(Readline, EveryEndFormPrintsTheRestAndMovesToTheEnd) {
    for (const char *end : {"\x05", K_ESC "[F", K_ESC "OF", K_ESC "[4~", K_ESC "[8~"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        vstr_reset(line);
        EXPECT_EQ(type(std::string("abc" K_LEFT K_LEFT) + end + "X\r"), 0);
        EXPECT_EQ(text(), "abcX");
        EXPECT_EQ(output(), P "abc" "\b\b" "bc" "X" "\r\n");
    }
}

TEST_F(Readline, LeftAndRightMoveOneCharacterWithinTheLine) {
    const KeyCase cases[] = {
        {"abc" K_LEFT "X\r", 0, "abXc", P "abc\b" "Xc\b" "\r\n"},
        {"abc" K_HOME K_RIGHT "X\r", 0, "aXbc", P "abc\b\b\b" "a" "Xbc\b\b" "\r\n"},
        {"ab" K_RIGHT K_HOME K_LEFT "\r", 0, "ab", P "ab" "\b\b" "\r\n"}, // no move past either end
    };
    expect_cases(cases);
}

TEST_F(Readline, MovesOverFiveColumnsOrMoreAreOneSequence) {
    const struct {
        size_t columns;
        const char *move;
    } cases[] = {
        {3, "\b\b\b"}, {4, "\b\b\b\b"}, {5, K_ESC "[5D"}, {10, K_ESC "[10D"}, {123, K_ESC "[123D"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.columns);
        vstr_reset(line);
        std::string typed(k.columns, 'a');
        EXPECT_EQ(type(typed + K_HOME "\r"), 0);
        EXPECT_EQ(output(), P + typed + k.move + "\r\n");
    }
}

TEST_F(Readline, CtrlLClearsTheScreenAndRedrawsTheLine) {
    const KeyCase cases[] = {
        {"abc" K_LEFT "\x0c\r", 0, "abc", P "abc\b" T_CLEAR P "ab" "c\b" "\r\n"},
    };
    expect_cases(cases);
}

TEST_F(Readline, UnknownAndUnusedSequencesAreDroppedSilently) {
    const KeyCase cases[] = {
        {"ab" K_ESC "[2~\r", 0, "ab", P "ab\r\n"},  {"ab" K_ESC "[5~\r", 0, "ab", P "ab\r\n"},
        {"ab" K_ESC "[6~\r", 0, "ab", P "ab\r\n"},  {"ab" K_ESC "[E\r", 0, "ab", P "ab\r\n"},
        {"ab" K_ESC "[G\r", 0, "ab", P "ab\r\n"},   {"ab" K_ESC "[Z\r", 0, "ab", P "ab\r\n"},
        {"ab" K_ESC "OX\r", 0, "ab", P "ab\r\n"},   {"ab" K_ESC "x\r", 0, "ab", P "ab\r\n"},
        {"ab" K_ESC "[1X\r", 0, "ab", P "ab\r\n"},  {"ab" K_ESC K_ESC "\r", 0, "ab", P "ab\r\n"},
        {"ab" K_ESC "\x03\r", 0, "ab", P "ab\r\n"}, // a Ctrl-C inside a sequence is its byte
        // One digit is kept: the second ends the sequence and "~" is typed.
        {"ab" K_ESC "[15~\r", 0, "ab~", P "ab~\r\n"},
    };
    expect_cases(cases);
}

// ---- history -------------------------------------------------------------------------------------

TEST_F(Readline, UpRecallsNewestFirstAndStopsAtTheOldest) {
    enter({"one", "two"});
    EXPECT_EQ(type(K_UP K_UP K_UP "\r"), 0);
    EXPECT_EQ(text(), "one");
    EXPECT_EQ(output(), P "two" "\b\b\b" "one" "\r\n");
}

TEST_F(Readline, UpWithEmptyHistoryDoesNothing) {
    EXPECT_EQ(type(K_UP "ab\r"), 0);
    EXPECT_EQ(output(), P "ab\r\n");
}

TEST_F(Readline, DownGoesBackToNewerEntriesThenToAnEmptyLine) {
    enter({"one", "two"});
    EXPECT_EQ(type(K_UP K_UP K_DOWN "\r"), 0);
    EXPECT_EQ(text(), "two");
    EXPECT_EQ(output(), P "two" "\b\b\b" "one" "\b\b\b" "two" "\r\n");

    vstr_reset(line);
    EXPECT_EQ(type("xyz" K_UP K_DOWN K_DOWN "\r"), 0);
    EXPECT_EQ(text(), "") << "what was typed before Up is not kept";
    EXPECT_EQ(output(), P "xyz" "\b\b\b" "two" "\b\b\b" T_ERASE "\r\n");
}

// The old tail is erased only when the line has fewer characters, not fewer bytes.
TEST_F(Readline, RecalledEntryErasesTheTailOnlyWhenItHasFewerCharacters) {
    const struct {
        const char *entry, *typed, *echo;
    } cases[] = {
        {"a", "long", P "long" "\b\b\b\b" T_ERASE "a"},
        {"ab", EURO, P EURO "\b" "ab"},
        {EURO, "ab", P "ab" "\b\b" T_ERASE EURO},
        {"xyz", "abc", P "abc" "\b\b\b" "xyz"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.entry);
        readline_init0();
        enter({k.entry});
        EXPECT_EQ(type(std::string(k.typed) + K_UP "\x03"), 3);
        EXPECT_EQ(text(), k.entry);
        EXPECT_EQ(output(), k.echo);
    }
}

TEST_F(Readline, RepeatingTheNewestLineKeepsOneEntry) {
    enter({"same", "same"});
    EXPECT_STREQ(history()[0], "same");
    EXPECT_EQ(history()[1], nullptr);
    enter({"other", "same"});
    EXPECT_STREQ(history()[0], "same") << "only the newest entry is compared";
    EXPECT_STREQ(history()[1], "other");
    EXPECT_STREQ(history()[2], "same");
}

TEST_F(Readline, EmptyLinesAndCtrlCLinesAreNotRemembered) {
    enter({""});
    EXPECT_EQ(type("abc\x03"), 3);
    EXPECT_EQ(history()[0], nullptr);
}

TEST_F(Readline, NinthLineDropsTheOldest) {
    enter({"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"});
    const char *expected[] = {"l9", "l8", "l7", "l6", "l5", "l4", "l3", "l2"};
    for (size_t i = 0; i < OXBEL_READLINE_HIST_SIZE; i++) {
        EXPECT_STREQ(history()[i], expected[i]) << i;
    }
    EXPECT_EQ(type(K_UP K_UP K_UP K_UP K_UP K_UP K_UP K_UP "\x03"), 3);
    EXPECT_EQ(text(), "l2");
    vstr_reset(line);
    EXPECT_EQ(type(K_UP K_UP K_UP K_UP K_UP K_UP K_UP K_UP K_UP "\x03"), 3);
    EXPECT_EQ(text(), "l2") << "a ninth Up finds nothing older";
}

TEST_F(Readline, EachPhysicalLineIsRememberedOnItsOwn) {
    ASSERT_EQ(type("x = (1,\r"), 0);
    ASSERT_EQ(next_line("2)\r"), 0);
    EXPECT_STREQ(history()[0], "2)");
    EXPECT_STREQ(history()[1], "x = (1,");
    // Recall replaces only this line's text, never the statement's earlier lines.
    vstr_add_byte(line, '\n');
    EXPECT_EQ(type(K_UP K_UP "\x03", C), 3);
    EXPECT_EQ(text(), "x = (1,\n2)\nx = (1,");
}

// ---- history lifetime ----------------------------------------------------------------------------

TEST_F(Readline, HistoryHoldsCopiesOnTheCollectedHeap) {
    char source[] = "abc";
    readline_push_history(source);
    source[0] = 'X';
    EXPECT_STREQ(history()[0], "abc");
    EXPECT_NE(history()[0], source);
    EXPECT_TRUE(gc_ptr_on_heap(history()[0]));
    EXPECT_GE(gc_nbytes(history()[0]), sizeof(source));
}

// The collector sees the entries through the interpreter state alone.
TEST_F(Readline, HistorySurvivesACollection) {
    readline_push_history("keep me");
    gc_test::wipe_stack_below();
    gc_collect();
    for (int i = 0; i < 64; i++) {
        memset(m_malloc(16), 'z', 16); // would reuse a freed entry
    }
    EXPECT_NE(gc_nbytes(history()[0]), 0u);
    EXPECT_STREQ(history()[0], "keep me");
}

TEST_F(Readline, InitZeroForgetsEverything) {
    enter({"a", "b"});
    readline_init0();
    for (size_t i = 0; i < OXBEL_READLINE_HIST_SIZE; i++) {
        EXPECT_EQ(history()[i], nullptr) << i;
    }
    EXPECT_EQ(type(K_UP "\r"), 0);
    EXPECT_EQ(text(), "");
}

TEST_F(Readline, NoRoomForTheCopyMeansNotRememberedAndNoError) {
    enter({"old"});
    OX_STATE_THREAD(gc_lock_depth) += 1 << GC_LOCK_DEPTH_SHIFT; // every allocation fails
    int code = -1;
    ox_obj_t raised = raised_by([&] { code = type("new\r"); });
    OX_STATE_THREAD(gc_lock_depth) -= 1 << GC_LOCK_DEPTH_SHIFT;
    EXPECT_EQ(raised, OX_OBJ_NULL);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text(), "new");
    EXPECT_STREQ(history()[0], "old");
    EXPECT_EQ(history()[1], nullptr);
}

// ---- automatic indentation and Tab ---------------------------------------------------------------

TEST_F(Readline, LineAfterAColonStartsIndented) {
    ASSERT_EQ(type("if x:\r"), 0);
    EXPECT_EQ(next_line("y\r"), 0);
    EXPECT_EQ(output(), C "    " "y" "\r\n");
    EXPECT_EQ(text(), "if x:\n    y");
}

TEST_F(Readline, NestedBlockIndentsOneLevelMore) {
    ASSERT_EQ(type("if x:\r"), 0);
    ASSERT_EQ(next_line("if y:\r"), 0);
    EXPECT_EQ(next_line("z\r"), 0);
    EXPECT_EQ(output(), C "    " "    " "z\r\n");
    EXPECT_EQ(text(), "if x:\n    if y:\n        z");
}

TEST_F(Readline, SpaceRightAfterTheIndentLeavesOneSpace) {
    ASSERT_EQ(type("if x:\r"), 0);
    EXPECT_EQ(next_line(" y\r"), 0);
    EXPECT_EQ(output(), C "    " "\b\b\b" "y" "\r\n");
    EXPECT_EQ(text(), "if x:\n y");
}

TEST_F(Readline, SpaceLaterIsTypedAsUsual) {
    ASSERT_EQ(type("if x:\r"), 0);
    EXPECT_EQ(next_line("a b\r"), 0);
    EXPECT_EQ(output(), C "    " "a" " " "b" "\r\n");
    EXPECT_EQ(text(), "if x:\n    a b");
}

TEST_F(Readline, BackspaceRightAfterTheIndentRemovesIt) {
    ASSERT_EQ(type("if x:\r"), 0);
    EXPECT_EQ(next_line(K_BS "y\r"), 0);
    EXPECT_EQ(output(), C "    " "\b\b\b\b" T_ERASE "y" "\r\n");
    EXPECT_EQ(text(), "if x:\ny");
}

TEST_F(Readline, TabRightAfterTheIndentKeepsItAndStopsIndentingTheStatement) {
    ASSERT_EQ(type("if x:\r"), 0);
    EXPECT_EQ(next_line("\ty\r"), 0);
    EXPECT_EQ(output(), C "    " "y" "\r\n");
    EXPECT_EQ(text(), "if x:\n    y");
    EXPECT_EQ(next_line("\r"), 0);
    EXPECT_EQ(output(), C "\r\n") << "no indent for the rest of this statement";

    // A new statement indents again.
    vstr_reset(line);
    ASSERT_EQ(type("if a:\r"), 0);
    EXPECT_EQ(next_line("b\r"), 0);
    EXPECT_EQ(output(), C "    " "b" "\r\n");
}

TEST_F(Readline, BlankLineKeepsTheLevelAndASecondEndsIt) {
    ASSERT_EQ(type("if x:\r"), 0);
    ASSERT_EQ(next_line("y\r"), 0);
    EXPECT_EQ(next_line("\r"), 0);
    EXPECT_EQ(output(), C "    " "\r\n");
    EXPECT_EQ(next_line("\r"), 0);
    EXPECT_EQ(output(), C "    " "\r\n") << "a blank line after the block keeps its level";
    // Two blank lines in a row end the indentation; a space is then just a space.
    EXPECT_EQ(next_line(" \r"), 0);
    EXPECT_EQ(output(), C " \r\n");
    EXPECT_EQ(text(), "if x:\n    y\n    \n    \n ");
}

TEST_F(Readline, LineWithoutColonOrIndentGetsNoIndent) {
    ASSERT_EQ(type("x = (1,\r"), 0);
    EXPECT_EQ(next_line("2)\r"), 0);
    EXPECT_EQ(output(), C "2)\r\n");
}

TEST_F(Readline, TabAfterWhitespaceInsertsFourSpaces) {
    const KeyCase cases[] = {
        {"a \tb\r", 0, "a     b", P "a " "    " "b" "\r\n"},
        {"a b" K_LEFT "\t\r", 0, "a     b", P "a b" "\b" "    b\b" "\r\n"},
    };
    expect_cases(cases);
    // At the start of a continuation line the whitespace is the previous line's newline.
    vstr_reset(line);
    ASSERT_EQ(type("x = (1,\r"), 0);
    EXPECT_EQ(next_line("\t2)\r"), 0);
    EXPECT_EQ(output(), C "    " "2)" "\r\n");
    EXPECT_EQ(text(), "x = (1,\n    2)");
}

// ---- UTF-8 ---------------------------------------------------------------------------------------

TEST_F(Readline, MultiByteCharacterIsDrawnWhenItsLastByteArrives) {
    readline_init(line, P);
    const std::string typed = "a" E_ACUTE EURO SNAKE;
    std::string drawn = P;
    for (size_t i = 0; i < typed.size(); i++) {
        EXPECT_EQ(readline_process_char((uint8_t)typed[i]), -1);
        bool completes = i + 1 == typed.size() || (typed[i + 1] & 0xC0) != 0x80;
        if (completes) {
            drawn = P + typed.substr(0, i + 1);
        }
        EXPECT_EQ(output(), drawn) << "after byte " << i;
    }
    EXPECT_EQ(readline_process_char('\r'), 0);
    EXPECT_EQ(text(), typed);
}

TEST_F(Readline, MultiByteCharactersMoveAndDeleteAsOne) {
    const KeyCase cases[] = {
        {"a" E_ACUTE K_BS "\r", 0, "a", P "a" E_ACUTE "\b" T_ERASE "\r\n"},
        {EURO K_BS "\r", 0, "", P EURO "\b" T_ERASE "\r\n"},
        {SNAKE K_BS "\r", 0, "", P SNAKE "\b" T_ERASE "\r\n"},
        {E_ACUTE EURO "b" K_LEFT K_BS "\r", 0, E_ACUTE "b", P E_ACUTE EURO "b\b" "\b" T_ERASE "b\b" "\r\n"},
        {E_ACUTE "b" K_LEFT K_LEFT "X\r", 0, "X" E_ACUTE "b", P E_ACUTE "b\b\b" "X" E_ACUTE "b\b\b" "\r\n"},
        {EURO "b" K_HOME K_RIGHT "X\r", 0, EURO "Xb", P EURO "b\b\b" EURO "Xb\b" "\r\n"},
        {EURO "b" K_HOME K_DEL "\r", 0, "b", P EURO "b\b\b" T_ERASE "b\b" "\r\n"},
        {"ab" K_LEFT EURO "\r", 0, "a" EURO "b", P "ab\b" EURO "b\b" "\r\n"},
        {E_ACUTE EURO "\x05\r", 0, E_ACUTE EURO, P E_ACUTE EURO "\r\n"},
        {E_ACUTE EURO K_HOME "\x05\r", 0, E_ACUTE EURO, P E_ACUTE EURO "\b\b" E_ACUTE EURO "\r\n"},
        // Columns, not bytes: five two-byte characters are five columns.
        {E_ACUTE E_ACUTE E_ACUTE E_ACUTE E_ACUTE K_HOME "\r", 0, E_ACUTE E_ACUTE E_ACUTE E_ACUTE E_ACUTE,
         P E_ACUTE E_ACUTE E_ACUTE E_ACUTE E_ACUTE K_ESC "[5D" "\r\n"},
    };
    expect_cases(cases);
}

// A continuation byte with no character open is dropped, and a character cut short by another
// key goes too: the line only ever holds whole characters.
TEST_F(Readline, StrayOrUnfinishedUtf8IsDropped) {
    const KeyCase cases[] = {
        {"\xA9" "a\r", 0, "a", P "a\r\n"},                       // at the end of an empty line
        {E_ACUTE "\xA9\r", 0, E_ACUTE, P E_ACUTE "\r\n"},        // after a complete character
        {E_ACUTE K_HOME "\xA9\r", 0, E_ACUTE, P E_ACUTE "\b\r\n"}, // before one: not inside it
        {"\xC3" "a\r", 0, "a", P "a\r\n"},
        {"b\xC3" K_LEFT "\r", 0, "b", P "b\b\r\n"},
        {"\xE2\x82\r", 0, "", P "\r\n"},
        {"\xE2\x82\x04", 4, "", P}, // the line is empty again
    };
    expect_cases(cases);
}

// Scans over continuation bytes stop at this line's start, even when the statement's earlier
// text ends in such bytes, and at the buffer's end, even when stale bytes lie beyond it.
TEST_F(Readline, CharacterScansNeverLeaveTheLine) {
    readline_push_history("\xA9");
    vstr_add_str(line, "\xA9\xA9");
    EXPECT_EQ(type(K_UP K_BS "\r", C), 0);
    EXPECT_EQ(text(), "\xA9\xA9");

    vstr_reset(line);
    vstr_add_str(line, "\xA9\xA9");
    EXPECT_EQ(type(K_UP K_LEFT K_LEFT "X\r", C), 0);
    EXPECT_EQ(text(), "\xA9\xA9" "X\xA9");

    vstr_reset(line);
    vstr_add_str(line, "xx\xA9\xA9");
    vstr_reset(line);
    EXPECT_EQ(type("ab" K_HOME K_RIGHT K_RIGHT K_RIGHT "\x05" "\r"), 0);
    EXPECT_EQ(output(), P "ab\b\b" "a" "b" "\r\n");
    EXPECT_EQ(text(), "ab");
}

// ---- buffer growth -------------------------------------------------------------------------------

// Inserting in the middle of a line that outgrows its buffer several times (the buffer moves).
TEST_F(Readline, EditsSurviveTheBufferGrowing) {
    vstr_t grown; // on the stack: the collector sees its buffer
    vstr_init(&grown, 1);
    std::string a40(40, 'a');
    EXPECT_EQ(type(a40 + K_HOME " \t\r", P, &grown), 0);
    EXPECT_EQ(std::string(grown.buf, grown.len), "     " + a40);
    EXPECT_EQ(output(), P + a40 + K_ESC "[40D" + " " + a40 + K_ESC "[40D" + "    " + a40 + K_ESC "[40D" "\r\n");
    EXPECT_STREQ(history()[0], ("     " + a40).c_str());
}

} // namespace
