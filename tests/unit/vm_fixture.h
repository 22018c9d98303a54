// Running small Python programs for the interpreter's tests: a fresh heap and runtime, the
// board's 2048-byte Python stack, and a few test built-ins installed in the module globals:
// p(*args) prints its arguments (str form, space separated, one line per call) into a
// captured buffer, tname(x) gives the name of x's type, and cm(name, swallow) makes a
// context manager whose __enter__ and __exit__ report their calls (__exit__ returns swallow,
// or raises ValueError('from exit') when swallow is a string), and stopper(n) iterates
// 0 .. n - 1 and then raises StopIteration('end') from its __next__; fail([msg[, type]]) raises
// type(msg) (ValueError by default) and exc(type, msg) makes one.
#pragma once

#include "raised_by.h"
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tests/unit/gc_fixture.h"

namespace vm_test {
using ::raised_by; // shared with the other suites (raised_by.h)

inline std::string captured;

inline void append_to(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

inline std::string text_of(ox_obj_t o, ox_print_kind_t kind = PRINT_STR) {
    std::string out;
    ox_print_t print = {&out, append_to};
    ox_obj_print_helper(&print, o, kind);
    return out;
}

inline ox_obj_t p_fun(size_t n_args, const ox_obj_t *args) {
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            captured += " ";
        }
        captured += text_of(args[i]);
    }
    captured += "\n";
    return ox_const_none;
}
inline OX_DEFINE_CONST_FUN_OBJ_VAR(p_obj, 0, p_fun);

inline ox_obj_t tname_fun(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_is_type(o, &ox_type_type) ? (const ox_obj_type_t *)o.p : ox_obj_get_type(o);
    return OX_OBJ_NEW_QSTR(type->name);
}
inline OX_DEFINE_CONST_FUN_OBJ_1(tname_obj, tname_fun);

// fail([msg[, type]]): raises type (ValueError by default) with msg, from native code.
inline ox_obj_t fail_fun(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = n_args > 1 ? (const ox_obj_type_t *)args[1].p : &ox_type_ValueError;
    if (n_args == 0) {
        nlr_raise(ox_obj_new_exception(type));
    }
    ox_raise_type_arg(type, args[0]);
}
inline OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fail_obj, 0, 2, fail_fun);

// exc(type, msg): a new instance of the exception class with the message.
inline ox_obj_t exc_fun(ox_obj_t type, ox_obj_t msg) {
    return ox_obj_new_exception_arg1((const ox_obj_type_t *)type.p, msg);
}
inline OX_DEFINE_CONST_FUN_OBJ_2(exc_obj, exc_fun);

// ---- a context manager type ----------------------------------------------------------------

struct test_cm_t {
    ox_obj_base_t base;
    ox_obj_t name;
    ox_obj_t swallow; // true: swallow the exception; the string 'raise': raise from __exit__
};

inline ox_obj_t cm_enter(ox_obj_t self_in) {
    test_cm_t *self = (test_cm_t *)OX_OBJ_TO_PTR(self_in);
    captured += "enter " + text_of(self->name) + "\n";
    return self->name;
}
inline OX_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);

// __exit__(self, type, value, traceback): reports the type's name (or None) and the value.
inline ox_obj_t cm_exit(size_t n_args, const ox_obj_t *args) {
    test_cm_t *self = (test_cm_t *)OX_OBJ_TO_PTR(args[0]);
    std::string type = args[1] == ox_const_none ? "None" : qstr_str(((const ox_obj_type_t *)args[1].p)->name);
    captured += "exit " + text_of(self->name) + " " + type + " " + text_of(args[2]) + " " + text_of(args[3]) + " n=" +
                std::to_string(n_args) + "\n";
    if (ox_obj_is_str(self->swallow)) {
        ox_raise_type_arg(&ox_type_ValueError, OX_OBJ_NEW_QSTR(qstr_from_str("from exit")));
    }
    return ox_obj_new_bool(ox_obj_is_true(self->swallow));
}
inline OX_DEFINE_CONST_FUN_OBJ_VAR(cm_exit_obj, 1, cm_exit);

inline constexpr ox_rom_map_elem_t cm_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&cm_enter_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&cm_exit_obj)},
};
inline OX_DEFINE_CONST_DICT(cm_locals_dict, cm_locals_table);
inline constinit const ox_obj_type_with_slots_t<1> test_cm_type =
    ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE, OX_SLOT(locals_dict, &cm_locals_dict));

inline ox_obj_t cm_fun(ox_obj_t name, ox_obj_t swallow) {
    test_cm_t *o = ox_obj_malloc(test_cm_t, &test_cm_type);
    o->name = name;
    o->swallow = swallow;
    return OX_OBJ_FROM_PTR(o);
}
inline OX_DEFINE_CONST_FUN_OBJ_2(cm_obj, cm_fun);

// ---- an iterator whose __next__ raises StopIteration ----------------------------------------

struct stopper_t {
    ox_obj_base_t base;
    ox_int_t next;
    ox_int_t limit;
};

inline ox_obj_t stopper_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *) { return self_in; }

