// Classes made at run time: the class record type() builds, the lookup order over the bases,
// the exact messages of the failure cases, instances of classes derived from a built-in type
// (list, exceptions) with their native part, and the accessor and __set_name__ rules.
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "tests/unit/vm_fixture.h"

namespace {

// ---- programs and their messages ---------------------------------------------------------

const ProgramCase kFailures[] = {
    {"TypeWithTwoArguments", "type('A', ())\n", "", "TypeError: type takes 1 or 3 arguments"},
    {"TypeWithFourArguments", "type('A', (), {}, 1)\n", "", "TypeError: type takes 1 or 3 arguments"},
    {"TypeWithNonTupleBases", "type('A', [], {})\n", "", "TypeError: "},
    {"BaseWithoutConstructor", "class A(type(len)):\n    pass\n", "", "TypeError: type isn't an acceptable base type"},
    {"BaseNotAType", "type('A', (1,), {})\n", "", "TypeError: "},
    {"TwoNativeBases", "class X(list, ValueError):\n    pass\n", "", "TypeError: multiple bases have instance lay-out conflict"},
    {"TwoNativeBasesThroughClasses",
     "class A(list):\n    pass\nclass B(KeyError):\n    pass\nclass C(A, B):\n    pass\n", "",
     "TypeError: multiple bases have instance lay-out conflict"},
    {"TypeWithoutConstructor", "type(len)()\n", "", "TypeError: can't create instance"},
    {"InitReturnsValue", "class A:\n    def __init__(self):\n        return 0\nA()\n", "",
     "TypeError: __init__() should return None"},
    {"InstanceNotCallable", "class A:\n    pass\nA()()\n", "", "TypeError: object not callable"},
    {"PropertyWithoutGetter", "class A:\n    x = property(None, None)\nA().x\n", "",
     "AttributeError: unreadable attribute"},
    {"DescriptorOnSubclassedClass",
     "class A:\n    pass\nclass B(A):\n    pass\nA.x = property(len)\n", "",
     "AttributeError: can't add special method to already-subclassed class"},
    {"SuperFirstNotAType", "class A:\n    pass\nsuper(1, A())\n", "", "TypeError: first argument to super() must be type"},
    {"SuperObjectNotASubclass", "class A:\n    pass\nclass B:\n    pass\nsuper(A, B())\n", "", "TypeError: "},
    {"IssubclassFirstNotAClass", "issubclass(1, int)\n", "", "TypeError: issubclass() arg 1 must be a class"},
    {"IsinstanceBadClassinfo", "isinstance(1, (str, 2))\n", "",
     "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
    {"NativeMethodBeforeSuperInit",
     "class L(list):\n    def __init__(self):\n        self.append(1)\nL()\n", "",
     "NotImplementedError: Call super().__init__() before accessing native object."},
    {"ClassWithEqIsUnhashable",
     "class A:\n    def __eq__(self, o):\n        return True\nhash(A())\n", "",
     "TypeError: unsupported type for operator"},
    {"MultiplicationIsNotLookedUp",
     "class A:\n    def __mul__(self, o):\n        return 1\nA() * 2\n", "",
     "TypeError: unsupported type for operator"},
};
// Here the expected output is empty in each row, so a program must fail before it prints.
// TwoNativeBasesThroughClasses matters because neither A nor B is itself built in: the layout
// check has to follow their bases to list and KeyError, and it fires when C is created.
// NativeMethodBeforeSuperInit fails because a class with its own __init__ has no usable list until
// the base's __init__ has run, and append comes first.
VM_PROGRAM_SUITE(ClassFailures, kFailures);

// A row without a fourth field expects no error; ExceptionSubclassPrintsItsName is the one that
// ends in an uncaught exception. In IaddFallsBackToAdd, N has no __iadd__, so n += 5 calls __add__
// and rebinds n to a new N(6), while m still holds the first object with 1. In
// SuperInitBuildsNativePart the base's __init__ must run before append: it builds [1], then 9 is
// added, giving length 2.
const ProgramCase kBehaviour[] = {
    // Depth first, left to right, each class before its bases: A is reached before C.
    {"DiamondIsDepthFirst",
     "class A:\n    x = 1\nclass B(A):\n    pass\nclass C(A):\n    x = 2\nclass D(B, C):\n    pass\np(D().x)\n",
     "1\n"},
    {"LaterBaseFoundWhenEarlierLacksIt",
     "class A:\n    pass\nclass C:\n    y = 3\nclass D(A, C):\n    pass\np(D().y)\n", "3\n"},
    {"GetattrOnlyForMissingNames",
     "class A:\n"
     "    here = 1\n"
     "    def __getattr__(self, n):\n"
     "        return n\n"
     "a = A()\n"
     "p(a.here, a.gone)\n"
     "for n in ('__get__', '__set__', '__delete__', '__set_name__'):\n"
     "    p(hasattr(a, n))\n",
     "1 gone\nFalse\nFalse\nFalse\nFalse\n"},
    {"SetNameOncePerDescriptorInOrder",
     "class D:\n"
     "    def __set_name__(self, owner, name):\n"
     "        p(owner.__name__, name)\n"
     "class K:\n"
     "    a = D()\n"
     "    b = D()\n"
     "    c = 1\n",
     "K a\nK b\n"},
    {"NewReturningOtherObjectSkipsInit",
     "class A:\n"
     "    def __new__(cls, v):\n"
     "        p('new', cls.__name__, v)\n"
     "        return [v]\n"
     "    def __init__(self, v):\n"
     "        p('init')\n"
     "p(A(5))\n",
     "new A 5\n[5]\n"},
    {"IaddFallsBackToAdd",
     "class N:\n"
     "    def __init__(self, v):\n"
     "        self.v = v\n"
     "    def __add__(self, o):\n"
     "        return N(self.v + o)\n"
     "n = N(1)\n"
     "m = n\n"
     "n += 5\n"
     "p(n.v, m.v)\n",
     "6 1\n"},
    {"IsubclassOverRuntimeClasses",
     "class A:\n    pass\nclass B(A):\n    pass\nclass C(B, int):\n    pass\n"
     "p(issubclass(C, A), issubclass(C, int), issubclass(A, B), isinstance(C(), (str, A)), isinstance(True, int))\n",
     "True True False True False\n"},
    {"SuperInitBuildsNativePart",
     "class L(list):\n"
     "    def __init__(self, a):\n"
     "        super(L, self).__init__(a)\n"
     "        self.append(9)\n"
     "l = L([1])\n"
     "p(len(l), l[0], l[1])\n",
     "2 1 9\n"},
    {"ExceptionSubclassPrintsItsName",
     "class MyErr(ValueError):\n    pass\nraise MyErr('msg')\n", "", "MyErr: msg"},
    {"ExceptionSubclassCaughtByItsBase",
     "class MyErr(KeyError):\n    pass\n"
     "try:\n    raise MyErr('k')\nexcept LookupError as e:\n    p(tname(e), e.args[0], isinstance(e, MyErr))\n",
     "MyErr k True\n"},
    {"ClassAttributeStoreAndDelete",
     "class A:\n    pass\nA.v = 4\np(A().v)\ndel A.v\np(hasattr(A(), 'v'))\n", "4\nFalse\n"},
    {"ClassmethodThroughInstanceBindsClass",
     "class A:\n    @classmethod\n    def f(cls, x):\n        return cls.__name__, x\nclass B(A):\n    pass\np(B().f(1), A.f(2))\n",
     "('B', 1) ('A', 2)\n"},
    {"PrintWithoutReprShowsClassName",
     "class Thing:\n    pass\nt = Thing()\np(repr(t) == '<Thing object at ' + hex(id(t)) + '>')\n", "True\n"},
};
VM_PROGRAM_SUITE(ClassBehaviour, kBehaviour);

// ---- the record and the native part --------------------------------------------------------

class ClassRecord : public VmTest {
protected:
    // Reads a name from the current globals, so it is only useful after Run has executed a program
    // that binds it. The name is interned first because the map is searched with a qstr key. A
    // name that is not bound gives OX_OBJ_NULL instead of raising.
    static ox_obj_t Global(const char *name) {
        ox_map_elem_t *e = ox_map_lookup(&ox_globals_get()->map, OX_OBJ_NEW_QSTR(qstr_from_str(name)), OX_MAP_LOOKUP);
        return e != nullptr ? e->value : OX_OBJ_NULL;
    }
    // The cast is unchecked: the name must be bound to a class. That is why a test first asserts
    // that its program ended without an error.
    static const ox_obj_type_t *Type(const char *name) { return (const ox_obj_type_t *)Global(name).p; }
};

// The parent slot has three shapes, one per class here: absent for A, which names no base; the
// class itself for B, with one base; and a tuple for C, with two.
TEST_F(ClassRecord, FlagsNameAndParentFollowTheBases) {
    vm_test::Outcome o = Run("class A:\n    pass\nclass B(A):\n    pass\nclass C(B, A):\n    pass\n"
                             "class P:\n    x = property(len)\n");
    ASSERT_EQ(o.error, "");
    const ox_obj_type_t *a = Type("A"), *b = Type("B"), *c = Type("C"), *prop = Type("P");
    // The flags are compared for equality, not masked, so a flag added to every run-time class has
    // to be added here too.
    const uint16_t base_flags = OX_TYPE_FLAG_INSTANCE_TYPE | OX_TYPE_FLAG_EQ_NOT_REFLEXIVE |
                                OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    EXPECT_EQ(a->base.type, &ox_type_type);
    EXPECT_STREQ(qstr_str(b->name), "B");
    // A and B were named as bases; C was not.
    EXPECT_EQ(a->flags, base_flags | OX_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(c->flags, base_flags);
    // A property in the class body is enough to set the accessor flag. The class is never
    // instantiated and the getter never runs, so the flag must come from building the class.
    EXPECT_EQ(prop->flags, base_flags | OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);

    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(a, parent));
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(b, parent), (const void *)a);
    const ox_obj_tuple_t *bases = (const ox_obj_tuple_t *)OX_OBJ_TYPE_GET_SLOT(c, parent);
    // One slot holds either a class or a tuple, so code reading it must look at the object's own
    // type before casting. The assertion also guards the reads of len and items below.
    ASSERT_EQ(bases->base.type, &ox_type_tuple);
    ASSERT_EQ(bases->len, 2u);
    // The tuple keeps the bases in the order they were written, B then A, and attribute lookup
    // depends on that order.
    EXPECT_EQ(bases->items[0].p, (const void *)b);
    EXPECT_EQ(bases->items[1].p, (const void *)a);
    // C's body is only pass, yet these slots are all filled. A filled slot therefore does not show
    // that instances support the operation: in InstanceNotCallable above, calling an instance of
    // an equally empty class still raises TypeError.
    for (ox_slot_kind_t k : {OX_SLOT_make_new, OX_SLOT_print, OX_SLOT_call, OX_SLOT_unary_op, OX_SLOT_binary_op,
             OX_SLOT_attr, OX_SLOT_subscr, OX_SLOT_iter, OX_SLOT_buffer, OX_SLOT_locals_dict}) {
        EXPECT_TRUE(ox_type_has_slot(c, k)) << (int)k;
    }
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(c, protocol));
}

