// Exceptions: the class hierarchy, construction that never needs memory to succeed
// (falling back to the emergency object, empty arguments or a truncated message), the
// traceback record and the printing of exceptions and tracebacks.
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "supervisor/shared/stack.h"

// ---------------------------------------------------------------------------------------------
// Class records

constinit const ox_obj_type_with_slots_t<3> ox_type_BaseException =
    ox_type_define(OX_QSTR_BaseException, OX_TYPE_FLAG_NONE, OX_SLOT(make_new, ox_obj_exception_make_new),
        OX_SLOT(print, ox_obj_exception_print), OX_SLOT(attr, ox_obj_exception_attr));

// Each class shares the three handlers of BaseException and adds a parent slot, which is why these
// records have four slots and the root has three. The parent links form the hierarchy that the
// subclass tests below depend on.
#define OX_DEFINE_EXCEPTION(name, base_name) \
    constinit const ox_obj_type_with_slots_t<4> ox_type_##name = ox_type_define(OX_QSTR_##name, \
        OX_TYPE_FLAG_NONE, OX_SLOT(make_new, ox_obj_exception_make_new), OX_SLOT(print, ox_obj_exception_print), \
        OX_SLOT(attr, ox_obj_exception_attr), OX_SLOT(parent, static_cast<const void *>(&ox_type_##base_name)));
OX_FOR_EACH_EXCEPTION(OX_DEFINE_EXCEPTION)

static void traceback_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_printf(print, "<%q object at %p>", (qstr)OX_QSTR_traceback, o.p);
}

constinit const ox_obj_type_with_slots_t<1> ox_type_traceback =
    ox_type_define(OX_QSTR_traceback, OX_TYPE_FLAG_NONE, OX_SLOT(print, traceback_print));

constinit const ox_obj_traceback_t ox_const_empty_traceback_obj = {{&ox_type_traceback}, 0, 0, nullptr};

// A ready-made instance that needs no allocation. It is constant, so code that changes an
// exception must test for it first.
constinit const ox_obj_exception_t ox_const_GeneratorExit_obj = {{&ox_type_GeneratorExit},
    const_cast<ox_obj_tuple_t *>(&ox_const_empty_tuple_obj), const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj)};

// Compares the address, not the type: a GeneratorExit made at run time is an ordinary, writable
// exception.
static bool is_const_generator_exit(const ox_obj_exception_t *exc) { return exc == &ox_const_GeneratorExit_obj; }

// ---------------------------------------------------------------------------------------------
// Class tests

static bool type_is_subclass(const ox_obj_type_t *t, const ox_obj_type_t *base) {
    return ox_obj_is_subclass_fast(OX_OBJ_FROM_PTR(t), OX_OBJ_FROM_PTR(base));
}

bool ox_obj_is_exception_type(ox_obj_t o) {
    if (!ox_obj_is_type(o, &ox_type_type)) {
        return false;
    }
    const ox_obj_type_t *t = (const ox_obj_type_t *)o.p;
    // Built-in classes are settled by the quick native test; classes derived from them at run time
    // need the subclass check.
    return ox_type_is_native_exception(t) || type_is_subclass(t, &ox_type_BaseException);
}

bool ox_obj_is_exception_instance(ox_obj_t o) {
    // Immediates, null and the sentinel have no object header to read, so they must be ruled out
    // before the type is fetched.
    return ox_obj_is_obj(o) && o != OX_OBJ_NULL && o != OX_OBJ_SENTINEL &&
           ox_obj_is_exception_type(OX_OBJ_FROM_PTR(ox_obj_get_type(o)));
}

bool ox_obj_is_native_exception_instance(ox_obj_t o) {
    return ox_obj_is_obj(o) && o != OX_OBJ_NULL && o != OX_OBJ_SENTINEL && ox_type_is_native_exception(ox_obj_get_type(o));
}

