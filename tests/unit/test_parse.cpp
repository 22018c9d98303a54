// The parser: tables of source text against the tree it builds (printed by the parser's own
// listing and condensed to one line), covering the rewrites, the rule ids the compiler
// dispatches on, leaf packing, node storage, the error texts with their lines, and memory
// exhaustion of the explicit stacks.
#include <gtest/gtest.h>

#include <functional>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include "gc_fixture.h"
#include "py/grammar.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "supervisor/shared/port_heap.h"

namespace {

// Token leaves that the tables show by their text.
struct TokenName {
    int kind;
    const char *name;
};
// A token used in an expected tree needs a row here to appear by its text; kinds without a row
// keep their number.
const TokenName kTokenNames[] = {
    {OX_TOKEN_KW_TRUE, "True"}, {OX_TOKEN_KW_FALSE, "False"}, {OX_TOKEN_KW_NONE, "None"},
    {OX_TOKEN_ELLIPSIS, "..."}, {OX_TOKEN_NEWLINE, "NEWLINE"}, {OX_TOKEN_OP_PLUS, "+"},
    {OX_TOKEN_OP_MINUS, "-"}, {OX_TOKEN_OP_STAR, "*"}, {OX_TOKEN_OP_SLASH, "/"},
    {OX_TOKEN_OP_DBL_SLASH, "//"}, {OX_TOKEN_OP_PERCENT, "%"}, {OX_TOKEN_OP_AT, "@"},
    {OX_TOKEN_OP_TILDE, "~"}, {OX_TOKEN_OP_DBL_LESS, "<<"}, {OX_TOKEN_OP_DBL_MORE, ">>"},
    {OX_TOKEN_OP_LESS, "<"}, {OX_TOKEN_DEL_PLUS_EQUAL, "+="},
};

// The argument must be decimal digits, since std::stoi throws on anything else. An unlisted kind
// comes back unchanged, so a failing comparison still shows which token was met.
std::string token_text(const std::string &number) {
    int kind = std::stoi(number);
    for (const TokenName &t : kTokenNames) {
        if (t.kind == kind) {
            return t.name;
        }
    }
    return number;
}

// Condenses the listing (one node per line, two spaces of indent per level) to one line:
// "parent(child child)". Source lines of struct nodes are kept as "@line" on request.
std::string condense(const std::string &listing, bool with_lines) {
    std::string out;
    // -1 means that no node has been written yet, which lets the root go out without a bracket or
    // a space before it.
    int prev_depth = -1;
    size_t pos = 0;
    while (pos < listing.size()) {
        // Every line of the listing, the last included, must end in a newline: the scan resumes at
        // eol + 1, and npos + 1 would wrap to 0.
        size_t eol = listing.find('\n', pos);
        std::string line = listing.substr(pos, eol - pos);
        pos = eol + 1;
        size_t spaces = line.find_first_not_of(' ');
        int depth = (int)spaces / 2;
        std::string text = line.substr(spaces);
        size_t at = text.find(" (line ");
        if (at != std::string::npos) {
            std::string num = text.substr(at + 7, text.size() - at - 8);
            text = text.substr(0, at) + (with_lines ? "@" + num : "");
        }
        // Here 4 is the length of "tok(" and 5 adds the closing bracket, so only the number
        // reaches token_text.
        if (text.rfind("tok(", 0) == 0) {
            text = "tok(" + token_text(text.substr(4, text.size() - 5)) + ")";
        }
        if (prev_depth < 0) {
            out += text;
        } else if (depth > prev_depth) {
            // A child is listed right after its parent, one level deeper, so a single bracket is
            // enough on the way down.
            out += "(" + text;
        } else {
            // Coming back up closes one bracket per level left; for a sibling that is none, only
            // the space. Lines a, b, c, d at depths 0, 1, 2, 1 give "a(b(c) d", and the final
            // return adds the last bracket.
            out += std::string(prev_depth - depth, ')') + " " + text;
        }
        prev_depth = depth;
    }
    // The test for a positive depth also covers an empty listing: prev_depth is still -1 there,
    // and as a count it would convert to a huge unsigned number.
    return out + std::string(prev_depth > 0 ? prev_depth : 0, ')');
}

std::string print_to_string(const std::function<void(const ox_print_t *)> &fn) {
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 64, &print);
    fn(&print);
    // The text is copied out by length before vstr_clear gives the buffer up.
    std::string s(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

std::string repr(ox_obj_t o) {
    return print_to_string([o](const ox_print_t *p) { ox_obj_print_helper(p, o, PRINT_REPR); });
}

// The printed form of a folded value: a small integer is a leaf, anything else a constant node.
std::string folded_form(ox_obj_t v) {
    if (ox_obj_is_small_int(v)) {
        return "int(" + std::to_string(OX_OBJ_SMALL_INT_VALUE(v)) + ")";
    }
    return "const(" + repr(v) + ")";
}

// Runs the runtime's own operations; false when they raise (the folder then keeps the node).
bool evaluate(const std::function<ox_obj_t()> &fn, ox_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = fn();
        // The buffer lives in this stack frame, so it has to be popped before the function
        // returns; a later raise would otherwise jump into a dead frame.
        nlr_pop();
        return true;
    }
    // After a raise *result has not been assigned, so callers may read it only when the function
    // returned true.
    return false;
}

// The value has to lie between -1073741824 and 1073741823, the range of a small integer word.
ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// The outcome of one parse: the condensed tree, or the exception with its traceback line.
struct Outcome {
    bool ok = false;
    std::string tree;
    std::string exc_type;
    std::string message;
    size_t line = 0;
    size_t traceback_entries = 0;
};

std::string exception_message(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    // An exception whose value is not a string gives an empty message, which the out-of-memory
    // test relies on to tell a missing text from a wrong one.
    if (!ox_obj_is_str(value)) {
        return "";
    }
    size_t len;
    const byte *data = ox_obj_str_get_data(value, &len);
    return std::string((const char *)data, len);
}

class ParseTest : public GcRuntimeTest {
protected:
    // The source name "<test>" is what Parse later expects in the traceback. The length comes from
    // strlen, so a source cannot contain a zero byte.
    static ox_lexer_t *Lexer(const char *src) {
        return ox_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
    }