// D reaches A and B only through C, so the walk has to pass from a single parent into a tuple of
// bases.
TEST_F(ClassRecord, SubclassWalkCoversEveryBase) {
    ASSERT_EQ(Run("class A:\n    pass\nclass B:\n    pass\nclass C(A, B):\n    pass\nclass D(C):\n    pass\n").error, "");
    ox_obj_t a = Global("A"), b = Global("B"), d = Global("D");
    EXPECT_TRUE(ox_obj_is_subclass_fast(d, a));
    // B is the second item of C's tuple: a walk that followed only the first base would find A and
    // miss it.
    EXPECT_TRUE(ox_obj_is_subclass_fast(d, b));
    // A class counts as a subclass of itself.
    EXPECT_TRUE(ox_obj_is_subclass_fast(d, d));
    // The relation runs one way only, and sharing the subclass C does not relate A to B.
    EXPECT_FALSE(ox_obj_is_subclass_fast(a, d));
    EXPECT_FALSE(ox_obj_is_subclass_fast(a, b));
}

// K is two steps away from list and defines no __init__, so the constructor argument goes through
// to the built-in part.
TEST_F(ClassRecord, NativePartIsTheBuiltInObject) {
    ASSERT_EQ(Run("class L(list):\n    pass\nclass K(L):\n    pass\nk = K([4, 5, 6])\nplain = [1]\n").error, "");
    ox_obj_t k = Global("k");
    // The cast yields the inner list, not the instance k, which is what makes the ox_obj_list_t
    // cast and the length of 3 below valid.
    ox_obj_t native = ox_obj_cast_to_native_base(k, &ox_type_list);
    ASSERT_TRUE(ox_obj_is_type(native, &ox_type_list));
    EXPECT_EQ(((ox_obj_list_t *)OX_OBJ_TO_PTR(native))->len, 3u);
    // An object that is already a plain list comes back unchanged, so callers need not tell the
    // two cases apart. A type that is not among the bases, or a value that is no instance of a
    // class, gives OX_OBJ_NULL.
    EXPECT_EQ(ox_obj_cast_to_native_base(Global("plain"), &ox_type_list), Global("plain"));
    EXPECT_EQ(ox_obj_cast_to_native_base(k, &ox_type_dict), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_cast_to_native_base(OX_OBJ_NEW_SMALL_INT(1), &ox_type_list), OX_OBJ_NULL);
}