// Gives access to the exception record for both built-in instances and instances of run-time
// subclasses. The attribute, traceback and print functions below go through it, so they need no
// case for subclasses.
ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t o) {
    // Instances of run-time subclasses carry the exception in their native part.
    if (!ox_obj_is_native_exception_instance(o)) {
        ox_obj_assert_native_inited(o);
        o = ox_obj_cast_to_native_base(o, &ox_type_BaseException);
    }
    assert(ox_obj_is_native_exception_instance(o));
    return (ox_obj_exception_t *)OX_OBJ_TO_PTR(o);
}

bool ox_obj_exception_match(ox_obj_t exc, const ox_obj_type_t *exc_type) {
    // exc may be a class or an instance: a class stands for itself, an instance for its type.
    const ox_obj_type_t *t = ox_obj_is_type(exc, &ox_type_type) ? (const ox_obj_type_t *)exc.p : ox_obj_get_type(exc);
    return type_is_subclass(t, exc_type);
}

ox_obj_t ox_obj_exception_get_value(ox_obj_t o) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(o);
    // Further arguments are ignored: StopIteration(5, 6) gives 5, and StopIteration() gives None.
    return self->args->len == 0 ? ox_const_none : self->args->items[0];
}

// ---------------------------------------------------------------------------------------------
// Construction

static ox_obj_exception_t *exception_alloc(const ox_obj_type_t *type) {
    ox_obj_exception_t *o = (ox_obj_exception_t *)m_malloc_maybe(sizeof(ox_obj_exception_t));
    // Without memory the one preallocated object is reinitialised and used instead. A later
    // fallback takes the same object again, replacing whatever class, arguments and traceback it
    // held.
    if (o == nullptr) {
        o = OX_STATE_VM(ox_emergency_exception_obj);
    }
    ox_obj_exception_initialize0(o, type);
    return o;
}

// Leaves both pointers aimed at shared empty constants, never at null, so readers can take
// args->len and traceback->len unchecked.
void ox_obj_exception_initialize0(ox_obj_exception_t *exc, const ox_obj_type_t *type) {
    exc->base.type = type;
    exc->args = (ox_obj_tuple_t *)&ox_const_empty_tuple_obj;
    exc->traceback = (ox_obj_traceback_t *)&ox_const_empty_traceback_obj;
}

ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args) {
    assert(ox_type_is_native_exception(exc_type));
    ox_obj_exception_t *o = exception_alloc(exc_type);
    // If the tuple cannot be allocated the exception keeps its empty arguments; raising here would
    // replace the error being reported with another.
    ox_obj_t tuple = ox_obj_new_tuple_maybe(n_args, args);
    if (tuple != OX_OBJ_NULL) {
        o->args = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(tuple);
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (n_kw != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    return ox_obj_new_exception_args(type, n_args, args);
}

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type) { return ox_obj_new_exception_args(exc_type, 0, nullptr); }

ox_obj_t ox_obj_new_exception_arg1(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    return ox_obj_new_exception_args(exc_type, 1, &arg);
}

ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    // msg is passed as the format, so a percent sign in it is still interpreted even though no
    // arguments follow.
    return ox_obj_new_exception_msg_varg(exc_type, msg);
}

ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ox_obj_t exc = ox_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

// A print sink over a heap buffer that grows when it can and truncates when it cannot.
typedef struct _message_sink_t {
    char *buf;
    size_t alloc; // usable bytes, one more is kept for the terminator
    size_t len;
} message_sink_t;

