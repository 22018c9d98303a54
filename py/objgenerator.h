// Generators: the generator function (a bytecode function whose call makes an instance) and
// the instance, which carries its whole frame in one heap block and is resumed by next(),
// send(), throw() and close(). Implemented in py/objgenerator.cpp.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vm.h"

typedef struct _ox_obj_gen_instance_t {
    ox_obj_base_t base;
    // None when idle, null while running, or an exception to throw in at the next resume.
    ox_obj_t pend_exc;
    // ip null: finished; sp below state[0]: not started.
    ox_code_state_t code_state;
} ox_obj_gen_instance_t;

extern const ox_obj_type_with_slots_t<1> ox_type_gen_wrap;
extern const ox_obj_type_with_slots_t<3> ox_type_gen_instance;

// Runs the generator up to its next yield, its return or an exception escaping it; ret_val
// receives the yielded value, the returned value or the exception.
ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val);