    // Runs one parse under an nlr handler and turns either ending into an Outcome. On success the
    // tree is printed and condensed. On a raise the exception's type, message and traceback are
    // taken apart, and ok keeps its initial false.
    static Outcome Parse(const char *src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT, bool with_lines = false) {
        Outcome out;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_parse_tree_t tree = ox_parse(Lexer(src), kind);
            out.tree = condense(print_to_string([&](const ox_print_t *p) { ox_parse_node_print(p, tree.root, 0); }),
                                with_lines);
            // The printer walks the nodes, so the tree may be released only after its text has
            // been made.
            ox_parse_tree_clear(&tree);
            nlr_pop();
            out.ok = true;
        } else {
            ox_obj_t exc = nlr.ret_val;
            out.exc_type = qstr_str(ox_obj_get_type(exc)->name);
            out.message = exception_message(exc);
            size_t n;
            size_t *values;
            ox_obj_exception_get_traceback(exc, &n, &values);
            // The traceback is a flat array of triples: file name, line, function name. Six values
            // would therefore be two entries, and values[0] to values[2] describe the first.
            out.traceback_entries = n / 3;
            if (n >= 3) {
                EXPECT_STREQ(qstr_str(values[0]), "<test>");
                EXPECT_EQ(values[2], (size_t)OX_QSTRnull) << "a syntax error names no function";
                out.line = values[1];
            }
        }
        return out;
    }

    // The rule id of the root (of the expression under eval_input), or -1 when the parse
    // raises or the node is a leaf.
    static int RootKind(const char *src, ox_parse_input_kind_t kind) {
        // The variable is written after nlr_push and read after a possible jump back to it;
        // volatile keeps its value defined in that case.
        volatile int id = -1;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_parse_tree_t tree = ox_parse(Lexer(src), kind);
            ox_parse_node_t pn = tree.root;
            // An eval_input root wraps the expression as its first child, so one step down is
            // needed to reach the rule under test.
            if (kind == OX_PARSE_EVAL_INPUT && OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_eval_input)) {
                pn = OX_PARSE_NODE_STRUCT(pn)->nodes[0];
            }
            if (OX_PARSE_NODE_IS_STRUCT(pn)) {
                id = OX_PARSE_NODE_STRUCT_KIND(OX_PARSE_NODE_STRUCT(pn));
            }
            ox_parse_tree_clear(&tree);
            nlr_pop();
        }
        return id;
    }

    // Parses and drops the tree; true when the lexer's block was released afterwards.
    static bool LexerReleased(const char *src) {
        ox_lexer_t *lex = Lexer(src);
        // Checks that the collector knows the block before the parse, so that a size of 0
        // afterwards really means it was released.
        EXPECT_GT(gc_nbytes(lex), 0u);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_parse_tree_clear(&tree);
            nlr_pop();
        }
        // Reached after success and after a raise alike. Only the address is used, to ask the
        // collector for the block's size; the lexer itself must not be read any more. An
        // allocation placed before this query could reuse the block and make it look held.
        return gc_nbytes(lex) == 0;
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. A source that fails to
    // parse is reported with its exception, and the empty tree returned then fails the caller's
    // comparison too.
    static std::string Tree(const char *src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT) {
        Outcome out = Parse(src, kind);
        EXPECT_TRUE(out.ok) << src << ": " << out.exc_type << " " << out.message;
        return out.tree;
    }
};

struct TreeCase {
    const char *src;
    const char *tree;
};

// The parse function comes in as a pointer because Tree is a protected member: the test bodies,
// being derived classes, can name it, and this free function cannot.
void expect_trees(const TreeCase *cases, size_t n, ox_parse_input_kind_t kind, std::string (*tree)(const char *, ox_parse_input_kind_t)) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(tree(cases[i].src, kind), cases[i].tree) << "source: " << cases[i].src;
    }
}

// ---------------------------------------------------------------------------------------------
// Rewrites

TEST_F(ParseTest, ParenthesesAndConstantTuples) {
    // Brackets around one expression vanish, and a comma makes a tuple. The tuple becomes one
    // constant node only if all elements are constants; a single name keeps the tree form. A bare
    // () stays atom_paren(null), yet it counts as a constant element inside another tuple.
    const TreeCase cases[] = {
        {"x = (1)", "expr_stmt(id(x) int(1))"},
        {"x = ((a))", "expr_stmt(id(x) id(a))"},
        {"x = ()", "expr_stmt(id(x) atom_paren(null))"},
        {"x = (1,)", "expr_stmt(id(x) const((1,)))"},
        {"x = 1, 2", "expr_stmt(id(x) const((1, 2)))"},
        {"x = (1, 2)", "expr_stmt(id(x) const((1, 2)))"},
        {"x = (1, 2, 3,)", "expr_stmt(id(x) const((1, 2, 3)))"},
        {"x = (None, 'a', ..., ())", "expr_stmt(id(x) const((None, 'a', Ellipsis, ())))"},
        {"x = (1, (2, 3))", "expr_stmt(id(x) const((1, (2, 3))))"},
        {"x = (a,)", "expr_stmt(id(x) atom_paren(testlist_comp(id(a))))"},
        {"x = (a, 2)", "expr_stmt(id(x) atom_paren(testlist_comp(id(a) int(2))))"},
        {"x = (1, a, 3)", "expr_stmt(id(x) atom_paren(testlist_comp(int(1) id(a) int(3))))"},
        {"x = a, 2", "expr_stmt(id(x) testlist_star_expr(id(a) int(2)))"},
        // Brackets never make tuples.
        {"x = [1, 2, 3]", "expr_stmt(id(x) atom_bracket(testlist_comp(int(1) int(2) int(3))))"},
        {"x = [1, 2]", "expr_stmt(id(x) atom_bracket(testlist_comp(int(1) int(2))))"},
        {"x = [1]", "expr_stmt(id(x) atom_bracket(int(1)))"},
        {"x[1, 2]", "expr_stmt(atom_expr_normal(id(x) trailer_bracket(const((1, 2)))) null)"},
        {"for a in 1, 2: pass", "for_stmt(id(a) const((1, 2)) pass_stmt null)"},
        {"x = (y for y in z)", "expr_stmt(id(x) atom_paren(testlist_comp(id(y) comp_for(id(y) id(z) null null))))"},
    };
    expect_trees(cases, OX_ARRAY_SIZE(cases), OX_PARSE_FILE_INPUT, Tree);
}