static void message_sink_strn(void *data, const char *str, size_t len) {
    message_sink_t *sink = (message_sink_t *)data;
    if (sink->buf == nullptr) {
        return;
    }
    // With alloc 20, len 18 and 10 new bytes, 28 exceeds 20, so grown becomes 20 + 8 + 16 = 44 and
    // 45 bytes are requested, the extra one for the terminator. If that fails, len is cut to 2.
    if (sink->len + len > sink->alloc) {
        size_t grown = sink->alloc + (sink->len + len - sink->alloc) + 16;
        char *p = (char *)m_realloc_maybe(sink->buf, grown + 1, true);
        // The result is held in p first, so a failed request leaves the old buffer and its text
        // usable.
        if (p != nullptr) {
            sink->buf = p;
            sink->alloc = grown;
        } else {
            len = sink->alloc - sink->len; // keep what fits
        }
    }
    memcpy(sink->buf + sink->len, str, len);
    sink->len += len;
}

ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args) {
    assert(fmt != nullptr);
    ox_obj_exception_t *o = exception_alloc(exc_type);
    // The exception object already exists at this point, so its class is reported even when no
    // message can be built.
    if (gc_is_locked() || !gc_alloc_possible()) {
        return OX_OBJ_FROM_PTR(o);
    }
    size_t expanded = decompress_length(fmt); // text and terminator
    // The length counts the terminator, so a 12-character text gives 13 bytes and alloc 12. It is
    // measured before formatting; inserted arguments can exceed it, which is when the sink grows.
    message_sink_t sink = {(char *)m_malloc_maybe_without_collect(expanded), expanded - 1, 0};
    if (sink.buf == nullptr) {
        // Keeps alloc true to the missing buffer, since it was set from the requested size before
        // the result was known.
        sink.alloc = 0;
    } else {
        ox_print_t print = {&sink, message_sink_strn};
        ox_vcprintf(&print, fmt, args);
        sink.buf[sink.len] = 0;
    }
    ox_obj_t str = ox_obj_new_str_from_buffer_maybe(sink.buf != nullptr ? sink.buf : (char *)"", sink.len);
    if (str == OX_OBJ_NULL) {
        return OX_OBJ_FROM_PTR(o);
    }
    ox_obj_t tuple = ox_obj_new_tuple_maybe(1, &str);
    if (tuple != OX_OBJ_NULL) {
        o->args = (ox_obj_tuple_t *)OX_OBJ_TO_PTR(tuple);
    }
    return OX_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------------------------
// Attributes

void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    // A null dest[0] asks for a load; otherwise this is a change request, with the sentinel in
    // dest[0] and the new value in dest[1] for a store.
    if (dest[0] != OX_OBJ_NULL) {
        if (is_const_generator_exit(self)) {
            ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute")); // it lives in flash
        }
        // Stores: only __traceback__ (None or a traceback object).
        if (attr == OX_QSTR___traceback__ && dest[0] == OX_OBJ_SENTINEL) {
            ox_obj_t value = dest[1];
            if (value == ox_const_none) {
                self->traceback = (ox_obj_traceback_t *)&ox_const_empty_traceback_obj;
            } else if (ox_obj_is_type(value, &ox_type_traceback)) {
                // The record is shared, not copied: entries added later through this exception
                // also show up in others holding the same traceback.
                self->traceback = (ox_obj_traceback_t *)OX_OBJ_TO_PTR(value);
            } else {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                    (qstr)OX_QSTR___traceback__, (qstr)OX_QSTR_traceback, (qstr)OX_QSTR_None,
                    (qstr)ox_obj_get_type(value)->name);
            }
            // Clearing dest[0] tells the caller that the store was done; for other names it is
            // left as it was, which marks them as unhandled.
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    if (attr == OX_QSTR_args) {
        dest[0] = OX_OBJ_FROM_PTR(self->args);
    } else if (attr == OX_QSTR_value && self->base.type == &ox_type_StopIteration) {
        dest[0] = ox_obj_exception_get_value(self_in);
    } else if (attr == OX_QSTR___traceback__) {
        // An empty record reads as None, which keeps the shared constant out of user code. It also
        // covers a record whose first entry could not be allocated.
        dest[0] = self->traceback->len == 0 ? ox_const_none : OX_OBJ_FROM_PTR(self->traceback);
    }
}

// ---------------------------------------------------------------------------------------------
// Tracebacks

void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (is_const_generator_exit(self)) {
        return; // a constant in flash carries no traceback
    }
    // The first entry needs a private record, because the shared one is constant. When even the
    // emergency record is absent, the exception goes on without a traceback.
    if (self->traceback == &ox_const_empty_traceback_obj) {
        ox_obj_traceback_t *tb = (ox_obj_traceback_t *)m_malloc_maybe(sizeof(ox_obj_traceback_t));
        if (tb == nullptr) {
            tb = (ox_obj_traceback_t *)OX_STATE_VM(ox_emergency_traceback_obj);
            if (tb == nullptr) {
                return;
            }
        }
        // All fields are set by hand, as the emergency record may still hold entries from earlier
        // use.
        tb->base.type = &ox_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    ox_obj_traceback_t *tb = self->traceback;
    if (tb->data == nullptr) {
        tb->data = (uintptr_t *)m_malloc_maybe(3 * sizeof(uintptr_t));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
    } else if (tb->len + 2 >= tb->alloc) {
        uintptr_t *grown = (uintptr_t *)m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(uintptr_t), true);
        if (grown == nullptr) {
            return;
        }
        tb->data = grown;
        tb->alloc += 3;
    }
    uintptr_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    // Moves on only once the three words are written, so len stays a multiple of 3, as the printer
    // asserts.
    tb->len += 3;
}

