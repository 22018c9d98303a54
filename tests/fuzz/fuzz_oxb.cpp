// libFuzzer target: loads each input as a .oxb compiled module in a fresh interpreter
// instance. A file may be refused only with ValueError or MemoryError; any other exception,
// a board reset (raise with no handler, failed assertion) or a sanitizer report is a crash.
// A file that loads has its module code made into a function, as the importer does.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_common.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/persistentcode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"

#ifdef __SANITIZE_ADDRESS__
static const size_t STACK_MARGIN = 8 * VERDIL_STACK_SAFETY_MARGIN;
#else
static const size_t STACK_MARGIN = 2 * VERDIL_STACK_SAFETY_MARGIN;
#endif


extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_instance_t inst = fuzz_start_instance(STACK_MARGIN);
    ox_module_context_t *context = m_new0(ox_module_context_t, 1);
    context->globals = ox_globals_get();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_compiled_module_t cm = {context, nullptr};
        ox_raw_code_load_mem(data, size, &cm);
        ox_make_function_from_proto_fun(cm.rc, context, nullptr);
        nlr_pop();
    } else if (!ox_obj_exception_match(nlr.ret_val, &ox_type_ValueError) &&
               !ox_obj_exception_match(nlr.ret_val, &ox_type_MemoryError)) {
        fprintf(stderr, "fuzz_oxb: refused with another exception: %s\n", ox_obj_get_type_str(nlr.ret_val));
        abort();
    }
    if (!stack_ok()) {
        fprintf(stderr, "fuzz_oxb: stack guard overwritten\n");
        abort();
    }
    fuzz_stop_instance(inst);
    return 0;
}
