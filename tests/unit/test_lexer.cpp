// The lexer and the memory reader: tables of source text against the token sequence it gives
// (kinds and texts), covering line ends, indentation, literals and their escapes, numbers,
// keywords, operators and the f-string rewrite, plus positions and reader ownership.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>

#include "gc_fixture.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/oxprint.h"
#include "py/reader.h"
#include "py/state.h"

namespace {

// Kind names by number, written out from the token table so that the enum's numbering is
// checked against them too.
const char *const kKindNames[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE",
    "INDENT", "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    // 14..47
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_BREAK",
    "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE", "KW_EXCEPT", "KW_FINALLY",
    "KW_FOR", "KW_FROM", "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN", "KW_IS", "KW_LAMBDA",
    "KW_NONLOCAL", "KW_NOT", "KW_OR", "KW_PASS", "KW_RAISE", "KW_RETURN", "KW_TRY", "KW_WHILE",
    "KW_WITH", "KW_YIELD",
    // 48..
    "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL",
    "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS",
    "OP_MINUS", "OP_STAR", "OP_AT", "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR",
    "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL", "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL",
    "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL", "DEL_AT_EQUAL",
    "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL", "DEL_DBL_STAR_EQUAL",
    "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE", "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE", "DEL_BRACE_OPEN",
    "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON", "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL",
    "DEL_MINUS_MORE",
};
// Holds the table to the enum's length, so a token kind added without a name here stops the build.
// It also lets kind_name index the table after checking against OX_TOKEN_NUMBER_OF alone. The
// order of the names is not covered by it; the token tables below do that.
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == OX_TOKEN_NUMBER_OF);

const char *kind_name(int kind) {
    // A kind outside the enum renders as "?", so a corrupt value fails as a readable mismatch
    // instead of reading past the table.
    return kind >= 0 && kind < OX_TOKEN_NUMBER_OF ? kKindNames[kind] : "?";
}

bool kind_has_text(int kind) {
    // For these five kinds the text is part of what a test expects. The others, keywords and
    // operators included, are told apart by kind alone and render as a bare name.
    return kind == OX_TOKEN_NAME || kind == OX_TOKEN_INTEGER || kind == OX_TOKEN_FLOAT_OR_IMAG ||
           kind == OX_TOKEN_STRING || kind == OX_TOKEN_BYTES;
}

// Token text with bytes outside printable ASCII (and "\", "]") as escapes.
std::string render_text(const char *p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        // Plain char may be signed. Without the cast, byte 0xc3 would reach snprintf as a negative
        // int and print as ffffffc3, cut off by the small buffer, instead of c3.
        unsigned char c = (unsigned char)p[i];
        // A closing bracket ends the text in a rendered token and a backslash starts an escape, so
        // both are escaped to keep the form unambiguous. One backslash in a token therefore
        // renders as two, and is written as four in the C++ tables below.
        if (c == '\\' || c == ']') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7f) {
            // The longest result is five bytes with its terminator: backslash, x, two digits and
            // the zero.
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string render_token(const ox_lexer_t *lex) {
    std::string s = kind_name(lex->tok_kind);
    if (kind_has_text(lex->tok_kind)) {
        // The text is taken by length, not up to a zero byte, so a literal holding an escaped zero
        // still renders in full, as STRING[\x00].
        s += "[" + render_text(lex->vstr.buf, lex->vstr.len) + "]";
    }
    return s;
}

// Every token up to and including END, separated by blanks. A lexer that fails to reach END
// within the bound shows up as a trailing "...".
std::string lex_all(const std::string &src) {
    // The constructor already loads the first token, which is why the loop renders before it
    // advances. The last argument, 0, leaves the buffer with the caller, so src has to stay alive
    // until the lexer is freed.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
    std::string out;
    // The bound turns a lexer that stops making progress into a failed comparison instead of a
    // hung test run. A new table row has to fit in 400 tokens, END included.
    for (int n = 0; n < 400; n++) {
        if (!out.empty()) {
            out += ' ';
        }
        out += render_token(lex);
        // Tested after rendering, so END is itself part of the result and the tables can show what
        // comes just before it, such as closing DEDENTs.
        if (lex->tok_kind == OX_TOKEN_END) {
            ox_lexer_free(lex);
            return out;
        }
        ox_lexer_to_next(lex);
    }
    ox_lexer_free(lex);
    return out + " ...";
}


std::string message_of(ox_obj_t exc) {
    vstr_t text;
    ox_print_t into;
    // Ties the print target to the vstr, so that printing the exception with PRINT_STR collects
    // its message in text. The return then copies the bytes by length into a std::string, which no
    // longer depends on the vstr's buffer.
    vstr_init_print(&text, 32, &into);
    ox_obj_print_helper(&into, exc, PRINT_STR);
    return std::string(text.buf, text.len);
}

struct LexCase {
    const char *name;
    std::string src;
    // The exact output of lex_all for src, with single blanks between tokens and END last. The
    // comparison is on the whole string, so a missing or extra token anywhere fails the row.
    const char *tokens;
};

class Lexer : public GcRuntimeTest {
protected:
    // Rows are checked with EXPECT, so one failing row does not hide the later ones. The row's
    // name and source go into the failure message, because the line number there is the same for
    // the whole table.
    void ExpectTable(const LexCase *cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            EXPECT_EQ(lex_all(cases[i].src), cases[i].tokens) << cases[i].name << ": " << cases[i].src;
        }
    }
};

// The count comes from sizeof, so the argument must be the array itself. A pointer would compile
// and give a wrong count.
#define EXPECT_TABLE(cases) ExpectTable(cases, sizeof(cases) / sizeof(cases[0]))

// ---- line ends and the logical line ---------------------------------------------------------------