TEST_F(ParseTest, LogicalOperatorsArePrunedByConstantOperands) {
    // In an "or", a false constant is dropped unless it comes last, and a true one ends the chain:
    // "x or True or y" loses y. "and" does the same with the truth values swapped. If one operand
    // remains, it replaces the node: in "1 and 2" the 1 is dropped and int(2) is left.
    const TreeCase cases[] = {
        {"z = x or True or y", "expr_stmt(id(z) or_test(id(x) tok(True)))"},
        {"z = False or x", "expr_stmt(id(z) id(x))"},
        {"z = x or 0 or y", "expr_stmt(id(z) or_test(id(x) id(y)))"},
        {"z = x or None", "expr_stmt(id(z) or_test(id(x) tok(None)))"}, // the last operand stays
        {"z = x and True and y", "expr_stmt(id(z) and_test(id(x) id(y)))"},
        {"z = 0 and x", "expr_stmt(id(z) int(0))"},
        {"z = x and '' and y", "expr_stmt(id(z) and_test(id(x) str()))"},
        {"z = 1 and 2", "expr_stmt(id(z) int(2))"},
        {"z = x or y", "expr_stmt(id(z) or_test(id(x) id(y)))"},
        {"z = not 1", "expr_stmt(id(z) tok(False))"},
        {"z = not 0", "expr_stmt(id(z) tok(True))"},
        {"z = not None", "expr_stmt(id(z) tok(True))"},
        {"z = not x", "expr_stmt(id(z) not_test_2(id(x)))"},
        {"z = not not x", "expr_stmt(id(z) not_test_2(not_test_2(id(x))))"},
    };
    expect_trees(cases, OX_ARRAY_SIZE(cases), OX_PARSE_FILE_INPUT, Tree);

    // "not ()" applies the truth test to the empty tuple.
    bool empty_tuple_true = ox_obj_is_true(ox_const_empty_tuple);
    // The expected token is worked out from the runtime's own truth test, so the row checks that
    // parser and runtime agree: a false empty tuple requires tok(True).
    EXPECT_EQ(Tree("z = not ()"), std::string("expr_stmt(id(z) tok(") + (empty_tuple_true ? "False" : "True") + "))");
}

TEST_F(ParseTest, NumericFoldingFollowsTheRuntime) {
    // value computes the expected result with the runtime's operators, and unfolded is the tree
    // expected if that computation raises. The test thus follows whatever arithmetic the runtime
    // supports.
    struct FoldCase {
        const char *src;
        std::function<ox_obj_t()> value;
        const char *unfolded;
    };
    // Chains are nested to the left, as the folder must evaluate them: 7 - 2 - 10 is (7 - 2) - 10,
    // which is -5, while grouping from the right would give 15. Unary minus folds by itself first,
    // so the kept form of 7 % -2 already contains int(-2).
    const FoldCase cases[] = {
        {"x = 2 + 3", [] { return ox_binary_op(OX_BINARY_OP_ADD, small(2), small(3)); },
         "arith_expr(int(2) tok(+) int(3))"},
        {"x = 7 - 2 - 10", [] { return ox_binary_op(OX_BINARY_OP_SUBTRACT, ox_binary_op(OX_BINARY_OP_SUBTRACT, small(7), small(2)), small(10)); },
         "arith_expr(int(7) tok(-) int(2) tok(-) int(10))"},
        {"x = 2 + 3 * 4", [] { return ox_binary_op(OX_BINARY_OP_ADD, small(2), ox_binary_op(OX_BINARY_OP_MULTIPLY, small(3), small(4))); },
         "arith_expr(int(2) tok(+) term(int(3) tok(*) int(4)))"}, // the product cannot be computed now
        {"x = 1 << 4", [] { return ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(4)); },
         "shift_expr(int(1) tok(<<) int(4))"},
        {"x = 7 // 2", [] { return ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, small(7), small(2)); },
         "term(int(7) tok(//) int(2))"},
        {"x = 7 % -2", [] { return ox_binary_op(OX_BINARY_OP_MODULO, small(7), ox_unary_op(OX_UNARY_OP_NEGATIVE, small(2))); },
         "term(int(7) tok(%) int(-2))"},
        {"x = 1 | 2 | 4", [] { return ox_binary_op(OX_BINARY_OP_OR, ox_binary_op(OX_BINARY_OP_OR, small(1), small(2)), small(4)); },
         "expr(int(1) int(2) int(4))"},
        {"x = 6 ^ 3", [] { return ox_binary_op(OX_BINARY_OP_XOR, small(6), small(3)); }, "xor_expr(int(6) int(3))"},
        {"x = 6 & 3", [] { return ox_binary_op(OX_BINARY_OP_AND, small(6), small(3)); }, "and_expr(int(6) int(3))"},
        {"x = 2 ** 100", [] { return ox_binary_op(OX_BINARY_OP_POWER, small(2), small(100)); }, "power(int(2) int(100))"},
        {"x = -5", [] { return ox_unary_op(OX_UNARY_OP_NEGATIVE, small(5)); }, "factor_2(tok(-) int(5))"},
        {"x = +5", [] { return ox_unary_op(OX_UNARY_OP_POSITIVE, small(5)); }, "factor_2(tok(+) int(5))"},
        {"x = ~5", [] { return ox_unary_op(OX_UNARY_OP_INVERT, small(5)); }, "factor_2(tok(~) int(5))"},
        {"x = 1.5 + 1", [] { return ox_binary_op(OX_BINARY_OP_ADD, ox_obj_new_float(1.5f), small(1)); },
         "arith_expr(const(1.5) tok(+) int(1))"},
        {"x = -1.5", [] { return ox_unary_op(OX_UNARY_OP_NEGATIVE, ox_obj_new_float(1.5f)); }, "factor_2(tok(-) const(1.5))"},
        {"x = 3 @ 4", [] { return ox_binary_op(OX_BINARY_OP_MAT_MULTIPLY, small(3), small(4)); }, "term(int(3) tok(@) int(4))"},
    };
    for (const FoldCase &c : cases) {
        ox_obj_t v;
        // v is set only when folds is true, and the expression below reads it only in that case.
        bool folds = evaluate(c.value, &v);
        std::string expected = std::string("expr_stmt(id(x) ") + (folds ? folded_form(v) : c.unfolded) + ")";
        EXPECT_EQ(Tree(c.src), expected) << c.src;
    }
}

TEST_F(ParseTest, FoldingLeavesWhatCannotBeComputedNow) {
    // Only number nodes take part in folding. Strings do not, and neither does True, which is a
    // token leaf in the tree although the runtime can add it to an integer.
    const TreeCase cases[] = {
        // Raises at run time, never at compile time.
        {"x = 1 / 0", "expr_stmt(id(x) term(int(1) tok(/) int(0)))"},
        {"x = 1 % 0", "expr_stmt(id(x) term(int(1) tok(%) int(0)))"},
        // ~ applies to integers only.
        {"x = ~1.5", "expr_stmt(id(x) factor_2(tok(~) const(1.5)))"},
        // No partial folding: one operand that is not a number keeps the whole node.
        {"x = 1 + 2 + y", "expr_stmt(id(x) arith_expr(int(1) tok(+) int(2) tok(+) id(y)))"},
        {"x = y + 1 + 2", "expr_stmt(id(x) arith_expr(id(y) tok(+) int(1) tok(+) int(2)))"},
        {"x = 1 | y", "expr_stmt(id(x) expr(int(1) id(y)))"},
        {"x = -y", "expr_stmt(id(x) factor_2(tok(-) id(y)))"},
        {"x = 'a' + 'b'", "expr_stmt(id(x) arith_expr(str(a) tok(+) str(b)))"},
        {"x = True + 1", "expr_stmt(id(x) arith_expr(tok(True) tok(+) int(1)))"},
        {"x = y ** 2", "expr_stmt(id(x) power(id(y) int(2)))"},
    };
    expect_trees(cases, OX_ARRAY_SIZE(cases), OX_PARSE_FILE_INPUT, Tree);
}

