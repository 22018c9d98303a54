// Generators: calling a generator function makes an instance holding the frame; resuming
// runs the interpreter on that frame until it yields, returns or raises. The methods (next,
// send, throw, close, pend_throw) share one resume-then-report helper.
#include "py/objgenerator.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------------------------
// Generator functions

static ox_obj_t gen_wrap_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // A generator function has the same record as a plain bytecode function, so this cast holds.
    ox_obj_fun_bc_t *fun = (ox_obj_fun_bc_t *)OX_OBJ_TO_PTR(self_in);
    const byte *ip = fun->bytecode;
    ox_bytecode_signature_t sig;
    ox_bytecode_decode_signature(&ip, &sig);
    // The frame is the tail of the instance on the heap, not on the Python stack as in
    // fun_bc_call, because it must survive between resumes. Its size varies with the code, so the
    // block is measured as the offset of the frame plus the frame size.
    ox_obj_gen_instance_t *o = (ox_obj_gen_instance_t *)ox_obj_malloc_helper(
        offsetof(ox_obj_gen_instance_t, code_state) + ox_code_state_size(sig.n_state, sig.n_exc_stack),
        &ox_type_gen_instance);
    // This field has three states: None when nothing is pending, OX_OBJ_NULL while the body is
    // running, and anything else is an exception to throw at the next resume.
    o->pend_exc = ox_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = (uint16_t)sig.n_state;
    // There is no caller to return to yet; each resume stores the globals of its own caller here.
    o->code_state.old_globals = nullptr;
    // The body does not run until the first resume.
    ox_setup_code_state(&o->code_state, n_args, n_kw, args);
    return OX_OBJ_FROM_PTR(o);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_gen_wrap =
    ox_type_define(OX_QSTR_generator, OX_TYPE_FLAG_BINDS_SELF, OX_SLOT(call, gen_wrap_call));

// ---------------------------------------------------------------------------------------------
// Resuming

static bool gen_is_finished(const ox_obj_gen_instance_t *self) { return self->code_state.ip == nullptr; }

// Before the first resume the value stack is empty, so sp is one below state[0]. A generator
// suspended at a yield has at least that yield's value on the stack.
static bool gen_is_just_started(const ox_obj_gen_instance_t *self) {
    return self->code_state.sp == &self->code_state.state[0] - 1;
}

ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val) {
    // A generator that resumes another one nests C calls, so the depth is checked on each resume.
    ox_cstack_check();
    ox_obj_gen_instance_t *self = (ox_obj_gen_instance_t *)OX_OBJ_TO_PTR(self_in);
    ox_code_state_t *code_state = &self->code_state;
    if (gen_is_finished(self)) {
        // A finished generator behaves as an immediate StopIteration.
        *ret_val = ox_const_none;
        // Nothing is run, and throw_value is not looked at. This is why closing a finished
        // generator simply returns None.
        return OX_VM_RETURN_NORMAL;
    }
    // This catches a body that resumes its own generator, directly or through a function it calls;
    // the frame cannot be entered twice.
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    // An exception set by pend_throw takes the place of the throw_value that was passed in.
    if (self->pend_exc != ox_const_none) {
        throw_value = self->pend_exc;
    }
    // No yield is waiting for a value yet, and sp is below the array, so storing send_value would
    // write outside it.
    if (gen_is_just_started(self)) {
        if (send_value != ox_const_none) {
            ox_raise_TypeError(OX_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        // The result of the yield the generator is suspended in.
        *code_state->sp = send_value;
    }

    // Marks the generator as running. This comes after the checks that can raise, so a refused
    // resume leaves the state as it was.
    self->pend_exc = OX_OBJ_NULL;
    // The globals are saved anew each time, since successive resumes can come from different
    // modules.
    code_state->old_globals = ox_globals_get();
    ox_globals_set(code_state->fun_bc->context->globals);
    ox_vm_return_kind_t kind = ox_execute_bytecode(code_state, throw_value);
    ox_globals_set(code_state->old_globals);
    // Reached after a yield, a return or an exception, because the interpreter reports all three
    // by its return value. Without it the generator would count as running for good.
    self->pend_exc = ox_const_none;

    switch (kind) {
        // The slot is set to None after the value is taken, so the suspended frame does not keep
        // the yielded object alive. The next resume puts the sent value in the same slot.
        case OX_VM_RETURN_YIELD:
            *ret_val = *code_state->sp;
            *code_state->sp = ox_const_none;
            break;
        case OX_VM_RETURN_NORMAL:
            // A null ip is the mark that gen_is_finished tests, so later resumes stop before
            // reaching the frame.
            code_state->ip = nullptr;
            *ret_val = *code_state->sp;
            break;
        case OX_VM_RETURN_EXCEPTION:
        default:
            code_state->ip = nullptr;
            *ret_val = code_state->state[0];
            // A StopIteration escaping from the body would look to the caller like a normal end,
            // so it is replaced by a RuntimeError.
            if (ox_obj_exception_match(*ret_val, &ox_type_StopIteration)) {
                *ret_val = ox_obj_new_exception_msg(&ox_type_RuntimeError,
                                                    OX_ERROR_TEXT("generator raised StopIteration"));
            }
            // The default case shares this path, so the kind is set explicitly for the callers
            // that switch on it.
            kind = OX_VM_RETURN_EXCEPTION;
            break;
    }
    return kind;
}

// Resumes and reports: a yielded value is returned, an exception raised; the end raises
// StopIteration with the returned value (raise_stop) or answers the stop marker with the
// value kept in stop_iteration_arg. A returned None counts as no value.
static ox_obj_t gen_resume_and_raise(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, bool raise_stop) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case OX_VM_RETURN_YIELD:
            return ret;
        case OX_VM_RETURN_EXCEPTION:
            // Raising does not return, so control never falls into the next case.
            nlr_raise(ret);
        case OX_VM_RETURN_NORMAL:
        default:
            // A bare return and return None thus give the same result: a StopIteration without a
            // value.
            if (ret == ox_const_none) {
                ret = OX_OBJ_NULL;
            }
            if (raise_stop) {
                ox_raise_StopIteration(ret);
            }
            // The marker lets a loop end without an exception object. The value sits in state
            // shared by the thread, and the next generator that ends this way overwrites it.
            OX_STATE_THREAD(stop_iteration_arg) = ret;
            return OX_OBJ_STOP_ITERATION;
    }
}

