// The compiler: small programs against the code they must produce (derived by hand from the
// code generation rules and the instruction encoding: offsets, operands, jump forms, line
// tables, signatures), the exact SyntaxError of each rejected form with its line, and a
// corpus of ordinary programs that must compile to well-formed, stable code.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "gc_fixture.h"
#include "py/bc.h"
#include "py/bc0.h"
#include "py/compile.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

void append_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string exception_message(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    if (!ox_obj_is_str(value)) {
        return "";
    }
    size_t len;
    const byte *data = ox_obj_str_get_data(value, &len);
    return std::string((const char *)data, len);
}

std::string hex(const byte *p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(buf, sizeof(buf), i == 0 ? "%02x" : " %02x", p[i]);
        s += buf;
    }
    return s;
}

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// The result of compiling one source text. Lives on the test's stack, where the collector
// finds the raw code and the tables.
struct Compiled {
    bool ok = false;
    ox_raw_code_t *rc = nullptr;
    ox_module_context_t context = {};
    bool tree_released = false;
    // On error: the exception's type and message, and its traceback entry.
    std::string exc_type;
    std::string message;
    size_t line = 0;
    std::string block;
};

const ox_raw_code_t *child(const ox_raw_code_t *rc, size_t i) {
    EXPECT_LT(i, rc->n_children);
    return i < rc->n_children ? rc->children[i] : rc;
}

ox_bytecode_prelude_t prelude_of(const ox_raw_code_t *rc) {
    ox_bytecode_prelude_t pre;
    ox_bytecode_prelude_decode(rc->fun_data, &pre);
    return pre;
}

// The instruction bytes of a code block (after its prelude).
std::string code_hex(const ox_raw_code_t *rc) {
    ox_bytecode_prelude_t pre = prelude_of(rc);
    return hex(pre.opcodes, (size_t)(rc->fun_data + rc->fun_data_len - pre.opcodes));
}

// The prelude bytes: signature, sizes, code information and cells.
std::string prelude_hex(const ox_raw_code_t *rc) {
    ox_bytecode_prelude_t pre = prelude_of(rc);
    return hex(rc->fun_data, (size_t)(pre.opcodes - rc->fun_data));
}

std::string listing(const ox_raw_code_t *rc, const ox_module_constants_t *constants) {
    std::string s;
    ox_print_t print = {&s, append_to_string};
    ox_bytecode_print(&print, rc, constants);
    return s;
}

// The instructions of one code block (not its children) as "NAME operands; ...", taken from
// the listing: offset and line columns, then four raw byte columns, then the instruction.
std::string ops(const ox_raw_code_t *rc, const ox_module_constants_t *constants) {
    std::string all = listing(rc, constants);
    std::string out;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        if (line.compare(0, 6, "child ") == 0) {
            break;
        }
        const size_t name_column = 27;
        if (line.size() <= name_column || line[0] != ' ' || !isdigit((unsigned char)line[6])) {
            continue;
        }
        std::string instr = line.substr(name_column);
        while (!instr.empty() && instr.back() == ' ') {
            instr.pop_back();
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += instr;
    }
    return out;
}

// A program and the instructions of its module code. The expected lists are written from the
// code generation rules: names are shown by their text, constants by their index and value,
// jumps by their target offset (counted from the first instruction).
struct OpsCase {
    const char *src;
    const char *ops;
};

class CompileTest : public GcRuntimeTest {
protected:
    alignas(8) uint8_t pystack[1024];

    void SetUp() override {
        GcRuntimeTest::SetUp();
        ox_pystack_init(pystack, pystack + sizeof(pystack));
        OX_STATE_VM(ox_optimise_value) = 0;
    }