// A pending reload or interrupt that surfaces inside a folded operation is not an error of
// the expression: it must reach its handler instead of leaving the node unfolded.
TEST_F(ParseTest, FoldingPassesOnExceptionsThatAreNotErrors) {
    // The exception is put in the slot before the parse starts, so the first poll inside the power
    // operation raises it in the middle of folding.
    ox_pending_exception_set(ox_obj_new_exception(&ox_type_ReloadException));
    Outcome out = Parse("x = 7 ** 3000"); // long multiplications poll the pending slot
    // An emptied slot shows that something polled it and raised its content. This has to be read
    // before the next line clears the slot.
    bool polled = !ox_pending_exception_is_set();
    // Cleared on every path, before the skip and the checks, so that an unpolled exception cannot
    // surface in later code.
    ox_pending_exception_set(OX_OBJ_NULL);
    if (!polled) {
        GTEST_SKIP() << "big-integer arithmetic does not poll the pending exception yet";
    }
    EXPECT_FALSE(out.ok) << out.tree;
    EXPECT_EQ(out.exc_type, "ReloadException");
}

TEST_F(ParseTest, ConstDeclarations) {
    // A declared name is replaced by its value in the statements after it. The assignment itself
    // stays, except for a name with a leading underscore, where a pass statement takes its place.
    // A string shows the substitution: it is declared as the leaf str(abc) and used as the
    // constant node const('abc').
    const TreeCase cases[] = {
        {"N = const(5)\nprint(N)", "file_input_2(expr_stmt(id(N) int(5)) expr_stmt(atom_expr_normal(id(print) trailer_paren(int(5))) null))"},
        {"_N = const(5)\nx = _N", "file_input_2(pass_stmt expr_stmt(id(x) int(5)))"},
        {"N = const(2.5)\nx = N", "file_input_2(expr_stmt(id(N) const(2.5)) expr_stmt(id(x) const(2.5)))"},
        {"S = const('abc')\nx = S", "file_input_2(expr_stmt(id(S) str(abc)) expr_stmt(id(x) const('abc')))"},
        {"T = const((1, 2))\nx = T", "file_input_2(expr_stmt(id(T) const((1, 2))) expr_stmt(id(x) const((1, 2))))"},
        // A second declaration becomes an assignment to the constant (the compiler rejects it).
        {"N = const(5)\nN = const(6)", "file_input_2(expr_stmt(id(N) int(5)) expr_stmt(int(5) atom_expr_normal(id(const) trailer_paren(int(6)))))"},
        // Only atoms are replaced: an attribute keeps the name.
        {"N = const(1)\nx.N = f(N)", "file_input_2(expr_stmt(id(N) int(1)) expr_stmt(atom_expr_normal(id(x) trailer_period(id(N))) atom_expr_normal(id(f) trailer_paren(int(1)))))"},
        // Not a const() call.
        {"N = const", "expr_stmt(id(N) id(const))"},
        {"N = const(5)(6)", "expr_stmt(id(N) atom_expr_normal(id(const) atom_expr_trailers(trailer_paren(int(5)) trailer_paren(int(6)))))"},
    };
    expect_trees(cases, OX_ARRAY_SIZE(cases), OX_PARSE_FILE_INPUT, Tree);

    // The folded argument is what gets recorded.
    ox_obj_t sum;
    // Checked only when the runtime can add. Otherwise 1 + 2 would stay an expression, and const()
    // accepts nothing but constants.
    if (evaluate([] { return ox_binary_op(OX_BINARY_OP_ADD, small(1), small(2)); }, &sum)) {
        EXPECT_EQ(Tree("N = const(1 + 2)\nx = N"),
                  "file_input_2(expr_stmt(id(N) " + folded_form(sum) + ") expr_stmt(id(x) " + folded_form(sum) + "))");
    }

    // A dropped private constant leaves a pass statement on line 0.
    EXPECT_EQ(Parse("x = 1\n_N = const(5)", OX_PARSE_FILE_INPUT, true).tree,
              "file_input_2@1(expr_stmt@1(id(x) int(1)) pass_stmt@0)");

    // The constants of one parse are gone in the next.
    EXPECT_EQ(Tree("x = N"), "expr_stmt(id(x) id(N))");
}

TEST_F(ParseTest, ConstantStatementsAreDroppedExceptAtThePrompt) {
    // In a file, an expression statement made of nothing but a constant has no effect, so it
    // shrinks to a pass statement. That includes docstrings, at the top level and inside
    // functions.
    const TreeCase file_cases[] = {
        {"'doc'", "pass_stmt"},
        {"'a long docstring, longer than ten bytes'", "pass_stmt"},
        {"5", "pass_stmt"},
        {"1.5", "pass_stmt"},
        {"None", "pass_stmt"},
        {"...", "pass_stmt"},
        {"(1, 2)", "pass_stmt"},
        {"x", "expr_stmt(id(x) null)"},
        {"()", "expr_stmt(atom_paren(null) null)"}, // a struct node, not a constant leaf
        {"f()", "expr_stmt(atom_expr_normal(id(f) trailer_paren(null)) null)"},
        {"def f():\n  'doc'\n  return 1", "funcdef(id(f) null null suite_block_stmts(pass_stmt return_stmt(int(1))) null)"},
    };
    expect_trees(file_cases, OX_ARRAY_SIZE(file_cases), OX_PARSE_FILE_INPUT, Tree);

    // At the prompt the constant must stay, also inside a block as in the last row. Sources here
    // carry their own newlines; the blank line after the "if" is what ends a compound statement.
    const TreeCase single_cases[] = {
        {"5\n", "expr_stmt(int(5) null)"},
        {"'doc'\n", "expr_stmt(str(doc) null)"},
        {"None\n", "expr_stmt(tok(None) null)"},
        {"\n", "tok(NEWLINE)"},
        {"if x:\n  5\n\n", "if_stmt(id(x) expr_stmt(int(5) null) null null)"},
    };
    expect_trees(single_cases, OX_ARRAY_SIZE(single_cases), OX_PARSE_SINGLE_INPUT, Tree);
}