void ox_obj_exception_clear_traceback(ox_obj_t self_in) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (!is_const_generator_exit(self)) {
        // Only the pointer is reset; the old record is untouched for anyone else who holds it.
        self->traceback = (ox_obj_traceback_t *)&ox_const_empty_traceback_obj;
    }
}

// n counts words, not entries, so two entries give 6. The array is the exception's own, and adding
// an entry can move it, so the pointer must not be kept across such a call.
void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    *n = self->traceback->len;
    *values = (size_t *)self->traceback->data;
}

// ---------------------------------------------------------------------------------------------
// Printing

void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_exception_t *o = ox_obj_exception_get_native(o_in);
    bool is_subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    // The subclass mark is a bit on top of the kind, so it has to be stripped before the equality
    // tests below can match. When set, it suppresses the name of the native class.
    kind = (ox_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    bool with_name = kind == PRINT_REPR || kind == PRINT_EXC;
    if (with_name && !is_subclass) {
        ox_printf(print, "%q", (qstr)o->base.type->name);
    }
    if (kind == PRINT_EXC) {
        ox_print_str(print, ": ");
    }
    if (kind == PRINT_REPR) {
        ox_obj_print_helper(print, OX_OBJ_FROM_PTR(o->args), PRINT_REPR);
        return;
    }
    // A single argument is printed bare, so KeyError('a') gives KeyError: a under PRINT_EXC.
    // Several are shown as a tuple, and none adds nothing after the colon.
    if (o->args->len == 1) {
        ox_obj_print_helper(print, o->args->items[0], PRINT_STR);
    } else if (o->args->len > 1) {
        ox_obj_print_helper(print, OX_OBJ_FROM_PTR(o->args), PRINT_REPR);
    }
}

void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc) {
    // Other objects can be passed too, but they have no traceback to read. When the stack check
    // fails, the trace is skipped and the exception itself is still printed.
    if (ox_obj_is_exception_instance(exc) && stack_ok()) {
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            assert(n % 3 == 0);
            ox_print_str(print, "Traceback (most recent call last):\r\n");
            // Entries are walked from the end so that the first one added is printed last, as the
            // heading promises. With n = 6, words 3 to 5 come first, then 0 to 2.
            for (size_t i = n; i >= 3; i -= 3) {
                ox_printf(print, "  File \"%q\", line %d", (qstr)values[i - 3], (int)values[i - 2]);
                qstr block = values[i - 1];
                if (block != OX_QSTRnull) {
                    ox_printf(print, ", in %q\r\n", block);
                } else {
                    ox_print_str(print, "\n");
                }
            }
        }
    }
    ox_obj_print_helper(print, exc, PRINT_EXC);
    ox_print_str(print, "\n");
}
