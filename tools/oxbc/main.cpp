// oxbc-list: compiles a Python source file on the host, with the same core as the board,
// and prints the readable listing of the code of every scope (names and constants resolved
// through the module's tables). Usage: oxbc-list [-O LEVEL] FILE.py
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/stack.h"
#include "tools/common/host_tool.h"

// Compiles the source text and prints its listing; the exit status of the tool.
static int list_source(const char *path, char *text, size_t len) {
    ox_print_t out = {stdout, host_tool::write_to_file};
    ox_print_t err = {stderr, host_tool::write_to_file};
    ox_module_context_t context = {};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_str(path);
        // The lexer owns the text from here and releases it when it is done.
        ox_lexer_t *lex = ox_lexer_new_from_str_len(source_name, text, len, len == 0 ? 0 : len);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_raw_code_t *rc = ox_compile_to_raw_code(&tree, source_name, false, &context);
        ox_bytecode_print(&out, rc, &context.constants);
        nlr_pop();
        return 0;
    }
    ox_obj_print_exception(&err, nlr.ret_val);
    return 1;
}

int main(int argc, char **argv) {
    const char *path = nullptr;
    int optimise = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-O") == 0 && i + 1 < argc) {
            optimise = atoi(argv[++i]);
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr || optimise < 0 || optimise > 3) {
        fprintf(stderr, "usage: oxbc-list [-O LEVEL] FILE.py   (LEVEL 0..3)\n");
        return 2;
    }

    if (!host_tool::start("oxbc-list", VERDIL_HEAP_START_SIZE, optimise)) {
        return 2;
    }

    char *text;
    size_t len;
    int status = 1;
    if (host_tool::read_source(path, &text, &len)) {
        status = list_source(path, text, len);
    } else {
        fprintf(stderr, "oxbc-list: cannot read %s\n", path);
    }
    fflush(stdout);
    gc_deinit();
    return status;
}