TEST_F(ParseTest, InputKindsAndTheirTopRules) {
    // The lexer ends even an empty input with a newline, so an empty file is its NEWLINE token
    // (which the compiler skips); without one it would be file_input with a null child.
    EXPECT_EQ(Tree(""), "tok(NEWLINE)");
    EXPECT_EQ(Tree("\n\n# only a comment\n"), "tok(NEWLINE)");
    // A leading blank line remains as a NEWLINE token beside the statement, and with two children
    // the file_input_2 list is kept; a lone child would stand as the root itself.
    EXPECT_EQ(Tree("\nx = 1"), "file_input_2(tok(NEWLINE) expr_stmt(id(x) int(1)))");
    EXPECT_EQ(Tree("x = 1\ny = 2"), "file_input_2(expr_stmt(id(x) int(1)) expr_stmt(id(y) int(2)))");
    // The second child, eval_input_2, belongs to the rule for evaluated input and stays in the
    // tree even when nothing follows the expression.
    EXPECT_EQ(Tree("a + b", OX_PARSE_EVAL_INPUT), "eval_input(arith_expr(id(a) tok(+) id(b)) eval_input_2)");
    EXPECT_EQ(Tree("x = 1; y = 2\n", OX_PARSE_SINGLE_INPUT), "simple_stmt_2(expr_stmt(id(x) int(1)) expr_stmt(id(y) int(2)))");
    EXPECT_EQ(Parse("x = 1\n\n\ny = 2", OX_PARSE_FILE_INPUT, true).tree,
              "file_input_2@1(expr_stmt@1(id(x) int(1)) expr_stmt@4(id(y) int(2)))");
}

// ---------------------------------------------------------------------------------------------
// Rule ids: the compiler's dispatch table is indexed by them, so they are checked against the
// numbers of the grammar table, not against the enum.

TEST_F(ParseTest, RuleIdsOfStatements) {
    struct IdCase {
        const char *src;
        unsigned id;
        const char *name;
    };
    // Each source holds one statement, so the file list collapses and the root is the statement's
    // own node. "x = 1; y = 2" is the exception that shows the simple_stmt_2 list.
    const IdCase cases[] = {
        {"@d\ndef f(): pass", 2, "decorated"},
        {"def f(): pass", 3, "funcdef"},
        {"x = 1; y = 2", 4, "simple_stmt_2"},
        {"x = 1", 5, "expr_stmt"},
        {"del x", 7, "del_stmt"},
        {"pass", 8, "pass_stmt"},
        {"while x: break", 20, "while_stmt"},
        {"return x", 11, "return_stmt"},
        {"yield x", 12, "yield_stmt"},
        {"raise x", 13, "raise_stmt"},
        {"import a", 14, "import_name"},
        {"from a import b", 15, "import_from"},
        {"global a, b", 16, "global_stmt"},
        {"nonlocal a", 17, "nonlocal_stmt"},
        {"assert x, 'm'", 18, "assert_stmt"},
        {"if x: pass", 19, "if_stmt"},
        {"for a in b: pass", 21, "for_stmt"},
        {"try: pass\nfinally: pass", 22, "try_stmt"},
        {"with a as b: pass", 23, "with_stmt"},
        {"class C: pass", 54, "classdef"},
    };
    for (const IdCase &c : cases) {
        // RootKind gives -1 for a leaf or a failed parse, so a source that stops parsing shows up
        // here as a wrong id instead of ending the loop.
        EXPECT_EQ(RootKind(c.src, OX_PARSE_FILE_INPUT), (int)c.id) << c.src;
        EXPECT_STREQ(ox_parse_rule_name(c.id), c.name);
    }
}

TEST_F(ParseTest, RuleIdsOfExpressions) {
    struct IdCase {
        const char *expr;
        unsigned id;
        const char *name;
    };
    // Precedence levels with a single operand leave no node behind, so each expression surfaces as
    // the rule of its outermost operator. "a, b" is a testlist here, while on the right of an
    // assignment the same text is a testlist_star_expr.
    const IdCase cases[] = {
        {"(a := b)", 25, "namedexpr_test"},
        {"a if b else c", 26, "test_if_expr"},
        {"lambda: 0", 27, "lambdef"},
        {"a or b", 29, "or_test"},
        {"a and b", 30, "and_test"},
        {"not a", 31, "not_test_2"},
        {"a < b", 32, "comparison"},
        {"a | b", 34, "expr"},
        {"a ^ b", 35, "xor_expr"},
        {"a & b", 36, "and_expr"},
        {"a << b", 37, "shift_expr"},
        {"a - b", 38, "arith_expr"},
        {"a * b", 39, "term"},
        {"-a", 40, "factor_2"},
        {"a ** b", 41, "power"},
        {"a.b", 42, "atom_expr_normal"},
        {"(a, b)", 43, "atom_paren"},
        {"[a]", 44, "atom_bracket"},
        {"{a}", 45, "atom_brace"},
        {"a, b", 52, "testlist"},
        {"1.5", 56, "const_object"},
    };
    for (const IdCase &c : cases) {
        EXPECT_EQ(RootKind(c.expr, OX_PARSE_EVAL_INPUT), (int)c.id) << c.expr;
        EXPECT_STREQ(ox_parse_rule_name(c.id), c.name);
    }
    // Trailers and subscripts, inside atom_expr_normal.
    const TreeCase trailer_cases[] = {
        {"x = a(b)[c].d", "expr_stmt(id(x) atom_expr_normal(id(a) atom_expr_trailers(trailer_paren(id(b)) trailer_bracket(id(c)) trailer_period(id(d)))))"},
        {"x = a[b:c]", "expr_stmt(id(x) atom_expr_normal(id(a) trailer_bracket(subscript_2(id(b) subscript_3(id(c))))))"},
        {"x = a[:]", "expr_stmt(id(x) atom_expr_normal(id(a) trailer_bracket(subscript_3(null))))"},
        {"x = {a: b}", "expr_stmt(id(x) atom_brace(dictorsetmaker_item(id(a) id(b))))"},
        {"x = yield", "expr_stmt(id(x) yield_expr(null))"},
    };
    expect_trees(trailer_cases, OX_ARRAY_SIZE(trailer_cases), OX_PARSE_FILE_INPUT, Tree);
}

