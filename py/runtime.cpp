// The runtime's core services: raising on behalf of native code, the generic unary and
// binary operator entry points, calls, method lookup, and interpreter start-up.
#include "py/runtime.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/oxprint.h"

ox_state_ctx_t ox_state_ctx;

// ---------------------------------------------------------------------------------------------
// Raising

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args) {
    nlr_raise(ox_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ox_raise_msg_vlist(exc_type, fmt, args);
}

void ox_raise_msg_str(const ox_obj_type_t *exc_type, qstr text) {
    ox_raise_type_arg(exc_type, OX_OBJ_NEW_QSTR(text));
}

void ox_raise_ValueError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_ValueError, msg); }
void ox_raise_TypeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_TypeError, msg); }
void ox_raise_AttributeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_AttributeError, msg); }
void ox_raise_RuntimeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_RuntimeError, msg); }
void ox_raise_NotImplementedError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_NotImplementedError, msg); }

#define OX_DEFINE_RAISE_VARG(fun_name, type_name) \
    void fun_name(ox_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        ox_raise_msg_vlist(&ox_type_##type_name, fmt, args); \
    }
OX_DEFINE_RAISE_VARG(ox_raise_ValueError_varg, ValueError)
OX_DEFINE_RAISE_VARG(ox_raise_TypeError_varg, TypeError)
OX_DEFINE_RAISE_VARG(ox_raise_IndexError_varg, IndexError)
OX_DEFINE_RAISE_VARG(ox_raise_NotImplementedError_varg, NotImplementedError)
OX_DEFINE_RAISE_VARG(ox_raise_OverflowError_varg, OverflowError)

void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    nlr_raise(ox_obj_new_exception_arg1(exc_type, arg));
}

void ox_raise_OSError(int errno_) { ox_raise_type_arg(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)); }

void ox_raise_StopIteration(ox_obj_t arg) {
    if (arg == OX_OBJ_NULL) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    ox_raise_type_arg(&ox_type_StopIteration, arg);
}

void ox_raise_ZeroDivisionError(void) { ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero")); }

void ox_raise_TypeError_int_conversion(ox_obj_t) { ox_raise_TypeError(OX_ERROR_TEXT("can't convert to int")); }

void ox_raise_recursion_depth(void) {
    ox_raise_RuntimeError(OX_ERROR_TEXT("maximum recursion depth exceeded"));
}

// ---------------------------------------------------------------------------------------------
// Operators

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    if (op == OX_UNARY_OP_HASH) {
        if (ox_obj_is_small_int(arg)) {
            return arg;
        }
        if (ox_obj_is_qstr(arg)) {
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)qstr_hash(OX_OBJ_QSTR_VALUE(arg)));
        }
    }
    const ox_obj_type_t *type = ox_obj_get_type(arg);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    } else if (op == OX_UNARY_OP_HASH) {
        // Types without operators hash by identity.
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)(arg.u >> 1));
    }
    if (op == OX_UNARY_OP_HASH) {
        ox_raise_TypeError(OX_ERROR_TEXT("unsupported type for __hash__"));
    }
    ox_raise_TypeError(OX_ERROR_TEXT("unsupported type for operator"));
}

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL || op == OX_BINARY_OP_NOT_EQUAL) {
        return ox_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == OX_BINARY_OP_IS) {
        return ox_obj_new_bool(lhs == rhs);
    }
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    ox_raise_TypeError(OX_ERROR_TEXT("unsupported types for operator"));
}

// ---------------------------------------------------------------------------------------------
// Calls

ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        ox_raise_TypeError(OX_ERROR_TEXT("object not callable"));
    }
    return OX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

ox_obj_t ox_call_function_0(ox_obj_t fun) { return ox_call_function_n_kw(fun, 0, 0, nullptr); }
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) { return ox_call_function_n_kw(fun, 1, 0, &arg); }
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    bool has_self = args[1] != OX_OBJ_NULL;
    return ox_call_function_n_kw(args[0], n_args + has_self, n_kw, args + 2 - has_self);
}

ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    ox_obj_print_exception(&ox_plat_print, nlr.ret_val);
    return OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// Attributes

void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *, ox_obj_t member, ox_obj_t *dest) {
    if (ox_obj_is_obj(member) && (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_BINDS_SELF)) {
        dest[0] = member;
        dest[1] = self;
    } else {
        dest[0] = member;
    }
}

void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        OX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        dest[1] = OX_OBJ_NULL;
    }
    // The attribute tables of types are searched once maps exist in the core.
}

void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(base, attr, dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
}

// ---------------------------------------------------------------------------------------------
// Life cycle

static ox_obj_exception_t *new_fixed_exception(const ox_obj_type_t *type) {
    ox_obj_exception_t *exc = (ox_obj_exception_t *)m_malloc(sizeof(ox_obj_exception_t));
    ox_obj_exception_initialize0(exc, type);
    return exc;
}

void ox_init(void) {
    qstr_init();
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    OX_STATE_THREAD(nlr_top) = nullptr;
    OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;
    OX_STATE_VM(ox_emergency_exception_obj) = new_fixed_exception(&ox_type_MemoryError);
    OX_STATE_VM(ox_emergency_traceback_obj) = m_malloc(sizeof(ox_obj_traceback_t));
    OX_STATE_VM(ox_kbd_exception) = new_fixed_exception(&ox_type_KeyboardInterrupt);
    OX_STATE_VM(ox_reload_exception) = new_fixed_exception(&ox_type_ReloadException);
    OX_STATE_VM(ox_optimise_value) = 0;
}

void ox_deinit(void) {}
