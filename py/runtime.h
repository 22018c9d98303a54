// The runtime layer between the interpreter and the types: interpreter start-up, name
// resolution, raising on behalf of native code, calls in every argument form, attribute
// lookup and store, imports, operators, iteration and unpacking. Implemented in
// py/runtime.cpp (state, names, raising, imports), py/runtime_call.cpp (calls),
// py/runtime_attr.cpp (attributes) and py/runtime_ops.cpp (operators, iteration, unpacking).
#pragma once

#include <stdarg.h>

#include "py/obj.h"
#include "py/objdict.h"
#include "py/state.h"

// How an activation of the interpreter (or a resumed iterator) ended.
typedef enum {
    OX_VM_RETURN_NORMAL = 0,
    OX_VM_RETURN_YIELD = 1,
    OX_VM_RETURN_EXCEPTION = 2,
} ox_vm_return_kind_t;

// ---- life cycle ----------------------------------------------------------------------------
void ox_init(void);
void ox_deinit(void);

// ---- namespaces and names (keys are always the qstr word of the name) ----------------------
inline ox_obj_dict_t *ox_locals_get(void) { return OX_STATE_THREAD(dict_locals); }
inline void ox_locals_set(ox_obj_dict_t *d) { OX_STATE_THREAD(dict_locals) = d; }
inline ox_obj_dict_t *ox_globals_get(void) { return OX_STATE_THREAD(dict_globals); }
inline void ox_globals_set(ox_obj_dict_t *d) { OX_STATE_THREAD(dict_globals) = d; }

ox_obj_t ox_load_name(qstr qst);
ox_obj_t ox_load_global(qstr qst);
ox_obj_t ox_load_build_class(void);
void ox_store_name(qstr qst, ox_obj_t obj);
void ox_store_global(qstr qst, ox_obj_t obj);
void ox_delete_name(qstr qst);
void ox_delete_global(qstr qst);

// ---- raising (never return) ----------------------------------------------------------------
OX_NORETURN void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args);
OX_NORETURN void ox_raise_msg_str(const ox_obj_type_t *exc_type, qstr text); // message from an interned text
OX_NORETURN void ox_raise_ValueError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_TypeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_AttributeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_RuntimeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_NotImplementedError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_ValueError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_TypeError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_IndexError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_NotImplementedError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_OverflowError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg);
OX_NORETURN void ox_raise_OSError(int errno_);
OX_NORETURN void ox_raise_OSError_errno_str(int errno_, ox_obj_t text);
OX_NORETURN void ox_raise_StopIteration(ox_obj_t arg);
OX_NORETURN void ox_raise_ZeroDivisionError(void);
OX_NORETURN void ox_raise_TypeError_int_conversion(ox_obj_t arg);
OX_NORETURN void ox_raise_recursion_depth(void);

// The exception to raise for `raise o` (returned; the caller raises it).
ox_obj_t ox_make_raise_obj(ox_obj_t o);

// ---- operators -----------------------------------------------------------------------------
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// ---- iteration and unpacking ---------------------------------------------------------------
// iter_buf: an optional buffer the caller lends so that the iterator need not be allocated.
ox_obj_t ox_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
// The next item, or OX_OBJ_STOP_ITERATION (a StopIteration raised by __next__ is caught
// and its value kept in stop_iteration_arg).
ox_obj_t ox_iternext(ox_obj_t it);
// The same, except that a StopIteration raised by __next__ propagates.
ox_obj_t ox_iternext_allow_raise(ox_obj_t it);
// Resumes a delegated iterator (yield from, send, throw); exactly one of send_value and
// throw_value is given.
ox_vm_return_kind_t ox_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret_val);
// items[0] receives the last value, so that the interpreter pops the targets in source order.
void ox_unpack_sequence(ox_obj_t seq, size_t num, ox_obj_t *items);
// num_in: values before the star in the low byte, values after it in the next byte.
void ox_unpack_ex(ox_obj_t seq, size_t num_in, ox_obj_t *items);

// ---- calls ---------------------------------------------------------------------------------
ox_obj_t ox_call_function_0(ox_obj_t fun);
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2);
// args: n_args positional values, then n_kw (qstr name, value) pairs.
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
// args: [method, self-or-null, arguments...].
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args);
// The star forms: args is the function, self (when have_self), the positional words, the
// keyword pairs (a null key marks a ** mapping) and the star bitmap; n_args_n_kw holds n_args
// in the low byte and n_kw in the next.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args);
// Calls inside a handler; an exception is printed on the console and null is returned.
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);

// ---- attributes (dest[2]: see py/runtime_attr.cpp) -----------------------------------------
void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest);
void ox_load_method(ox_obj_t obj, qstr attr, ox_obj_t *dest);
void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc);
ox_obj_t ox_load_attr(ox_obj_t obj, qstr attr);
// value null deletes.
void ox_store_attr(ox_obj_t obj, qstr attr, ox_obj_t value);
void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest);

// ---- imports -------------------------------------------------------------------------------
ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level);
ox_obj_t ox_import_from(ox_obj_t module, qstr name);
void ox_import_all(ox_obj_t module);
