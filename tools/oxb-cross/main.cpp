// oxb-cross: compiles a Python source file on the host, with the same core as the board, and
// writes it as a .oxb compiled module that the board imports like the source.
// Usage: oxb-cross [-O LEVEL] [-s SOURCE_NAME] [-o OUT.oxb] FILE.py
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/stack.h"
#include "tools/common/host_tool.h"

// The compiler's heap: a large module needs more than a board's first heap area.
static constexpr size_t TOOL_HEAP_SIZE = 64 * 1024;

// Compiles the text under source_name and writes the module to out; the exit status.
static int compile_to_file(const char *source_name, char *text, size_t len, FILE *out) {
    ox_print_t to_out = {out, host_tool::write_to_file};
    ox_print_t err = {stderr, host_tool::write_to_file};
    // On the stack, which the collector scans: the tables it points to must stay alive.
    ox_module_context_t context = {};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str(source_name);
        ox_lexer_t *lex = ox_lexer_new_from_str_len(name, text, len, len == 0 ? 0 : len);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_compiled_module_t cm = {&context, ox_compile_to_raw_code(&tree, name, false, &context)};
        ox_raw_code_save(&cm, &to_out);
        nlr_pop();
        return 0;
    }
    ox_obj_print_exception(&err, nlr.ret_val);
    return 1;
}

static int usage(void) {
    fprintf(stderr, "usage: oxb-cross [-O LEVEL] [-s SOURCE_NAME] [-o OUT.oxb] FILE.py   (LEVEL 0..3)\n");
    return 2;
}

int main(int argc, char **argv) {
    const char *path = nullptr;
    const char *out_path = nullptr;
    const char *source_name = nullptr;
    int optimise = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-O") == 0 && i + 1 < argc) {
            optimise = atoi(argv[++i]);
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            source_name = argv[++i];
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (path == nullptr || optimise < 0 || optimise > 3) {
        return usage();
    }
    // The default output sits beside the source: name.py gives name.oxb.
    static char default_out[4096];
    if (out_path == nullptr) {
        size_t n = strlen(path);
        if (n >= 3 && strcmp(path + n - 3, ".py") == 0) {
            n -= 3;
        }
        if (n + 5 > sizeof(default_out)) {
            return usage();
        }
        memcpy(default_out, path, n);
        strcpy(default_out + n, ".oxb");
        out_path = default_out;
    }
    if (source_name == nullptr) {
        source_name = path;
    }

    if (!host_tool::start("oxb-cross", TOOL_HEAP_SIZE, optimise)) {
        return 2;
    }

    char *text;
    size_t len;
    if (!host_tool::read_source(path, &text, &len)) {
        fprintf(stderr, "oxb-cross: cannot read %s\n", path);
        return 1;
    }
    FILE *out = fopen(out_path, "wb");
    if (out == nullptr) {
        fprintf(stderr, "oxb-cross: cannot write %s\n", out_path);
        return 1;
    }
    int status = compile_to_file(source_name, text, len, out);
    if (fclose(out) != 0 || status != 0) {
        remove(out_path);
        status = status != 0 ? status : 1;
    }
    gc_deinit();
    return status;
}
