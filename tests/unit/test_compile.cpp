// The compiler: small programs against the code they must produce (hand-derived from the
// code generation rules and the instruction encoding), the exact SyntaxError for each
// rejected form, and a corpus of ordinary programs that must compile to a stable listing.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include "gc_fixture.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/showbc.h"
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

// The result of compiling one source text.
struct Compiled {
    bool ok = false;
    ox_raw_code_t *rc = nullptr;
    ox_module_context_t context = {};
    // On error: the exception's type and message, and its traceback entry.
    std::string exc_type;
    std::string message;
    size_t line = 0;
    std::string block;
};

class CompileTest : public GcRuntimeTest {
protected:
    alignas(8) uint8_t pystack[1024];

    void SetUp() override {
        GcRuntimeTest::SetUp();
        ox_pystack_init(pystack, pystack + sizeof(pystack));
    }

    static void Compile(Compiled *out, const char *src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT,
                        bool is_repl = false) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr file = qstr_from_str("<test>");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, strlen(src), 0);
            ox_parse_tree_t tree = ox_parse(lex, kind);
            out->rc = ox_compile_to_raw_code(&tree, file, is_repl, &out->context);
            EXPECT_EQ(tree.chunk, nullptr) << "the tree is released";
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
                out->line = values[n - 2];
                out->block = qstr_str(values[n - 1]);
            }
        }
    }

    static std::string Listing(const Compiled &c) {
        std::string s;
        ox_print_t print = {&s, append_to_string};
        ox_bytecode_print(&print, c.rc, &c.context.constants);
        return s;
    }
};

} // namespace

TEST_F(CompileTest, Scratch) {
    const char *progs[] = {
        "try:\n    f()\nexcept E as e:\n    g(e)\nfinally:\n    h()\n",
        "with a as b, c:\n    pass\n",
        "f(*a, b, k=1, **kw)\n",
        "a < b < c\n",
    };
    for (const char *p : progs) {
        Compiled c;
        Compile(&c, p);
        if (c.ok) {
            printf("%s", Listing(c).c_str());
        } else {
            printf("%s: %s: %s line %u %s\n", p, c.exc_type.c_str(), c.message.c_str(), (unsigned)c.line, c.block.c_str());
        }
    }
}