TEST_F(ParseTest, GrammarTablesEncodeTheDocumentedActions) {
    // and(8) blank, and(2) ident, list, one_or_more, list_with_end, or(12).
    EXPECT_EQ(rule_act_table[RULE_funcdef], RULE_ACT_AND | RULE_ACT_ADD_BLANK | 8);
    EXPECT_EQ(rule_act_table[RULE_power], RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | 2);
    // The low number tells the list variants apart: 1 for a plain list, 2 for one or more items
    // without separators, 3 for a list that may end in its separator.
    EXPECT_EQ(rule_act_table[RULE_or_test], RULE_ACT_LIST | 1);
    EXPECT_EQ(rule_act_table[RULE_file_input_2], RULE_ACT_LIST | 2);
    EXPECT_EQ(rule_act_table[RULE_testlist], RULE_ACT_LIST | 3);
    EXPECT_EQ(rule_act_table[RULE_atom], RULE_ACT_OR | 12);
    // Arguments: funcdef starts with "def" NAME "(" [typedargslist]; yield_arg_from, the last
    // rule, reaches past offset 256.
    const uint16_t *f = ox_grammar_rule_args(RULE_funcdef);
    EXPECT_EQ(f[0], RULE_ARG_TOK | OX_TOKEN_KW_DEF);
    EXPECT_EQ(f[1], RULE_ARG_TOK | OX_TOKEN_NAME);
    // Index 2, the opening bracket, is passed over. The parameter list is tagged as optional,
    // which is why "def f()" parses and leaves a null child.
    EXPECT_EQ(f[3], RULE_ARG_OPT_RULE | RULE_typedargslist);
    const uint16_t *y = ox_grammar_rule_args(RULE_yield_arg_from);
    EXPECT_EQ(y[0], RULE_ARG_TOK | OX_TOKEN_KW_FROM);
    EXPECT_EQ(y[1], RULE_ARG_RULE | RULE_test);
    // yield_arg_from has two arguments, so the address just past them must be the end of the
    // combined table. An entry added or lost anywhere before it would break this equality.
    EXPECT_EQ(&y[2], rule_arg_combined_table + OX_ARRAY_SIZE(rule_arg_combined_table));
    const uint16_t *d = ox_grammar_rule_args(RULE_dotted_as_name);
    EXPECT_EQ(d[0], RULE_ARG_RULE | RULE_dotted_name);
    EXPECT_EQ(ox_grammar_rule_args(RULE_import_as_name)[0], RULE_ARG_TOK | OX_TOKEN_NAME);
}

// ---------------------------------------------------------------------------------------------
// Leaves and node storage

TEST_F(ParseTest, LeavesArePackedIntoTheWord) {
    nlr_buf_t nlr;
    // If anything below raises, control comes back here with a non-zero result and this assertion
    // ends the test, so no separate error branch is needed.
    ASSERT_EQ(nlr_push(&nlr), 0u);
    ox_parse_tree_t tree = ox_parse(
        Lexer("x = 1073741823, -7, y, 'abcdefghij', 'abcdefghijk', 'ReloadException', True, 1073741824"),
        OX_PARSE_FILE_INPUT);
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(tree.root, RULE_expr_stmt));
    ox_parse_node_struct_t *stmt = OX_PARSE_NODE_STRUCT(tree.root);
    EXPECT_TRUE(OX_PARSE_NODE_IS_ID(stmt->nodes[0]));
    EXPECT_STREQ(qstr_str(OX_PARSE_NODE_LEAF_ARG(stmt->nodes[0])), "x");
    // The name y among the items keeps the list from turning into one constant tuple; without it
    // the eight nodes could not be looked at one by one.
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(stmt->nodes[1], RULE_testlist_star_expr));
    ox_parse_node_struct_t *items = OX_PARSE_NODE_STRUCT(stmt->nodes[1]);
    ASSERT_EQ(OX_PARSE_NODE_STRUCT_NUM_NODES(items), 8u);
    ox_parse_node_t *it = items->nodes;

    // The largest small integer is a leaf, the same word as its object.
    EXPECT_EQ(it[0], (ox_parse_node_t)OX_OBJ_NEW_SMALL_INT(1073741823).u);
    EXPECT_EQ(OX_PARSE_NODE_LEAF_SMALL_INT(it[0]), 1073741823);
    EXPECT_TRUE(OX_PARSE_NODE_IS_SMALL_INT(it[1]));
    // The source has a minus sign and a 7. Folding has already joined them into one leaf.
    EXPECT_EQ(OX_PARSE_NODE_LEAF_SMALL_INT(it[1]), -7);
    EXPECT_EQ(OX_PARSE_NODE_LEAF_KIND(it[2]), (uintptr_t)OX_PARSE_NODE_ID);
    // Ten bytes: interned, a string leaf with the qstr word's encoding.
    qstr ten = qstr_find_strn("abcdefghij", 10);
    // qstr_find_strn looks a string up without adding it, so finding the ten bytes shows that
    // parsing interned them. The same lookup for eleven bytes has to come back null.
    ASSERT_NE(ten, (qstr)OX_QSTRnull);
    EXPECT_EQ(it[3], (ox_parse_node_t)OX_OBJ_NEW_QSTR(ten).u);
    // Eleven bytes: not interned, a str object in a constant node.
    EXPECT_EQ(qstr_find_strn("abcdefghijk", 11), (qstr)OX_QSTRnull);
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(it[4], RULE_const_object));
    ox_obj_t long_str = ox_parse_node_extract_const_object(OX_PARSE_NODE_STRUCT(it[4]));
    EXPECT_TRUE(ox_obj_is_type(long_str, &ox_type_str));
    EXPECT_EQ(repr(long_str), "'abcdefghijk'");
    // Longer, but already interned: a leaf.
    EXPECT_TRUE(OX_PARSE_NODE_IS_STRING(it[5]));
    EXPECT_STREQ(qstr_str(OX_PARSE_NODE_LEAF_ARG(it[5])), "ReloadException");
    EXPECT_TRUE(OX_PARSE_NODE_IS_TOKEN_KIND(it[6], OX_TOKEN_KW_TRUE));
    // One past the small range: a long integer in a constant node.
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(it[7], RULE_const_object));
    ox_obj_t long_int = ox_parse_node_extract_const_object(OX_PARSE_NODE_STRUCT(it[7]));
    // A value beyond the small range has the same type object as a small integer; only its
    // representation differs.
    EXPECT_TRUE(ox_obj_is_type(long_int, &ox_type_int));
    EXPECT_EQ(repr(long_int), "1073741824");
    ox_parse_tree_clear(&tree);
    // Clearing also resets the chunk pointer, so the tree no longer refers to the released
    // storage.
    EXPECT_EQ(tree.chunk, nullptr);
    nlr_pop();
}

TEST_F(ParseTest, BytesLiteralIsAConstantNode) {
    // The source contains the four characters of the escape, not a zero byte, which would cut it
    // short at the strlen in Lexer.
    Outcome out = Parse("x = b'a\\x00b'");
    if (!out.ok && out.exc_type == "NotImplementedError") {
        GTEST_SKIP() << "this build has no bytes type yet";
    }
    EXPECT_EQ(out.tree, "expr_stmt(id(x) const(b'a\\x00b'))");
}