inline ox_obj_t stopper_next(ox_obj_t self_in) {
    stopper_t *self = (stopper_t *)OX_OBJ_TO_PTR(self_in);
    if (self->next >= self->limit) {
        ox_raise_StopIteration(OX_OBJ_NEW_QSTR(qstr_from_str("end")));
    }
    return OX_OBJ_NEW_SMALL_INT(self->next++);
}
inline OX_DEFINE_CONST_FUN_OBJ_1(stopper_next_obj, stopper_next);

inline constexpr ox_rom_map_elem_t stopper_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___next__), OX_ROM_PTR(&stopper_next_obj)},
};
inline OX_DEFINE_CONST_DICT(stopper_locals_dict, stopper_locals_table);
inline constinit const ox_obj_type_with_slots_t<2> stopper_type = ox_type_define(OX_QSTR_object, OX_TYPE_FLAG_NONE,
    OX_SLOT_GETITER(stopper_getiter), OX_SLOT(locals_dict, &stopper_locals_dict));

// stopper(n): iterates 0 .. n - 1, then raises StopIteration('end') from __next__.
inline ox_obj_t stopper_fun(ox_obj_t n) {
    stopper_t *o = ox_obj_malloc(stopper_t, &stopper_type);
    o->next = 0;
    o->limit = OX_OBJ_SMALL_INT_VALUE(n);
    return OX_OBJ_FROM_PTR(o);
}
inline OX_DEFINE_CONST_FUN_OBJ_1(stopper_obj, stopper_fun);


// ---- running programs ----------------------------------------------------------------------

struct TracebackEntry {
    std::string file;
    size_t line;
    std::string block;
    bool operator==(const TracebackEntry &o) const { return file == o.file && line == o.line && block == o.block; }
};

inline std::ostream &operator<<(std::ostream &os, const TracebackEntry &e) {
    return os << "(" << e.file << ", " << e.line << ", " << e.block << ")";
}

// What a program did: its printed output and, when it raised, "Type: message" and the
// traceback entries in the order they were added (innermost first).
struct Outcome {
    std::string out;
    std::string error;
    std::vector<TracebackEntry> traceback;
};

inline std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    return os << "output:\n" << o.out << "error: " << o.error;
}

// The file name tracebacks report for test programs.
inline constexpr const char *kFile = "prog.py";

} // namespace vm_test

class VmTest : public GcRuntimeTest {
protected:
    alignas(8) static inline uint8_t pystack[VERDIL_PYSTACK_SIZE];

    void SetUp() override {
        GcRuntimeTest::SetUp();
        ox_stack_set_limit(256 * 1024);
        ox_pystack_init(pystack, pystack + sizeof(pystack));
        vm_test::captured.clear();
        Install("p", OX_ROM_PTR(&vm_test::p_obj));
        Install("tname", OX_ROM_PTR(&vm_test::tname_obj));
        Install("cm", OX_ROM_PTR(&vm_test::cm_obj));
        Install("stopper", OX_ROM_PTR(&vm_test::stopper_obj));
        Install("fail", OX_ROM_PTR(&vm_test::fail_obj));
        Install("exc", OX_ROM_PTR(&vm_test::exc_obj));
    }

    static void Install(const char *name, ox_obj_t value) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_globals_get()), OX_OBJ_NEW_QSTR(qstr_from_str(name)), value);
    }

    // Compiles src as a module and calls it.
    static ox_obj_t CompileAndRun(const char *src) {
        qstr file = qstr_from_str(vm_test::kFile);
        ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, strlen(src), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_obj_t module_fun = ox_compile(&tree, file, false);
        return ox_call_function_0(module_fun);
    }

    static vm_test::Outcome Run(const char *src) {
        vm_test::captured.clear();
        vm_test::Outcome outcome;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            CompileAndRun(src);
            nlr_pop();
        } else {
            outcome.error = vm_test::text_of(nlr.ret_val, PRINT_EXC);
            if (ox_obj_is_native_exception_instance(nlr.ret_val)) {
                size_t n;
                size_t *values;
                ox_obj_exception_get_traceback(nlr.ret_val, &n, &values);
                for (size_t i = 0; i + 3 <= n; i += 3) {
                    outcome.traceback.push_back({qstr_str(values[i]), values[i + 1],
                                                 values[i + 2] == OX_QSTRnull ? "" : qstr_str(values[i + 2])});
                }
            }
        }
        outcome.out = vm_test::captured;
        return outcome;
    }
};

// A table row: a program and what it prints (and raises, when error is not empty).
struct ProgramCase {
    const char *name;
    const char *src;
    const char *out;
    const char *error = "";
};

inline std::ostream &operator<<(std::ostream &os, const ProgramCase &c) { return os << c.name; }

// Names parameterised tests after their table rows.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

class ProgramTest : public VmTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void Check() {
        const ProgramCase &c = GetParam();
        vm_test::Outcome o = Run(c.src);
        EXPECT_EQ(o.out, c.out) << c.src;
        EXPECT_EQ(o.error, c.error) << c.src;
    }
};

#define VM_PROGRAM_SUITE(suite_name, cases) \
    class suite_name : public ProgramTest {}; \
    TEST_P(suite_name, Runs) { Check(); } \
    INSTANTIATE_TEST_SUITE_P(Programs, suite_name, ::testing::ValuesIn(cases), CaseName<ProgramCase>)
