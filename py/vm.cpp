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
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/smallint_ops.h"
#include "supervisor/shared/background_callback.h"

// The dispatch loop's helpers are inlined so that ip and sp stay in registers: a pointer to
// either, passed to a function that is not inlined, would keep it in memory for the whole loop.
#define VM_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------------------------
// Operand decoding (the operand follows the opcode; numbers use ox_decode_uint of py/bc.h)

// Unsigned (forward) jump offset: one byte, or two with bit 7 of the first set.
static VM_INLINE size_t decode_forward_offset(const byte *&ip) {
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
static VM_INLINE ox_int_t decode_slabel(const byte *&ip) {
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

__attribute__((noinline)) static const byte *decode_uint_long(const byte *ip, ox_uint_t *value) {
    *value = ox_decode_uint(&ip);
    return ip;
}

// Numbers below 128 (nearly all indices and counts) take one byte: that case stays inline.
static VM_INLINE ox_uint_t decode_uint(const byte *&ip) {
    ox_uint_t value = ip[0];
    if (OX_LIKELY(!(value & 0x80))) {
        ip += 1;
        return value;
    }
    ip = decode_uint_long(ip, &value);
    return value;
}

// Signed constants of up to three bytes (21 bits, sign in bit 6 of the first) are decoded
// without a loop: the groups are packed and the sign spread by a shift pair.
static VM_INLINE ox_int_t decode_sint(const byte *&ip) {
    ox_uint_t b0 = ip[0];
    if (!(b0 & 0x80)) {
        ip += 1;
        return (ox_int_t)(b0 << 25) >> 25;
    }
    ox_uint_t b1 = ip[1];
    if (!(b1 & 0x80)) {
        ip += 2;
        return (ox_int_t)((((b0 & 0x7f) << 7) | b1) << 18) >> 18;
    }
    ox_uint_t b2 = ip[2];
    if (!(b2 & 0x80)) {
        ip += 3;
        return (ox_int_t)((((b0 & 0x7f) << 14) | ((b1 & 0x7f) << 7) | b2) << 11) >> 11;
    }
    const byte *p = ip;
    ox_int_t value = ox_decode_sint(&p);
    ip = p;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Helpers kept out of the dispatch loop

static OX_NORETURN void raise_unbound_local(void) {
    nlr_raise(
        ox_obj_new_exception_msg(&ox_type_NameError, OX_ERROR_TEXT("local variable referenced before assignment")));
}

static VM_INLINE ox_obj_t load_checked(ox_obj_t obj) {
    if (OX_UNLIKELY(obj == OX_OBJ_NULL)) {
        raise_unbound_local();
    }
    return obj;
}

// The two bools answer without a call; everything else asks the object.
static VM_INLINE bool is_true(ox_obj_t obj) {
    if (obj == ox_const_true) {
        return true;
    }
    if (obj == ox_const_false) {
        return false;
    }
    return ox_obj_is_true(obj);
}

// The polls after jumps and method calls: the common case, nothing queued and no pending
// exception, is decided inline.
static VM_INLINE bool events_pending(void) { return background_callback_pending() || ox_pending_exception_is_set(); }

__attribute__((noinline)) static void run_pending_events(void) {
    background_callback_run_all();
    if (ox_pending_exception_is_set()) {
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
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

// Whether the finally (or with) block of entry e is still ahead of the instruction at ip, the
// one unwinding. A handler at ip itself has started: a finally block may begin with the break
// or continue that unwinds, and any handler code at or before ip is running.
static inline bool finally_not_started(const ox_exc_stack_t *e, const byte *ip) {
    return e->handler > ip;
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
// lives on the machine stack and the subscript runs at once. sp points at stop (start below
// it, the subscripted object below that); next is the following opcode. Returns the words
// taken off the stack (the caller then skips the subscript instruction), or 0 when the slice
// must be built on the heap.
__attribute__((noinline)) static size_t subscr_with_stack_slice(ox_obj_t *sp, ox_obj_t step, byte next) {
    if (next != OX_BC_LOAD_SUBSCR && next != OX_BC_STORE_SUBSCR) {
        return 0;
    }
    ox_obj_t obj = sp[-2];
    if (!(ox_obj_get_type(obj)->flags & OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE)) {
        return 0;
    }
    ox_obj_slice_t slice = {{&ox_type_slice}, sp[-1], sp[0], step};
    if (next == OX_BC_LOAD_SUBSCR) {
        sp[-2] = ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), OX_OBJ_SENTINEL);
        return 2;
    }
    ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), sp[-3]);
    return 4; // the value, the object and both bounds
}

// ---------------------------------------------------------------------------------------------
// Operations on types of other parts (sets, classes, super)

// The type of an object known to be on the heap (or in flash), read in place.
static VM_INLINE const ox_obj_type_t *heap_type(ox_obj_t obj) { return ((const ox_obj_base_t *)obj.p)->type; }

// The members of an instance of a class defined in Python, or null for any other object.
static VM_INLINE ox_map_t *instance_members(ox_obj_t obj) {
    if (ox_obj_is_obj(obj) && obj != OX_OBJ_NULL && (heap_type(obj)->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
        return &((ox_obj_instance_t *)OX_OBJ_TO_PTR(obj))->members;
    }
    return nullptr;
}

// A class defined in Python (its type is type itself), or null for any other object.
static VM_INLINE const ox_obj_type_t *as_user_class(ox_obj_t obj) {
    if (!ox_obj_is_type(obj, &ox_type_type) || !(((const ox_obj_type_t *)obj.p)->flags & OX_TYPE_FLAG_INSTANCE_TYPE)) {
        return nullptr;
    }
    return (const ox_obj_type_t *)obj.p;
}

// LOAD_ATTR: instances of user classes answer from their member dict first, classes defined
// in Python from their lookup.
static VM_INLINE ox_obj_t load_attr(ox_obj_t obj, qstr attr) {
    ox_map_t *members = instance_members(obj);
    if (members != nullptr) {
        ox_map_elem_t *elem = ox_map_quick_find(members, attr);
        if (elem != nullptr) {
            return elem->value;
        }
    } else if (const ox_obj_type_t *cls = as_user_class(obj)) {
        return ox_obj_class_load_attr(cls, attr); // Cls.NAME
    }
    return ox_load_attr(obj, attr);
}

// Methods of instances of classes without accessors are found without the generic path.
static VM_INLINE bool finds_method_directly(ox_obj_t obj, qstr attr) {
    return instance_members(obj) != nullptr && !(heap_type(obj)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) &&
           attr != OX_QSTR___next__;
}

// A store (not a deletion: value null) to a member an instance already has, on a class with
// no property or descriptor (which could take the store), is made in place.
static VM_INLINE void store_attr(ox_obj_t obj, qstr attr, ox_obj_t value) {
    ox_map_t *members = instance_members(obj);
    if (members != nullptr && value != OX_OBJ_NULL && !(heap_type(obj)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        ox_map_elem_t *elem = ox_map_quick_find(members, attr);
        if (elem != nullptr) {
            elem->value = value;
            return;
        }
    }
    ox_store_attr(obj, attr, value);
}

// A call through the callee's call slot; bytecode
// functions go straight to their own slot.
static ox_obj_t call_function(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (type == &ox_type_fun_bc) {
        return ox_obj_fun_bc_call(fun, n_args, n_kw, args);
    }
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        ox_raise_TypeError(OX_ERROR_TEXT("object not callable"));
    }
    return OX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

// Stores a name in a namespace dict: in place when the cache knows its slot (a read-only
// table is left to the full path, which refuses the store).
static VM_INLINE void store_name_in(ox_obj_dict_t *dict, qstr qst, ox_obj_t value) {
    ox_map_elem_t *elem = ox_map_cached_elem(&dict->map, qst);
    if (elem != nullptr && !dict->map.is_fixed) {
        elem->value = value;
    } else {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(dict), OX_OBJ_NEW_QSTR(qst), value);
    }
}

// A call the interpreter enters in place: a plain bytecode function, positional arguments only
// (unum below 256), exactly its parameter count.
static VM_INLINE bool enters_plain_call(ox_obj_t fun, size_t unum) {
    return ox_obj_is_obj(fun) && heap_type(fun) == &ox_type_fun_bc &&
           ox_fun_bc_call_is_plain((const ox_obj_fun_bc_t *)fun.p, unum, 0);
}

// A class defined in Python whose instances ox_obj_instance_make_new makes.
static VM_INLINE bool is_user_class(ox_obj_t fun) {
    const ox_obj_type_t *cls = as_user_class(fun);
    return cls != nullptr && OX_OBJ_TYPE_HAS_SLOT(cls, make_new) &&
           OX_OBJ_TYPE_GET_SLOT(cls, make_new) == ox_obj_instance_make_new;
}

// A class call of n_args positional arguments at sp (the class, then the arguments): the new
// instance replaces the class. When its __init__ is plain it is returned, to be run in the
// interpreter's loop with the instance as self, and the instance stays the call's result.
__attribute__((noinline)) static ox_obj_fun_bc_t *begin_class_call(ox_obj_t *sp, size_t n_args) {
    ox_obj_fun_bc_t *init;
    *sp = ox_obj_instance_make_new_deferring_init((const ox_obj_type_t *)sp->p, n_args, sp + 1, &init);
    return init;
}

static ox_obj_t call_method(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    bool has_self = args[1] != OX_OBJ_NULL;
    return call_function(args[0], n_args + has_self, n_kw, args + 2 - has_self);
}

static ox_obj_t new_set(size_t n, ox_obj_t *items) { return ox_obj_new_set(n, items); }
static void set_add(ox_obj_t set, ox_obj_t item) { ox_obj_set_store(set, item); }
static void load_super_method(qstr attr, ox_obj_t *dest) { ox_load_super_method(attr, dest); }
static bool is_const_generator_exit(ox_obj_t exc) { return exc == OX_OBJ_FROM_PTR(&ox_const_GeneratorExit_obj); }

// ---------------------------------------------------------------------------------------------
// The dispatch table
//
// Every byte value in order, as (first opcode, how many, handler label). The table inside
// the dispatch loop is built from this list, which must cover 0..255 without gap or overlap
// (checked below), so each label sits at the opcodes it names.

#define VM_OPCODES(X) \
    X(0x00, 16, op_unused) \
    X(OX_BC_LOAD_CONST_STRING, 1, op_load_const_string) \
    X(OX_BC_LOAD_NAME, 1, op_load_name) \
    X(OX_BC_LOAD_GLOBAL, 1, op_load_global) \
    X(OX_BC_LOAD_ATTR, 1, op_load_attr) \
    X(OX_BC_LOAD_METHOD, 1, op_load_method) \
    X(OX_BC_LOAD_SUPER_METHOD, 1, op_load_super_method) \
    X(OX_BC_STORE_NAME, 1, op_store_name) \
    X(OX_BC_STORE_GLOBAL, 1, op_store_global) \
    X(OX_BC_STORE_ATTR, 1, op_store_attr) \
    X(OX_BC_DELETE_NAME, 1, op_delete_name) \
    X(OX_BC_DELETE_GLOBAL, 1, op_delete_global) \
    X(OX_BC_IMPORT_NAME, 1, op_import_name) \
    X(OX_BC_IMPORT_FROM, 1, op_import_from) \
    X(OX_BC_IMPORT_FROM + 1, 3, op_unused) \
    X(OX_BC_MAKE_CLOSURE, 1, op_make_closure) \
    X(OX_BC_MAKE_CLOSURE_DEFARGS, 1, op_make_closure_defargs) \
    X(OX_BC_LOAD_CONST_SMALL_INT, 1, op_load_const_small_int) \
    X(OX_BC_LOAD_CONST_OBJ, 1, op_load_const_obj) \
    X(OX_BC_LOAD_FAST_N, 1, op_load_fast_n) \
    X(OX_BC_LOAD_DEREF, 1, op_load_deref) \
    X(OX_BC_STORE_FAST_N, 1, op_store_fast_n) \
    X(OX_BC_STORE_DEREF, 1, op_store_deref) \
    X(OX_BC_DELETE_FAST, 1, op_delete_fast) \
    X(OX_BC_DELETE_DEREF, 1, op_delete_deref) \
    X(OX_BC_BUILD_TUPLE, 1, op_build_tuple) \
    X(OX_BC_BUILD_LIST, 1, op_build_list) \
    X(OX_BC_BUILD_MAP, 1, op_build_map) \
    X(OX_BC_BUILD_SET, 1, op_build_set) \
    X(OX_BC_BUILD_SLICE, 1, op_build_slice) \
    X(OX_BC_STORE_COMP, 1, op_store_comp) \
    X(OX_BC_UNPACK_SEQUENCE, 1, op_unpack_sequence) \
    X(OX_BC_UNPACK_EX, 1, op_unpack_ex) \
    X(OX_BC_MAKE_FUNCTION, 1, op_make_function) \
    X(OX_BC_MAKE_FUNCTION_DEFARGS, 1, op_make_function_defargs) \
    X(OX_BC_CALL_FUNCTION, 1, op_call_function) \
    X(OX_BC_CALL_FUNCTION_VAR_KW, 1, op_call_function_var_kw) \
    X(OX_BC_CALL_METHOD, 1, op_call_method) \
    X(OX_BC_CALL_METHOD_VAR_KW, 1, op_call_method_var_kw) \
    X(OX_BC_CALL_METHOD_VAR_KW + 1, 8, op_unused) \
    X(OX_BC_UNWIND_JUMP, 1, op_unwind_jump) \
    X(OX_BC_UNWIND_JUMP + 1, 1, op_unused) \
    X(OX_BC_JUMP, 1, op_jump) \
    X(OX_BC_POP_JUMP_IF_TRUE, 1, op_pop_jump_if_true) \
    X(OX_BC_POP_JUMP_IF_FALSE, 1, op_pop_jump_if_false) \
    X(OX_BC_JUMP_IF_TRUE_OR_POP, 1, op_jump_if_true_or_pop) \
    X(OX_BC_JUMP_IF_FALSE_OR_POP, 1, op_jump_if_false_or_pop) \
    X(OX_BC_SETUP_WITH, 1, op_setup_with) \
    X(OX_BC_SETUP_EXCEPT, 1, op_setup_except) \
    X(OX_BC_SETUP_FINALLY, 1, op_setup_finally) \
    X(OX_BC_POP_EXCEPT_JUMP, 1, op_pop_except_jump) \
    X(OX_BC_FOR_ITER, 1, op_for_iter) \
    X(OX_BC_FOR_ITER + 1, 4, op_unused) \
    X(OX_BC_LOAD_CONST_FALSE, 1, op_load_const_false) \
    X(OX_BC_LOAD_CONST_NONE, 1, op_load_const_none) \
    X(OX_BC_LOAD_CONST_TRUE, 1, op_load_const_true) \
    X(OX_BC_LOAD_NULL, 1, op_load_null) \
    X(OX_BC_LOAD_BUILD_CLASS, 1, op_load_build_class) \
    X(OX_BC_LOAD_SUBSCR, 1, op_load_subscr) \
    X(OX_BC_STORE_SUBSCR, 1, op_store_subscr) \
    X(OX_BC_DUP_TOP, 1, op_dup_top) \
    X(OX_BC_DUP_TOP_TWO, 1, op_dup_top_two) \
    X(OX_BC_POP_TOP, 1, op_pop_top) \
    X(OX_BC_ROT_TWO, 1, op_rot_two) \
    X(OX_BC_ROT_THREE, 1, op_rot_three) \
    X(OX_BC_WITH_CLEANUP, 1, op_with_cleanup) \
    X(OX_BC_END_FINALLY, 1, op_end_finally) \
    X(OX_BC_GET_ITER, 1, op_get_iter) \
    X(OX_BC_GET_ITER_STACK, 1, op_get_iter_stack) \
    X(OX_BC_GET_ITER_STACK + 1, 2, op_unused) \
    X(OX_BC_STORE_MAP, 1, op_store_map) \
    X(OX_BC_RETURN_VALUE, 1, op_return_value) \
    X(OX_BC_RAISE_LAST, 1, op_raise_last) \
    X(OX_BC_RAISE_OBJ, 1, op_raise_obj) \
    X(OX_BC_RAISE_FROM, 1, op_raise_from) \
    X(OX_BC_YIELD_VALUE, 1, op_yield_value) \
    X(OX_BC_YIELD_FROM, 1, op_yield_from) \
    X(OX_BC_IMPORT_STAR, 1, op_import_star) \
    X(OX_BC_IMPORT_STAR + 1, 6, op_unused) \
    X(OX_BC_LOAD_CONST_SMALL_INT_MULTI, 64, op_load_const_small_int_multi) \
    X(OX_BC_LOAD_FAST_MULTI, 16, op_load_fast_multi) \
    X(OX_BC_STORE_FAST_MULTI, 16, op_store_fast_multi) \
    X(OX_BC_UNARY_OP_MULTI, 4, op_unary_op) \
    X(OX_BC_UNARY_OP_MULTI + 4, 3, op_unused) \
    VM_BINARY_OPCODES(X) \
    X(OX_BC_BINARY_OP_MULTI + OX_BC_BINARY_OP_MULTI_NUM, 6, op_unused)

// The binary operators, with small-integer fast paths for the common ones; in-place forms
// share the handler of their plain form (the operator itself is read from the opcode).
#define VM_BINOP(op) (OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_##op)
#define VM_BINARY_OPCODES(X) \
    X(VM_BINOP(LESS), 1, op_binary_less) \
    X(VM_BINOP(MORE), 1, op_binary_more) \
    X(VM_BINOP(EQUAL), 1, op_binary_equal) \
    X(VM_BINOP(LESS_EQUAL), 1, op_binary_less_equal) \
    X(VM_BINOP(MORE_EQUAL), 1, op_binary_more_equal) \
    X(VM_BINOP(NOT_EQUAL), 1, op_binary_not_equal) \
    X(VM_BINOP(IN), 3, op_binary_op) \
    VM_BITWISE_ADDITIVE_OPCODES(X, INPLACE_) \
    X(VM_BINOP(INPLACE_MAT_MULTIPLY), 5, op_binary_op) \
    VM_BITWISE_ADDITIVE_OPCODES(X, ) \
    X(VM_BINOP(MAT_MULTIPLY), 5, op_binary_op)
#define VM_BITWISE_ADDITIVE_OPCODES(X, form) \
    X(VM_BINOP(form##OR), 1, op_binary_or) \
    X(VM_BINOP(form##XOR), 1, op_binary_xor) \
    X(VM_BINOP(form##AND), 1, op_binary_and) \
    X(VM_BINOP(form##LSHIFT), 1, op_binary_lshift) \
    X(VM_BINOP(form##RSHIFT), 1, op_binary_rshift) \
    X(VM_BINOP(form##ADD), 1, op_binary_add) \
    X(VM_BINOP(form##SUBTRACT), 1, op_binary_subtract) \
    X(VM_BINOP(form##MULTIPLY), 1, op_binary_multiply)

#define VM_REPEAT_1(x) x,
#define VM_REPEAT_2(x) x, x,
#define VM_REPEAT_3(x) VM_REPEAT_2(x) VM_REPEAT_1(x)
#define VM_REPEAT_4(x) VM_REPEAT_2(x) VM_REPEAT_2(x)
#define VM_REPEAT_5(x) VM_REPEAT_4(x) VM_REPEAT_1(x)
#define VM_REPEAT_6(x) VM_REPEAT_4(x) VM_REPEAT_2(x)
#define VM_REPEAT_8(x) VM_REPEAT_4(x) VM_REPEAT_4(x)
#define VM_REPEAT_16(x) VM_REPEAT_8(x) VM_REPEAT_8(x)
#define VM_REPEAT_64(x) VM_REPEAT_16(x) VM_REPEAT_16(x) VM_REPEAT_16(x) VM_REPEAT_16(x)
#define VM_TABLE_ENTRIES(first, count, label) VM_REPEAT_##count(&&label)

#define VM_ENTRY_FIRST(first, count, label) (first),
#define VM_ENTRY_COUNT(first, count, label) (count),

static constexpr bool vm_opcodes_cover_each_byte_once(void) {
    constexpr unsigned firsts[] = {VM_OPCODES(VM_ENTRY_FIRST)};
    constexpr unsigned counts[] = {VM_OPCODES(VM_ENTRY_COUNT)};
    unsigned next = 0;
    for (size_t i = 0; i < OX_ARRAY_SIZE(firsts); i++) {
        if (firsts[i] != next) {
            return false;
        }
        next += counts[i];
    }
    return next == 256;
}
static_assert(vm_opcodes_cover_each_byte_once(), "the dispatch list must name every byte value in order");

// ---------------------------------------------------------------------------------------------
// The interpreter

// Words a for loop's iterator takes on the value stack.
static constexpr size_t ITER_NSLOTS = OX_OBJ_ITER_BUF_NSLOTS;
static_assert(ITER_NSLOTS == 4, "the unwind protocol and FOR_ITER assume 4 iterator words");

// What the dispatch loop shares with the exception handler around it. It lives in memory:
// the handler reads it after a raise from anywhere in the loop.
// Calls of plain functions from bytecode do not recurse: the callee's frame goes on the
// Python stack and the loop carries on in it (its caller is kept in the frame), so one
// activation may run a chain of frames, the innermost current.
struct vm_shared_t {
    ox_code_state_t *outer;          // the frame the activation started with
    ox_code_state_t *frame;          // the innermost frame, the one running
    ox_obj_dict_t *outer_globals;    // the globals of the outer frame
    ox_exc_stack_t *exc_stack;       // the running frame's first handler entry
    ox_exc_stack_t *exc_sp;          // its top active entry; exc_stack - 1 when none
    uintptr_t inject_exc;            // an exception to throw in at the resume point, or 0
};

// The globals a frame runs with: an entered frame's are its function's.
static ox_obj_dict_t *frame_globals(const vm_shared_t *vm, const ox_code_state_t *frame) {
    return frame == vm->outer ? vm->outer_globals : frame->fun_bc->context->globals;
}

// Makes frame the running one, its handler entries restored from exc_sp_idx.
static void switch_frame(vm_shared_t *vm, ox_code_state_t *frame) {
    vm->frame = frame;
    vm->exc_stack = ox_code_state_exc_stack(frame);
    vm->exc_sp = vm->exc_stack + frame->exc_sp_idx - 1;
    ox_globals_set(frame_globals(vm, frame));
}

// Where an entered frame's block ends on the Python stack (allocations are rounded up).
static uint8_t *entered_frame_end(ox_code_state_t *frame) {
    size_t size = ox_code_state_size(frame->n_state, frame->fun_bc->n_exc_stack);
    return (uint8_t *)frame + OX_ALIGN_UP(size, (size_t)OXBEL_PYSTACK_ALIGN);
}

// Leaves an entered frame for its caller, releasing the frame's block.
static ox_code_state_t *leave_entered_frame(vm_shared_t *vm, ox_code_state_t *frame) {
    ox_code_state_t *caller = frame->caller;
    ox_pystack_free(frame);
    switch_frame(vm, caller);
    return caller;
}

// Runs instructions from code_state->ip until the code returns or yields (or meets an unused
// opcode, the one failure it reports instead of raising: OX_VM_RETURN_EXCEPTION with nothing
// in state[0]). Raises escape to ox_execute_bytecode's handler. Kept apart from the function
// that pushes the handler: a function that calls nlr_push keeps its variables in memory.
__attribute__((noinline)) static ox_vm_return_kind_t run_instructions(ox_code_state_t *code_state,
                                                                      vm_shared_t *vm) {
    static const void *const dispatch_table[256] = {VM_OPCODES(VM_TABLE_ENTRIES)};

    // The running frame's registers. Locals are addressed downwards from the last state word.
    ox_obj_t *fastn;
    const ox_module_context_t *context;
    const uint16_t *qstr_table;
    const ox_obj_t *obj_table;
    ox_exc_stack_t *exc_stack;
    const byte *ip;
    ox_obj_t *sp;
    byte opcode;
    // A plain call entered in place: the callee, its arguments.
    ox_obj_fun_bc_t *callee;
    size_t call_n_args;
    const ox_obj_t *call_args;

#define LOAD_FRAME() \
    do { \
        fastn = &code_state->state[code_state->n_state - 1]; \
        context = code_state->fun_bc->context; \
        qstr_table = context->constants.qstr_table; \
        obj_table = context->constants.obj_table; \
        exc_stack = vm->exc_stack; \
        ip = code_state->ip; \
        sp = code_state->sp; \
    } while (0)
    LOAD_FRAME();

#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#define DECODE_QSTR() ((qstr)qstr_table[decode_uint(ip)])
#define PUSH_EXC_BLOCK(is_finally) \
    do { \
        size_t fwd_ = decode_forward_offset(ip); \
        ox_exc_stack_t *e_ = vm->exc_sp + 1; \
        e_->handler = ip + fwd_; \
        e_->val_sp = OX_TAGPTR_MAKE(sp, (is_finally)); \
        e_->prev_exc = OX_OBJ_NULL; \
        vm->exc_sp = e_; \
    } while (0)
// Every instruction's address is in the frame while it runs, for tracebacks and handlers.
#define DISPATCH() \
    do { \
        code_state->ip = ip; \
        opcode = *ip++; \
        goto *dispatch_table[opcode]; \
    } while (0)
// After jumps, handler exits and method calls: run background callbacks and raise a pending
// exception, if there is anything to do, before the next instruction.
#define DISPATCH_AFTER_POLL() \
    do { \
        if (OX_UNLIKELY(events_pending())) { \
            goto run_pending; \
        } \
        DISPATCH(); \
    } while (0)
#define BINARY_OP_WITH_FAST_PATH(plain_op) \
    do { \
        ox_obj_t rhs = POP(); \
        ox_obj_t lhs = TOP(); \
        ox_obj_t result; \
        if (OX_UNLIKELY(!ox_small_int_binary_op_fast(plain_op, lhs, rhs, &result))) { \
            result = ox_binary_op((ox_binary_op_t)(opcode - OX_BC_BINARY_OP_MULTI), lhs, rhs); \
        } \
        SET_TOP(result); \
        DISPATCH(); \
    } while (0)

    if (vm->inject_exc != 0 && *ip != OX_BC_YIELD_FROM) {
        // A throw into a generator raises at the resume point, as if by its instruction.
        ox_obj_t exc = ox_obj_from_word(vm->inject_exc);
        vm->inject_exc = 0;
        code_state->ip = ip;
        nlr_raise(ox_make_raise_obj(exc));
    }

    DISPATCH();

    // ---- constants ----
op_load_const_false:
    PUSH(ox_const_false);
    DISPATCH();
op_load_const_none:
    PUSH(ox_const_none);
    DISPATCH();
op_load_const_true:
    PUSH(ox_const_true);
    DISPATCH();
op_load_const_small_int:
    PUSH(OX_OBJ_NEW_SMALL_INT(decode_sint(ip)));
    DISPATCH();
op_load_const_string:
    PUSH(OX_OBJ_NEW_QSTR(DECODE_QSTR()));
    DISPATCH();
op_load_const_obj:
    PUSH(obj_table[decode_uint(ip)]);
    DISPATCH();
op_load_null:
    PUSH(OX_OBJ_NULL);
    DISPATCH();
op_load_const_small_int_multi:
    PUSH(OX_OBJ_NEW_SMALL_INT((ox_int_t)opcode - OX_BC_LOAD_CONST_SMALL_INT_MULTI -
                              OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
    DISPATCH();

    // ---- locals and cells ----
op_load_fast_multi:
    PUSH(load_checked(fastn[-(ox_int_t)(opcode - OX_BC_LOAD_FAST_MULTI)]));
    DISPATCH();
op_load_fast_n:
    PUSH(load_checked(fastn[-(ox_int_t)decode_uint(ip)]));
    DISPATCH();
op_load_deref:
    PUSH(load_checked(ox_obj_cell_get(fastn[-(ox_int_t)decode_uint(ip)])));
    DISPATCH();
op_store_fast_multi:
    fastn[-(ox_int_t)(opcode - OX_BC_STORE_FAST_MULTI)] = POP();
    DISPATCH();
op_store_fast_n:
    fastn[-(ox_int_t)decode_uint(ip)] = POP();
    DISPATCH();
op_store_deref:
    ox_obj_cell_set(fastn[-(ox_int_t)decode_uint(ip)], POP());
    DISPATCH();
op_delete_fast: {
    ox_obj_t *slot = &fastn[-(ox_int_t)decode_uint(ip)];
    load_checked(*slot);
    *slot = OX_OBJ_NULL;
    DISPATCH();
}
op_delete_deref: {
    ox_obj_t cell = fastn[-(ox_int_t)decode_uint(ip)];
    load_checked(ox_obj_cell_get(cell));
    ox_obj_cell_set(cell, OX_OBJ_NULL);
    DISPATCH();
}

    // ---- names ----
// A name the cache knows is read or written in place; anything else takes the full path.
op_load_name: {
    qstr qst = DECODE_QSTR();
    ox_map_elem_t *elem = ox_map_cached_elem(&ox_locals_get()->map, qst);
    PUSH(elem != nullptr ? elem->value : ox_load_name(qst));
    DISPATCH();
}
op_load_global: {
    qstr qst = DECODE_QSTR();
    ox_map_elem_t *elem = ox_map_cached_elem(&ox_globals_get()->map, qst);
    PUSH(elem != nullptr ? elem->value : ox_load_global(qst));
    DISPATCH();
}
op_store_name: {
    qstr qst = DECODE_QSTR();
    store_name_in(ox_locals_get(), qst, POP());
    DISPATCH();
}
op_store_global: {
    qstr qst = DECODE_QSTR();
    store_name_in(ox_globals_get(), qst, POP());
    DISPATCH();
}
op_delete_name:
    ox_delete_name(DECODE_QSTR());
    DISPATCH();
op_delete_global:
    ox_delete_global(DECODE_QSTR());
    DISPATCH();
op_load_build_class:
    PUSH(ox_load_build_class());
    DISPATCH();

    // ---- attributes and subscripts ----
op_load_attr:
    SET_TOP(load_attr(TOP(), DECODE_QSTR()));
    DISPATCH();
op_load_method: {
    qstr qst = DECODE_QSTR();
    if (!(finds_method_directly(*sp, qst) && ox_obj_instance_find_method(*sp, qst, sp))) {
        ox_load_method(*sp, qst, sp);
    }
    sp += 1;
    DISPATCH();
}
op_load_super_method: {
    qstr qst = DECODE_QSTR();
    sp -= 1;
    load_super_method(qst, sp - 1);
    DISPATCH();
}
op_store_attr: {
    qstr qst = DECODE_QSTR();
    store_attr(sp[0], qst, sp[-1]);
    sp -= 2;
    DISPATCH();
}
op_load_subscr: {
    ox_obj_t index = POP();
    SET_TOP(ox_obj_subscr(TOP(), index, OX_OBJ_SENTINEL));
    DISPATCH();
}
op_store_subscr:
    ox_obj_subscr(sp[-1], sp[0], sp[-2]);
    sp -= 3;
    DISPATCH();

    // ---- stack ----
op_dup_top:
    sp[1] = sp[0];
    sp += 1;
    DISPATCH();
op_dup_top_two:
    sp[1] = sp[-1];
    sp[2] = sp[0];
    sp += 2;
    DISPATCH();
op_pop_top:
    sp -= 1;
    DISPATCH();
op_rot_two: {
    ox_obj_t top = sp[0];
    sp[0] = sp[-1];
    sp[-1] = top;
    DISPATCH();
}
op_rot_three: {
    ox_obj_t top = sp[0];
    sp[0] = sp[-1];
    sp[-1] = sp[-2];
    sp[-2] = top;
    DISPATCH();
}

    // ---- jumps (each polls for pending events) ----
    // The condition is taken before the offset is decoded: nothing but ip and sp is then live
    // across a call to the object's truth test.
op_jump: {
    ox_int_t slab = decode_slabel(ip);
    ip += slab;
    DISPATCH_AFTER_POLL();
}
op_pop_jump_if_true: {
    bool truth = is_true(POP());
    ox_int_t slab = decode_slabel(ip);
    if (truth) {
        ip += slab;
    }
    DISPATCH_AFTER_POLL();
}
op_pop_jump_if_false: {
    bool truth = is_true(POP());
    ox_int_t slab = decode_slabel(ip);
    if (!truth) {
        ip += slab;
    }
    DISPATCH_AFTER_POLL();
}
op_jump_if_true_or_pop: {
    bool truth = is_true(TOP());
    size_t offset = decode_forward_offset(ip);
    if (truth) {
        ip += offset;
    } else {
        sp -= 1;
    }
    DISPATCH_AFTER_POLL();
}
op_jump_if_false_or_pop: {
    bool truth = is_true(TOP());
    size_t offset = decode_forward_offset(ip);
    if (!truth) {
        ip += offset;
    } else {
        sp -= 1;
    }
    DISPATCH_AFTER_POLL();
}

    // ---- blocks ----
op_setup_with: {
    ox_obj_t manager = TOP();
    // exit method and self over the manager, __enter__ and self above them
    ox_load_method(manager, OX_QSTR___exit__, sp);
    ox_load_method(manager, OX_QSTR___enter__, sp + 2);
    ox_obj_t entered = ox_call_method_n_kw(0, 0, sp + 2);
    sp += 1;
    PUSH_EXC_BLOCK(true);
    PUSH(entered);
    DISPATCH();
}
op_setup_except:
    PUSH_EXC_BLOCK(false);
    DISPATCH();
op_setup_finally:
    PUSH_EXC_BLOCK(true);
    DISPATCH();
op_pop_except_jump: {
    size_t offset = decode_forward_offset(ip);
    assert(vm->exc_sp >= exc_stack);
    vm->exc_sp -= 1;
    ip += offset;
    DISPATCH_AFTER_POLL();
}
op_with_cleanup: {
    // exit method and manager below X: None, a marker over its saved word, or an exception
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
    DISPATCH();
}
op_end_finally: {
    assert(vm->exc_sp >= exc_stack);
    vm->exc_sp -= 1;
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
    DISPATCH();
}
op_unwind_jump: {
    ox_int_t slab = decode_slabel(ip);
    PUSH(ox_obj_from_word((uintptr_t)(ip + slab)));
    PUSH(ox_obj_from_word(*ip));
    goto unwind_jump;
}

    // ---- iteration ----
op_get_iter:
    SET_TOP(ox_getiter(TOP(), nullptr));
    DISPATCH();
op_get_iter_stack: {
    ox_obj_t obj = TOP();
    ox_obj_iter_buf_t *iter_buf = (ox_obj_iter_buf_t *)sp;
    sp += ITER_NSLOTS - 1;
    ox_obj_t iter = ox_getiter(obj, iter_buf);
    if (iter != OX_OBJ_FROM_PTR(iter_buf)) {
        // A heap iterator: the first word null marks it, the second holds it.
        sp[-3] = OX_OBJ_NULL;
        sp[-2] = iter;
    }
    DISPATCH();
}
op_for_iter: {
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
    DISPATCH();
}

    // ---- builders ----
op_build_tuple: {
    size_t n = decode_uint(ip);
    sp -= (ox_int_t)n - 1;
    SET_TOP(ox_obj_new_tuple(n, sp));
    DISPATCH();
}
op_build_list: {
    size_t n = decode_uint(ip);
    sp -= (ox_int_t)n - 1;
    SET_TOP(ox_obj_new_list(n, sp));
    DISPATCH();
}
op_build_map:
    PUSH(ox_obj_new_dict(decode_uint(ip)));
    DISPATCH();
op_build_set: {
    size_t n = decode_uint(ip);
    sp -= (ox_int_t)n - 1;
    SET_TOP(new_set(n, sp));
    DISPATCH();
}
op_build_slice: {
    size_t n = decode_uint(ip);
    ox_obj_t step = n == 3 ? POP() : ox_const_none;
    size_t taken = subscr_with_stack_slice(sp, step, *ip);
    if (taken != 0) {
        sp -= taken;
        ip += 1;
        DISPATCH();
    }
    ox_obj_t stop = POP();
    SET_TOP(ox_obj_new_slice(TOP(), stop, step));
    DISPATCH();
}
op_store_map:
    ox_obj_dict_store(sp[-2], sp[0], sp[-1]);
    sp -= 2;
    DISPATCH();
op_store_comp: {
    ox_uint_t unum = decode_uint(ip);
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
    DISPATCH();
}
op_unpack_sequence: {
    size_t n = decode_uint(ip);
    ox_unpack_sequence(sp[0], n, sp);
    sp += (ox_int_t)n - 1;
    DISPATCH();
}
op_unpack_ex: {
    size_t unum = decode_uint(ip);
    ox_unpack_ex(sp[0], unum, sp);
    sp += (unum & 0xff) + ((unum >> 8) & 0xff);
    DISPATCH();
}

    // ---- functions and calls ----
op_make_function:
    PUSH(ox_make_function_from_proto_fun(code_state->fun_bc->child_table[decode_uint(ip)], context, nullptr));
    DISPATCH();
op_make_function_defargs: {
    size_t index = decode_uint(ip);
    sp -= 1;
    SET_TOP(ox_make_function_from_proto_fun(code_state->fun_bc->child_table[index], context, sp));
    DISPATCH();
}
op_make_closure: {
    size_t index = decode_uint(ip);
    size_t n_closed = *ip++;
    sp -= (ox_int_t)n_closed - 1;
    SET_TOP(ox_make_closure_from_proto_fun(code_state->fun_bc->child_table[index], context, n_closed, sp));
    DISPATCH();
}
op_make_closure_defargs: {
    size_t index = decode_uint(ip);
    size_t n_closed = *ip++;
    sp -= (ox_int_t)n_closed + 1;
    SET_TOP(ox_make_closure_from_proto_fun(code_state->fun_bc->child_table[index], context, n_closed | 0x100, sp));
    DISPATCH();
}
op_call_function: {
    size_t unum = decode_uint(ip);
    sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff);
    if (enters_plain_call(*sp, unum)) {
        callee = (ox_obj_fun_bc_t *)sp->p;
        call_n_args = unum;
        call_args = sp + 1;
        goto enter_call;
    }
    if (unum <= 0xff && is_user_class(*sp)) {
        callee = begin_class_call(sp, unum);
        if (callee != nullptr) {
            call_n_args = unum + 1;
            call_args = sp;
            goto enter_call;
        }
        DISPATCH();
    }
    SET_TOP(call_function(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1));
    DISPATCH();
}
op_call_function_var_kw: {
    size_t unum = decode_uint(ip);
    sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
    SET_TOP(ox_call_method_n_kw_var(false, unum, sp));
    DISPATCH();
}
op_call_method: {
    size_t unum = decode_uint(ip);
    sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
    bool has_self = sp[1] != OX_OBJ_NULL;
    if (enters_plain_call(sp[0], unum + has_self)) {
        callee = (ox_obj_fun_bc_t *)sp->p;
        call_n_args = unum + has_self;
        call_args = sp + 2 - has_self;
        goto enter_call;
    }
    SET_TOP(call_method(unum & 0xff, (unum >> 8) & 0xff, sp));
    DISPATCH_AFTER_POLL();
}
op_call_method_var_kw: {
    size_t unum = decode_uint(ip);
    sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
    SET_TOP(ox_call_method_n_kw_var(true, unum, sp));
    DISPATCH();
}
op_return_value:
    goto unwind_return;

    // ---- raising ----
op_raise_obj:
    nlr_raise(ox_make_raise_obj(TOP()));
op_raise_from:
    // The cause is not kept.
    sp -= 1;
    nlr_raise(ox_make_raise_obj(TOP()));
op_raise_last:
    for (ox_exc_stack_t *e = vm->exc_sp; e >= exc_stack; e--) {
        if (e->prev_exc != OX_OBJ_NULL) {
            nlr_raise(e->prev_exc);
        }
    }
    ox_raise_RuntimeError(OX_ERROR_TEXT("no active exception to reraise"));

    // ---- generators ----
op_yield_value:
    goto yield;
op_yield_from: {
    ox_obj_t send_value = POP();
    ox_obj_t throw_value = ox_obj_from_word(vm->inject_exc);
    vm->inject_exc = 0;
    // The sub-iterator's slot receives a StopIteration's value (see below).
    code_state->sp = sp;
    ox_obj_t ret_value;
    ox_vm_return_kind_t kind = throw_value != OX_OBJ_NULL ? ox_resume(TOP(), OX_OBJ_NULL, throw_value, &ret_value)
                                                          : ox_resume(TOP(), send_value, OX_OBJ_NULL, &ret_value);
    if (kind == OX_VM_RETURN_YIELD) {
        // Yield its value; the next resume lands here again with the sent one.
        ip -= 1;
        PUSH(ret_value);
        goto yield;
    }
    if (kind == OX_VM_RETURN_NORMAL) {
        SET_TOP(ret_value);
        if (throw_value != OX_OBJ_NULL && ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
            nlr_raise(ox_make_raise_obj(throw_value));
        }
        DISPATCH();
    }
    assert(kind == OX_VM_RETURN_EXCEPTION);
    assert(!ox_obj_exception_match(ret_value, &ox_type_StopIteration));
    sp -= 1;
    nlr_raise(ret_value);
}

    // ---- imports ----
op_import_name: {
    qstr qst = DECODE_QSTR();
    ox_obj_t fromlist = POP();
    SET_TOP(ox_import_name(qst, fromlist, TOP()));
    DISPATCH();
}
op_import_from: {
    qstr qst = DECODE_QSTR();
    ox_obj_t obj = ox_import_from(TOP(), qst);
    PUSH(obj);
    DISPATCH();
}
op_import_star:
    ox_import_all(POP());
    DISPATCH();

    // ---- operators ----
op_unary_op:
    SET_TOP(ox_unary_op((ox_unary_op_t)(opcode - OX_BC_UNARY_OP_MULTI), TOP()));
    DISPATCH();
op_binary_op: {
    ox_obj_t rhs = POP();
    SET_TOP(ox_binary_op((ox_binary_op_t)(opcode - OX_BC_BINARY_OP_MULTI), TOP(), rhs));
    DISPATCH();
}
op_binary_less:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_LESS);
op_binary_more:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_MORE);
op_binary_equal:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_EQUAL);
op_binary_less_equal:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_LESS_EQUAL);
op_binary_more_equal:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_MORE_EQUAL);
op_binary_not_equal:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_NOT_EQUAL);
op_binary_or:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_OR);
op_binary_xor:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_XOR);
op_binary_and:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_AND);
op_binary_lshift:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_LSHIFT);
op_binary_rshift:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_RSHIFT);
op_binary_add:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_ADD);
op_binary_subtract:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_SUBTRACT);
op_binary_multiply:
    BINARY_OP_WITH_FAST_PATH(OX_BINARY_OP_MULTIPLY);

op_unused:
    // An unused opcode: the code is not ours to run. Inside an entered frame it is raised,
    // so that the frames around it unwind as for any error.
    if (code_state != vm->outer) {
        ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("opcode"));
    }
    return OX_VM_RETURN_EXCEPTION;

enter_call: {
    // The caller waits at its call instruction (code_state->ip) with the result's slot on top.
    code_state->sp = sp;
    code_state->exc_sp_idx = vm->exc_sp < exc_stack ? 0 : (uint16_t)(vm->exc_sp - exc_stack + 1);
    ox_code_state_t *frame = ox_fun_bc_plain_frame(callee, call_n_args, call_args);
    frame->caller = code_state;
    code_state = frame;
    // The new frame has no active handler and runs with its function's globals.
    vm->frame = frame;
    vm->exc_stack = ox_code_state_exc_stack(frame);
    vm->exc_sp = vm->exc_stack - 1;
    ox_globals_set(callee->context->globals);
    LOAD_FRAME();
    DISPATCH();
}

return_to_caller: {
    ox_obj_t result = *sp;
    const ox_obj_fun_bc_t *returning = code_state->fun_bc;
    code_state = leave_entered_frame(vm, code_state);
    LOAD_FRAME();
    if (sp->p != returning) {
        // An __init__ returns: the slot holds the new instance, not the function called.
        ox_obj_instance_check_init_result(result);
        result = *sp;
    }
    SET_TOP(result);
    // Past the call instruction; a method call polls after it as always, and a return runs
    // the background callbacks.
    bool was_method_call = *ip++ == OX_BC_CALL_METHOD;
    decode_uint(ip);
    if (background_callback_pending()) {
        background_callback_run_all();
    }
    if (was_method_call) {
        DISPATCH_AFTER_POLL();
    }
    DISPATCH();
}

run_pending:
    run_pending_events();
    DISPATCH();

unwind_jump: {
    // Stack: ..., destination, count (raw words). Run every finally block on the way that has
    // not started; cancel those that are running.
    ox_uint_t count = POP().u;
    while ((count & 0x7f) > 0) {
        count -= 1;
        ox_exc_stack_t *e = vm->exc_sp;
        assert(e >= exc_stack);
        if (OX_TAGPTR_TAG1(e->val_sp)) {
            if (finally_not_started(e, code_state->ip)) {
                assert(&sp[-1] == OX_TAGPTR_PTR(e->val_sp));
                PUSH(OX_OBJ_NEW_SMALL_INT((ox_int_t)count));
                ip = e->handler;
                DISPATCH();
            }
            sp = cancel_active_finally(e, sp);
        }
        vm->exc_sp = e - 1;
    }
    ip = (const byte *)POP().p;
    if (count != 0) {
        // Bit 7: the jump leaves a for loop, whose iterator goes too.
        sp -= ITER_NSLOTS;
    }
    DISPATCH_AFTER_POLL();
}

unwind_return:
    // The return value is on top. Finally blocks that have not started run first, with the
    // value carried above their entry and the marker -1 on top.
    while (vm->exc_sp >= exc_stack) {
        ox_exc_stack_t *e = vm->exc_sp;
        if (OX_TAGPTR_TAG1(e->val_sp)) {
            if (finally_not_started(e, code_state->ip)) {
                ox_obj_t *finally_sp = OX_TAGPTR_PTR(e->val_sp);
                finally_sp[1] = sp[0];
                sp = &finally_sp[1];
                PUSH(OX_OBJ_NEW_SMALL_INT(-1));
                ip = e->handler;
                DISPATCH();
            }
            sp = cancel_active_finally(e, sp);
        }
        vm->exc_sp = e - 1;
    }
    if (code_state != vm->outer) {
        goto return_to_caller;
    }
    code_state->sp = sp;
    return OX_VM_RETURN_NORMAL;

yield:
    code_state->ip = ip;
    code_state->sp = sp;
    code_state->exc_sp_idx = (uint16_t)(vm->exc_sp - exc_stack + 1);
    return OX_VM_RETURN_YIELD;

#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
#undef DECODE_QSTR
#undef LOAD_FRAME
#undef PUSH_EXC_BLOCK
#undef DISPATCH
#undef DISPATCH_AFTER_POLL
#undef BINARY_OP_WITH_FAST_PATH
}

// Dispatches an exception raised by the instruction at frame->ip of the running frame: it
// ends a for loop or a delegation, or goes to the innermost handler entry that covers that
// instruction. False when the frame has no handler for it.
static bool catch_in_frame(vm_shared_t *vm, ox_obj_t exc) {
    ox_code_state_t *frame = vm->frame;
    const byte *ip = frame->ip;

    if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
        if (*ip == OX_BC_FOR_ITER) {
            // The iterator is exhausted: leave the loop and drop it.
            ip += 1;
            size_t offset = decode_forward_offset(ip);
            frame->ip = ip + offset;
            frame->sp -= ITER_NSLOTS;
            return true;
        }
        if (*ip == OX_BC_YIELD_FROM) {
            // The sub-iterator ended: its value replaces it and delegation is over.
            *frame->sp = ox_obj_exception_get_value(exc);
            frame->ip = ip + 1;
            return true;
        }
    }

    if (!is_const_generator_exit(exc) && *ip != OX_BC_END_FINALLY && *ip != OX_BC_RAISE_LAST) {
        // Re-raises already carry this frame's entry.
        add_traceback_entry(frame, exc);
    }

    // Handlers at or before the raising instruction are the ones it ran inside.
    ox_exc_stack_t *e = vm->exc_sp;
    while (e >= vm->exc_stack && e->handler <= ip) {
        e -= 1;
    }
    vm->exc_sp = e;
    if (e < vm->exc_stack) {
        return false;
    }
    ox_obj_t *sp = OX_TAGPTR_PTR(e->val_sp);
    e->prev_exc = exc;
    *++sp = exc;
    frame->ip = e->handler;
    frame->sp = sp;
    return true;
}

// The non-local return handler of an activation: an exception raised in the running frame is
// dispatched there, or leaves the frame for its caller, until a frame handles it or it leaves
// the activation.
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc) {
    vm_shared_t vm;
    vm.outer = code_state;
    vm.frame = code_state;
    vm.outer_globals = ox_globals_get();
    vm.exc_stack = ox_code_state_exc_stack(code_state);
    vm.exc_sp = vm.exc_stack + code_state->exc_sp_idx - 1;
    vm.inject_exc = inject_exc.u;

    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_vm_return_kind_t kind = run_instructions(vm.frame, &vm);
            nlr_pop();
            assert(vm.frame == code_state);
            if (kind == OX_VM_RETURN_NORMAL) {
                assert(vm.exc_sp == vm.exc_stack - 1);
                if (background_callback_pending()) {
                    background_callback_run_all();
                }
            } else if (kind == OX_VM_RETURN_EXCEPTION) {
                code_state->state[0] = ox_obj_new_exception_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("opcode"));
            }
            return kind;
        }

        ox_obj_t exc = nlr.ret_val;
        if (vm.frame != code_state) {
            // The raise released the Python stack down to the outer frame's level; the entered
            // frames are still live until the exception leaves them. Nothing may allocate before
            // they are taken back: the collector scans the Python stack only up to its top.
            OX_STATE_THREAD(pystack_cur) = entered_frame_end(vm.frame);
            ox_globals_set(frame_globals(&vm, vm.frame));
        }
        while (!catch_in_frame(&vm, exc)) {
            if (vm.frame == code_state) {
                code_state->state[0] = exc;
                return OX_VM_RETURN_EXCEPTION;
            }
            // Not handled in an entered frame: it is raised again by the caller's call instruction.
            leave_entered_frame(&vm, vm.frame);
        }
    }
}