TEST_F(ParseTest, ConstantHelpersForTheCompiler) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    ox_parse_tree_t tree = ox_parse(Lexer("f(3, 'a', ..., (), 2.5, x, [])"), OX_PARSE_FILE_INPUT);
    // expr_stmt(atom_expr_normal(id(f) trailer_paren(arglist(...))) null)
    ox_parse_node_struct_t *call = OX_PARSE_NODE_STRUCT(OX_PARSE_NODE_STRUCT(tree.root)->nodes[0]);
    // The call's second child is the bracket trailer, and that trailer's only child is the
    // argument list.
    ox_parse_node_t arglist = OX_PARSE_NODE_STRUCT(call->nodes[1])->nodes[0];
    ox_parse_node_t *args;
    ASSERT_EQ(ox_parse_node_extract_list(&arglist, RULE_arglist, &args), 7u);

    // One row per argument, in source order. The empty tuple counts as a constant although its
    // node is a structure, while [] does not. Only 3 and 2.5 are numbers.
    struct {
        bool is_const;
        bool is_number;
    } expected[] = {{true, true}, {true, false}, {true, false}, {true, false}, {true, true}, {false, false}, {false, false}};
    for (size_t i = 0; i < 7; i++) {
        ox_obj_t o;
        EXPECT_EQ(ox_parse_node_is_const(args[i]), expected[i].is_const) << i;
        EXPECT_EQ(ox_parse_node_get_number_maybe(args[i], &o), expected[i].is_number) << i;
    }
    EXPECT_EQ(ox_parse_node_convert_to_obj(args[0]), small(3));
    EXPECT_EQ(ox_parse_node_convert_to_obj(args[1]), OX_OBJ_NEW_QSTR(qstr_from_str("a")));
    EXPECT_EQ(ox_parse_node_convert_to_obj(args[2]), ox_const_ellipsis);
    EXPECT_EQ(ox_parse_node_convert_to_obj(args[3]), ox_const_empty_tuple);
    EXPECT_TRUE(ox_parse_node_is_const_true(args[0]));
    EXPECT_FALSE(ox_parse_node_is_const_false(args[0]));
    // For the name x both questions answer no, so a caller must not take "not constant true" to
    // mean "constant false".
    EXPECT_FALSE(ox_parse_node_is_const_true(args[5]));
    EXPECT_FALSE(ox_parse_node_is_const_false(args[5]));

    // A node of another kind is a list of itself; null is empty.
    ox_parse_node_t *one;
    // For a single node the returned pointer is the address passed in, so the caller's variable
    // has to stay alive as long as the list is used.
    EXPECT_EQ(ox_parse_node_extract_list(&args[5], RULE_arglist, &one), 1u);
    EXPECT_EQ(one, &args[5]);
    ox_parse_node_t null_node = OX_PARSE_NODE_NULL;
    // With a count of 0 there is no element to read, so the test makes no claim about the pointer.
    EXPECT_EQ(ox_parse_node_extract_list(&null_node, RULE_arglist, &one), 0u);
    ox_parse_tree_clear(&tree);
    nlr_pop();
}

// Bytes of node storage a parse keeps in its tree.
size_t TreeBytes(const char *src) {
    // volatile for the same reason as in RootKind: the sum must be defined after a jump. A parse
    // that raises yields 0, which matches none of the expected sizes.
    volatile size_t total = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_parse_tree_t tree = ox_parse(ox_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0),
                                        OX_PARSE_FILE_INPUT);
        // The storage is a linked list of chunks. alloc is added up over all of them, so the total
        // does not depend on how the nodes are spread.
        for (ox_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
            total = total + c->alloc;
        }
        ox_parse_tree_clear(&tree);
        nlr_pop();
    }
    return total;
}