TEST_F(ClassRecord, ExceptionSubclassKeepsTracebackOnItsNativePart) {
    vm_test::Outcome o = Run("class MyErr(ValueError):\n    pass\ne = None\ndef f():\n    raise MyErr('m')\n"
                             "try:\n    f()\nexcept MyErr as x:\n    e = x\n");
    ASSERT_EQ(o.error, "");
    ox_obj_t e = Global("e");
    // The instance is not itself a native exception object but still counts as an exception, so
    // code must fetch the native part before touching exception fields.
    ASSERT_FALSE(ox_obj_is_native_exception_instance(e));
    ASSERT_TRUE(ox_obj_is_exception_instance(e));
    ox_obj_exception_t *native = ox_obj_exception_get_native(e);
    // MyErr derives from ValueError, but asking for the more general BaseException finds the same
    // native object.
    EXPECT_EQ(native, OX_OBJ_TO_PTR(ox_obj_cast_to_native_base(e, &ox_type_BaseException)));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(e, &n, &values);
    // Each traceback entry takes three values, file, line and block, with the innermost frame
    // first. Two entries make 6 values, and the lines sit at indices 1 and 4.
    ASSERT_EQ(n, 6u); // the raise in f and the call at module level
    EXPECT_EQ(values[1], 5u);
    EXPECT_EQ(values[4], 7u);
    std::string printed;
    ox_print_t print = {&printed, vm_test::append_to};
    ox_obj_print_exception(&print, e);
    // The leading newline requires the message to start its own line after the traceback, and the
    // name printed is the subclass's, not ValueError.
    EXPECT_NE(printed.find("\nMyErr: m\n"), std::string::npos) << printed;
}

