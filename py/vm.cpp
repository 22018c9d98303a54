// The bytecode interpreter: runs one activation (function, module body or generator) on its
// frame, calling the runtime for all object work. Exceptions are caught by one non-local
// return handler and dispatched to the frame's handler entries; finally and with exits run as
// coroutines of the instruction that unwinds (return, break, continue), never by recursion.
#include "py/vm.h"

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/objcell.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// ---------------------------------------------------------------------------------------------
// Operand decoding (the operand follows the opcode; numbers use ox_decode_uint of py/bc.h)

// Unsigned (forward) jump offset: one byte, or two with bit 7 of the first set.
static inline size_t decode_forward_offset(const byte *&ip) {
    size_t offset = ip[0];
    if (offset & 0x80) {
        offset = (offset & 0x7f) | ((size_t)ip[1] << 7);
        ip += 2;
    } else {
        ip += 1;
    }
    return offset;
}

// Signed jump offset: biased by 0x40 in the short form, by 0x4000 in the long one.
static inline ox_int_t decode_slabel(const byte *&ip) {
    ox_int_t slab = ip[0];
    if (slab & 0x80) {
        slab = ((slab & 0x7f) | ((ox_int_t)ip[1] << 7)) - 0x4000;
        ip += 2;
    } else {
        slab -= 0x40;
        ip += 1;
    }
    return slab;
}

// ---------------------------------------------------------------------------------------------
// Helpers kept out of the dispatch loop

static OX_NORETURN void raise_unbound_local(void) {
    nlr_raise(
        ox_obj_new_exception_msg(&ox_type_NameError, OX_ERROR_TEXT("local variable referenced before assignment")));
}

static inline ox_obj_t load_checked(ox_obj_t obj) {
    if (OX_UNLIKELY(obj == OX_OBJ_NULL)) {
        raise_unbound_local();
    }
    return obj;
}

// The source line of the instruction at code_state->ip, from the function's line table, and
// one traceback entry (source file, line, function name) for it.
__attribute__((noinline)) static void add_traceback_entry(const ox_code_state_t *code_state, ox_obj_t exc) {
    const ox_obj_fun_bc_t *fun = code_state->fun_bc;
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(fun->bytecode, &prelude);
    size_t offset = (size_t)(code_state->ip - prelude.opcodes);
    size_t line = ox_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    ox_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.qstr_block_name_idx]);
}

// __exit__(a, b, c) of the with block whose exit method and manager are at exit_sp.
static ox_obj_t call_exit(const ox_obj_t *exit_sp, ox_obj_t a, ox_obj_t b, ox_obj_t c) {
    ox_obj_t args[5] = {exit_sp[0], exit_sp[1], a, b, c};
    return ox_call_method_n_kw(3, 0, args);
}

// Drops what the running finally block of entry e has on the stack (its marker over the
// saved word, or its None or exception word, and anything pushed since), keeping the word on
// top that the unwinding carries on; returns the new top.
static ox_obj_t *cancel_active_finally(const ox_exc_stack_t *e, ox_obj_t *sp) {
    ox_obj_t *base = OX_TAGPTR_PTR(e->val_sp);
    assert(sp > base + 1);
    assert((sp > base + 2 && ox_obj_is_small_int(base[2])) || base[1] == ox_const_none ||
           ox_obj_is_exception_instance(base[1]));
    base[1] = sp[0];
    return base + 1;
}

// BUILD_SLICE followed by a subscript of an object that accepts a temporary slice: the slice
// lives on the machine stack, the subscript runs at once and its instruction is skipped.
// sp points at stop (start below it, the subscripted object below that).
__attribute__((noinline)) static bool subscr_with_stack_slice(ox_obj_t *&sp, ox_obj_t step, const byte *&ip) {
    byte next = *ip;
    if (next != OX_BC_LOAD_SUBSCR && next != OX_BC_STORE_SUBSCR) {
        return false;
    }
    ox_obj_t obj = sp[-2];
    if (!(ox_obj_get_type(obj)->flags & OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE)) {
        return false;
    }
    ox_obj_slice_t slice = {{&ox_type_slice}, sp[-1], sp[0], step};
    ip += 1;
    if (next == OX_BC_LOAD_SUBSCR) {
        ox_obj_t value = ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), OX_OBJ_SENTINEL);
        sp -= 2;
        *sp = value;
    } else {
        ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), sp[-3]);
        sp -= 3;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Operations on types of other parts (sets, classes, super)
