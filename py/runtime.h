// The runtime layer between the interpreter and the types: raising on behalf of native
// code, calls, attribute and method lookup, and the operators used by the object core.
#pragma once

#include <stdarg.h>

#include "py/obj.h"
#include "py/state.h"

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
OX_NORETURN void ox_raise_StopIteration(ox_obj_t arg);
OX_NORETURN void ox_raise_ZeroDivisionError(void);
OX_NORETURN void ox_raise_TypeError_int_conversion(ox_obj_t arg);
OX_NORETURN void ox_raise_recursion_depth(void);

// ---- operators (the object core's share; the full dispatch is built on top) ---------------
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// ---- calls ---------------------------------------------------------------------------------
ox_obj_t ox_call_function_0(ox_obj_t fun);
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2);
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args);
// Calls inside a handler; an exception is printed on the console and null is returned.
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);

// ---- attributes ----------------------------------------------------------------------------
void ox_load_method_maybe(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest);

// ---- life cycle ----------------------------------------------------------------------------
void ox_init(void);
void ox_deinit(void);