TEST_F(ParseTest, ConstantTupleGivesItsElementNodesBack) {
    // Node sizes: a struct node is 8 bytes plus 4 per child, a constant node 12.
    const size_t const_node = 12;
    // A node with two children, such as the assignment, takes 16 bytes. The tuple row of three
    // floats thus keeps 12 + 16 = 28 bytes, although its elements took 36 while they existed.
    const size_t two_children = 8 + 4 * 2;
    struct SizeCase {
        const char *src;
        size_t bytes;
    } cases[] = {
        // Three float nodes are carved and given back; the tuple node and the statement remain.
        {"x = (1.5, 2.5, 3.5)", const_node + two_children},
        {"x = 1.5, 2.5", const_node + two_children},
        // Without a tuple every node stays.
        {"x = [1.5, 2.5]", 2 * const_node + (8 + 4 * 1) + two_children + two_children},
    };
    // The list row keeps everything: two constants (24), the bracket node with one child (12), the
    // testlist_comp (16) and the statement (16), 68 bytes in all.
    for (const SizeCase &c : cases) {
        EXPECT_EQ(TreeBytes(c.src), c.bytes) << c.src;
    }
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(ParseTest, SyntaxAndIndentationErrorsNameTheCurrentTokensLine) {
    struct ErrorCase {
        const char *src;
        const char *type;
        const char *message;
        size_t line;
        ox_parse_input_kind_t kind;
    };
    const ErrorCase cases[] = {
        {"def f(:", "SyntaxError", "invalid syntax", 1, OX_PARSE_FILE_INPUT},
        {"x = 1\ndef f(\n\n:)", "SyntaxError", "invalid syntax", 4, OX_PARSE_FILE_INPUT},
        {" x = 1", "IndentationError", "unexpected indent", 1, OX_PARSE_FILE_INPUT},
        {"x = 1\n  y = 2", "IndentationError", "unexpected indent", 2, OX_PARSE_FILE_INPUT},
        // The mismatch is reported by the NEWLINE token that ends the line before.
        {"if x:\n    y\n  z\n", "IndentationError", "unindent doesn't match any outer indent level", 2, OX_PARSE_FILE_INPUT},
        {"if x:\ny", "SyntaxError", "invalid syntax", 2, OX_PARSE_FILE_INPUT},
        {"x = $", "SyntaxError", "invalid syntax", 1, OX_PARSE_FILE_INPUT},
        {"x = 'abc", "SyntaxError", "invalid syntax", 1, OX_PARSE_FILE_INPUT},
        {"x = a or", "SyntaxError", "invalid syntax", 1, OX_PARSE_FILE_INPUT},
        {"x = (1, 2", "SyntaxError", "invalid syntax", 2, OX_PARSE_FILE_INPUT}, // END, after the added newline
        {"import a.", "SyntaxError", "invalid syntax", 1, OX_PARSE_FILE_INPUT},
        {"1 +", "SyntaxError", "invalid syntax", 1, OX_PARSE_EVAL_INPUT},
        {"x = 1 2\n", "SyntaxError", "invalid syntax", 1, OX_PARSE_SINGLE_INPUT},
        {"N = const(f())", "SyntaxError", "not a constant", 1, OX_PARSE_FILE_INPUT},
        {"x = 1\n\nN = const(x)", "SyntaxError", "not a constant", 3, OX_PARSE_FILE_INPUT},
        {"N = const()", "SyntaxError", "not a constant", 1, OX_PARSE_FILE_INPUT},
        {"N = const(1, 2)", "SyntaxError", "not a constant", 1, OX_PARSE_FILE_INPUT},
        // Malformed numbers raise the number parser's errors.
        {"x = 12abc", "SyntaxError", "invalid syntax for integer", 1, OX_PARSE_FILE_INPUT},
        {"x = 012", "SyntaxError", "invalid syntax for integer", 1, OX_PARSE_FILE_INPUT},
        {"x = 3j", "SyntaxError", "complex values not supported", 1, OX_PARSE_FILE_INPUT},
    };
    for (const ErrorCase &c : cases) {
        Outcome out = Parse(c.src, c.kind);
        EXPECT_FALSE(out.ok) << c.src << " parsed as " << out.tree;
        EXPECT_EQ(out.exc_type, c.type) << c.src;
        EXPECT_EQ(out.message, c.message) << c.src;
        EXPECT_EQ(out.line, c.line) << c.src;
        // Exactly one entry is expected: the parser adds the source position, and no running
        // function contributes another.
        EXPECT_EQ(out.traceback_entries, 1u) << c.src;
    }
}

TEST_F(ParseTest, LexerIsFreedOnSuccessAndOnError) {
    // The four sources leave the parser by different routes: a finished parse, a token that
    // matches no rule, a const() argument that is rejected, and an error raised by the number
    // parser. Each route has to release the lexer.
    for (const char *src : {"x = 1", "x = (", "N = const(f())", "x = 12abc"}) {
        EXPECT_TRUE(LexerReleased(src)) << src;
    }
}

// ---------------------------------------------------------------------------------------------
// Memory: the explicit stacks live on the heap

// Heap blocks held as a chain from one root of the interpreter state, so that the collector
// keeps them while a test needs the heap full.
void **filler_root(void) { return (void **)&OX_STATE_VM(readline_hist[0]); }

// Takes single blocks until gc_alloc returns null, so no free block is left. Each block stores the
// address of the one before it: after A, B and C the root points to C, C to B and B to A. A second
// call would extend the existing chain.
__attribute__((noinline)) void fill_heap(void) {
    void *chain = *filler_root();
    for (void *p; (p = gc_alloc(BYTES_PER_BLOCK, 0)) != nullptr;) {
        *(void **)p = chain;
        chain = p;
    }
    *filler_root() = chain;
}

class ParseMemoryTest : public ParseTest {
protected:
    void *port_filler = nullptr;

    // Keeps the collected heap from growing into further areas.
    void BlockHeapGrowth() {
        // Holding the largest free piece of the port's heap leaves the collector no region of that
        // size to grow into.
        size_t largest = port_heap_get_largest_free_size();
        port_filler = port_malloc(largest, false);
        ASSERT_NE(port_filler, nullptr);
    }

    // Dropping the root makes the filler blocks collectable again, and the port memory goes back
    // only if BlockHeapGrowth took some. The base class comes last, after this class has undone
    // its own changes.
    void TearDown() override {
        *filler_root() = nullptr;
        if (port_filler != nullptr) {
            port_free(port_filler);
        }
        ParseTest::TearDown();
    }
};

TEST_F(ParseMemoryTest, NoRoomForTheStacksIsUnableToInitParser) {
    // The order matters: growth is blocked first, then the lexer is created while there is still
    // room, and only then is the heap filled. Filling it earlier would make the lexer's own
    // allocation fail instead of the parser's.
    BlockHeapGrowth();
    ox_lexer_t *lex = Lexer("x = 1");
    fill_heap();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_parse(lex, OX_PARSE_FILE_INPUT);
        // Popped before FAIL, because that macro returns from the test function.
        nlr_pop();
        FAIL() << "parsed without memory";
    } else {
        EXPECT_STREQ(qstr_str(ox_obj_get_type(nlr.ret_val)->name), "MemoryError");
        // A full heap has no room for the message text; when there is one, it is this.
        std::string message = exception_message(nlr.ret_val);
        if (!message.empty()) {
            EXPECT_EQ(message, "Unable to init parser");
        }
    }
    // The clean-up must work with no memory left: the lexer is released even though the parser
    // never got as far as its stacks.
    EXPECT_EQ(gc_nbytes(lex), 0u) << "the lexer is freed";
}

// A depth of 3 gives "x = [[[]]]", with the innermost brackets empty.
std::string nested_brackets(size_t depth) {
    return "x = " + std::string(depth, '[') + std::string(depth, ']');
}

TEST_F(ParseMemoryTest, DeepNestingCostsHeapNotMachineStack) {
    // Deep enough that the rule stack grows many times; the tree is one chain of brackets.
    const size_t depth = 100;
    // Kept in a named string, so that the bytes behind c_str() outlive the parse.
    std::string src = nested_brackets(depth);
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    ox_parse_tree_t tree = ox_parse(Lexer(src.c_str()), OX_PARSE_FILE_INPUT);
    // Child 0 of the assignment is the name x, child 1 the value, where the chain of brackets
    // begins.
    ox_parse_node_t pn = OX_PARSE_NODE_STRUCT(tree.root)->nodes[1];
    size_t levels = 0;
    // Each bracket node has the next one as its first child, and the innermost pair holds null.
    // The walk therefore counts 100 levels and stops at the null node checked below.
    while (OX_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_bracket)) {
        levels++;
        pn = OX_PARSE_NODE_STRUCT(pn)->nodes[0];
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(pn, (ox_parse_node_t)OX_PARSE_NODE_NULL);
    ox_parse_tree_clear(&tree);
    nlr_pop();

    // With the heap unable to grow, far deeper nesting ends in MemoryError, not a crash.
    BlockHeapGrowth();
    // The source is 40004 bytes long and lives in a C++ string, outside the collected heap, so it
    // takes nothing from the memory the parser is meant to exhaust.
    std::string deep = nested_brackets(20000);
    ox_lexer_t *lex = Lexer(deep.c_str());
    // The buffer can be pushed a second time because the first use was popped above. This time
    // both outcomes are handled, since the raise is the expected one.
    if (nlr_push(&nlr) == 0) {
        ox_parse(lex, OX_PARSE_FILE_INPUT);
        nlr_pop();
        FAIL() << "20000 levels fitted in the first heap area";
    } else {
        EXPECT_STREQ(qstr_str(ox_obj_get_type(nlr.ret_val)->name), "MemoryError");
    }
    EXPECT_EQ(gc_nbytes(lex), 0u) << "the lexer is freed";
}

} // namespace