// What the interpreter's zero-argument super().name does: dest[1] the class, dest[2] the instance.
TEST_F(ClassRecord, SuperMethodSkipsTheClassItself) {
    ASSERT_EQ(Run("class A:\n    def f(self):\n        return 'A.f'\nclass B(A):\n    def f(self):\n        return 'B.f'\n"
                  "class E(ValueError):\n    pass\nb = B()\ne = E()\n").error, "");
    // dest[0] starts empty and receives the method. The search begins in the bases of B, so B's
    // own f is passed over although b is a B.
    ox_obj_t dest[3] = {OX_OBJ_NULL, Global("B"), Global("b")};
    ox_load_super_method(qstr_from_str("f"), dest);
    // After the load the instance has moved from dest[2] to dest[1], the layout
    // ox_call_method_n_kw takes: function, self, then arguments.
    EXPECT_EQ(dest[1], Global("b"));
    EXPECT_EQ(vm_test::text_of(ox_call_method_n_kw(0, 0, dest)), "A.f");

    // A plain class reaches object's __init__, which does nothing.
    ox_obj_t init[3] = {OX_OBJ_NULL, Global("A"), Global("b")};
    // The class given, not the instance's type, decides where the search starts: b is a B, but the
    // lookup continues after A, which names no base.
    ox_load_super_method(OX_QSTR___init__, init);
    EXPECT_EQ(ox_call_method_n_kw(0, 0, init), ox_const_none);

    // A native base's constructor is reached through the init wrapper.
    ox_obj_t native_init[4] = {OX_OBJ_NULL, Global("E"), Global("e")};
    // The array has a fourth word, though the call below uses three: wrapper, instance and one
    // argument.
    ox_load_super_method(OX_QSTR___init__, native_init);
    EXPECT_EQ(native_init[0], OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj));
    // Once the load has moved the instance to index 1, index 2 is free for the first argument.
    // Writing it before the load would destroy the instance.
    native_init[2] = OX_OBJ_NEW_QSTR(qstr_from_str("again"));
    ox_call_method_n_kw(1, 0, native_init);
    // E() was created without arguments, so this text can only come from the second
    // initialisation, which acted on the existing instance.
    EXPECT_EQ(vm_test::text_of(Global("e")), "again");

    ox_obj_t missing[3] = {OX_OBJ_NULL, Global("B"), Global("b")};
    // Neither A nor object has this name, and the error comes from the load itself, before any
    // call is made.
    ox_obj_t raised = vm_test::raised_by([&] { ox_load_super_method(qstr_from_str("nothing"), missing); });
    EXPECT_TRUE(ox_obj_exception_match(raised, &ox_type_AttributeError));
}

} // namespace