TEST_F(Lexer, LineEndsAreFoldedAndTheTextEndsWithANewline) {
    // CR, LF and CR LF each count as one line end: "a\r\nb" has a single NEWLINE between its
    // names. Blank lines after a statement add no token, and a last line without a line end still
    // gets its NEWLINE. Inside brackets the line end disappears, and NEWLINE comes back once the
    // outermost bracket is closed.
    static const LexCase cases[] = {
        {"no final newline", "x = 1", "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"final newline", "x = 1\n", "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"comment at the end", "x  # note", "NAME[x] NEWLINE END"},
        {"CR LF", "a\r\nb\r\n", "NAME[a] NEWLINE NAME[b] NEWLINE END"},
        {"lone CR", "a\rb\rc", "NAME[a] NEWLINE NAME[b] NEWLINE NAME[c] NEWLINE END"},
        {"CR LF blank lines", "if a:\r\n\r\n  b\r", "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] NEWLINE DEDENT END"},
        // The window starts as three zero characters, so even empty text gets its newline.
        {"empty", "", "NEWLINE END"},
        {"only blank lines", "\n\n   \n", "NEWLINE END"},
        {"backslash joins lines", "x = 1 + \\\n    2\n", "NAME[x] DEL_EQUAL INTEGER[1] OP_PLUS INTEGER[2] NEWLINE END"},
        // The join takes the forced final newline with it.
        {"backslash at the very end", "x\\", "NAME[x] END"},
        {"brackets hide line ends", "x = (1,\n      2)\ny",
         "NAME[x] DEL_EQUAL DEL_PAREN_OPEN INTEGER[1] DEL_COMMA INTEGER[2] DEL_PAREN_CLOSE NEWLINE NAME[y] NEWLINE END"},
        {"all bracket kinds nest", "f([{\n}\n]\n)",
         "NAME[f] DEL_PAREN_OPEN DEL_BRACKET_OPEN DEL_BRACE_OPEN DEL_BRACE_CLOSE DEL_BRACKET_CLOSE DEL_PAREN_CLOSE "
         "NEWLINE END"},
        {"semicolons", "a; b", "NAME[a] DEL_SEMICOLON NAME[b] NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// ---- indentation ----------------------------------------------------------------------------------

TEST_F(Lexer, IndentationBecomesIndentAndDedentTokens) {
    // Widths are compared with a stack of open levels. In "dedent to an unknown width", c sits at
    // two blanks, between the open levels of zero and four: DEDENT_MISMATCH takes the place of the
    // NEWLINE, one DEDENT follows, and no further DEDENT is owed at the end. Blocks still open at
    // the end of the text are closed after the last NEWLINE and before END.
    static const LexCase cases[] = {
        {"one block", "if a:\n    b\nc\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] NEWLINE DEDENT NAME[c] NEWLINE END"},
        {"two levels closed at once", "if a:\n  if b:\n    c\nd",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT KW_IF NAME[b] DEL_COLON NEWLINE INDENT NAME[c] NEWLINE DEDENT DEDENT "
         "NAME[d] NEWLINE END"},
        {"blocks closed by the end", "if a:\n  if b:\n    c",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT KW_IF NAME[b] DEL_COLON NEWLINE INDENT NAME[c] NEWLINE DEDENT DEDENT "
         "END"},
        {"dedent to an unknown width", "if a:\n    b\n  c\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] DEDENT_MISMATCH DEDENT NAME[c] NEWLINE END"},
        {"one tab is eight columns", "if a:\n\tb\n        c\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] NEWLINE NAME[c] NEWLINE DEDENT END"},
        {"tab after blanks reaches the next stop", "if a:\n  \tb\n        c\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] NEWLINE NAME[c] NEWLINE DEDENT END"},
        {"a tab is not one blank", "if a:\n\tb\n c\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] DEDENT_MISMATCH DEDENT NAME[c] NEWLINE END"},
        {"comment and blank lines between", "if a:\n  b\n\n# c\n        # d\n     \n  e\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] NEWLINE NAME[e] NEWLINE DEDENT END"},
        {"indentation inside brackets is ignored", "if a:\n  f(1,\n2,\n          3)\n  g\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[f] DEL_PAREN_OPEN INTEGER[1] DEL_COMMA INTEGER[2] DEL_COMMA "
         "INTEGER[3] DEL_PAREN_CLOSE NEWLINE NAME[g] NEWLINE DEDENT END"},
        {"continued line keeps the block", "if a:\n  b = \\\n1\n  c\n",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT NAME[b] DEL_EQUAL INTEGER[1] NEWLINE NAME[c] NEWLINE DEDENT END"},
        // The first token out of column 1 is reported as an indent (the token itself is lost).
        {"indented first line", " x = 1", "INDENT DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"indented first line after a blank line", "\n  x", "NEWLINE INDENT NAME[x] NEWLINE DEDENT END"},
    };
    EXPECT_TABLE(cases);
}

TEST_F(Lexer, IndentationStackGrowsBeyondItsFirstRoom) {
    // Deeper than the first room plus two increments, so a single growth step of the stack cannot
    // be enough.
    const int depth = OXBEL_ALLOC_LEXER_INDENT_INIT + 2 * OXBEL_ALLOC_LEXEL_INDENT_INC + 3;
    std::string src, expected;
    // Level i is indented by i blanks, one more than the line before, so every line opens exactly
    // one block. A level costs six tokens, five on the way in and one DEDENT on the way out, and
    // three more end the text. With 6 * depth + 3 tokens, the depth must stay at 66 or less to fit
    // the bound in lex_all.
    for (int i = 0; i < depth; i++) {
        src += std::string(i, ' ') + "if a:\n";
        expected += "KW_IF NAME[a] DEL_COLON NEWLINE INDENT ";
    }
    src += std::string(depth, ' ') + "b\n";
    expected += "NAME[b] NEWLINE ";
    // No source line steps back out, so all of these DEDENTs have to come from the end of the
    // text.
    for (int i = 0; i < depth; i++) {
        expected += "DEDENT ";
    }
    expected += "END";
    EXPECT_EQ(lex_all(src), expected);
}

// Lines and columns count from 1, and a tab moves to the next column of the form 8k + 1. In
// "12345678\tb" the tab itself stands in column 9, so b lands in 17; in "1234567\tb" the tab
// stands in column 8 and b lands in 9. CR LF moves the line on by one, two lone CRs by two.
TEST_F(Lexer, PositionsFollowLinesAndTabStops) {
    struct PosCase {
        std::string src;
        size_t line, column; // of the last NAME token
    } cases[] = {
        {"a\tb", 1, 9},          {"1234567\tb", 1, 9},  {"12345678\tb", 1, 17},
        {"a \t \tb", 1, 17},     {"x = 1\ny", 2, 1},     {"a\r\rb", 3, 1},
        {"a\r\n\r\nb", 3, 1},    {"(a,\n   b)", 2, 4},   {"x = 1 + \\\n  b", 2, 3},
        {"'''a\nb\nc''' + d", 3, 8},
    };
    for (const PosCase &c : cases) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t"), c.src.data(), c.src.size(), 0);
        // Zero is not a valid position here, so a source that gives no NAME at all fails instead
        // of matching by accident.
        size_t line = 0, column = 0;
        for (; lex->tok_kind != OX_TOKEN_END; ox_lexer_to_next(lex)) {
            if (lex->tok_kind == OX_TOKEN_NAME) {
                line = lex->tok_line;
                column = lex->tok_column;
            }
        }
        EXPECT_EQ(line, c.line) << c.src;
        EXPECT_EQ(column, c.column) << c.src;
        ox_lexer_free(lex);
    }
}

// ---- names and keywords ---------------------------------------------------------------------------

TEST_F(Lexer, EveryKeywordHasItsKindAndNearMissesAreNames) {
    // In the order of the keyword table: entry i has kind 14 + i.
    static const char *const keywords[] = {
        "False", "None", "True", "__debug__", "and", "as", "assert", "break", "class", "continue", "def",
        "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
        "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    };
    // Stops the test on a wrong count, because the loop below runs to a fixed 34 and would
    // otherwise read past the array.
    ASSERT_EQ(sizeof(keywords) / sizeof(keywords[0]), 34u);
    for (size_t i = 0; i < 34; i++) {
        if (strcmp(keywords[i], "__debug__") == 0) {
            continue; // its own test below
        }
        // KW_FALSE has number 14 and opens the keyword block, so the last entry, "yield", is 14 +
        // 33 = 47, the number just before OP_ASSIGN.
        std::string expected = std::string(kind_name(14 + (int)i)) + " NEWLINE END";
        EXPECT_EQ(lex_all(keywords[i]), expected) << keywords[i];
        // One letter more, one letter less, another case: plain names.
        std::string longer = std::string(keywords[i]) + "x";
        // No keyword in the list turns into another one when its last letter is dropped, so NAME
        // is the right answer for every entry. A keyword added later has to keep that true, and
        // likewise for the added "x".
        std::string shorter = std::string(keywords[i], strlen(keywords[i]) - 1);
        std::string upper = keywords[i];
        // Flipping bit 0x20 switches the case of an ASCII letter, both ways: "if" becomes "If" and
        // "True" becomes "true". It works on letters only, and every entry that gets this far
        // starts with one.
        upper[0] = (char)(upper[0] ^ 0x20);
        for (const std::string &name : {longer, shorter, upper}) {
            EXPECT_EQ(lex_all(name), "NAME[" + name + "] NEWLINE END") << name;
        }
    }
    // Words that are keywords or statements in some Python versions but plain names to this lexer,
    // along with names made of or starting with underscores.
    EXPECT_EQ(lex_all("async await print _ __x9"),
              "NAME[async] NAME[await] NAME[print] NAME[_] NAME[__x9] NEWLINE END");
}

TEST_F(Lexer, DebugIsTrueOnlyWithoutOptimisation) {
    // The optimisation level is interpreter-wide state, so it is saved here and put back at the
    // end for later tests. The checks in between are EXPECT, not ASSERT, because an early return
    // would skip the restore.
    uint8_t saved = OX_STATE_VM(ox_optimise_value);
    const struct {
        uint8_t level;
        const char *tokens;
    } cases[] = {{0, "KW_TRUE NEWLINE END"}, {1, "KW_FALSE NEWLINE END"}, {3, "KW_FALSE NEWLINE END"}};
    for (const auto &c : cases) {
        // Has to be set before the text is lexed: the lexer itself turns __debug__ into KW_TRUE or
        // KW_FALSE, and the token stream no longer shows which word stood in the source.
        OX_STATE_VM(ox_optimise_value) = c.level;
        EXPECT_EQ(lex_all("__debug__"), c.tokens) << "level " << (int)c.level;
    }
    OX_STATE_VM(ox_optimise_value) = saved;
}

// Any byte from 0x80 up is taken into the name, and the name as a whole is then judged as UTF-8. A
// bad one gives one INVALID for all its bytes: "\x80x" is not INVALID followed by NAME[x]. In the
// row with digits the C++ literal is split in two because a hex escape would otherwise swallow the
// 2.
TEST_F(Lexer, BytesFromEightyUpStartAndContinueNames) {
    static const LexCase cases[] = {
        {"UTF-8 name", "\xc3\xa9t\xc3\xa9 = 1", "NAME[\\xc3\\xa9t\\xc3\\xa9] DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"lead byte inside", "x\xe2\x82\xacy", "NAME[x\\xe2\\x82\\xacy] NEWLINE END"},
        // A name becomes an interned str, so it must be whole UTF-8 (the parser's SyntaxError).
        {"stray continuation byte", "\x80x", "INVALID NEWLINE END"},
        {"lead byte cut short", "x\xf0 = 1", "INVALID DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "INVALID NEWLINE END"},
        {"digits after a non-ASCII byte", "\xce\xbb" "2", "NAME[\\xce\\xbb2] NEWLINE END"},
        {"dollar", "a$b", "NAME[a] INVALID NAME[b] NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// ---- numbers --------------------------------------------------------------------------------------

TEST_F(Lexer, NumbersKeepTheirTextForTheParser) {
    // The lexer picks the kind and tidies the text, without checking the digits: "12abc" stays one
    // INTEGER. After a base prefix e is just another character, so "0xe+1" splits at the sign,
    // while in "1E+3" the sign belongs to the exponent. A point, an exponent or a j makes the kind
    // FLOAT_OR_IMAG.
    static const LexCase cases[] = {
        {"decimal", "42", "INTEGER[42] NEWLINE END"},
        {"hex with e", "0x1e3", "INTEGER[0x1e3] NEWLINE END"},
        {"hex upper", "0XfF", "INTEGER[0XfF] NEWLINE END"},
        {"octal", "0o17", "INTEGER[0o17] NEWLINE END"},
        {"binary with underscores", "0b1_0_1", "INTEGER[0b101] NEWLINE END"},
        {"binary prefix upper, e is a digit letter", "0B1e5", "INTEGER[0B1e5] NEWLINE END"},
        {"underscores dropped", "1_000_000", "INTEGER[1000000] NEWLINE END"},
        {"exponent", "1e3", "FLOAT_OR_IMAG[1e3] NEWLINE END"},
        {"exponent sign, e lower-cased", "1E+3", "FLOAT_OR_IMAG[1e+3] NEWLINE END"},
        {"negative exponent", "2.5e-3", "FLOAT_OR_IMAG[2.5e-3] NEWLINE END"},
        {"leading point", ".5", "FLOAT_OR_IMAG[.5] NEWLINE END"},
        {"trailing point", "1.", "FLOAT_OR_IMAG[1.] NEWLINE END"},
        {"imaginary", "3j", "FLOAT_OR_IMAG[3j] NEWLINE END"},
        {"imaginary upper", "1.5e2J", "FLOAT_OR_IMAG[1.5e2J] NEWLINE END"},
        {"letters are absorbed", "12abc", "INTEGER[12abc] NEWLINE END"},
        {"sign is an operator after the exponent only", "1+2", "INTEGER[1] OP_PLUS INTEGER[2] NEWLINE END"},
        {"hex stops at a sign", "0xe+1", "INTEGER[0xe] OP_PLUS INTEGER[1] NEWLINE END"},
        {"attribute, not a number", "x.y", "NAME[x] DEL_PERIOD NAME[y] NEWLINE END"},
        {"point and digit after a name", "x.5", "NAME[x] FLOAT_OR_IMAG[.5] NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// ---- operators ------------------------------------------------------------------------------------

TEST_F(Lexer, OperatorsTakeTheLongestMatch) {
    // Kinds are given as bare numbers and looked up in kKindNames, so an enum entry that moves
    // fails here even though the spelling still matches. For example ":=" must be 48, the first
    // number after the keywords.
    const struct {
        const char *text;
        int kind;
    } single[] = {
        {"(", 82},   {")", 83},   {"[", 84},   {"]", 85},   {"{", 86},   {"}", 87},   {",", 88},
        {";", 91},   {"~", 49},   {":", 89},   {":=", 48},  {"<", 50},   {"<=", 53},  {"<<", 59},
        {"<<=", 72}, {">", 51},   {">=", 54},  {">>", 60},  {">>=", 73}, {"*", 63},   {"*=", 76},
        {"**", 68},  {"**=", 81}, {"+", 61},   {"+=", 74},  {"-", 62},   {"-=", 75},  {"->", 93},
        {"&", 58},   {"&=", 71},  {"|", 56},   {"|=", 69},  {"/", 66},   {"/=", 79},  {"//", 65},
        {"//=", 78}, {"%", 67},   {"%=", 80},  {"^", 57},   {"^=", 70},  {"@", 64},   {"@=", 77},
        {"=", 92},   {"==", 52},  {"!=", 55},  {".", 90},   {"...", 13},
    };
    for (const auto &c : single) {
        if (c.kind >= 82 && c.kind <= 87) {
            continue; // an open bracket hides the line end: checked as a run below
        }
        EXPECT_EQ(lex_all(c.text), std::string(kind_name(c.kind)) + " NEWLINE END") << c.text;
    }
    // Matching is greedy from the left and does not look for a better split: "<<<" gives "<<" and
    // then "<". Two points fall back to two DEL_PERIODs, since it takes three for an ELLIPSIS. A
    // character that starts no token gives INVALID and lexing goes on behind it.
    static const LexCase runs[] = {
        {"walrus", "a:=1", "NAME[a] OP_ASSIGN INTEGER[1] NEWLINE END"},
        {"three less", "<<<", "OP_DBL_LESS OP_LESS NEWLINE END"},
        {"less more", "<>", "OP_LESS OP_MORE NEWLINE END"},
        {"equal more", "=>", "DEL_EQUAL OP_MORE NEWLINE END"},
        {"arrow equal", "->=", "DEL_MINUS_MORE DEL_EQUAL NEWLINE END"},
        {"star star star", "***", "OP_DBL_STAR OP_STAR NEWLINE END"},
        {"four equals", "====", "OP_DBL_EQUAL OP_DBL_EQUAL NEWLINE END"},
        {"two points", "..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"four points", "....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"lone bang", "!x", "INVALID NAME[x] NEWLINE END"},
        {"dollar", "$", "INVALID NEWLINE END"},
        {"backtick and question mark", "`?", "INVALID INVALID NEWLINE END"},
        {"brackets", "([{}])",
         "DEL_PAREN_OPEN DEL_BRACKET_OPEN DEL_BRACE_OPEN DEL_BRACE_CLOSE DEL_BRACKET_CLOSE DEL_PAREN_CLOSE NEWLINE "
         "END"},
    };
    EXPECT_TABLE(runs);
}

// ---- string and bytes literals --------------------------------------------------------------------

TEST_F(Lexer, LiteralsJoinAndSplitByKind) {
    // Adjacent literals of one kind become one token, and a change between str and bytes starts a
    // new one. An open single-quoted literal stops at the line end, which still gives its NEWLINE,
    // so the next line lexes normally. An open triple-quoted one takes line ends as text and runs
    // to the end, so END follows directly.
    static const LexCase cases[] = {
        {"two quote styles join", "'a' \"b\"", "STRING[ab] NEWLINE END"},
        {"string then bytes", "'a' b'c'", "STRING[a] BYTES[c] NEWLINE END"},
        {"bytes then string", "b'a' 'c'", "BYTES[a] STRING[c] NEWLINE END"},
        {"bytes join", "b'a' rb'\\x' Br'c'", "BYTES[a\\\\x] NAME[Br] STRING[c] NEWLINE END"},
        {"inner quotes of a triple-quoted literal", "\"\"\"a\"\"b\"\"\"", "STRING[a\"\"b] NEWLINE END"},
        {"apostrophe in triple quotes", "'''it's'''", "STRING[it's] NEWLINE END"},
        {"triple quotes span lines", "'''a\nb'''", "STRING[a\\x0ab] NEWLINE END"},
        {"empty", "''", "STRING[] NEWLINE END"},
        {"empty triple", "''''''", "STRING[] NEWLINE END"},
        // The fourth quote opens a second literal of the run, which the line end leaves open.
        {"four closing quotes", "'''a''''", "LONELY_STRING_OPEN NEWLINE END"},
        {"join across lines in brackets", "('a'\n  'b')", "DEL_PAREN_OPEN STRING[ab] DEL_PAREN_CLOSE NEWLINE END"},
        {"no join across logical lines", "'a'\n'b'", "STRING[a] NEWLINE STRING[b] NEWLINE END"},
        {"join across a comment in brackets", "('a' # c\n 'b')",
         "DEL_PAREN_OPEN STRING[ab] DEL_PAREN_CLOSE NEWLINE END"},
        {"unterminated at line end", "'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME[x] NEWLINE END"},
        {"unterminated at the end", "\"\"\"abc\n", "LONELY_STRING_OPEN END"},
        {"raw keeps backslashes", "r'\\n\\t'", "STRING[\\\\n\\\\t] NEWLINE END"},
        {"raw escaped quote stays inside", "r'a\\'b'", "STRING[a\\\\'b] NEWLINE END"},
        {"raw backslash newline", "r'a\\\nb'", "STRING[a\\\\\\x0ab] NEWLINE END"},
        {"u prefix", "u'a'", "STRING[a] NEWLINE END"},
        {"prefix pairs", "rb'a' br'b'", "BYTES[ab] NEWLINE END"},
        // Other prefixes are names followed by a literal.
        {"ur is not a prefix", "ur'a'", "NAME[ur] STRING[a] NEWLINE END"},
        {"upper-case prefix", "R'a'", "NAME[R] STRING[a] NEWLINE END"},
        {"bu is not a prefix", "bu'a'", "NAME[bu] STRING[a] NEWLINE END"},
        {"prefix letters as a name", "rb = b", "NAME[rb] DEL_EQUAL NAME[b] NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// Body of a literal (between the quotes) and the token it gives.
struct EscapeCase {
    std::string body;
    const char *string_token; // for '...'
    const char *bytes_token;  // for b'...'
};

TEST_F(Lexer, EscapesInStringsAndBytes) {
    const EscapeCase cases[] = {
        {"\\\\", "STRING[\\\\]", "BYTES[\\\\]"},
        {"\\'", "STRING[']", "BYTES[']"},
        {"\\\"", "STRING[\"]", "BYTES[\"]"},
        {"\\a\\b\\f\\n\\r\\t\\v", "STRING[\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b]", "BYTES[\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b]"},
        {"a\\\nb", "STRING[ab]", "BYTES[ab]"},
        {"\\101", "STRING[A]", "BYTES[A]"},
        {"\\0", "STRING[\\x00]", "BYTES[\\x00]"},
        {"\\18", "STRING[\\x018]", "BYTES[\\x018]"},
        {"\\1234", "STRING[S4]", "BYTES[S4]"},
        {"\\377", "STRING[\\xc3\\xbf]", "BYTES[\\xff]"},
        {"\\400", "STRING[\\xc4\\x80]", "INVALID"},
        {"\\x41", "STRING[A]", "BYTES[A]"},
        {"\\xe9", "STRING[\\xc3\\xa9]", "BYTES[\\xe9]"},
        {"\\x4z", "INVALID", "INVALID"},
        {"\\xg0", "INVALID", "INVALID"},
        {"\\u00e9", "STRING[\\xc3\\xa9]", "BYTES[\\\\u00e9]"},
        {"\\u20AC", "STRING[\\xe2\\x82\\xac]", "BYTES[\\\\u20AC]"},
        {"\\U0001F600", "STRING[\\xf0\\x9f\\x98\\x80]", "BYTES[\\\\U0001F600]"},
        {"\\U0010FFFF", "STRING[\\xf4\\x8f\\xbf\\xbf]", "BYTES[\\\\U0010FFFF]"},
        {"\\U00110000", "INVALID", "BYTES[\\\\U00110000]"},
        {"\\u12z", "INVALID", "BYTES[\\\\u12z]"},
        {"\\q", "STRING[\\\\q]", "BYTES[\\\\q]"},
        {"\\ ", "STRING[\\\\ ]", "BYTES[\\\\ ]"},
    };
    // Each body is lexed both as str and as bytes. The fixed ending after the token also shows
    // that a bad escape does not end the literal early: the rest of "\x4z" is consumed up to the
    // closing quote, leaving no stray tokens.
    for (const EscapeCase &c : cases) {
        EXPECT_EQ(lex_all("'" + c.body + "'"), std::string(c.string_token) + " NEWLINE END") << "'" << c.body << "'";
        EXPECT_EQ(lex_all("b'" + c.body + "'"), std::string(c.bytes_token) + " NEWLINE END") << "b'" << c.body << "'";
    }
}

TEST_F(Lexer, TooFewHexDigitsConsumeTheCharacterThatStopped) {
    // The closing quote stops the digits and is eaten with them: the literal runs on.
    EXPECT_EQ(lex_all("'\\x4' + 'a'"), "INVALID NAME[a] LONELY_STRING_OPEN NEWLINE END");
}

TEST_F(Lexer, UnicodeNameEscapeRaisesAtOnce) {
    qstr name = qstr_from_str("t");
    for (const char *src : {"'\\N{DASH}'", "x = 1\ny = b'\\N'"}) {
        // No C++ object with a destructor may live across the raise.
        ox_obj_t exc = raised_by([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(name, src, strlen(src), 0);
            while (lex->tok_kind != OX_TOKEN_END) {
                ox_lexer_to_next(lex);
            }
        });
        // A null result means that nothing was raised, and the checks below need a real exception
        // object, hence ASSERT.
        ASSERT_TRUE(exc != OX_OBJ_NULL) << src;
        EXPECT_TRUE(ox_obj_is_type(exc, &ox_type_NotImplementedError)) << src;
        EXPECT_EQ(message_of(exc), "unicode name escapes");
    }
}

// Only str text is held to UTF-8: byte ff gives INVALID between plain quotes and is kept as it is
// behind a b prefix. One bad piece spoils the whole run, so 'a' followed by a cut sequence gives a
// single INVALID, not STRING[a] and then an error.
TEST_F(Lexer, StringTextMustBeUtf8) {
    static const LexCase cases[] = {
        {"two-byte character", "'\xc3\xa9'", "STRING[\\xc3\\xa9] NEWLINE END"},
        {"four-byte character", "'\xf0\x9f\x98\x80'", "STRING[\\xf0\\x9f\\x98\\x80] NEWLINE END"},
        {"lone continuation byte", "'\x80'", "INVALID NEWLINE END"},
        {"cut sequence", "'a\xc3'", "INVALID NEWLINE END"},
        {"lead byte then ASCII", "'\xe2\x82x'", "INVALID NEWLINE END"},
        {"byte that never starts a character", "'\xff'", "INVALID NEWLINE END"},
        {"raw bytes in a bytes literal are fine", "b'\xff\x80'", "BYTES[\\xff\\x80] NEWLINE END"},
        {"joined text is checked", "'a' '\xc3'", "INVALID NEWLINE END"},
        {"escapes always encode whole characters", "'\\xff\\u0800'", "STRING[\\xc3\\xbf\\xe0\\xa0\\x80] NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// ---- f-strings ------------------------------------------------------------------------------------

struct RewriteCase {
    const char *name;
    std::string fstring;
    std::string rewritten; // the plain source it must lex like
};

// Each field leaves its conversion and format part in the literal and moves its expression into
// the argument list, in parentheses and followed by a comma. The parentheses keep a comma inside
// an expression from splitting it into two arguments. A nested field comes after its outer one,
// (x),(w), which is the order in which format() numbers them.
TEST_F(Lexer, FStringsLexLikeAFormatCall) {
    const RewriteCase cases[] = {
        {"fields, conversion and format part", "f\"a{x}b{y!r:>4}\"", "\"a{}b{!r:>4}\".format((x),(y),)"},
        {"self-documenting field", "f'{x=}'", "'x={}'.format((x),)"},
        {"doubled braces only", "f'{{x}}'", "'{{x}}'.format()"},
        {"closing braces pass", "f'}}{a}'", "'}}{}'.format((a),)"},
        {"adjacent f-strings share the call", "f'{a}' f'{b}'", "'{}{}'.format((a),(b),)"},
        {"plain literal after an f-string", "f'{a}' 'b'", "'{}b'.format((a),)"},
        {"nested field in the format part", "f'{x:{w}}'", "'{:{}}'.format((x),(w),)"},
        {"brackets hide colons", "f'{x[1:2]}'", "'{}'.format((x[1:2]),)"},
        {"braces nest", "f'{ {1:2}[1] }'", "'{}'.format(( {1:2}[1] ),)"},
        {"not-equal is not a conversion", "f'{a!=b}'", "'{}'.format((a!=b),)"},
        {"str conversion", "f'{x!s}'", "'{!s}'.format((x),)"},
        {"string inside the field", "f\"{d['k']}\"", "\"{}\".format((d['k']),)"},
        {"raw f-string", "rf'\\d{x}'", "'\\\\d{}'.format((x),)"},
        {"fr prefix", "fr'{x}\\n'", "'{}\\\\n'.format((x),)"},
        {"followed by an operator", "y = f'{x}' + z", "y = '{}'.format((x),) + z"},
        {"joined across lines in brackets", "p(f'{a}'\n  'b', c)", "p('{}b'.format((a),), c)"},
        {"then the next line", "f'{a}'\nb", "'{}'.format((a),)\nb"},
        {"triple-quoted with a field over two lines", "f'''{a +\nb}'''", "'''{}'''.format((a +\nb),)"},
        {"field at the end of a block", "if c:\n  f'{a}'\nd", "if c:\n  '{}'.format((a),)\nd"},
    };
    for (const RewriteCase &c : cases) {
        // Both sides go through lex_all, so kinds and texts must agree while positions are left
        // out. They do differ, and have a test of their own below.
        EXPECT_EQ(lex_all(c.fstring), lex_all(c.rewritten)) << c.name << ": " << c.fstring;
    }
}

// A plain literal joined to an f-string is text for format(): its braces are doubled, so that
// they come out as themselves instead of opening fields.
TEST_F(Lexer, PlainBracesJoinedToAnFStringStayLiteral) {
    // In the first row the plain brace comes before the f-string, so text already gathered has to
    // be doubled too: the result is two braces for the literal one and then {} for the field.
    // Braces made by escapes count the same way. A backslash before a field is no known escape, so
    // it stays as text and the field still opens.
    const RewriteCase cases[] = {
        {"open brace before", "\"{\" f\"{x}\"", "\"{{{}\".format((x),)"},
        {"close brace after", "f'{x}' '}'", "'{}}}'.format((x),)"},
        {"a whole field-like text before", "'{y}' f'{x}'", "'{{y}}{}'.format((x),)"},
        {"braces from escapes", "'\\x7b' f'{x}\\x7d'", "'{{{}}}'.format((x),)"},
        {"self-documenting text with braces", "f'{ {1}=}'", "' {{1}}={}'.format(( {1}),)"},
        {"backslash before a field", "f'\\{x}'", "'\\\\{}'.format((x),)"},
    };
    for (const RewriteCase &c : cases) {
        EXPECT_EQ(lex_all(c.fstring), lex_all(c.rewritten)) << c.name << ": " << c.fstring;
    }
    // Without an f-string nothing is rewritten or doubled.
    EXPECT_EQ(lex_all("'{' '}'"), "STRING[{}] NEWLINE END");
}

// Written out as tokens instead of compared with a second source, so the expected value does not
// itself depend on the lexer.
TEST_F(Lexer, FStringRewriteText) {
    // The document's own example, token by token.
    EXPECT_EQ(lex_all("f\"a{x}b{y!r:>4}\""),
              "STRING[a{}b{!r:>4}] DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN NAME[x] DEL_PAREN_CLOSE "
              "DEL_COMMA DEL_PAREN_OPEN NAME[y] DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END");
}

TEST_F(Lexer, UnfinishedFieldIsAMalformedFString) {
    // Quotes do not end a field, so an unclosed one in a single-quoted f-string runs to the line
    // end, which still gives NEWLINE. In a triple-quoted one it runs on to the end of the text,
    // and only END follows. With a bracket open, as in "{a[}", the brace does not close the field.
    // Good fields before the bad one leave no tokens.
    static const LexCase cases[] = {
        {"open field at the end", "f'{'", "MALFORMED_FSTRING NEWLINE END"},
        {"field cut by the line end", "f'{x'\ny = 1", "MALFORMED_FSTRING NEWLINE NAME[y] DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"triple-quoted field runs to the end", "f'''{x'''", "MALFORMED_FSTRING END"},
        {"unbalanced bracket in the field", "f'{a[}'", "MALFORMED_FSTRING NEWLINE END"},
        {"after a good field", "f'{a}{b'", "MALFORMED_FSTRING NEWLINE END"},
    };
    EXPECT_TABLE(cases);
}

// The outer literal is complete and its call has already begun when the inner f-string is met, so
// the error token appears inside the argument list instead of replacing the STRING.
TEST_F(Lexer, FStringInsideAFieldIsMalformed) {
    std::string tokens = lex_all("f\"{f'{x}'}\"");
    // Just the tokens before the error are pinned down, and what follows it is left open. If the
    // error token is missing, find gives npos, substr returns the whole text and the comparison
    // fails.
    EXPECT_EQ(tokens.substr(0, tokens.find(" MALFORMED_FSTRING")),
              "STRING[{}] DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN");
    EXPECT_NE(tokens.find("MALFORMED_FSTRING"), std::string::npos);
    // Three points can come only from the bound in lex_all, as a real ellipsis would render as its
    // kind name.
    EXPECT_EQ(tokens.find("..."), std::string::npos) << "the lexer still reaches the end";
}

TEST_F(Lexer, FStringArgumentsTakeThePositionAfterTheLiteral) {
    // Tokens of the injected call sit where the literal ended; lines after it keep counting
    // from the source, also when a field spans lines.
    std::string src = "x = f'''{a\n+ b}''' ; y\nz";
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t"), src.data(), src.size(), 0);
    // Zero stands for a token not seen; every expected value is above zero, so a missing one
    // fails.
    size_t format_line = 0, y_line = 0, y_column = 0, z_line = 0;
    for (; lex->tok_kind != OX_TOKEN_END; ox_lexer_to_next(lex)) {
        std::string text(lex->vstr.buf, lex->vstr.len);
        if (lex->tok_kind == OX_TOKEN_NAME && text == "format") {
            format_line = lex->tok_line;
        } else if (lex->tok_kind == OX_TOKEN_NAME && text == "y") {
            y_line = lex->tok_line;
            y_column = lex->tok_column;
        } else if (lex->tok_kind == OX_TOKEN_NAME && text == "z") {
            z_line = lex->tok_line;
        }
    }
    ox_lexer_free(lex);
    EXPECT_EQ(format_line, 2u);
    EXPECT_EQ(y_line, 2u);
    EXPECT_EQ(y_column, 11u);
    EXPECT_EQ(z_line, 3u);
}

// ---- life cycle and readers -----------------------------------------------------------------------

struct CountingReader {
    const char *text;
    size_t pos;
    // Counts every read answered with the end marker, the first included.
    size_t reads_after_end;
    int closes;
};

uintptr_t counting_readbyte(void *data) {
    CountingReader *r = (CountingReader *)data;
    // The terminating zero stands for the end of input, so a test text cannot hold a zero byte.
    // The position does not move there, so later reads give the end marker again.
    if (r->text[r->pos] == 0) {
        r->reads_after_end++;
        return OX_READER_EOF;
    }
    // The cast matters for bytes from 0x80 up: a signed 0xff would widen to all ones, which is
    // exactly OX_READER_EOF, and end the input early.
    return (unsigned char)r->text[r->pos++];
}

void counting_close(void *data) { ((CountingReader *)data)->closes++; }

// The reader carries a pointer to r, not a copy, so r must outlive the lexer and can be inspected
// after it is freed.
ox_reader_t counting_reader(CountingReader *r) { return ox_reader_t{r, counting_readbyte, counting_close}; }

TEST_F(Lexer, FreeClosesTheReaderAndIgnoresNull) {
    CountingReader r = {"a = 1\n", 0, 0, 0};
    ox_lexer_t *lex = ox_lexer_new(qstr_from_str("t"), counting_reader(&r));
    // The first token is there straight after construction, without a call to ox_lexer_to_next.
    EXPECT_EQ(lex->tok_kind, OX_TOKEN_NAME);
    EXPECT_EQ(lex->tok_line, 1u);
    EXPECT_EQ(lex->tok_column, 1u);
    EXPECT_EQ(r.closes, 0);
    ox_lexer_free(lex);
    EXPECT_EQ(r.closes, 1);
    ox_lexer_free(nullptr);
}

// The lexer owns the reader from the call on, so a failed construction closes it.
TEST_F(Lexer, ReaderIsClosedWhenConstructionFails) {
    // Interned before the heap is locked below, so that the second failure comes from ox_lexer_new
    // and not from making the name.
    qstr name = qstr_from_str("t");
    // The bad escape is in the very first token, which the constructor loads, so it raises before
    // the caller has a lexer to free. The count of exactly one close also rules out a second close
    // on the way out.
    CountingReader first_token_raises = {"'\\N{BULLET}'", 0, 0, 0};
    ox_obj_t exc = raised_by([&] { ox_lexer_new(name, counting_reader(&first_token_raises)); });
    EXPECT_TRUE(ox_obj_is_type(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(first_token_raises.closes, 1);

    // With the heap locked not even the lexer record can be allocated.
    CountingReader no_memory = {"x", 0, 0, 0};
    // The lock count sits above the low GC_LOCK_DEPTH_SHIFT bits, so one level is added as 1
    // shifted by that amount and the low bits keep their value. It is taken off again right after
    // raised_by returns, before the checks run.
    OX_STATE_THREAD(gc_lock_depth) += 1 << GC_LOCK_DEPTH_SHIFT;
    exc = raised_by([&] { ox_lexer_new(name, counting_reader(&no_memory)); });
    OX_STATE_THREAD(gc_lock_depth) -= 1 << GC_LOCK_DEPTH_SHIFT;
    EXPECT_TRUE(ox_obj_is_type(exc, &ox_type_MemoryError));
    EXPECT_EQ(no_memory.closes, 1);
}

TEST_F(Lexer, MalformedFieldStopsAtTheEndOfInput) {
    // The field scan must not keep pulling bytes once the input is exhausted.
    CountingReader r = {"f'''{x", 0, 0, 0};
    ox_lexer_t *lex = ox_lexer_new(qstr_from_str("t"), counting_reader(&r));
    EXPECT_EQ(lex->tok_kind, OX_TOKEN_MALFORMED_FSTRING);
    // Some reads past the end are normal, since the lexer fills a window of three characters ahead
    // of the token. The limit leaves room for that but not for a scan that goes on reading while
    // it waits for the closing brace.
    EXPECT_LE(r.reads_after_end, 8u);
    ox_lexer_free(lex);
}

TEST_F(Lexer, MemoryReaderGivesItsBytesThenEndForEver) {
    // The zero byte shows that the length ends the data, not a terminator. The 0xff byte shows
    // that the largest byte value stays distinct from the end marker.
    static const byte text[] = {'a', 0x00, 0xff};
    ox_reader_t reader;
    // The array is static and not from the heap, so the reader is told not to release it on close.
    ox_reader_new_mem(&reader, text, sizeof(text), OX_READER_IS_ROM);
    EXPECT_EQ(reader.readbyte(reader.data), (uintptr_t)'a');
    EXPECT_EQ(reader.readbyte(reader.data), (uintptr_t)0x00);
    EXPECT_EQ(reader.readbyte(reader.data), (uintptr_t)0xff);
    // The end must repeat, because a lexer reading ahead asks again after it has seen it.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
    }
    EXPECT_EQ(OX_READER_EOF, ~(uintptr_t)0);
    reader.close(reader.data);
}

TEST_F(Lexer, MemoryReaderReleasesOnlyABufferItOwns) {
    const struct {
        const char *name;
        bool owned_len; // free_len = the length (owned); else the given free_len
        size_t free_len;
        bool released;
    } cases[] = {
        {"owned", true, 0, true},
        {"caller keeps it", false, 0, false},
        {"read-only memory", false, OX_READER_IS_ROM, false},
    };
    for (const auto &c : cases) {
        // The block is larger than its 6 bytes of text, and the owned case passes 48 as free_len:
        // the size of the allocation, not of the text.
        char *buf = m_new(char, 48);
        memcpy(buf, "x = 1\n", 6);
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t"), buf, 6, c.owned_len ? 48 : c.free_len);
        // Taken while the lexer is alive, as lex must not be read after the free. A size of zero
        // from gc_nbytes then tells that the block is gone.
        void *state = lex->reader.data;
        ASSERT_GT(gc_nbytes(state), 0u);
        ox_lexer_free(lex);
        EXPECT_EQ(gc_nbytes(state), 0u) << c.name << ": the reader state is always released";
        // Asked before anything else is allocated from this heap, since a reused block would
        // report a size again.
        EXPECT_EQ(gc_nbytes(buf) == 0, c.released) << c.name;
        // Where the reader left the buffer alone it still belongs to the test. Where it was
        // released, a second m_free would free it twice.
        if (!c.released) {
            m_free(buf);
        }
    }
}

} // namespace
