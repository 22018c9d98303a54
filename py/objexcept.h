// Exceptions: the built-in classes, the instance layout, construction (also from compressed
// messages, never needing memory to succeed) and the traceback record.
#pragma once

#include <stdarg.h>

#include "py/obj.h"
#include "py/objtuple.h"

// Lays out the records for exception instances and their tracebacks, and declares the classes and
// functions that work on them. An instance starts with its type, keeps its constructor arguments
// in a tuple, and points to a separate traceback record that gathers three words for each added
// entry. The class list is a macro taking another macro, so one table of name and base pairs can
// generate declarations here and be reused elsewhere. Native classes are recognised by their
// shared constructor, not by a flag or a name.
typedef struct _ox_obj_traceback_t {
    ox_obj_base_t base;
    // Both counts are 16 bits wide, so a record can describe at most 65535 words, which is 21845
    // whole entries of three.
    uint16_t alloc; // capacity in words
    uint16_t len;   // words in use, three per entry
    uintptr_t *data;
} ox_obj_traceback_t;

// The type word comes first, so a pointer to an instance can also be read as a pointer to
// ox_obj_base_t.
typedef struct _ox_obj_exception_t {
    ox_obj_base_t base;
    ox_obj_tuple_t *args;
    ox_obj_traceback_t *traceback;
} ox_obj_exception_t;

// Every built-in exception class below the root BaseException, with its base.
#define OX_FOR_EACH_EXCEPTION(X) \
    X(Exception, BaseException) \
    X(GeneratorExit, BaseException) \
    X(KeyboardInterrupt, BaseException) \
    X(ReloadException, BaseException) \
    X(SystemExit, BaseException) \
    X(ArithmeticError, Exception) \
    X(OverflowError, ArithmeticError) \
    X(ZeroDivisionError, ArithmeticError) \
    X(AssertionError, Exception) \
    X(AttributeError, Exception) \
    X(EOFError, Exception) \
    X(ImportError, Exception) \
    X(LookupError, Exception) \
    X(IndexError, LookupError) \
    X(KeyError, LookupError) \
    X(MemoryError, Exception) \
    X(NameError, Exception) \
    X(OSError, Exception) \
    X(ConnectionError, OSError) \
    X(BrokenPipeError, ConnectionError) \
    X(TimeoutError, OSError) \
    X(RuntimeError, Exception) \
    X(NotImplementedError, RuntimeError) \
    X(StopIteration, Exception) \
    X(SyntaxError, Exception) \
    X(IndentationError, SyntaxError) \
    X(TypeError, Exception) \
    X(ValueError, Exception) \
    X(UnicodeError, ValueError)

// The root is declared by hand because it has three slots, while the classes from the list have
// four.
extern const ox_obj_type_with_slots_t<3> ox_type_BaseException;
// Only the name is used here: X(KeyError, LookupError) declares ox_type_KeyError and ignores the
// base.
#define OX_DECLARE_EXCEPTION(name, base) extern const ox_obj_type_with_slots_t<4> ox_type_##name;
OX_FOR_EACH_EXCEPTION(OX_DECLARE_EXCEPTION)
#undef OX_DECLARE_EXCEPTION

extern const ox_obj_type_with_slots_t<1> ox_type_traceback;
// The object is const, so code that adds entries must never write into it.
extern const ox_obj_traceback_t ox_const_empty_traceback_obj;
// The GeneratorExit that closing a generator throws: one constant object in flash.
extern const ox_obj_exception_t ox_const_GeneratorExit_obj;

// The address of this function is also the mark of a native exception class, so giving a class a
// wrapper as its constructor makes ox_type_is_native_exception answer false for it.
ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
void ox_obj_exception_print(const struct _ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type);
ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_new_exception_arg1(const ox_obj_type_t *exc_type, ox_obj_t arg);
ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args);
// Works on a record supplied by the caller and returns nothing, unlike the ox_obj_new_exception
// functions, which hand back an object.
void ox_obj_exception_initialize0(ox_obj_exception_t *exc, const ox_obj_type_t *type);

bool ox_obj_is_exception_type(ox_obj_t o);
bool ox_obj_is_exception_instance(ox_obj_t o);
bool ox_obj_is_native_exception_instance(ox_obj_t o);
ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t o);
bool ox_obj_exception_match(ox_obj_t exc, const ox_obj_type_t *exc_type);
ox_obj_t ox_obj_exception_get_value(ox_obj_t o);

void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block);
void ox_obj_exception_clear_traceback(ox_obj_t self_in);
void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values);

// A type is a native exception class when its constructor is the exception constructor.
inline bool ox_type_is_native_exception(const ox_obj_type_t *t) {
    // The slot is tested first so that a type without a constructor is never asked for one. A
    // class with another constructor answers false, even when its base is native.
    return OX_OBJ_TYPE_HAS_SLOT(t, make_new) && OX_OBJ_TYPE_GET_SLOT(t, make_new) == ox_obj_exception_make_new;
}