// ---------------------------------------------------------------------------------------------
// Instance methods

static ox_obj_t gen_instance_iternext(ox_obj_t self_in) {
    // Iteration sends None, which is also the one value a just-started generator accepts.
    return gen_resume_and_raise(self_in, ox_const_none, OX_OBJ_NULL, false);
}

static ox_obj_t gen_instance_send(ox_obj_t self_in, ox_obj_t send_value) {
    // Unlike iteration, an explicit send raises StopIteration at the end, so raise_stop is true.
    return gen_resume_and_raise(self_in, send_value, OX_OBJ_NULL, true);
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type[, value[, traceback]]): the value is thrown when given (a value that is not an
// exception is wrapped by calling the type with it); the traceback is ignored.
static ox_obj_t gen_instance_throw(size_t n_args, const ox_obj_t *args) {
    // args[0] is the generator itself, so the exception or its class is args[1] and the optional
    // value args[2].
    ox_obj_t exc = args[1];
    if (n_args > 2 && args[2] != ox_const_none) {
        exc = args[2];
        // g.throw(ValueError, "bad") arrives here with a string, which is not an exception, so
        // ValueError("bad") is made and thrown. A value that is already an exception is thrown
        // unchanged and the class is not used.
        if (!ox_obj_is_exception_instance(exc) && ox_obj_is_exception_type(args[1])) {
            exc = ox_call_function_1(args[1], exc);
        }
    }
    return gen_resume_and_raise(args[0], ox_const_none, exc, true);
}
// The limits count the generator too, so Python code passes one to three arguments.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// close() throws in the one constant GeneratorExit, which needs no memory.
static ox_obj_t generator_exit(void) { return OX_OBJ_FROM_PTR(&ox_const_GeneratorExit_obj); }

// Throws GeneratorExit in at the point of suspension and judges the outcome: ending by return or
// by GeneratorExit is success, and any other exception passes on to the caller.
static ox_obj_t gen_instance_close(ox_obj_t self_in) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, ox_const_none, generator_exit(), &ret)) {
        case OX_VM_RETURN_YIELD:
            // The body caught the exception and yielded again, so it is still suspended and not
            // closed.
            ox_raise_RuntimeError(OX_ERROR_TEXT("generator ignored GeneratorExit"));
        case OX_VM_RETURN_EXCEPTION:
            if (ox_obj_exception_match(ret, &ox_type_GeneratorExit)) {
                return ox_const_none;
            }
            nlr_raise(ret);
        // A value returned by the body during closing is dropped.
        case OX_VM_RETURN_NORMAL:
        default:
            return ox_const_none;
    }
}
static OX_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// Stores an exception for the next resume without running the body, and returns what was stored
// before. Passing None cancels a pending one.
static ox_obj_t gen_instance_pend_throw(ox_obj_t self_in, ox_obj_t exc_in) {
    ox_obj_gen_instance_t *self = (ox_obj_gen_instance_t *)OX_OBJ_TO_PTR(self_in);
    // While the body runs, this field is the running mark, and the end of the resume would
    // overwrite anything stored in it.
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    ox_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static constexpr ox_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_instance_close_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_instance_send_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_instance_throw_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static OX_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// The name comes from the function the frame runs, so a generator made from def g() prints as
// generator object 'g' with its address.
static void gen_instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_gen_instance_t *self = (const ox_obj_gen_instance_t *)self_in.p;
    ox_printf(print, "<generator object '%q' at %p>", ox_obj_fun_get_name(OX_OBJ_FROM_PTR(self->code_state.fun_bc)),
              self_in.p);
}

// Iteration goes through the slot and ends with the stop marker, while send, throw, close and
// pend_throw are found by name in the dict.
constinit const ox_obj_type_with_slots_t<3> ox_type_gen_instance = ox_type_define(OX_QSTR_generator,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT, OX_SLOT(print, gen_instance_print), OX_SLOT_ITERNEXT(gen_instance_iternext),
    OX_SLOT(locals_dict, &gen_instance_locals_dict));