//
// Until sets, instances of user classes, super and the constant GeneratorExit object are in
// the core (OXBEL_VM_PENDING_TYPES_READY), building a set, adding to a set comprehension and
// super method lookups are refused like unknown instructions, attribute loads take the
// general path, and a GeneratorExit gets traceback entries like any other exception.

#if OXBEL_VM_PENDING_TYPES_READY
// LOAD_ATTR: instances of user classes answer from their member dict first.
static ox_obj_t load_attr(ox_obj_t obj, qstr attr) {
    if (ox_obj_is_obj(obj) && (ox_obj_get_type(obj)->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
        ox_obj_instance_t *self = (ox_obj_instance_t *)OX_OBJ_TO_PTR(obj);
        ox_map_elem_t *elem = ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_attr(obj, attr);
}

static ox_obj_t new_set(size_t n, ox_obj_t *items) { return ox_obj_new_set(n, items); }
static void set_add(ox_obj_t set, ox_obj_t item) { ox_obj_set_store(set, item); }
static void load_super_method(qstr attr, ox_obj_t *dest) { ox_load_super_method(attr, dest); }
static bool is_const_generator_exit(ox_obj_t exc) { return exc == OX_OBJ_FROM_PTR(&ox_const_GeneratorExit_obj); }
#else
static OX_NORETURN void raise_unsupported(void) { ox_raise_NotImplementedError(OX_ERROR_TEXT("opcode")); }
static ox_obj_t load_attr(ox_obj_t obj, qstr attr) { return ox_load_attr(obj, attr); }
static ox_obj_t new_set(size_t, ox_obj_t *) { raise_unsupported(); }
static void set_add(ox_obj_t, ox_obj_t) { raise_unsupported(); }
static void load_super_method(qstr, ox_obj_t *) { raise_unsupported(); }
static bool is_const_generator_exit(ox_obj_t) { return false; }
#endif

// ---------------------------------------------------------------------------------------------
// The interpreter

// Words a for loop's iterator takes on the value stack.
static constexpr size_t ITER_NSLOTS = OX_OBJ_ITER_BUF_NSLOTS;
static_assert(ITER_NSLOTS == 4, "the unwind protocol and FOR_ITER assume 4 iterator words");

ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc_in) {
    // Locals are addressed downwards from the last state word; handler entries follow state.
    ox_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    ox_exc_stack_t *const exc_stack = ox_code_state_exc_stack(code_state);
    const ox_module_context_t *const context = code_state->fun_bc->context;
    const uint16_t *const qstr_table = context->constants.qstr_table;
    const ox_obj_t *const obj_table = context->constants.obj_table;
    // Changed inside the protected region and read after a raise: both live in memory.
    ox_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    volatile uintptr_t inject_exc = inject_exc_in.u;

    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            const byte *ip = code_state->ip;
            ox_obj_t *sp = code_state->sp;

#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#define DECODE_QSTR() ((qstr)qstr_table[ox_decode_uint(&ip)])
#define PUSH_EXC_BLOCK(is_finally) \
    do { \
        size_t fwd_ = decode_forward_offset(ip); \
        ox_exc_stack_t *e_ = exc_sp + 1; \
        e_->handler = ip + fwd_; \
        e_->val_sp = OX_TAGPTR_MAKE(sp, (is_finally)); \
        e_->prev_exc = OX_OBJ_NULL; \
        exc_sp = e_; \
    } while (0)

            if (inject_exc != 0 && *ip != OX_BC_YIELD_FROM) {
                // A throw into a generator raises at the resume point, as if by its instruction.
                ox_obj_t exc = ox_obj_from_word(inject_exc);
                inject_exc = 0;
                code_state->ip = ip;
                nlr_raise(ox_make_raise_obj(exc));
            }

            for (;;) {
            dispatch_loop:
                code_state->ip = ip;
                switch (*ip++) {
                    // ---- constants ----
                    case OX_BC_LOAD_CONST_FALSE:
                        PUSH(ox_const_false);
                        break;
                    case OX_BC_LOAD_CONST_NONE:
                        PUSH(ox_const_none);
                        break;
                    case OX_BC_LOAD_CONST_TRUE:
                        PUSH(ox_const_true);
                        break;
                    case OX_BC_LOAD_CONST_SMALL_INT:
                        PUSH(OX_OBJ_NEW_SMALL_INT(ox_decode_sint(&ip)));
                        break;
                    case OX_BC_LOAD_CONST_STRING:
                        PUSH(OX_OBJ_NEW_QSTR(DECODE_QSTR()));
                        break;
                    case OX_BC_LOAD_CONST_OBJ:
                        PUSH(obj_table[ox_decode_uint(&ip)]);
                        break;
                    case OX_BC_LOAD_NULL:
                        PUSH(OX_OBJ_NULL);
                        break;
                    case OX_BC_LOAD_CONST_SMALL_INT_MULTI ... OX_BC_LOAD_CONST_SMALL_INT_MULTI + 63:
                        PUSH(OX_OBJ_NEW_SMALL_INT((ox_int_t)ip[-1] - OX_BC_LOAD_CONST_SMALL_INT_MULTI -
                                                  OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
                        break;

                    // ---- locals and cells ----
                    case OX_BC_LOAD_FAST_MULTI ... OX_BC_LOAD_FAST_MULTI + 15:
                        PUSH(load_checked(fastn[-(ox_int_t)(ip[-1] - OX_BC_LOAD_FAST_MULTI)]));
                        break;
                    case OX_BC_LOAD_FAST_N:
                        PUSH(load_checked(fastn[-(ox_int_t)ox_decode_uint(&ip)]));
                        break;
                    case OX_BC_LOAD_DEREF:
                        PUSH(load_checked(ox_obj_cell_get(fastn[-(ox_int_t)ox_decode_uint(&ip)])));
                        break;
                    case OX_BC_STORE_FAST_MULTI ... OX_BC_STORE_FAST_MULTI + 15:
                        fastn[-(ox_int_t)(ip[-1] - OX_BC_STORE_FAST_MULTI)] = POP();
                        break;
                    case OX_BC_STORE_FAST_N:
                        fastn[-(ox_int_t)ox_decode_uint(&ip)] = POP();
                        break;
                    case OX_BC_STORE_DEREF:
                        ox_obj_cell_set(fastn[-(ox_int_t)ox_decode_uint(&ip)], POP());
                        break;
                    case OX_BC_DELETE_FAST: {
                        ox_obj_t *slot = &fastn[-(ox_int_t)ox_decode_uint(&ip)];
                        load_checked(*slot);
                        *slot = OX_OBJ_NULL;
                        break;
                    }
                    case OX_BC_DELETE_DEREF: {
                        ox_obj_t cell = fastn[-(ox_int_t)ox_decode_uint(&ip)];
                        load_checked(ox_obj_cell_get(cell));
                        ox_obj_cell_set(cell, OX_OBJ_NULL);
                        break;
                    }

                    // ---- names ----
                    case OX_BC_LOAD_NAME:
                        PUSH(ox_load_name(DECODE_QSTR()));
                        break;
                    case OX_BC_LOAD_GLOBAL:
                        PUSH(ox_load_global(DECODE_QSTR()));
                        break;
                    case OX_BC_STORE_NAME: {
                        qstr qst = DECODE_QSTR();
                        ox_store_name(qst, POP());
                        break;
                    }
                    case OX_BC_STORE_GLOBAL: {
                        qstr qst = DECODE_QSTR();
                        ox_store_global(qst, POP());
                        break;
                    }
                    case OX_BC_DELETE_NAME:
                        ox_delete_name(DECODE_QSTR());
                        break;
                    case OX_BC_DELETE_GLOBAL:
                        ox_delete_global(DECODE_QSTR());
                        break;
                    case OX_BC_LOAD_BUILD_CLASS:
                        PUSH(ox_load_build_class());
                        break;

                    // ---- attributes and subscripts ----
                    case OX_BC_LOAD_ATTR:
                        SET_TOP(load_attr(TOP(), DECODE_QSTR()));
                        break;
                    case OX_BC_LOAD_METHOD:
                        ox_load_method(*sp, DECODE_QSTR(), sp);
                        sp += 1;
                        break;
                    case OX_BC_LOAD_SUPER_METHOD: {
                        qstr qst = DECODE_QSTR();
                        sp -= 1;
                        load_super_method(qst, sp - 1);
                        break;
                    }
                    case OX_BC_STORE_ATTR: {
                        qstr qst = DECODE_QSTR();
                        ox_store_attr(sp[0], qst, sp[-1]);
                        sp -= 2;
                        break;
                    }
                    case OX_BC_LOAD_SUBSCR: {
                        ox_obj_t index = POP();
                        SET_TOP(ox_obj_subscr(TOP(), index, OX_OBJ_SENTINEL));
                        break;
                    }
                    case OX_BC_STORE_SUBSCR:
                        ox_obj_subscr(sp[-1], sp[0], sp[-2]);
                        sp -= 3;
                        break;

                    // ---- stack ----
                    case OX_BC_DUP_TOP:
                        sp[1] = sp[0];
                        sp += 1;
                        break;
                    case OX_BC_DUP_TOP_TWO:
                        sp[1] = sp[-1];
                        sp[2] = sp[0];
                        sp += 2;
                        break;
                    case OX_BC_POP_TOP:
                        sp -= 1;
                        break;
                    case OX_BC_ROT_TWO: {
                        ox_obj_t top = sp[0];
                        sp[0] = sp[-1];
                        sp[-1] = top;
                        break;
                    }
                    case OX_BC_ROT_THREE: {
                        ox_obj_t top = sp[0];
                        sp[0] = sp[-1];
                        sp[-1] = sp[-2];
                        sp[-2] = top;
                        break;
                    }

                    // ---- jumps (each polls for pending events) ----
                    case OX_BC_JUMP: {
                        ox_int_t slab = decode_slabel(ip);
                        ip += slab;
                        goto pending_check;
                    }
                    case OX_BC_POP_JUMP_IF_TRUE: {
                        ox_int_t slab = decode_slabel(ip);
                        if (ox_obj_is_true(POP())) {
                            ip += slab;
                        }
                        goto pending_check;
                    }
                    case OX_BC_POP_JUMP_IF_FALSE: {
                        ox_int_t slab = decode_slabel(ip);
                        if (!ox_obj_is_true(POP())) {
                            ip += slab;
                        }
                        goto pending_check;
                    }
                    case OX_BC_JUMP_IF_TRUE_OR_POP: {
                        size_t offset = decode_forward_offset(ip);
                        if (ox_obj_is_true(TOP())) {
                            ip += offset;
                        } else {
                            sp -= 1;
                        }
                        goto pending_check;
                    }
                    case OX_BC_JUMP_IF_FALSE_OR_POP: {
                        size_t offset = decode_forward_offset(ip);
                        if (!ox_obj_is_true(TOP())) {
                            ip += offset;
                        } else {
                            sp -= 1;
                        }
                        goto pending_check;
                    }

                    // ---- blocks ----
                    case OX_BC_SETUP_WITH: {
                        ox_obj_t manager = TOP();
                        // exit method and self over the manager, __enter__ and self above them
                        ox_load_method(manager, OX_QSTR___exit__, sp);
                        ox_load_method(manager, OX_QSTR___enter__, sp + 2);
                        ox_obj_t entered = ox_call_method_n_kw(0, 0, sp + 2);
                        sp += 1;
                        PUSH_EXC_BLOCK(true);
                        PUSH(entered);
                        break;
                    }
                    case OX_BC_SETUP_EXCEPT:
                        PUSH_EXC_BLOCK(false);
                        break;
                    case OX_BC_SETUP_FINALLY:
                        PUSH_EXC_BLOCK(true);
                        break;
                    case OX_BC_POP_EXCEPT_JUMP: {
                        size_t offset = decode_forward_offset(ip);
                        assert(exc_sp >= exc_stack);
                        exc_sp = exc_sp - 1;
                        ip += offset;
                        goto pending_check;
                    }
                    case OX_BC_WITH_CLEANUP: {
                        // exit method and manager below X: None, a marker over its saved word,
                        // or an exception
                        ox_obj_t x = TOP();
                        if (x == ox_const_none) {
                            call_exit(sp - 2, ox_const_none, ox_const_none, ox_const_none);
                            sp -= 2;
                            SET_TOP(ox_const_none);
                        } else if (ox_obj_is_small_int(x)) {
                            call_exit(sp - 3, ox_const_none, ox_const_none, ox_const_none);
                            sp[-3] = sp[-1];
                            sp[-2] = sp[0];
                            sp -= 2;
                        } else {
                            assert(ox_obj_is_exception_instance(x));
                            ox_obj_t type = OX_OBJ_FROM_PTR(ox_obj_get_type(x));
                            bool swallow = ox_obj_is_true(call_exit(sp - 2, type, x, ox_const_none));
                            sp -= 2;
                            SET_TOP(swallow ? ox_const_none : x);
                        }
                        break;
                    }
                    case OX_BC_END_FINALLY: {
                        assert(exc_sp >= exc_stack);
                        exc_sp = exc_sp - 1;
                        ox_obj_t x = TOP();
                        if (x == ox_const_none) {
                            sp -= 1;
                        } else if (ox_obj_is_small_int(x)) {
                            // A return or an unwind jump passed through this finally: resume it.
                            ox_int_t marker = OX_OBJ_SMALL_INT_VALUE(POP());
                            if (marker < 0) {
                                goto unwind_return;
                            }
                            PUSH(ox_obj_from_word((uintptr_t)marker));
                            goto unwind_jump;
                        } else {
                            assert(ox_obj_is_exception_instance(x));
                            nlr_raise(x);
                        }
                        break;
                    }
                    case OX_BC_UNWIND_JUMP: {
                        ox_int_t slab = decode_slabel(ip);
                        PUSH(ox_obj_from_word((uintptr_t)(ip + slab)));
                        PUSH(ox_obj_from_word(*ip));
                        goto unwind_jump;
                    }

                    // ---- iteration ----
                    case OX_BC_GET_ITER:
                        SET_TOP(ox_getiter(TOP(), nullptr));
                        break;
                    case OX_BC_GET_ITER_STACK: {
                        ox_obj_t obj = TOP();
                        ox_obj_iter_buf_t *iter_buf = (ox_obj_iter_buf_t *)sp;
                        sp += ITER_NSLOTS - 1;
                        ox_obj_t iter = ox_getiter(obj, iter_buf);
                        if (iter != OX_OBJ_FROM_PTR(iter_buf)) {
                            // A heap iterator: the first word null marks it, the second holds it.
                            sp[-3] = OX_OBJ_NULL;
                            sp[-2] = iter;
                        }
                        break;
                    }
                    case OX_BC_FOR_ITER: {
                        size_t offset = decode_forward_offset(ip);
                        // A StopIteration raised by the iterator finds the loop through the frame.
                        code_state->sp = sp;
                        ox_obj_t iter = sp[-3] == OX_OBJ_NULL ? sp[-2] : OX_OBJ_FROM_PTR(&sp[-3]);
                        ox_obj_t value = ox_iternext_allow_raise(iter);
                        if (value == OX_OBJ_STOP_ITERATION) {
                            sp -= ITER_NSLOTS;
                            ip += offset;
                        } else {
                            PUSH(value);
                        }
                        break;
                    }

                    // ---- builders ----
                    case OX_BC_BUILD_TUPLE: {
                        size_t n = ox_decode_uint(&ip);
                        sp -= (ox_int_t)n - 1;
                        SET_TOP(ox_obj_new_tuple(n, sp));
                        break;
                    }
                    case OX_BC_BUILD_LIST: {
                        size_t n = ox_decode_uint(&ip);
                        sp -= (ox_int_t)n - 1;
                        SET_TOP(ox_obj_new_list(n, sp));
                        break;
                    }
                    case OX_BC_BUILD_MAP:
                        PUSH(ox_obj_new_dict(ox_decode_uint(&ip)));
                        break;
                    case OX_BC_BUILD_SET: {
                        size_t n = ox_decode_uint(&ip);
                        sp -= (ox_int_t)n - 1;
                        SET_TOP(new_set(n, sp));
                        break;
                    }
                    case OX_BC_BUILD_SLICE: {
                        size_t n = ox_decode_uint(&ip);
                        ox_obj_t step = n == 3 ? POP() : ox_const_none;
                        if (subscr_with_stack_slice(sp, step, ip)) {
                            break;
                        }
                        ox_obj_t stop = POP();
                        SET_TOP(ox_obj_new_slice(TOP(), stop, step));
                        break;
                    }
                    case OX_BC_STORE_MAP:
                        ox_obj_dict_store(sp[-2], sp[0], sp[-1]);
                        sp -= 2;
                        break;
                    case OX_BC_STORE_COMP: {
                        ox_uint_t unum = ox_decode_uint(&ip);
                        ox_obj_t collection = sp[-(ox_int_t)(unum >> 2)];
                        switch (unum & 3) {
                            case 0:
                                ox_obj_list_append(collection, sp[0]);
                                sp -= 1;
                                break;
                            case 1:
                                ox_obj_dict_store(collection, sp[0], sp[-1]);
                                sp -= 2;
                                break;
                            default:
                                set_add(collection, sp[0]);
                                sp -= 1;
                                break;
                        }
                        break;
                    }
                    case OX_BC_UNPACK_SEQUENCE: {
                        size_t n = ox_decode_uint(&ip);
                        ox_unpack_sequence(sp[0], n, sp);
                        sp += (ox_int_t)n - 1;
                        break;
                    }
                    case OX_BC_UNPACK_EX: {
                        size_t unum = ox_decode_uint(&ip);
                        ox_unpack_ex(sp[0], unum, sp);
                        sp += (unum & 0xff) + ((unum >> 8) & 0xff);
                        break;
                    }

                    // ---- functions and calls ----
                    case OX_BC_MAKE_FUNCTION:
                        PUSH(ox_make_function_from_proto_fun(code_state->fun_bc->child_table[ox_decode_uint(&ip)],
                                                             context, nullptr));
                        break;
                    case OX_BC_MAKE_FUNCTION_DEFARGS: {
                        size_t index = ox_decode_uint(&ip);
                        sp -= 1;
                        SET_TOP(ox_make_function_from_proto_fun(code_state->fun_bc->child_table[index], context, sp));
                        break;
                    }
                    case OX_BC_MAKE_CLOSURE: {
                        size_t index = ox_decode_uint(&ip);
                        size_t n_closed = *ip++;
                        sp -= (ox_int_t)n_closed - 1;
                        SET_TOP(ox_make_closure_from_proto_fun(code_state->fun_bc->child_table[index], context,
                                                               n_closed, sp));
                        break;
                    }
                    case OX_BC_MAKE_CLOSURE_DEFARGS: {
                        size_t index = ox_decode_uint(&ip);
                        size_t n_closed = *ip++;
                        sp -= (ox_int_t)n_closed + 1;
                        SET_TOP(ox_make_closure_from_proto_fun(code_state->fun_bc->child_table[index], context,
                                                               n_closed | 0x100, sp));
                        break;
                    }
                    case OX_BC_CALL_FUNCTION: {
                        size_t unum = ox_decode_uint(&ip);
                        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff);
                        SET_TOP(ox_call_function_n_kw(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1));
                        break;
                    }
                    case OX_BC_CALL_FUNCTION_VAR_KW: {
                        size_t unum = ox_decode_uint(&ip);
                        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
                        SET_TOP(ox_call_method_n_kw_var(false, unum, sp));
                        break;
                    }
                    case OX_BC_CALL_METHOD: {
                        size_t unum = ox_decode_uint(&ip);
                        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
                        SET_TOP(ox_call_method_n_kw(unum & 0xff, (unum >> 8) & 0xff, sp));
                        goto pending_check;
                    }
                    case OX_BC_CALL_METHOD_VAR_KW: {
                        size_t unum = ox_decode_uint(&ip);
                        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
                        SET_TOP(ox_call_method_n_kw_var(true, unum, sp));
                        break;
                    }
                    case OX_BC_RETURN_VALUE:
                        goto unwind_return;

                    // ---- raising ----
                    case OX_BC_RAISE_OBJ:
                        nlr_raise(ox_make_raise_obj(TOP()));
                    case OX_BC_RAISE_FROM:
                        // The cause is not kept.
                        sp -= 1;
                        nlr_raise(ox_make_raise_obj(TOP()));
                    case OX_BC_RAISE_LAST:
                        for (ox_exc_stack_t *e = exc_sp; e >= exc_stack; e--) {
                            if (e->prev_exc != OX_OBJ_NULL) {
                                nlr_raise(e->prev_exc);
                            }
                        }
                        ox_raise_RuntimeError(OX_ERROR_TEXT("no active exception to reraise"));

                    // ---- generators ----
                    case OX_BC_YIELD_VALUE:
                        goto yield;
                    case OX_BC_YIELD_FROM: {
                        ox_obj_t send_value = POP();
                        ox_obj_t throw_value = ox_obj_from_word(inject_exc);
                        inject_exc = 0;
                        // The sub-iterator's slot receives a StopIteration's value (see below).
                        code_state->sp = sp;
                        ox_obj_t ret_value;
                        ox_vm_return_kind_t kind = throw_value != OX_OBJ_NULL
                            ? ox_resume(TOP(), OX_OBJ_NULL, throw_value, &ret_value)
                            : ox_resume(TOP(), send_value, OX_OBJ_NULL, &ret_value);
                        if (kind == OX_VM_RETURN_YIELD) {
                            // Yield its value; the next resume lands here again with the sent one.
                            ip -= 1;
                            PUSH(ret_value);
                            goto yield;
                        }
                        if (kind == OX_VM_RETURN_NORMAL) {
                            SET_TOP(ret_value);
                            if (throw_value != OX_OBJ_NULL &&
                                ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
                                nlr_raise(ox_make_raise_obj(throw_value));
                            }
                            break;
                        }
                        assert(kind == OX_VM_RETURN_EXCEPTION);
                        assert(!ox_obj_exception_match(ret_value, &ox_type_StopIteration));
                        sp -= 1;
                        nlr_raise(ret_value);
                    }

                    // ---- imports ----
                    case OX_BC_IMPORT_NAME: {
                        qstr qst = DECODE_QSTR();
                        ox_obj_t fromlist = POP();
                        SET_TOP(ox_import_name(qst, fromlist, TOP()));
                        break;
                    }
                    case OX_BC_IMPORT_FROM: {
                        qstr qst = DECODE_QSTR();
                        ox_obj_t obj = ox_import_from(TOP(), qst);
                        PUSH(obj);
                        break;
                    }
                    case OX_BC_IMPORT_STAR:
                        ox_import_all(POP());
                        break;

                    // ---- operators ----
                    case OX_BC_UNARY_OP_MULTI ... OX_BC_UNARY_OP_MULTI + OX_BC_UNARY_OP_MULTI_NUM - 1:
                        SET_TOP(ox_unary_op((ox_unary_op_t)(ip[-1] - OX_BC_UNARY_OP_MULTI), TOP()));
                        break;
                    case OX_BC_BINARY_OP_MULTI ... OX_BC_BINARY_OP_MULTI + OX_BC_BINARY_OP_MULTI_NUM - 1: {
                        ox_obj_t rhs = POP();
                        SET_TOP(ox_binary_op((ox_binary_op_t)(ip[-1] - OX_BC_BINARY_OP_MULTI), TOP(), rhs));
                        break;
                    }

                    default:
                        // An unused opcode: the code is not ours to run.
                        nlr_pop();
                        code_state->state[0] = ox_obj_new_exception_msg(&ox_type_NotImplementedError,
                                                                        OX_ERROR_TEXT("opcode"));
                        return OX_VM_RETURN_EXCEPTION;
                }
                continue;

            pending_check:
                background_callback_run_all();
                if (ox_pending_exception_is_set()) {
                    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
                }
                continue;

            unwind_jump: {
                // Stack: ..., destination, count (raw words). Run every finally block on the
                // way that has not started; cancel those that are running.
                ox_uint_t count = POP().u;
                while ((count & 0x7f) > 0) {
                    count -= 1;
                    ox_exc_stack_t *e = exc_sp;
                    assert(e >= exc_stack);
                    if (OX_TAGPTR_TAG1(e->val_sp)) {
                        if (e->handler >= code_state->ip) {
                            assert(&sp[-1] == OX_TAGPTR_PTR(e->val_sp));
                            PUSH(OX_OBJ_NEW_SMALL_INT((ox_int_t)count));
                            ip = e->handler;
                            goto dispatch_loop;
                        }
                        sp = cancel_active_finally(e, sp);
                    }
                    exc_sp = e - 1;
                }
                ip = (const byte *)POP().p;
                if (count != 0) {
                    // Bit 7: the jump leaves a for loop, whose iterator goes too.
                    sp -= ITER_NSLOTS;
                }
                goto pending_check;
            }

            unwind_return: {
                // The return value is on top. Finally blocks that have not started run first,
                // with the value carried above their entry and the marker -1 on top.
                while (exc_sp >= exc_stack) {
                    ox_exc_stack_t *e = exc_sp;
                    if (OX_TAGPTR_TAG1(e->val_sp)) {
                        if (e->handler >= code_state->ip) {
                            ox_obj_t *finally_sp = OX_TAGPTR_PTR(e->val_sp);
                            finally_sp[1] = sp[0];
                            sp = &finally_sp[1];
                            PUSH(OX_OBJ_NEW_SMALL_INT(-1));
                            ip = e->handler;
                            goto dispatch_loop;
                        }
                        sp = cancel_active_finally(e, sp);
                    }
                    exc_sp = e - 1;
                }
                nlr_pop();
                code_state->sp = sp;
                assert(exc_sp == exc_stack - 1);
                background_callback_run_all();
                return OX_VM_RETURN_NORMAL;
            }

            yield:
                nlr_pop();
                code_state->ip = ip;
                code_state->sp = sp;
                code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
                return OX_VM_RETURN_YIELD;
            }

#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
#undef DECODE_QSTR
#undef PUSH_EXC_BLOCK
        } else {
            // An exception was raised by the instruction at code_state->ip.
            ox_obj_t exc = nlr.ret_val;
            const byte *ip = code_state->ip;

            if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
                if (*ip == OX_BC_FOR_ITER) {
                    // The iterator is exhausted: leave the loop and drop it.
                    ip += 1;
                    size_t offset = decode_forward_offset(ip);
                    code_state->ip = ip + offset;
                    code_state->sp -= ITER_NSLOTS;
                    continue;
                }
                if (*ip == OX_BC_YIELD_FROM) {
                    // The sub-iterator ended: its value replaces it and delegation is over.
                    *code_state->sp = ox_obj_exception_get_value(exc);
                    code_state->ip = ip + 1;
                    continue;
                }
            }

            if (!is_const_generator_exit(exc) && *ip != OX_BC_END_FINALLY &&
                *ip != OX_BC_RAISE_LAST) {
                // Re-raises already carry this frame's entry.
                add_traceback_entry(code_state, exc);
            }

            // Handlers at or before the raising instruction are the ones it ran inside.
            ox_exc_stack_t *e = exc_sp;
            while (e >= exc_stack && e->handler <= ip) {
                e -= 1;
            }
            exc_sp = e;

            if (e >= exc_stack) {
                ox_obj_t *sp = OX_TAGPTR_PTR(e->val_sp);
                e->prev_exc = exc;
                *++sp = exc;
                code_state->ip = e->handler;
                code_state->sp = sp;
                continue;
            }
            code_state->state[0] = exc;
            return OX_VM_RETURN_EXCEPTION;
        }
    }
}
