// Runs a piece of test code under a handler: the raised object, or null when nothing was
// raised. Shared by the unit tests that check what native code raises.
#pragma once

#include "py/nlr.h"

template <typename F>
__attribute__((noinline)) ox_obj_t raised_by(F f) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        f();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return buf.ret_val;
}
