// The polymorphic iterator with a finaliser: it advances through its stored function, and
// __del__ (called explicitly here, as the collector would) runs its stored finaliser.
#include <gtest/gtest.h>

#include "py/objpolyiter.h"
#include "py/runtime.h"
#include "tests/unit/gc_fixture.h"

namespace {

// Checks that an iterator object advances through the function pointer stored in it and that
// __del__ calls the finaliser stored beside it. The head must stay the first member, because the
// same pointer is used as the runtime's object and as this struct. The test sets both pointers
// right after allocation, before any use; next then yields 0, 1 and 2, and closed counts finaliser
// calls.
struct counting_iter_t {
    ox_obj_polymorph_iter_with_finaliser_t head;
    ox_int_t next;
    int closed;
};

ox_obj_t counting_iternext(ox_obj_t self_in) {
    counting_iter_t *self = (counting_iter_t *)OX_OBJ_TO_PTR(self_in);
    return self->next < 3 ? OX_OBJ_NEW_SMALL_INT(self->next++) : OX_OBJ_STOP_ITERATION;
}

ox_obj_t counting_close(ox_obj_t self_in) {
    ((counting_iter_t *)OX_OBJ_TO_PTR(self_in))->closed++;
    return ox_const_none;
}

class PolyIterTest : public GcRuntimeTest {};

TEST_F(PolyIterTest, AdvancesThroughItsFunctionAndDelRunsTheFinaliser) {
    counting_iter_t *it = (counting_iter_t *)ox_obj_malloc_with_finaliser_helper(
        sizeof(counting_iter_t), &ox_type_polymorph_iter_with_finaliser);
    it->head.iternext = counting_iternext;
    it->head.finaliser = counting_close;
    ox_obj_t obj = OX_OBJ_FROM_PTR(it);
    EXPECT_EQ(ox_getiter(obj, nullptr), obj);
    for (ox_int_t i = 0; i < 3; i++) {
        EXPECT_EQ(ox_iternext(obj), OX_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(ox_iternext(obj), OX_OBJ_STOP_ITERATION);
    ox_obj_t del[2];
    // Looks up the method together with its self, so the call below passes no further arguments.
    ox_load_method(obj, OX_QSTR___del__, del);
    EXPECT_EQ(ox_call_method_n_kw(0, 0, del), ox_const_none);
    EXPECT_EQ(it->closed, 1);
}

} // namespace