    static void Compile(Compiled *out, const char *src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT,
                        bool is_repl = false) {
        *out = Compiled();
        ox_parse_tree_t tree = {OX_PARSE_NODE_NULL, nullptr};
        ox_parse_tree_t *volatile tree_ptr = &tree;
        volatile bool parsed = false;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr file = qstr_from_str("<test>");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, strlen(src), 0);
            *tree_ptr = ox_parse(lex, kind);
            parsed = true;
            out->rc = ox_compile_to_raw_code(tree_ptr, file, is_repl, &out->context);
            nlr_pop();
            out->ok = true;
        } else {
            ox_obj_t exc = nlr.ret_val;
            out->exc_type = qstr_str(ox_obj_get_type(exc)->name);
            out->message = exception_message(exc);
            size_t n;
            size_t *values;
            ox_obj_exception_get_traceback(exc, &n, &values);
            if (n >= 3) {
                EXPECT_STREQ(qstr_str(values[0]), "<test>");
                out->line = values[1];
                out->block = qstr_str(values[2]);
            }
        }
        out->tree_released = !parsed || tree_ptr->chunk == nullptr;
    }

    // The code of the module (path empty) or of a child, child of a child, ...
    static std::string Ops(const char *src, std::initializer_list<size_t> path = {},
                           ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT, bool is_repl = false) {
        Compiled c;
        Compile(&c, src, kind, is_repl);
        EXPECT_TRUE(c.ok) << src << ": " << c.exc_type << ": " << c.message;
        if (!c.ok) {
            return "";
        }
        EXPECT_TRUE(c.tree_released);
        const ox_raw_code_t *rc = c.rc;
        for (size_t i : path) {
            rc = child(rc, i);
        }
        return ops(rc, &c.context.constants);
    }

    template <size_t N>
    static void ExpectOps(const OpsCase (&cases)[N]) {
        for (const OpsCase &k : cases) {
            EXPECT_EQ(Ops(k.src), k.ops) << "source:\n" << k.src;
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Statements

TEST_F(CompileTest, AssignmentForms) {
    const OpsCase cases[] = {
        {"x = 1\n", "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        // Two-element tuples on both sides swap on the stack.
        {"a, b = b, a\n", "LOAD_NAME b; LOAD_NAME a; ROT_TWO; STORE_NAME a; STORE_NAME b; LOAD_CONST_NONE; RETURN_VALUE"},
        {"a, b, c = d\n",
         "LOAD_NAME d; UNPACK_SEQUENCE 3; STORE_NAME a; STORE_NAME b; STORE_NAME c; LOAD_CONST_NONE; RETURN_VALUE"},
        {"a, *b = c\n",
         "LOAD_NAME c; UNPACK_EX n_left 1, n_right 0; STORE_NAME a; STORE_NAME b; LOAD_CONST_NONE; RETURN_VALUE"},
        {"*a, b = c, d\n",
         "LOAD_NAME c; LOAD_NAME d; BUILD_TUPLE 2; UNPACK_EX n_left 0, n_right 1; STORE_NAME a; STORE_NAME b; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"[a, (b, c)] = d\n",
         "LOAD_NAME d; UNPACK_SEQUENCE 2; STORE_NAME a; UNPACK_SEQUENCE 2; STORE_NAME b; STORE_NAME c; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"[] = a\n", "LOAD_NAME a; UNPACK_SEQUENCE 0; LOAD_CONST_NONE; RETURN_VALUE"},
        {"[a] = b\n", "LOAD_NAME b; UNPACK_SEQUENCE 1; STORE_NAME a; LOAD_CONST_NONE; RETURN_VALUE"},
        {"a = b = c\n", "LOAD_NAME c; DUP_TOP; STORE_NAME a; STORE_NAME b; LOAD_CONST_NONE; RETURN_VALUE"},
        {"a = b = c = d\n",
         "LOAD_NAME d; DUP_TOP; STORE_NAME a; DUP_TOP; STORE_NAME b; STORE_NAME c; LOAD_CONST_NONE; RETURN_VALUE"},
        {"o.a.b = v\n", "LOAD_NAME v; LOAD_NAME o; LOAD_ATTR a; STORE_ATTR b; LOAD_CONST_NONE; RETURN_VALUE"},
        {"d[k] = v\n", "LOAD_NAME v; LOAD_NAME d; LOAD_NAME k; STORE_SUBSCR; LOAD_CONST_NONE; RETURN_VALUE"},
        // d and k once: the subscript is loaded through copies of both.
        {"d[k] += 1\n",
         "LOAD_NAME d; LOAD_NAME k; DUP_TOP_TWO; LOAD_SUBSCR; LOAD_CONST_SMALL_INT_MULTI 1; "
         "BINARY_OP_MULTI INPLACE_ADD; ROT_THREE; STORE_SUBSCR; LOAD_CONST_NONE; RETURN_VALUE"},
        {"o.a -= 2\n",
         "LOAD_NAME o; DUP_TOP; LOAD_ATTR a; LOAD_CONST_SMALL_INT_MULTI 2; BINARY_OP_MULTI INPLACE_SUBTRACT; "
         "ROT_TWO; STORE_ATTR a; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(x).a[i] *= y\n",
         "LOAD_NAME f; LOAD_NAME x; CALL_FUNCTION n_pos 1, n_kw 0; LOAD_ATTR a; LOAD_NAME i; DUP_TOP_TWO; "
         "LOAD_SUBSCR; LOAD_NAME y; BINARY_OP_MULTI INPLACE_MULTIPLY; ROT_THREE; STORE_SUBSCR; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        // The in-place operator is the token's place in the run |= ... **= (first and last).
        {"x |= y\n", "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_OR; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x **= y\n",
         "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_POWER; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x //= y\n",
         "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_FLOOR_DIVIDE; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x @= y\n",
         "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_MAT_MULTIPLY; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"x >>= y\n",
         "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_RSHIFT; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        // Annotations are never evaluated.
        {"x: int = 5\n", "LOAD_CONST_SMALL_INT_MULTI 5; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x: int\n", "LOAD_CONST_NONE; RETURN_VALUE"},
        {"y = (x := 3)\n",
         "LOAD_CONST_SMALL_INT_MULTI 3; DUP_TOP; STORE_NAME x; STORE_NAME y; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, DelPassReturnRaise) {
    const OpsCase cases[] = {
        {"del x, o.a, d[k]\n",
         "DELETE_NAME x; LOAD_NAME o; LOAD_NULL; ROT_TWO; STORE_ATTR a; LOAD_NAME d; LOAD_NAME k; LOAD_NULL; "
         "ROT_THREE; STORE_SUBSCR; LOAD_CONST_NONE; RETURN_VALUE"},
        {"del (a, b), c\n", "DELETE_NAME a; DELETE_NAME b; DELETE_NAME c; LOAD_CONST_NONE; RETURN_VALUE"},
        {"pass\n", "LOAD_CONST_NONE; RETURN_VALUE"},
        // Allowed at module level; what follows a return is dead and takes no bytes.
        {"return 5\nx = 1\n", "LOAD_CONST_SMALL_INT_MULTI 5; RETURN_VALUE"},
        {"raise\n", "RAISE_LAST"},
        {"raise E\n", "LOAD_NAME E; RAISE_OBJ"},
        {"raise E from c\n", "LOAD_NAME E; LOAD_NAME c; RAISE_FROM"},
        // A lone constant is no code; a lone name is evaluated (it may raise).
        {"x\n5\n'doc'\n", "LOAD_NAME x; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f()\n", "LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, Imports) {
    const OpsCase cases[] = {
        {"import a.b.c\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a.b.c; STORE_NAME a; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"import a.b.c as d\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a.b.c; LOAD_ATTR b; LOAD_ATTR c; STORE_NAME d; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"import os, sys as s\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME os; STORE_NAME os; LOAD_CONST_SMALL_INT_MULTI 0; "
         "LOAD_CONST_NONE; IMPORT_NAME sys; STORE_NAME s; LOAD_CONST_NONE; RETURN_VALUE"},
        {"from m import x as y, z\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_STRING x; LOAD_CONST_STRING z; BUILD_TUPLE 2; IMPORT_NAME m; "
         "IMPORT_FROM x; STORE_NAME y; IMPORT_FROM z; STORE_NAME z; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"from m import *\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_STRING *; BUILD_TUPLE 1; IMPORT_NAME m; IMPORT_STAR; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // One level per "." and three per "..."; dots alone import the empty name.
        {"from . import x\n",
         "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING x; BUILD_TUPLE 1; IMPORT_NAME; IMPORT_FROM x; "
         "STORE_NAME x; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"from ....a.b import (c, d,)\n",
         "LOAD_CONST_SMALL_INT_MULTI 4; LOAD_CONST_STRING c; LOAD_CONST_STRING d; BUILD_TUPLE 2; IMPORT_NAME a.b; "
         "IMPORT_FROM c; STORE_NAME c; IMPORT_FROM d; STORE_NAME d; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"from .. import *\n",
         "LOAD_CONST_SMALL_INT_MULTI 2; LOAD_CONST_STRING *; BUILD_TUPLE 1; IMPORT_NAME; IMPORT_STAR; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, AssertDependsOnTheOptimisationLevel) {
    EXPECT_EQ(Ops("assert x\n"), "LOAD_NAME x; POP_JUMP_IF_TRUE -> 7; LOAD_GLOBAL AssertionError; RAISE_OBJ; "
                                 "LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("assert x, 'm'\n"),
              "LOAD_NAME x; POP_JUMP_IF_TRUE -> 11; LOAD_GLOBAL AssertionError; LOAD_CONST_STRING m; "
              "CALL_FUNCTION n_pos 1, n_kw 0; RAISE_OBJ; LOAD_CONST_NONE; RETURN_VALUE");
    OX_STATE_VM(ox_optimise_value) = 1;
    EXPECT_EQ(Ops("assert x\n"), "LOAD_CONST_NONE; RETURN_VALUE");
}

TEST_F(CompileTest, PromptPrintsExpressionStatementsAndEvalReturnsTheValue) {
    EXPECT_EQ(Ops("5\n", {}, OX_PARSE_SINGLE_INPUT, true),
              "LOAD_NAME __repl_print__; LOAD_CONST_SMALL_INT_MULTI 5; CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; "
              "LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("\n", {}, OX_PARSE_SINGLE_INPUT, true), "LOAD_CONST_NONE; RETURN_VALUE");
    // Only the prompt's own statements print, not those of a function typed at it.
    EXPECT_EQ(Ops("def f():\n    g()\n\n", {0}, OX_PARSE_SINGLE_INPUT, true),
              "LOAD_GLOBAL g; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("1 + x\n", {}, OX_PARSE_EVAL_INPUT),
              "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME x; BINARY_OP_MULTI ADD; RETURN_VALUE");
}

TEST_F(CompileTest, IfElifElse) {
    const OpsCase cases[] = {
        {"if x:\n    a = 1\nelif y:\n    a = 2\nelse:\n    a = 3\n",
         "LOAD_NAME x; POP_JUMP_IF_FALSE -> 9; LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME a; JUMP -> 21; LOAD_NAME y; "
         "POP_JUMP_IF_FALSE -> 18; LOAD_CONST_SMALL_INT_MULTI 2; STORE_NAME a; JUMP -> 21; "
         "LOAD_CONST_SMALL_INT_MULTI 3; STORE_NAME a; LOAD_CONST_NONE; RETURN_VALUE"},
        // No jump over parts that do not exist.
        {"if x:\n    a = 1\n", "LOAD_NAME x; POP_JUMP_IF_FALSE -> 7; LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME a; "
                              "LOAD_CONST_NONE; RETURN_VALUE"},
        // Constant conditions: the dead branches are not compiled at all.
        {"if True:\n    a = 1\nelse:\n    a = 2\n",
         "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME a; LOAD_CONST_NONE; RETURN_VALUE"},
        {"if False:\n    a = 1\nelse:\n    a = 2\n",
         "LOAD_CONST_SMALL_INT_MULTI 2; STORE_NAME a; LOAD_CONST_NONE; RETURN_VALUE"},
        {"if x:\n    pass\nelif True:\n    a = 1\nelse:\n    a = 2\n",
         "LOAD_NAME x; POP_JUMP_IF_FALSE -> 6; JUMP -> 9; LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME a; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // A constant-false elif is not compiled, but it still counts as a part to jump over.
        {"if x:\n    a = 1\nelif 0:\n    a = 2\n",
         "LOAD_NAME x; POP_JUMP_IF_FALSE -> 9; LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME a; JUMP -> 9; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // and / or / not in a condition are jumps only, never UNARY_OP.
        {"if not (a and b):\n    f()\n",
         "LOAD_NAME a; POP_JUMP_IF_FALSE -> 8; LOAD_NAME b; POP_JUMP_IF_TRUE -> 13; LOAD_NAME f; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"if a or b:\n    f()\n",
         "LOAD_NAME a; POP_JUMP_IF_TRUE -> 8; LOAD_NAME b; POP_JUMP_IF_FALSE -> 13; LOAD_NAME f; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"if a and b:\n    f()\n",
         "LOAD_NAME a; POP_JUMP_IF_FALSE -> 13; LOAD_NAME b; POP_JUMP_IF_FALSE -> 13; LOAD_NAME f; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, WhileAndForLoops) {
    const OpsCase cases[] = {
        // The test sits at the bottom; break and continue are plain jumps outside handlers.
        {"while x:\n    if y:\n        break\n    continue\nelse:\n    z()\n",
         "JUMP -> 10; LOAD_NAME y; POP_JUMP_IF_FALSE -> 8; JUMP -> 19; JUMP -> 10; LOAD_NAME x; "
         "POP_JUMP_IF_TRUE -> 2; LOAD_NAME z; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"while True:\n    f()\n",
         "LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; JUMP -> 0; LOAD_CONST_NONE; RETURN_VALUE"},
        {"while 0:\n    f()\nelse:\n    g()\n",
         "LOAD_NAME g; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // A break out of a for loop drops the iterator's four slots first.
        {"for x in y:\n    break\n",
         "LOAD_NAME y; GET_ITER_STACK; FOR_ITER -> 13; STORE_NAME x; POP_TOP; POP_TOP; POP_TOP; POP_TOP; JUMP -> 13; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"for a, b in c:\n    continue\nelse:\n    d()\n",
         "LOAD_NAME c; GET_ITER_STACK; FOR_ITER -> 13; UNPACK_SEQUENCE 2; STORE_NAME a; STORE_NAME b; JUMP -> 3; "
         "LOAD_NAME d; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, RangeLoopKeepsTheCounterOnTheStack) {
    const OpsCase cases[] = {
        {"for i in range(10):\n    print(i)\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; JUMP -> 15; DUP_TOP; STORE_NAME i; LOAD_NAME print; LOAD_NAME i; "
         "CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; "
         "DUP_TOP; LOAD_CONST_SMALL_INT_MULTI 10; BINARY_OP_MULTI LESS; POP_JUMP_IF_TRUE -> 3; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // An end that is not a constant stays on the stack too; the else suite runs without either.
        {"for i in range(a, n):\n    f()\nelse:\n    g()\n",
         "LOAD_NAME n; LOAD_NAME a; JUMP -> 16; DUP_TOP; STORE_NAME i; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; "
         "POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; DUP_TOP_TWO; ROT_TWO; "
         "BINARY_OP_MULTI LESS; POP_JUMP_IF_TRUE -> 6; POP_TOP; POP_TOP; LOAD_NAME g; CALL_FUNCTION n_pos 0, n_kw 0; "
         "POP_TOP; JUMP -> 32; POP_TOP; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // A negative step counts down.
        {"for i in range(10, 0, -1):\n    pass\n",
         "LOAD_CONST_SMALL_INT_MULTI 10; JUMP -> 8; DUP_TOP; STORE_NAME i; LOAD_CONST_SMALL_INT_MULTI -1; "
         "BINARY_OP_MULTI INPLACE_ADD; DUP_TOP; LOAD_CONST_SMALL_INT_MULTI 0; BINARY_OP_MULTI MORE; "
         "POP_JUMP_IF_TRUE -> 3; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // break leaves through the label that drops the counter: a plain jump.
        {"for i in range(3):\n    break\n",
         "LOAD_CONST_SMALL_INT_MULTI 0; JUMP -> 10; DUP_TOP; STORE_NAME i; JUMP -> 15; LOAD_CONST_SMALL_INT_MULTI 1; "
         "BINARY_OP_MULTI INPLACE_ADD; DUP_TOP; LOAD_CONST_SMALL_INT_MULTI 3; BINARY_OP_MULTI LESS; "
         "POP_JUMP_IF_TRUE -> 3; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);

    // Anything else takes the iterator path.
    const char *general[] = {
        "for i in range(0, 10, 0):\n    pass\n", "for i in range(*a):\n    pass\n", "for i in range(0, 9, s):\n    pass\n",
        "for i in range(n, step=1):\n    pass\n", "for i, j in range(3):\n    pass\n", "for i in range():\n    pass\n",
        "for i in range(1, 2, 3, 4):\n    pass\n", "for i in range(3)[1:]:\n    pass\n",
        "for i in range(x for x in y):\n    pass\n",
    };
    for (const char *src : general) {
        EXPECT_NE(Ops(src).find("GET_ITER_STACK; FOR_ITER"), std::string::npos) << src;
    }
}

TEST_F(CompileTest, TryExceptFinally) {
    const OpsCase cases[] = {
        {"try:\n    f()\nexcept E:\n    g()\n",
         "SETUP_EXCEPT -> 9; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; POP_EXCEPT_JUMP -> 24; DUP_TOP; "
         "LOAD_NAME E; BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE -> 23; POP_TOP; LOAD_NAME g; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; POP_EXCEPT_JUMP -> 24; END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE"},
        {"try:\n    f()\nexcept:\n    g()\nelse:\n    h()\n",
         "SETUP_EXCEPT -> 9; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; POP_EXCEPT_JUMP -> 18; POP_TOP; "
         "LOAD_NAME g; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; POP_EXCEPT_JUMP -> 23; END_FINALLY; LOAD_NAME h; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // The bound name is cleared however the handler is left.
        {"try:\n    f()\nexcept E as e:\n    g(e)\n",
         "SETUP_EXCEPT -> 9; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; POP_EXCEPT_JUMP -> 36; DUP_TOP; "
         "LOAD_NAME E; BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE -> 35; STORE_NAME e; SETUP_FINALLY -> 27; "
         "LOAD_NAME g; LOAD_NAME e; CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; LOAD_CONST_NONE; LOAD_CONST_NONE; "
         "STORE_NAME e; DELETE_NAME e; END_FINALLY; POP_EXCEPT_JUMP -> 36; END_FINALLY; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"try:\n    f()\nfinally:\n    g()\n",
         "SETUP_FINALLY -> 8; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; LOAD_NAME g; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE"},
        {"try:\n    f()\nexcept:\n    pass\nfinally:\n    g()\n",
         "SETUP_FINALLY -> 16; SETUP_EXCEPT -> 11; LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; "
         "POP_EXCEPT_JUMP -> 15; POP_TOP; POP_EXCEPT_JUMP -> 15; END_FINALLY; LOAD_CONST_NONE; LOAD_NAME g; "
         "CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE"},
        {"with a:\n    pass\n",
         "LOAD_NAME a; SETUP_WITH -> 6; POP_TOP; LOAD_CONST_NONE; WITH_CLEANUP; END_FINALLY; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        // Items nest: the first one's block encloses the second.
        {"with a as b, c:\n    pass\n",
         "LOAD_NAME a; SETUP_WITH -> 15; STORE_NAME b; LOAD_NAME c; SETUP_WITH -> 12; POP_TOP; LOAD_CONST_NONE; "
         "WITH_CLEANUP; END_FINALLY; LOAD_CONST_NONE; WITH_CLEANUP; END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE"},
        {"with a as (b, c):\n    pass\n",
         "LOAD_NAME a; SETUP_WITH -> 11; UNPACK_SEQUENCE 2; STORE_NAME b; STORE_NAME c; LOAD_CONST_NONE; "
         "WITH_CLEANUP; END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

// ---------------------------------------------------------------------------------------------
// Exception levels, stack depth and handler counts

TEST_F(CompileTest, BreakThroughFinallyUnwindsItsHandlers) {
    // Offsets: 0 y, 2 GET_ITER_STACK, 3 FOR_ITER, 5 STORE x, 7 SETUP_FINALLY, 9 UNWIND_JUMP
    // (offset byte, then the count 1 with the for-loop bit), 12 the finally suite (the None
    // before it is dead after the jump), 18 the jump back, 20 the exit.
    Compiled c;
    Compile(&c, "for x in y:\n    try:\n        break\n    finally:\n        z()\n");
    ASSERT_TRUE(c.ok) << c.message;
    EXPECT_EQ(code_hex(c.rc), "11 02 5f 4b 0f 16 03 49 03 40 49 81 11 04 34 00 59 5d 42 2f 51 63");
    // The finally suite runs with a jump in progress (destination and count on top of the four
    // iterator slots): 4 + 2 + 1 for z. One handler entry.
    ox_bytecode_prelude_t pre = prelude_of(c.rc);
    EXPECT_EQ(pre.sig.n_state, 7u);
    EXPECT_EQ(pre.sig.n_exc_stack, 1u);

    // Out of a while loop the count has no for-loop bit: 0 JUMP, 2 SETUP_FINALLY, 4 UNWIND_JUMP,
    // 7 END_FINALLY, 8 the test, 12 the exit.
    EXPECT_EQ(Ops("while x:\n    try:\n        break\n    finally:\n        pass\n"),
              "JUMP -> 8; SETUP_FINALLY -> 7; UNWIND_JUMP -> 12, 1 handlers; END_FINALLY; LOAD_NAME x; "
              "POP_JUMP_IF_TRUE -> 2; LOAD_CONST_NONE; RETURN_VALUE");
    // Two levels deep it counts both: continue goes to the test at 19.
    EXPECT_EQ(Ops("while x:\n    with a:\n        try:\n            continue\n        except:\n            pass\n"),
              "JUMP -> 19; LOAD_NAME a; SETUP_WITH -> 17; POP_TOP; SETUP_EXCEPT -> 12; UNWIND_JUMP -> 19, 2 handlers; "
              "POP_TOP; POP_EXCEPT_JUMP -> 16; END_FINALLY; LOAD_CONST_NONE; WITH_CLEANUP; END_FINALLY; LOAD_NAME x; "
              "POP_JUMP_IF_TRUE -> 2; LOAD_CONST_NONE; RETURN_VALUE");
    // A handler opened inside the loop body only counts when the jump leaves it.
    EXPECT_NE(Ops("try:\n    while x:\n        break\nfinally:\n    pass\n").find("JUMP -> 10;"), std::string::npos);
}

TEST_F(CompileTest, ExceptionHandlerEntriesAndStackDepth) {
    struct Case {
        const char *src;
        size_t n_state;
        size_t n_exc_stack;
    };
    const Case cases[] = {
        // The handler holds the exception and 3 words of unwind state; DUP_TOP and the class
        // make 6.
        {"try:\n    f()\nexcept E:\n    g()\n", 6, 1},
        // None (or a return value and its marker) then g: 3.
        {"try:\n    f()\nfinally:\n    g()\n", 3, 1},
        // Exit method, manager, None, then two more words for the exit call.
        {"with a:\n    pass\n", 5, 1},
        {"with a, b:\n    pass\n", 7, 2},
        {"try:\n    try:\n        f()\n    finally:\n        g()\nexcept E as e:\n    h()\n", 6, 2},
        {"x = 1\n", 1, 0},
    };
    for (const Case &k : cases) {
        Compiled c;
        Compile(&c, k.src);
        ASSERT_TRUE(c.ok) << k.src << c.message;
        ox_bytecode_prelude_t pre = prelude_of(c.rc);
        EXPECT_EQ(pre.sig.n_state, k.n_state) << k.src;
        EXPECT_EQ(pre.sig.n_exc_stack, k.n_exc_stack) << k.src;
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

TEST_F(CompileTest, OperatorsAndComparisons) {
    const OpsCase cases[] = {
        {"x = a or b\n", "LOAD_NAME a; JUMP_IF_TRUE_OR_POP -> 6; LOAD_NAME b; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a and b and c\n",
         "LOAD_NAME a; JUMP_IF_FALSE_OR_POP -> 10; LOAD_NAME b; JUMP_IF_FALSE_OR_POP -> 10; LOAD_NAME c; STORE_NAME x; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = not a\n", "LOAD_NAME a; UNARY_OP_MULTI NOT; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = -a, +a, ~a\n",
         "LOAD_NAME a; UNARY_OP_MULTI NEGATIVE; LOAD_NAME a; UNARY_OP_MULTI POSITIVE; LOAD_NAME a; "
         "UNARY_OP_MULTI INVERT; BUILD_TUPLE 3; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        // Precedence from the tree, operators from the token runs.
        {"x = a | b ^ c & d << e + f * g ** h\n",
         "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; LOAD_NAME d; LOAD_NAME e; LOAD_NAME f; LOAD_NAME g; LOAD_NAME h; "
         "BINARY_OP_MULTI POWER; BINARY_OP_MULTI MULTIPLY; BINARY_OP_MULTI ADD; BINARY_OP_MULTI LSHIFT; "
         "BINARY_OP_MULTI AND; BINARY_OP_MULTI XOR; BINARY_OP_MULTI OR; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a / b // c % d @ e - f >> g\n",
         "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI TRUE_DIVIDE; LOAD_NAME c; BINARY_OP_MULTI FLOOR_DIVIDE; "
         "LOAD_NAME d; BINARY_OP_MULTI MODULO; LOAD_NAME e; BINARY_OP_MULTI MAT_MULTIPLY; LOAD_NAME f; "
         "BINARY_OP_MULTI SUBTRACT; LOAD_NAME g; BINARY_OP_MULTI RSHIFT; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a < b, a > b, a == b, a <= b, a >= b, a != b\n",
         "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI LESS; LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI MORE; "
         "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI EQUAL; LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI LESS_EQUAL; "
         "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI MORE_EQUAL; LOAD_NAME a; LOAD_NAME b; "
         "BINARY_OP_MULTI NOT_EQUAL; BUILD_TUPLE 6; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a in b, a not in b, a is b, a is not b\n",
         "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IN; LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IN; "
         "UNARY_OP_MULTI NOT; LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IS; LOAD_NAME a; LOAD_NAME b; "
         "BINARY_OP_MULTI IS; UNARY_OP_MULTI NOT; BUILD_TUPLE 4; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        // b once; a false link leaves its false value and skips c.
        {"x = a < b < c\n",
         "LOAD_NAME a; LOAD_NAME b; DUP_TOP; ROT_THREE; BINARY_OP_MULTI LESS; JUMP_IF_FALSE_OR_POP -> 14; LOAD_NAME c; "
         "BINARY_OP_MULTI LESS; JUMP -> 16; ROT_TWO; POP_TOP; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a < b <= c == d\n",
         "LOAD_NAME a; LOAD_NAME b; DUP_TOP; ROT_THREE; BINARY_OP_MULTI LESS; JUMP_IF_FALSE_OR_POP -> 21; LOAD_NAME c; "
         "DUP_TOP; ROT_THREE; BINARY_OP_MULTI LESS_EQUAL; JUMP_IF_FALSE_OR_POP -> 21; LOAD_NAME d; "
         "BINARY_OP_MULTI EQUAL; JUMP -> 23; ROT_TWO; POP_TOP; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a if c else b\n",
         "LOAD_NAME c; POP_JUMP_IF_FALSE -> 8; LOAD_NAME a; JUMP -> 10; LOAD_NAME b; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        // Folded by the parser.
        {"x = 2 + 3 * 4\n", "LOAD_CONST_SMALL_INT_MULTI 14; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = None, True, False, ...\n",
         "LOAD_CONST_OBJ #0 (None, True, False, Ellipsis); STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = (a, None, ...)\n",
         "LOAD_NAME a; LOAD_CONST_NONE; LOAD_CONST_OBJ #0 Ellipsis; BUILD_TUPLE 3; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, DisplaysAndSubscripts) {
    const OpsCase cases[] = {
        {"x = ()\n", "BUILD_TUPLE 0; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = (a,)\n", "LOAD_NAME a; BUILD_TUPLE 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = a, b\n", "LOAD_NAME a; LOAD_NAME b; BUILD_TUPLE 2; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = (1, 2)\n", "LOAD_CONST_OBJ #0 (1, 2); STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = []\n", "BUILD_LIST 0; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = [a]\n", "LOAD_NAME a; BUILD_LIST 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = [a, 1,]\n",
         "LOAD_NAME a; LOAD_CONST_SMALL_INT_MULTI 1; BUILD_LIST 2; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = {}\n", "BUILD_MAP 0; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        // The value before its key; the map is sized for its items.
        {"x = {a: b}\n", "BUILD_MAP 1; LOAD_NAME b; LOAD_NAME a; STORE_MAP; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = {a: b, c: d,}\n",
         "BUILD_MAP 2; LOAD_NAME b; LOAD_NAME a; STORE_MAP; LOAD_NAME d; LOAD_NAME c; STORE_MAP; STORE_NAME x; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = {a}\n", "LOAD_NAME a; BUILD_SET 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = {a,}\n", "LOAD_NAME a; BUILD_SET 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = {a, b}\n", "LOAD_NAME a; LOAD_NAME b; BUILD_SET 2; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[1:2]\n",
         "LOAD_NAME s; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_SMALL_INT_MULTI 2; BUILD_SLICE 2; LOAD_SUBSCR; "
         "STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[1:]\n",
         "LOAD_NAME s; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_NONE; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[:2]\n",
         "LOAD_NAME s; LOAD_CONST_NONE; LOAD_CONST_SMALL_INT_MULTI 2; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[::]\n",
         "LOAD_NAME s; LOAD_CONST_NONE; LOAD_CONST_NONE; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"x = s[::2]\n",
         "LOAD_NAME s; LOAD_CONST_NONE; LOAD_CONST_NONE; LOAD_CONST_SMALL_INT_MULTI 2; BUILD_SLICE 3; LOAD_SUBSCR; "
         "STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[a:b:c]\n",
         "LOAD_NAME s; LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; BUILD_SLICE 3; LOAD_SUBSCR; STORE_NAME x; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"x = s[a:b:]\n",
         "LOAD_NAME s; LOAD_NAME a; LOAD_NAME b; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"x = s[i, j]\n",
         "LOAD_NAME s; LOAD_NAME i; LOAD_NAME j; BUILD_TUPLE 2; LOAD_SUBSCR; STORE_NAME x; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        {"x = s[i, 1:]\n",
         "LOAD_NAME s; LOAD_NAME i; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_NONE; BUILD_SLICE 2; BUILD_TUPLE 2; "
         "LOAD_SUBSCR; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, CallsAndMethodCalls) {
    const OpsCase cases[] = {
        {"obj.m(1)\n",
         "LOAD_NAME obj; LOAD_METHOD m; LOAD_CONST_SMALL_INT_MULTI 1; CALL_METHOD n_pos 1, n_kw 0; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // The parenthesised part is an expression of its own: an attribute, then a plain call.
        {"(obj.m)(1)\n",
         "LOAD_NAME obj; LOAD_ATTR m; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"a.b.c(1)[2].d\n",
         "LOAD_NAME a; LOAD_ATTR b; LOAD_METHOD c; LOAD_CONST_SMALL_INT_MULTI 1; CALL_METHOD n_pos 1, n_kw 0; "
         "LOAD_CONST_SMALL_INT_MULTI 2; LOAD_SUBSCR; LOAD_ATTR d; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(a, k=b)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_CONST_STRING k; LOAD_NAME b; CALL_FUNCTION n_pos 1, n_kw 1; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"f()()\n",
         "LOAD_NAME f; CALL_FUNCTION n_pos 0, n_kw 0; CALL_FUNCTION n_pos 0, n_kw 0; POP_TOP; LOAD_CONST_NONE; "
         "RETURN_VALUE"},
        // Star arguments: bit k of the bitmap marks positional argument k as an iterable.
        {"f(*a, b)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION_VAR_KW n_pos 2, n_kw 0; "
         "POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(a, *b, *c)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; LOAD_CONST_SMALL_INT_MULTI 6; "
         "CALL_FUNCTION_VAR_KW n_pos 3, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // ** is a key of null and the mapping; the bitmap is there (empty) for the star form.
        {"f(**k)\n",
         "LOAD_NAME f; LOAD_NULL; LOAD_NAME k; LOAD_CONST_SMALL_INT_MULTI 0; CALL_FUNCTION_VAR_KW n_pos 0, n_kw 1; "
         "POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(*a, b, k=1, **kw)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_CONST_STRING k; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NULL; "
         "LOAD_NAME kw; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION_VAR_KW n_pos 2, n_kw 2; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        // Positional words come before the keyword pairs even when a star follows a keyword.
        {"f(x=1, *a)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_CONST_STRING x; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_SMALL_INT_MULTI 1; "
         "CALL_FUNCTION_VAR_KW n_pos 1, n_kw 1; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(x=1, *a, y=2, *b)\n",
         "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_CONST_STRING x; LOAD_CONST_SMALL_INT_MULTI 1; "
         "LOAD_CONST_STRING y; LOAD_CONST_SMALL_INT_MULTI 2; LOAD_CONST_SMALL_INT_MULTI 3; "
         "CALL_FUNCTION_VAR_KW n_pos 2, n_kw 2; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // For a method the bits count from the first argument after the object.
        {"o.m(*a, **k)\n",
         "LOAD_NAME o; LOAD_METHOD m; LOAD_NAME a; LOAD_NULL; LOAD_NAME k; LOAD_CONST_SMALL_INT_MULTI 1; "
         "CALL_METHOD_VAR_KW n_pos 1, n_kw 1; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(y := 2)\n",
         "LOAD_NAME f; LOAD_CONST_SMALL_INT_MULTI 2; DUP_TOP; STORE_NAME y; CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
        {"f(x for x in y)\n",
         "LOAD_NAME f; MAKE_FUNCTION child 0; LOAD_NAME y; GET_ITER; CALL_FUNCTION n_pos 1, n_kw 0; "
         "CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE"},
        // After the class body function and the name.
        {"class C(*bases):\n    pass\n",
         "LOAD_BUILD_CLASS; MAKE_FUNCTION child 0; LOAD_CONST_STRING C; LOAD_NAME bases; LOAD_CONST_SMALL_INT_MULTI 4; "
         "CALL_FUNCTION_VAR_KW n_pos 3, n_kw 0; STORE_NAME C; LOAD_CONST_NONE; RETURN_VALUE"},
        {"class C(A, metaclass=M):\n    pass\n",
         "LOAD_BUILD_CLASS; MAKE_FUNCTION child 0; LOAD_CONST_STRING C; LOAD_NAME A; LOAD_CONST_STRING metaclass; "
         "LOAD_NAME M; CALL_FUNCTION n_pos 3, n_kw 1; STORE_NAME C; LOAD_CONST_NONE; RETURN_VALUE"},
        {"class C():\n    pass\n",
         "LOAD_BUILD_CLASS; MAKE_FUNCTION child 0; LOAD_CONST_STRING C; CALL_FUNCTION n_pos 2, n_kw 0; STORE_NAME C; "
         "LOAD_CONST_NONE; RETURN_VALUE"},
    };
    ExpectOps(cases);
}

TEST_F(CompileTest, StarBitmapAndArgumentCountEncodings) {
    // Bit 29 is the highest that a small integer holds: 2**29 as a signed number is the five
    // groups 2, 0, 0, 0, 0.
    std::string src = "f(" + repeat("a, ", 29) + "*b)\n";
    Compiled c;
    Compile(&c, src.c_str());
    ASSERT_TRUE(c.ok) << c.message;
    std::string code = code_hex(c.rc);
    EXPECT_NE(code.find("22 82 80 80 80 00 35 1e"), std::string::npos) << code;

    // 255 positional arguments still fit their operand byte: 0xff as a var-uint is 81 7f.
    src = "f(" + repeat("a, ", 255) + ")\n";
    Compile(&c, src.c_str());
    ASSERT_TRUE(c.ok) << c.message;
    EXPECT_NE(code_hex(c.rc).find("34 81 7f 59"), std::string::npos);

    // One keyword: n_pos | n_kw << 8 = 0x101 takes two bytes.
    EXPECT_NE(code_hex((Compile(&c, "f(a, k=b)\n"), c.rc)).find("34 82 01"), std::string::npos);
    // a, *b, c: 1 | 1 << 8.
    EXPECT_NE(code_hex((Compile(&c, "a, *b, c = d\n"), c.rc)).find("31 82 01"), std::string::npos);
}

TEST_F(CompileTest, SmallIntegerLoads) {
    struct Case {
        const char *src;
        const char *code;
    };
    // -16..47 are one opcode byte 0x80 + v; beyond, a signed var-number whose first group's
    // bit 6 is the sign (64 needs a leading 0x00 group, -65 a leading 0x7f one).
    const Case cases[] = {
        {"x = 47\n", "af 16 02 51 63"},        {"x = -16\n", "70 16 02 51 63"},
        {"x = 48\n", "22 30 16 02 51 63"},     {"x = -17\n", "22 6f 16 02 51 63"},
        {"x = 100\n", "22 80 64 16 02 51 63"}, {"x = 63\n", "22 3f 16 02 51 63"},
        {"x = 64\n", "22 80 40 16 02 51 63"},  {"x = -64\n", "22 40 16 02 51 63"},
        {"x = -65\n", "22 ff 3f 16 02 51 63"},
        // The largest small integer, 2**30 - 1: groups 3, 7f, 7f, 7f, 7f.
        {"x = 1073741823\n", "22 83 ff ff ff 7f 16 02 51 63"},
        // One more is an int object: a constant.
        {"x = 1073741824\n", "23 00 16 02 51 63"},
    };
    for (const Case &k : cases) {
        Compiled c;
        Compile(&c, k.src);
        ASSERT_TRUE(c.ok) << k.src << c.message;
        EXPECT_EQ(code_hex(c.rc), k.code) << k.src;
    }
}

// ---------------------------------------------------------------------------------------------
// Jump encodings

// A while loop over a body of the given size in bytes ("a = 1" is 3 bytes, "a = b" 4).
static std::string while_loop(size_t n3, size_t n4) {
    return "while x:\n" + repeat("    a = 1\n", n3) + repeat("    a = b\n", n4);
}

TEST_F(CompileTest, JumpsNearTheShortFormBoundary) {
    // The loop: JUMP to the test at the bottom, the body of B bytes, LOAD_NAME x, then
    // POP_JUMP_IF_TRUE back to the body. In the code-size pass a forward jump measures its
    // distance with the offsets of the stack-size pass (every jump long), so the JUMP is short
    // when B + 1 <= 63; the backward jump is short when B + 4 <= 64. Long forms hold
    // (distance - 1) + 0x4000 for signed jumps, low 7 bits first with bit 7 set.
    struct Case {
        size_t n3, n4;
        const char *jump;     // the first instruction
        const char *pop_jump; // the instruction after LOAD_NAME x
    };
    const Case cases[] = {
        {20, 0, "42 7c", "43 00"},    // B = 60: +60 and -64, both short
        {19, 1, "42 7d", "43 be 7f"}, // B = 61: -65 is long: -66 + 0x4000 = 0x3fbe
        {18, 2, "42 7e", "43 bd 7f"}, // B = 62: forward still short (measured 63); back -66
        {21, 0, "42 bf 80", "43 bc 7f"}, // B = 63: measured 64, long: 63 + 0x4000; back -68
    };
    for (const Case &k : cases) {
        std::string src = while_loop(k.n3, k.n4);
        Compiled c;
        Compile(&c, src.c_str());
        ASSERT_TRUE(c.ok) << c.message;
        ox_bytecode_prelude_t pre = prelude_of(c.rc);
        const byte *code = pre.opcodes;
        size_t jump_len = ox_opcode_size(code);
        size_t body = 3 * k.n3 + 4 * k.n4;
        const byte *pop_jump = code + jump_len + body + 2;
        EXPECT_EQ(hex(code, jump_len), k.jump) << "body " << body;
        EXPECT_EQ(hex(pop_jump, ox_opcode_size(pop_jump)), k.pop_jump) << "body " << body;
        // Both land where they should: the test and the first body instruction.
        EXPECT_EQ(ox_bytecode_jump_target(code), pop_jump - 2);
        EXPECT_EQ(ox_bytecode_jump_target(pop_jump), code + jump_len);
    }
}

TEST_F(CompileTest, UnsignedForwardJumpBoundary) {
    // for a in y: body of B bytes. FOR_ITER at 3 is unsigned (0..127 short); its target lies
    // past the jump back, which is long here. Measured with the stack-size pass's offsets
    // (FOR_ITER and the jump back both 3 bytes) the distance is B + 6, so FOR_ITER is short up
    // to B = 121, where the final distance is B + 5 = 126. At B = 122 the long form holds 127
    // (ff 00), at B = 123 it holds 128 (80 01). The jump back from 7 + B (short FOR_ITER) or
    // 8 + B to 3 is -(B + 6) or -(B + 7), stored long as that - 1 + 0x4000.
    struct Case {
        size_t n3, n4;
        const char *for_iter;
        const char *jump_back;
    };
    const Case cases[] = {
        {35, 4, "4b 7e", "42 80 7f"},    // B = 121: -127 - 1 -> 0x3f80
        {38, 2, "4b ff 00", "42 fe 7e"}, // B = 122: -129 - 1 -> 0x3f7e
        {41, 0, "4b 80 01", "42 fd 7e"}, // B = 123: -130 - 1 -> 0x3f7d
    };
    for (const Case &k : cases) {
        std::string src = "for a in y:\n" + repeat("    b = 1\n", k.n3) + repeat("    b = c\n", k.n4);
        Compiled c;
        Compile(&c, src.c_str());
        ASSERT_TRUE(c.ok) << c.message;
        const byte *code = prelude_of(c.rc).opcodes;
        const byte *for_iter = code + 3;
        size_t fi_len = ox_opcode_size(for_iter);
        const byte *jump_back = for_iter + fi_len + 2 + 3 * k.n3 + 4 * k.n4;
        EXPECT_EQ(hex(for_iter, fi_len), k.for_iter);
        EXPECT_EQ(hex(jump_back, ox_opcode_size(jump_back)), k.jump_back);
        EXPECT_EQ(ox_bytecode_jump_target(jump_back), for_iter);
        EXPECT_EQ(ox_bytecode_jump_target(for_iter), jump_back + ox_opcode_size(jump_back));
    }
}

TEST_F(CompileTest, JumpThatShortensLateIsEmittedAgain) {
    // if c: / if d: inner body of 30 bytes / tail of 28 bytes. In the code-size pass the outer
    // jump measures 64 with the long inner jump of the stack-size pass: long. The first emit
    // pass measures 63 with the now short inner jump and makes it short, which moves the code
    // up: a second emit pass writes the final 62. The inner jump jumps 30.
    std::string src = "if c:\n    if d:\n" + repeat("        a = 1\n", 10) + repeat("    a = b\n", 7);
    Compiled c;
    Compile(&c, src.c_str());
    ASSERT_TRUE(c.ok) << c.message;
    std::string code = code_hex(c.rc);
    EXPECT_EQ(code.substr(0, 23), "11 02 44 7e 11 03 44 5e") << code;
    const byte *op = prelude_of(c.rc).opcodes;
    EXPECT_EQ(ox_bytecode_jump_target(op + 2), op + 4 + 4 + 30 + 28);
}

TEST_F(CompileTest, LongJumpOutOfRangeIsBytecodeOverflow) {
    // A back jump over more than 16384 bytes does not fit two offset bytes. The body: 13 calls
    // of 255 arguments of 5 code bytes each (LOAD_CONST_SMALL_INT 100000000), 16653 bytes, one
    // call per line, so that each line's run of line-table entries is longer than the
    // emitter's scratch bytes in the measuring passes.
    std::string call = "    f(" + repeat("100000000, ", 255) + ")\n";
    std::string src = "while x:\n" + repeat(call, 13);
    Compiled c;
    Compile(&c, src.c_str());
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.exc_type, "RuntimeError");
    EXPECT_EQ(c.message, "bytecode overflow");
    EXPECT_TRUE(c.tree_released);
}

// ---------------------------------------------------------------------------------------------
// Locals, closures and cells

TEST_F(CompileTest, FastLocalsUseTheMultiOpcodesUpToFifteen) {
    std::string src = "def f():\n";
    for (int i = 0; i <= 16; i++) {
        src += "    a" + std::to_string(i) + " = 0\n";
    }
    src += "    return a15 + a16\n";
    Compiled c;
    Compile(&c, src.c_str());
    ASSERT_TRUE(c.ok) << c.message;
    std::string expected;
    for (int i = 0; i < 16; i++) {
        char buf[8];
        snprintf(buf, sizeof(buf), "80 %02x ", 0xc0 + i);
        expected += buf;
    }
    expected += "80 26 10 bf 24 10 f2 63";
    EXPECT_EQ(code_hex(child(c.rc, 0)), expected);
    // n_state 17 + 2 = 19: S = 18 needs a second signature byte (S >> 4 = 1 lands in bits 4-5).
    EXPECT_EQ(prelude_hex(child(c.rc, 0)).substr(0, 5), "90 10");
}

TEST_F(CompileTest, ModuleAndFunctionNames) {
    // In a function, bound names are fast locals and the others globals.
    EXPECT_EQ(Ops("def f():\n    x = 1\n    return y\n", {0}),
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_FAST_MULTI 0; LOAD_GLOBAL y; RETURN_VALUE");
    // Read before it is bound is still a local.
    EXPECT_EQ(Ops("def f():\n    g(x)\n    x = 1\n", {0}),
              "LOAD_GLOBAL g; LOAD_FAST_MULTI 0; CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; "
              "STORE_FAST_MULTI 0; LOAD_CONST_NONE; RETURN_VALUE");
    // global in a function also turns the module's own uses into global forms.
    EXPECT_EQ(Ops("x = 0\ndef f():\n    global x\n    x = 1\n"),
              "LOAD_CONST_SMALL_INT_MULTI 0; STORE_GLOBAL x; MAKE_FUNCTION child 0; STORE_NAME f; LOAD_CONST_NONE; "
              "RETURN_VALUE");
    EXPECT_EQ(Ops("x = 0\ndef f():\n    global x\n    x = 1\n    del x\n", {0}),
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_GLOBAL x; DELETE_GLOBAL x; LOAD_CONST_NONE; RETURN_VALUE");
    // "x: T" alone makes x a local of the function.
    EXPECT_EQ(Ops("def f():\n    x: int\n    return x\n", {0}), "LOAD_FAST_MULTI 0; RETURN_VALUE");
    // Class bodies bind through the locals dict and never provide closure variables.
    EXPECT_EQ(Ops("class C:\n    x = 1\n    def m(self):\n        return x\n", {0, 0}), "LOAD_GLOBAL x; RETURN_VALUE");
    EXPECT_EQ(Ops("class C:\n    x = 1\n", {0}),
              "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING C; STORE_NAME __qualname__; "
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("def f(a):\n    del a\n", {0}), "DELETE_FAST 0; LOAD_CONST_NONE; RETURN_VALUE");
}

TEST_F(CompileTest, ClosuresCloseOverCellsInTheParentsOrder) {
    // f's parameter a is a cell in its own slot; g gets it as its first (unnamed) argument.
    const char *one = "def f(a):\n    def g():\n        return a\n    return g\n";
    EXPECT_EQ(Ops(one, {0}), "LOAD_FAST_MULTI 0; MAKE_CLOSURE child 0, 1 cells; STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; "
                             "RETURN_VALUE");
    EXPECT_EQ(Ops(one, {0, 0}), "LOAD_DEREF 0; RETURN_VALUE");
    Compiled c;
    Compile(&c, one);
    ASSERT_TRUE(c.ok);
    ox_bytecode_prelude_t f = prelude_of(child(c.rc, 0));
    ox_bytecode_prelude_t g = prelude_of(child(child(c.rc, 0), 0));
    EXPECT_EQ(f.n_cell, 1u);
    EXPECT_EQ(f.cells[0], 0u);
    EXPECT_EQ(g.sig.n_pos_args, 1u);
    // The free variable's slot is named "*": no keyword can reach it.
    EXPECT_EQ(c.context.constants.qstr_table[ox_decode_uint_value(g.arg_names)], OX_QSTR__star_);

    // Three levels: the middle function passes the cell on as a free variable of its own.
    const char *three = "def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n"
                        "    return g\n";
    EXPECT_EQ(Ops(three, {0}), "LOAD_CONST_SMALL_INT_MULTI 1; STORE_DEREF 1; LOAD_FAST_MULTI 1; "
                               "MAKE_CLOSURE child 0, 1 cells; STORE_FAST_MULTI 0; LOAD_FAST_MULTI 0; RETURN_VALUE");
    EXPECT_EQ(Ops(three, {0, 0}), "LOAD_FAST_MULTI 0; MAKE_CLOSURE child 0, 1 cells; STORE_FAST_MULTI 1; "
                                  "LOAD_FAST_MULTI 1; RETURN_VALUE");
    EXPECT_EQ(Ops(three, {0, 0, 0}), "LOAD_DEREF 0; RETURN_VALUE");

    // Two cells, loaded in the parent's order whatever the child's order of use.
    const char *two = "def f(p, q):\n    def g():\n        return q + p\n    return g\n";
    EXPECT_EQ(Ops(two, {0}), "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; MAKE_CLOSURE child 0, 2 cells; STORE_FAST_MULTI 2; "
                             "LOAD_FAST_MULTI 2; RETURN_VALUE");
    EXPECT_EQ(Ops(two, {0, 0}), "LOAD_DEREF 1; LOAD_DEREF 0; BINARY_OP_MULTI ADD; RETURN_VALUE");

    // Defaults go below the cells.
    const char *defaults = "def f(x):\n    def g(a=1):\n        return x\n    return g\n";
    EXPECT_EQ(Ops(defaults, {0}), "LOAD_CONST_SMALL_INT_MULTI 1; BUILD_TUPLE 1; LOAD_NULL; LOAD_FAST_MULTI 0; "
                                  "MAKE_CLOSURE_DEFARGS child 0, 1 cells; STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; "
                                  "RETURN_VALUE");
    Compile(&c, defaults);
    ASSERT_TRUE(c.ok);
    g = prelude_of(child(child(c.rc, 0), 0));
    EXPECT_EQ(g.sig.n_pos_args, 2u);
    EXPECT_EQ(g.sig.n_def_pos_args, 1u);
}

TEST_F(CompileTest, NonlocalRebindsTheEnclosingCell) {
    const char *src = "def f():\n    x = 0\n    def g():\n        nonlocal x\n        x += 1\n    return g\n";
    EXPECT_EQ(Ops(src, {0}), "LOAD_CONST_SMALL_INT_MULTI 0; STORE_DEREF 1; LOAD_FAST_MULTI 1; "
                             "MAKE_CLOSURE child 0, 1 cells; STORE_FAST_MULTI 0; LOAD_FAST_MULTI 0; RETURN_VALUE");
    EXPECT_EQ(Ops(src, {0, 0}), "LOAD_DEREF 0; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; "
                                "STORE_DEREF 0; LOAD_CONST_NONE; RETURN_VALUE");
}

TEST_F(CompileTest, SuperWithoutArguments) {
    const char *src = "class C(B):\n    def m(self, x):\n        super().m(x)\n        return super().y\n";
    // The class body hands its __class__ cell to the method and returns the cell itself.
    EXPECT_EQ(Ops(src, {0}), "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING C; STORE_NAME __qualname__; "
                             "LOAD_FAST_MULTI 0; MAKE_CLOSURE child 0, 1 cells; STORE_NAME m; LOAD_FAST_MULTI 0; "
                             "RETURN_VALUE");
    EXPECT_EQ(Ops(src, {0, 0}), "LOAD_GLOBAL super; LOAD_DEREF 0; LOAD_FAST_MULTI 1; LOAD_SUPER_METHOD m; "
                                "LOAD_FAST_MULTI 2; CALL_METHOD n_pos 1, n_kw 0; POP_TOP; LOAD_GLOBAL super; "
                                "LOAD_DEREF 0; LOAD_FAST_MULTI 1; CALL_FUNCTION n_pos 2, n_kw 0; LOAD_ATTR y; "
                                "RETURN_VALUE");
    // Without super() the cell is not needed: the body returns None.
    EXPECT_EQ(Ops("class C:\n    def m(self):\n        pass\n", {0}),
              "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING C; STORE_NAME __qualname__; "
              "MAKE_FUNCTION child 0; STORE_NAME m; LOAD_CONST_NONE; RETURN_VALUE");
}

// ---------------------------------------------------------------------------------------------
// Definitions

TEST_F(CompileTest, FunctionDefaultsAndSignatures) {
    const char *src = "def f(a, b=1, *, c, d=2):\n    pass\n";
    EXPECT_EQ(Ops(src), "LOAD_CONST_SMALL_INT_MULTI 1; BUILD_TUPLE 1; BUILD_MAP 0; LOAD_CONST_SMALL_INT_MULTI 2; "
                        "LOAD_CONST_STRING d; STORE_MAP; MAKE_FUNCTION_DEFARGS child 0; STORE_NAME f; "
                        "LOAD_CONST_NONE; RETURN_VALUE");
    Compiled c;
    Compile(&c, src);
    ASSERT_TRUE(c.ok);
    ox_bytecode_prelude_t f = prelude_of(child(c.rc, 0));
    EXPECT_EQ(f.sig.scope_flags, (size_t)OX_SCOPE_FLAG_DEFKWARGS);
    EXPECT_EQ(f.sig.n_pos_args, 2u);
    EXPECT_EQ(f.sig.n_kwonly_args, 2u);
    EXPECT_EQ(f.sig.n_def_pos_args, 1u);

    EXPECT_EQ(Ops("def f(*, k=1):\n    pass\n"),
              "LOAD_NULL; BUILD_MAP 0; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING k; STORE_MAP; "
              "MAKE_FUNCTION_DEFARGS child 0; STORE_NAME f; LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("def f(a: int = 1, b: str = 'x') -> int:\n    pass\n"),
              "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING x; BUILD_TUPLE 2; LOAD_NULL; "
              "MAKE_FUNCTION_DEFARGS child 0; STORE_NAME f; LOAD_CONST_NONE; RETURN_VALUE");

    // def f(a): fun_data is the signature 09 (S = 1, A = 1), the sizes 06 (n_info 3), the
    // name f and the parameter a (qstr indices 2 and 3), the line entry 20 (pass is on line
    // 2), then the code.
    Compile(&c, "def f(a):\n    pass\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(hex(child(c.rc, 0)->fun_data, child(c.rc, 0)->fun_data_len), "09 06 02 03 20 51 63");
    // Five positional parameters need a second signature byte: S = 5, A = 5 -> a9 04.
    Compile(&c, "def f(a, b, c, d, e):\n    pass\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(prelude_hex(child(c.rc, 0)).substr(0, 5), "a9 04");
}

TEST_F(CompileTest, StarParameterComesAfterTheKeywordOnlyOnes) {
    Compiled c;
    Compile(&c, "def f(a, *args, b, **kw):\n    return a, b, args, kw\n");
    ASSERT_TRUE(c.ok);
    const ox_raw_code_t *f = child(c.rc, 0);
    ox_bytecode_prelude_t pre = prelude_of(f);
    EXPECT_EQ(pre.sig.scope_flags, (size_t)(OX_SCOPE_FLAG_VARARGS | OX_SCOPE_FLAG_VARKEYWORDS));
    EXPECT_EQ(pre.sig.n_pos_args, 1u);
    EXPECT_EQ(pre.sig.n_kwonly_args, 1u);
    // Slots: a 0, b 1, args 2 (local A + K), kw 3.
    EXPECT_EQ(ops(f, &c.context.constants),
              "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; LOAD_FAST_MULTI 2; LOAD_FAST_MULTI 3; BUILD_TUPLE 4; RETURN_VALUE");
    EXPECT_NE(listing(f, &c.context.constants).find("args: a b\n"), std::string::npos);
}

TEST_F(CompileTest, LambdasAndGenerators) {
    EXPECT_EQ(Ops("f = lambda x, y=1: x + y\n"), "LOAD_CONST_SMALL_INT_MULTI 1; BUILD_TUPLE 1; LOAD_NULL; "
                                                 "MAKE_FUNCTION_DEFARGS child 0; STORE_NAME f; LOAD_CONST_NONE; "
                                                 "RETURN_VALUE");
    EXPECT_EQ(Ops("f = lambda x, y=1: x + y\n", {0}), "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; BINARY_OP_MULTI ADD; "
                                                      "RETURN_VALUE");
    // A lambda that yields returns None, not its value.
    EXPECT_EQ(Ops("f = lambda: (yield)\n", {0}), "LOAD_CONST_NONE; YIELD_VALUE; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE");
    const char *gen = "def g():\n    yield\n    yield 1\n    x = yield from h()\n";
    EXPECT_EQ(Ops(gen, {0}), "LOAD_CONST_NONE; YIELD_VALUE; POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; YIELD_VALUE; "
                             "POP_TOP; LOAD_GLOBAL h; CALL_FUNCTION n_pos 0, n_kw 0; GET_ITER; LOAD_CONST_NONE; "
                             "YIELD_FROM; STORE_FAST_MULTI 0; LOAD_CONST_NONE; RETURN_VALUE");
    Compiled c;
    Compile(&c, gen);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(child(c.rc, 0)->is_generator);
    EXPECT_EQ(prelude_of(child(c.rc, 0)).sig.scope_flags, (size_t)OX_SCOPE_FLAG_GENERATOR);
    EXPECT_FALSE(c.rc->is_generator);
}

TEST_F(CompileTest, Decorators) {
    const char *src = "@d1\n@d2.attr(1)\n@oxbel.bytecode\ndef f():\n    pass\n";
    // Decorators are loaded first, the innermost ends up on top and is applied first;
    // @oxbel.bytecode is a compile-time option, never called.
    EXPECT_EQ(Ops(src), "LOAD_NAME d1; LOAD_NAME d2; LOAD_ATTR attr; LOAD_CONST_SMALL_INT_MULTI 1; "
                        "CALL_FUNCTION n_pos 1, n_kw 0; MAKE_FUNCTION child 0; CALL_FUNCTION n_pos 1, n_kw 0; "
                        "CALL_FUNCTION n_pos 1, n_kw 0; STORE_NAME f; LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops("@dataclass\nclass P:\n    x = 0\n"),
              "LOAD_NAME dataclass; LOAD_BUILD_CLASS; MAKE_FUNCTION child 0; LOAD_CONST_STRING P; "
              "CALL_FUNCTION n_pos 2, n_kw 0; CALL_FUNCTION n_pos 1, n_kw 0; STORE_NAME P; LOAD_CONST_NONE; "
              "RETURN_VALUE");
}

// ---------------------------------------------------------------------------------------------
// Comprehensions

TEST_F(CompileTest, ComprehensionsAreFunctionsOfTheirFirstIterable) {
    const char *list = "x = [v for v in y if v]\n";
    EXPECT_EQ(Ops(list), "MAKE_FUNCTION child 0; LOAD_NAME y; CALL_FUNCTION n_pos 1, n_kw 0; STORE_NAME x; "
                         "LOAD_CONST_NONE; RETURN_VALUE");
    // Offsets: 4 FOR_ITER, 8 POP_JUMP_IF_FALSE back to 4, 11 STORE_COMP (list, 5 below the
    // top: 4 iterator slots and the item), 13 JUMP back, 15 the exit.
    EXPECT_EQ(Ops(list, {0}), "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; FOR_ITER -> 15; STORE_FAST_MULTI 1; "
                              "LOAD_FAST_MULTI 1; POP_JUMP_IF_FALSE -> 4; LOAD_FAST_MULTI 1; STORE_COMP list at 5; "
                              "JUMP -> 4; RETURN_VALUE");
    Compiled c;
    Compile(&c, list);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(code_hex(child(c.rc, 0)), "2b 00 b0 5f 4b 09 c1 b1 44 3a b1 2f 14 42 35 63");
    ox_bytecode_prelude_t pre = prelude_of(child(c.rc, 0));
    EXPECT_EQ(pre.sig.n_pos_args, 1u);
    EXPECT_EQ(pre.sig.n_state, 2u + 6u); // 2 locals; list, 4 iterator slots, the item

    // Value then key, and the dict one slot deeper.
    EXPECT_EQ(Ops("x = {k: v for k, v in items}\n", {0}),
              "BUILD_MAP 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; FOR_ITER -> 16; UNPACK_SEQUENCE 2; STORE_FAST_MULTI 1; "
              "STORE_FAST_MULTI 2; LOAD_FAST_MULTI 2; LOAD_FAST_MULTI 1; STORE_COMP dict at 6; JUMP -> 4; "
              "RETURN_VALUE");
    EXPECT_EQ(Ops("x = {a for a in b}\n", {0}),
              "BUILD_SET 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; FOR_ITER -> 12; STORE_FAST_MULTI 1; "
              "LOAD_FAST_MULTI 1; STORE_COMP set at 5; JUMP -> 4; RETURN_VALUE");
    // A nested for evaluates its iterable inside; the collection is 4 slots further down.
    EXPECT_EQ(Ops("x = [a + b for a in c for b in a]\n", {0}),
              "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; FOR_ITER -> 21; STORE_FAST_MULTI 1; "
              "LOAD_FAST_MULTI 1; GET_ITER_STACK; FOR_ITER -> 19; STORE_FAST_MULTI 2; LOAD_FAST_MULTI 1; "
              "LOAD_FAST_MULTI 2; BINARY_OP_MULTI ADD; STORE_COMP list at 9; JUMP -> 9; JUMP -> 4; RETURN_VALUE");
    // A generator expression holds its iterator object in the four slots: null, it, null, null.
    const char *gen = "g = (x * 2 for x in y)\n";
    EXPECT_EQ(Ops(gen), "MAKE_FUNCTION child 0; LOAD_NAME y; GET_ITER; CALL_FUNCTION n_pos 1, n_kw 0; STORE_NAME g; "
                        "LOAD_CONST_NONE; RETURN_VALUE");
    EXPECT_EQ(Ops(gen, {0}), "LOAD_NULL; LOAD_FAST_MULTI 0; LOAD_NULL; LOAD_NULL; FOR_ITER -> 14; STORE_FAST_MULTI 1; "
                             "LOAD_FAST_MULTI 1; LOAD_CONST_SMALL_INT_MULTI 2; BINARY_OP_MULTI MULTIPLY; YIELD_VALUE; "
                             "POP_TOP; JUMP -> 4; LOAD_CONST_NONE; RETURN_VALUE");
    Compile(&c, gen);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(child(c.rc, 0)->is_generator);

    // {k: v for k in a for v in b}: depth 1 and a dict: position (9 + 1) << 2 | 1 = 0x29.
    Compile(&c, "x = {k: v for k in a for v in b}\n");
    ASSERT_TRUE(c.ok);
    EXPECT_NE(code_hex(child(c.rc, 0)).find("2f 29"), std::string::npos);
}

TEST_F(CompileTest, ComprehensionsCloseOverAndWalrusBindsOutside) {
    // The enclosing function's variable reaches the comprehension as a cell.
    const char *closure = "def f(n):\n    return [i * n for i in range(3)]\n";
    EXPECT_EQ(Ops(closure, {0}), "LOAD_FAST_MULTI 0; MAKE_CLOSURE child 0, 1 cells; LOAD_GLOBAL range; "
                                 "LOAD_CONST_SMALL_INT_MULTI 3; CALL_FUNCTION n_pos 1, n_kw 0; "
                                 "CALL_FUNCTION n_pos 1, n_kw 0; RETURN_VALUE");
    EXPECT_EQ(Ops(closure, {0, 0}), "BUILD_LIST 0; LOAD_FAST_MULTI 1; GET_ITER_STACK; FOR_ITER -> 15; "
                                    "STORE_FAST_MULTI 2; LOAD_FAST_MULTI 2; LOAD_DEREF 0; BINARY_OP_MULTI MULTIPLY; "
                                    "STORE_COMP list at 5; JUMP -> 4; RETURN_VALUE");
    // := in a comprehension assigns the name of the enclosing function (a cell there).
    const char *walrus = "def g(a):\n    [y := x for x in a]\n    return y\n";
    EXPECT_EQ(Ops(walrus, {0}), "LOAD_FAST_MULTI 1; MAKE_CLOSURE child 0, 1 cells; LOAD_FAST_MULTI 0; "
                                "CALL_FUNCTION n_pos 1, n_kw 0; POP_TOP; LOAD_DEREF 1; RETURN_VALUE");
    EXPECT_EQ(Ops(walrus, {0, 0}), "BUILD_LIST 0; LOAD_FAST_MULTI 1; GET_ITER_STACK; FOR_ITER -> 15; "
                                   "STORE_FAST_MULTI 2; LOAD_FAST_MULTI 2; DUP_TOP; STORE_DEREF 0; "
                                   "STORE_COMP list at 5; JUMP -> 4; RETURN_VALUE");
    // At module level it is a global of the comprehension.
    EXPECT_EQ(Ops("[y := x for x in a]\n", {0}), "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; FOR_ITER -> 15; "
                                                 "STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; DUP_TOP; STORE_GLOBAL y; "
                                                 "STORE_COMP list at 5; JUMP -> 4; RETURN_VALUE");
}

// ---------------------------------------------------------------------------------------------
// Line numbers

TEST_F(CompileTest, LineTableEntries) {
    struct Case {
        std::string src;
        std::initializer_list<size_t> path;
        const char *line_table; // the table bytes, after the name and parameter names
    };
    const Case cases[] = {
        // 10 lines down after 3 bytes: the two-byte entry.
        {"x = 1\n" + repeat("\n", 9) + "y = 2\n", {}, "83 0a"},
        // One line per statement, 3 bytes apart: 3 | 1 << 5.
        {"x = 1\ny = 2\n", {}, "23"},
        // A comment and a blank line: 2 lines in one entry.
        {"x = 1\n# note\n\ny = 2\n", {}, "63"},
        // 5 lines: one-byte entries take at most 3 lines.
        {"x = 1\n\n\n\n\ny = 2\n", {}, "63 40"},
        // More than 2047 lines: 2047 in one entry, the rest in the next.
        {"x = 1\n" + repeat("\n", 2999) + "y = 2\n", {}, "f3 ff b0 b9"},
        // 39 bytes on one line (f and 17 arguments, the call, POP_TOP) before the next: bytes
        // above 15 use one-byte entries, at most 31 bytes, and no line while more than 31 remain.
        {"f(" + repeat("a, ", 16) + "a)\ng()\n", {}, "1f 28"},
        // A function's first statement is one line below the def.
        {"def f():\n    x = 1\n\n    return x\n", {0}, "20 42"},
    };
    for (const Case &k : cases) {
        Compiled c;
        Compile(&c, k.src.c_str());
        ASSERT_TRUE(c.ok) << c.message;
        const ox_raw_code_t *rc = c.rc;
        for (size_t i : k.path) {
            rc = child(rc, i);
        }
        ox_bytecode_prelude_t pre = prelude_of(rc);
        EXPECT_EQ(hex(pre.line_info, (size_t)(pre.line_info_top - pre.line_info)), k.line_table) << k.src.substr(0, 40);
    }
    Compiled c;
    Compile(&c, "def f():\n    x = 1\n\n    return x\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(hex(child(c.rc, 0)->fun_data, child(c.rc, 0)->fun_data_len), "08 06 02 20 42 81 c0 b0 63");
}

// ---------------------------------------------------------------------------------------------
// Module tables

TEST_F(CompileTest, QstrAndConstantTablesOfTheModule) {
    Compiled c;
    Compile(&c, "a = 1.0\nb = 1.0\nc = 1.5\nd = (1, 2)\ne = (1, 2)\nf = (1.0, 2)\ng = 0.0\nh = -0.0\n"
                "def k(a):\n    return a\n");
    ASSERT_TRUE(c.ok) << c.message;
    // The source file first, then the names in order of first use; a, shared by the module
    // and the function, once.
    const uint16_t *q = c.context.constants.qstr_table;
    EXPECT_STREQ(qstr_str(q[0]), "<test>");
    EXPECT_STREQ(qstr_str(q[1]), "<module>");
    const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "k"};
    for (size_t i = 0; i < OX_ARRAY_SIZE(names); i++) {
        EXPECT_STREQ(qstr_str(q[2 + i]), names[i]);
    }
    EXPECT_EQ(prelude_of(child(c.rc, 0)).qstr_block_name_idx, 10u);
    // Equal constants of the same type share an entry; 1 and 1.0 differ inside a tuple, and
    // so do 0.0 and -0.0.
    EXPECT_EQ(ops(c.rc, &c.context.constants),
              "LOAD_CONST_OBJ #0 1.0; STORE_NAME a; LOAD_CONST_OBJ #0 1.0; STORE_NAME b; LOAD_CONST_OBJ #1 1.5; "
              "STORE_NAME c; LOAD_CONST_OBJ #2 (1, 2); STORE_NAME d; LOAD_CONST_OBJ #2 (1, 2); STORE_NAME e; "
              "LOAD_CONST_OBJ #3 (1.0, 2); STORE_NAME f; LOAD_CONST_OBJ #4 0.0; STORE_NAME g; "
              "LOAD_CONST_OBJ #5 -0.0; STORE_NAME h; MAKE_FUNCTION child 0; STORE_NAME k; LOAD_CONST_NONE; "
              "RETURN_VALUE");
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(CompileTest, SyntaxErrors) {
    struct Case {
        std::string src;
        const char *message;
        size_t line;
        const char *block;
    };
    const Case cases[] = {
        {"x = 1\nnonlocal x\n", "can't declare nonlocal in outer code", 2, "<module>"},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3, "f"},
        {"def f():\n    print(x)\n    global x\n", "identifier redefined as global", 3, "f"},
        {"def f():\n    def g():\n        nonlocal y\n", "no binding for nonlocal found", 3, "g"},
        {"x = 1\ndef f():\n    nonlocal x\n", "no binding for nonlocal found", 3, "f"},
        {"class C:\n    x = 1\n    def m(self):\n        nonlocal x\n", "no binding for nonlocal found", 4, "m"},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5,
         "g"},
        {"break\n", "'break'/'continue' outside loop", 1, "<module>"},
        {"x = 1\nwhile x:\n    pass\nelse:\n    continue\n", "'break'/'continue' outside loop", 5, "<module>"},
        {"for x in y:\n    def g():\n        break\n", "'break'/'continue' outside loop", 3, "g"},
        {"del f()\n", "can't delete expression", 1, "<module>"},
        {"del 1\n", "can't delete expression", 1, "<module>"},
        {"del ()\n", "can't delete expression", 1, "<module>"},
        {"del [a, b]\n", "can't delete expression", 1, "<module>"},
        {"del (x for x in y)\n", "can't delete expression", 1, "<module>"},
        {"del a + b\n", "can't delete expression", 1, "<module>"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3, "<module>"},
        {"def f(a, a):\n    pass\n", "argument name reused", 1, "f"},
        {"def f(a, *, a):\n    pass\n", "argument name reused", 1, "f"},
        {"x = 1\nf = lambda a, a: 0\n", "argument name reused", 2, "<lambda>"},
        {"def f(**k, a):\n    pass\n", "invalid syntax", 1, "f"},
        {"def f(*a, *b):\n    pass\n", "invalid syntax", 1, "f"},
        {"f = lambda *a, *b: 0\n", "invalid syntax", 1, "<lambda>"},
        {"x = {1: 2, 3}\n", "invalid syntax", 1, "<module>"},
        {"x = {1, 2: 3}\n", "invalid syntax", 1, "<module>"},
        {"def f(a=1, b):\n    pass\n", "non-default argument follows default argument", 1, "<module>"},
        {"f = lambda a=1, b: 0\n", "non-default argument follows default argument", 1, "<module>"},
        {"*a\n", "*x must be assignment target", 1, "<module>"},
        {"x = [*a]\n", "*x must be assignment target", 1, "<module>"},
        {"x = 1, *a\n", "*x must be assignment target", 1, "<module>"},
        {"f() = 1\n", "can't assign to expression", 1, "<module>"},
        {"a.b() += 1\n", "can't assign to expression", 1, "<module>"},
        {"a + 1 = 2\n", "can't assign to expression", 1, "<module>"},
        {"x = 1\n() = x\n", "can't assign to expression", 2, "<module>"},
        {"(a, b) += 1\n", "can't assign to expression", 1, "<module>"},
        {"[a] += 1\n", "can't assign to expression", 1, "<module>"},
        {"x = 1\n1 = x\n", "can't assign to expression", 2, "<module>"},
        {"None = 1\n", "can't assign to expression", 1, "<module>"},
        {"[x for x in y] = 1\n", "can't assign to expression", 1, "<module>"},
        {"(f(x) := 1)\n", "can't assign to expression", 1, "<module>"},
        {"*a = b\n", "can't assign to expression", 1, "<module>"},
        {"a, *b, *c = d\n", "multiple *x in assignment", 1, "<module>"},
        {"f(**k, a)\n", "positional arg after **", 1, "<module>"},
        {"f(a=1, b)\n", "positional arg after keyword arg", 1, "<module>"},
        {"f(**k, *a)\n", "* arg after **", 1, "<module>"},
        {"f(a.b=1)\n", "LHS of keyword arg must be an id", 1, "<module>"},
        {"f(" + repeat("a, ", 30) + "*b)\n", "too many args", 1, "<module>"},
        {"class C(" + repeat("a, ", 28) + "*b):\n    pass\n", "too many args", 1, "<module>"},
        {"f(" + repeat("a, ", 256) + ")\n", "too many args", 1, "<module>"},
        {repeat("a, ", 256) + "*b = c\n", "too many args", 1, "<module>"},
        {"def f():\n    super().g()\n", "super() can't find self", 2, "f"},
        {"yield 1\n", "'yield' outside function", 1, "<module>"},
        {"class C:\n    yield\n", "'yield' outside function", 2, "C"},
        {"def f():\n    return [(yield) for y in z]\n", "'yield' outside function", 2, "<listcomp>"},
        {"@oxbel.native\ndef f():\n    pass\n", "invalid oxbel decorator", 1, "<module>"},
        {"@oxbel\ndef f():\n    pass\n", "invalid oxbel decorator", 1, "<module>"},
        {"@oxbel.bytecode.x\ndef f():\n    pass\n", "invalid oxbel decorator", 1, "<module>"},
        // Only the first error is reported.
        {"x = 1\nbreak\ncontinue\n", "'break'/'continue' outside loop", 2, "<module>"},
    };
    for (const Case &k : cases) {
        Compiled c;
        Compile(&c, k.src.c_str());
        ASSERT_FALSE(c.ok) << k.src;
        EXPECT_EQ(c.exc_type, "SyntaxError") << k.src;
        EXPECT_EQ(c.message, k.message) << k.src;
        EXPECT_EQ(c.line, k.line) << k.src;
        EXPECT_EQ(c.block, k.block) << k.src;
        EXPECT_TRUE(c.tree_released) << k.src;
    }
}

TEST_F(CompileTest, DeepNestingEndsInRecursionError) {
    // Limit the machine stack to a little more than the test runner's own frames use.
    // (The parser keeps its own stacks on the heap, which bounds the depth we can afford.)
    ox_stack_set_limit(ox_stack_usage() + 4 * 1024);
    std::string src = "x = " + repeat("[", 200) + "y" + repeat("]", 200) + "\n";
    Compiled c;
    Compile(&c, src.c_str());
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.exc_type, "RuntimeError");
    EXPECT_EQ(c.message, "maximum recursion depth exceeded");
    EXPECT_TRUE(c.tree_released);
    // Compiling goes on working afterwards.
    EXPECT_EQ(Ops("x = [[y]]\n"), "LOAD_NAME y; BUILD_LIST 1; BUILD_LIST 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE");
}

// ---------------------------------------------------------------------------------------------
// The interpreter runs the code as the forms mean it

// Compiles src into a function over fresh globals, runs it and returns repr(r), or the
// exception's type and message.
static std::string run_for_r(const char *src) {
    std::string out;
    ox_print_t print = {&out, append_to_string};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t globals = ox_obj_new_dict(0);
        ox_globals_set((ox_obj_dict_t *)OX_OBJ_TO_PTR(globals));
        ox_locals_set((ox_obj_dict_t *)OX_OBJ_TO_PTR(globals));
        qstr file = qstr_from_str("<test>");
        ox_parse_tree_t tree = ox_parse(ox_lexer_new_from_str_len(file, src, strlen(src), 0), OX_PARSE_FILE_INPUT);
        ox_call_function_0(ox_compile(&tree, file, false));
        ox_obj_print_helper(&print, ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(qstr_from_str("r"))), PRINT_REPR);
        nlr_pop();
    } else {
        out = std::string(qstr_str(ox_obj_get_type(nlr.ret_val)->name)) + ": " + exception_message(nlr.ret_val);
    }
    return out;
}

TEST_F(CompileTest, CompiledCodeRunsAsWritten) {
    struct Case {
        const char *src;
        const char *r; // derived from the meaning of the program
    };
    const Case cases[] = {
        // Star arguments after a keyword reach the positional parameters.
        {"def f(*a, **k):\n    return (a, k['x'])\nr = f(x=1, *[2, 3])\n", "((2, 3), 1)"},
        {"def f(*a):\n    return a\nr = f(*(1, 2), 3, *[4])\n", "(1, 2, 3, 4)"},
        {"def f(a, b=2, *args, c, d=4, **kw):\n    return (a, b, args, c, d, kw)\nr = f(1, 5, 6, c=3, e=7)\n",
         "(1, 5, (6,), 3, 4, {'e': 7})"},
        // break and continue run the finally suite on the way out; a return keeps its value.
        {"n = 0\nfor i in (1, 2, 3):\n    try:\n        if i == 2:\n            break\n    finally:\n"
         "        n = n * 10 + i\nr = n\n",
         "12"},
        {"n = 0\nwhile n < 10:\n    try:\n        n += 1\n        if n % 2:\n            continue\n        n += 10\n"
         "    finally:\n        n += 100\nr = n\n",
         "101"},
        {"def f(x):\n    try:\n        return x\n    finally:\n        x = 7\nr = f(3)\n", "3"},
        {"def f():\n    for i in range(3):\n        try:\n            return i\n        finally:\n            pass\nr = f()\n",
         "0"},
        // The counted range loop: break skips the else suite, a negative step counts down.
        {"s = 0\nfor i in range(5):\n    if i == 3:\n        break\n    s += i\nelse:\n    s = 99\nr = s\n", "3"},
        {"s = 0\nfor i in range(1, 4):\n    s += i\nelse:\n    s += 100\nr = s\n", "106"},
        {"s = 0\nfor i in range(10, 0, -3):\n    s = s * 10 + i\nr = s\n", "10741"},
        // The chain stops at the first false link: g(5) is never called.
        {"calls = 0\ndef g(x):\n    global calls\n    calls += 1\n    return x\nr = (g(1) < g(2) < g(0) < g(5), calls)\n",
         "(False, 3)"},
        // Closures see the cell, not a copy; nonlocal rebinds it.
        {"def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n    x = 5\n"
         "    return g()()\nr = f()\n",
         "5"},
        {"def c():\n    n = 0\n    def inc():\n        nonlocal n\n        n += 1\n        return n\n    return inc\n"
         "i = c()\ni()\nr = i()\n",
         "2"},
        {"def gen(n):\n    for i in range(n):\n        yield i * i\nt = 0\nfor v in gen(4):\n    t += v\nr = t\n", "14"},
        {"r = [(a, b) for a in (1, 2) for b in (3, 4) if a != b - 2]\n", "[(1, 4), (2, 3)]"},
        {"def f(a):\n    return [y := v * 2 for v in a], y\nr = f([1, 2, 3])\n", "([2, 4, 6], 6)"},
        // The name bound by except is gone after the handler.
        {"try:\n    raise ValueError\nexcept ValueError as e:\n    r = 1\ntry:\n    e\nexcept NameError:\n    r = 2\n", "2"},
        {"d = {'a': 1}\nd['a'] += 5\nx, *y = [1, 2, 3]\nr = (d, x, y)\n", "({'a': 6}, 1, [2, 3])"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(run_for_r(k.src), k.r) << k.src;
    }
}

// ---------------------------------------------------------------------------------------------
// Corpus: ordinary programs compile to well-formed code, the same way every time

namespace {

std::string corpus_dir(void) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/corpus";
}

std::string read_file(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return text;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        text.append(buf, n);
    }
    fclose(f);
    return text;
}

// Every instruction decodes inside the block, every jump lands on an instruction, every name
// and constant index lies in the module's tables, and the children are bytecode too.
void check_well_formed(const ox_raw_code_t *rc, const ox_module_constants_t *constants, size_t n_qstr, size_t n_obj,
                       size_t *n_code) {
    ASSERT_EQ(rc->kind, OX_CODE_BYTECODE);
    (*n_code)++;
    ox_bytecode_prelude_t pre = prelude_of(rc);
    const byte *end = rc->fun_data + rc->fun_data_len;
    EXPECT_LT(pre.qstr_block_name_idx, n_qstr);
    std::vector<const byte *> starts;
    for (const byte *ip = pre.opcodes; ip < end; ip += ox_opcode_size(ip)) {
        starts.push_back(ip);
        ASSERT_NE(ox_bytecode_opcode_name(*ip), nullptr) << "opcode " << (int)*ip;
        ASSERT_LE(ip + ox_opcode_size(ip), end);
    }
    auto is_start = [&](const byte *p) {
        for (const byte *s : starts) {
            if (s == p) {
                return true;
            }
        }
        return p == end;
    };
    size_t max_child = 0;
    for (const byte *ip : starts) {
        unsigned int op = *ip;
        const byte *arg = ip + 1;
        if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI) {
            continue;
        }
        switch (OX_BC_FORMAT(op)) {
            case OX_BC_FORMAT_QSTR: {
                size_t idx = ox_decode_uint_value(arg);
                ASSERT_LT(idx, n_qstr);
                EXPECT_NE(constants->qstr_table[idx], OX_QSTRnull);
                break;
            }
            case OX_BC_FORMAT_OFFSET:
                EXPECT_TRUE(is_start(ox_bytecode_jump_target(ip))) << "jump at " << (ip - pre.opcodes);
                break;
            case OX_BC_FORMAT_VAR_UINT:
                if (op == OX_BC_LOAD_CONST_OBJ) {
                    size_t idx = ox_decode_uint_value(arg);
                    ASSERT_LT(idx, n_obj);
                    EXPECT_NE(constants->obj_table[idx], OX_OBJ_NULL);
                } else if (op == OX_BC_MAKE_FUNCTION || op == OX_BC_MAKE_FUNCTION_DEFARGS || op == OX_BC_MAKE_CLOSURE
                           || op == OX_BC_MAKE_CLOSURE_DEFARGS) {
                    size_t idx = ox_decode_uint_value(arg);
                    EXPECT_LT(idx, rc->n_children);
                    max_child = idx + 1 > max_child ? idx + 1 : max_child;
                }
                break;
            default:
                break;
        }
    }
    // Code after a return takes no bytes, so a child may have no MAKE_* of its own left.
    EXPECT_LE(max_child, rc->n_children);
    for (size_t i = 0; i < rc->n_children; i++) {
        ASSERT_NE(rc->children[i], nullptr);
        check_well_formed(rc->children[i], constants, n_qstr, n_obj, n_code);
    }
}

} // namespace

TEST_F(CompileTest, CorpusCompilesToStableWellFormedCode) {
    std::string dir = corpus_dir();
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    std::vector<std::string> files;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) {
            files.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    ASSERT_GE(files.size(), 4u);
    size_t total_lines = 0;
    for (const std::string &path : files) {
        std::string src = read_file(path);
        for (char ch : src) {
            total_lines += ch == '\n';
        }
        Compiled first;
        Compile(&first, src.c_str());
        ASSERT_TRUE(first.ok) << path << ": " << first.exc_type << ": " << first.message << " line " << first.line;
        std::string listing1 = listing(first.rc, &first.context.constants);
        // The tables hold at least as many entries as their blocks' sizes allow; every index
        // the code uses must fall inside and name a real entry.
        size_t n_qstr = gc_nbytes(first.context.constants.qstr_table) / sizeof(uint16_t);
        size_t n_obj = gc_nbytes(first.context.constants.obj_table) / sizeof(ox_obj_t);
        size_t n_code = 0;
        check_well_formed(first.rc, &first.context.constants, n_qstr, n_obj, &n_code);
        EXPECT_GT(n_code, 5u) << path;

        // The same source compiles to the same listing again, after other allocations.
        Compiled again;
        Compile(&again, "x = [1, 2, 3]\n");
        Compile(&again, src.c_str());
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(listing(again.rc, &again.context.constants), listing1) << path;
    }
    EXPECT_GE(total_lines, 300u);
}
