// The object word and the type protocol: how every value is held in one 32-bit word, the
// object header, the type record with its packed operation slots, and the generic
// operations (implemented in py/obj.cpp) that the rest of the system uses instead of
// looking at words directly.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/runtime0.h"

// ---------------------------------------------------------------------------------------------
// The object word
//
// A union so that constant tables in flash can hold both pointer words (an address known
// only to the linker) and tagged integer words while staying constant-initialised. Code
// reads the raw word through `u` and the address through `p`.

union ox_obj_t {
    uintptr_t u;
    const void *p;
};
static_assert(sizeof(ox_obj_t) == 4, "the object word is one 32-bit machine word");

typedef intptr_t ox_int_t;   // signed machine integer
typedef uintptr_t ox_uint_t; // unsigned machine integer
typedef float ox_float_t;    // the only float width of this build

inline bool operator==(ox_obj_t a, ox_obj_t b) { return a.u == b.u; }
inline bool operator!=(ox_obj_t a, ox_obj_t b) { return a.u != b.u; }

constexpr ox_obj_t ox_obj_from_word(uintptr_t w) { return ox_obj_t{.u = w}; }
constexpr ox_obj_t OX_OBJ_FROM_PTR(const void *p) { return ox_obj_t{.p = p}; }
inline void *OX_OBJ_TO_PTR(ox_obj_t o) { return const_cast<void *>(o.p); }

constexpr ox_obj_t OX_OBJ_NULL = {.u = 0};
constexpr ox_obj_t OX_OBJ_STOP_ITERATION = {.u = 0};
constexpr ox_obj_t OX_OBJ_SENTINEL = {.u = 4};

// Small integers: bit 0 set, 31-bit signed value above it.
#define OX_SMALL_INT_MIN ((ox_int_t)(-1073741824))
#define OX_SMALL_INT_MAX ((ox_int_t)1073741823)
constexpr bool OX_SMALL_INT_FITS(ox_int_t v) { return v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX; }
inline bool ox_obj_is_small_int(ox_obj_t o) { return (o.u & 1) != 0; }
inline ox_int_t OX_OBJ_SMALL_INT_VALUE(ox_obj_t o) { return ((ox_int_t)o.u) >> 1; }
constexpr ox_obj_t OX_OBJ_NEW_SMALL_INT(ox_int_t v) { return ox_obj_t{.u = ((uintptr_t)v << 1) | 1}; }

// Interned strings and immediates share a mask; bits 3 and 4 then select the type.
#define OX_OBJ_QSTR_IMM_MASK (0xff80000fu)
inline bool ox_obj_is_qstr(ox_obj_t o) { return (o.u & OX_OBJ_QSTR_IMM_MASK) == 0x6; }
inline qstr OX_OBJ_QSTR_VALUE(ox_obj_t o) { return (qstr)(o.u >> 4); }
constexpr ox_obj_t OX_OBJ_NEW_QSTR(qstr q) { return ox_obj_t{.u = ((uintptr_t)q << 4) | 6}; }

inline bool ox_obj_is_immediate_obj(ox_obj_t o) { return (o.u & OX_OBJ_QSTR_IMM_MASK) == 0xe; }
inline ox_uint_t OX_OBJ_IMMEDIATE_OBJ_VALUE(ox_obj_t o) { return o.u >> 4; }
constexpr ox_obj_t OX_OBJ_NEW_IMMEDIATE_OBJ(ox_uint_t v) { return ox_obj_t{.u = (v << 4) | 0xe}; }

constexpr ox_obj_t ox_const_none = OX_OBJ_NEW_IMMEDIATE_OBJ(0);
constexpr ox_obj_t ox_const_false = OX_OBJ_NEW_IMMEDIATE_OBJ(1);
constexpr ox_obj_t ox_const_true = OX_OBJ_NEW_IMMEDIATE_OBJ(3);
#define ox_const_none ox_const_none
inline ox_obj_t ox_obj_new_bool(bool b) { return b ? ox_const_true : ox_const_false; }

// Pointers: low two bits 00 (the null word and the sentinel are never real objects).
inline bool ox_obj_is_obj(ox_obj_t o) { return (o.u & 3) == 0; }

// Floats: every other word (low two bits 10). The word holds the bit pattern rotated by
// 0x80800000 so that finite floats and infinities stay clear of the qstr and immediate
// patterns; the two lowest mantissa bits are dropped and refilled from the two above.
// Every NaN becomes the one quiet NaN word.
#define OX_OBJ_FLOAT_NAN_WORD (0x00400002u)
inline bool ox_obj_is_float(ox_obj_t o) {
    return (o.u & 3) == 2 && (o.u & OX_OBJ_QSTR_IMM_MASK) != 0x6 && (o.u & OX_OBJ_QSTR_IMM_MASK) != 0xe;
}
constexpr uint32_t ox_float_pack_bits(uint32_t b) {
    bool is_nan = (b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) != 0;
    return is_nan ? OX_OBJ_FLOAT_NAN_WORD : (((b & ~3u) | 2u) + 0x80800000u);
}
constexpr uint32_t ox_float_unpack_bits(uint32_t w) {
    uint32_t t = w + 0x7f800000u;
    return (t & ~3u) | ((t >> 2) & 3u);
}
constexpr ox_obj_t OX_OBJ_NEW_CONST_FLOAT(float f) {
    return ox_obj_t{.u = ox_float_pack_bits(__builtin_bit_cast(uint32_t, f))};
}
inline ox_obj_t ox_obj_new_float(ox_float_t f) { return OX_OBJ_NEW_CONST_FLOAT(f); }
inline ox_float_t ox_obj_float_get(ox_obj_t o) {
    return __builtin_bit_cast(float, ox_float_unpack_bits((uint32_t)o.u));
}

// ---------------------------------------------------------------------------------------------
// Object header and type record

struct ox_obj_type_t;

typedef struct _ox_obj_base_t {
    const ox_obj_type_t *type;
} ox_obj_base_t;

// Print kinds.
typedef enum {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
} ox_print_kind_t;

// Type flags.
#define OX_TYPE_FLAG_NONE (0x0000)
#define OX_TYPE_FLAG_IS_SUBCLASSED (0x0001)
#define OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS (0x0002)
#define OX_TYPE_FLAG_EQ_NOT_REFLEXIVE (0x0004)
#define OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE (0x0008)
#define OX_TYPE_FLAG_EQ_HAS_NEQ_TEST (0x0010)
#define OX_TYPE_FLAG_BINDS_SELF (0x0020)
#define OX_TYPE_FLAG_BUILTIN_FUN (0x0040)
#define OX_TYPE_FLAG_ITER_IS_GETITER (0x0000)
#define OX_TYPE_FLAG_ITER_IS_ITERNEXT (0x0080)
#define OX_TYPE_FLAG_ITER_IS_CUSTOM (0x0100)
#define OX_TYPE_FLAG_ITER_IS_STREAM (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)
#define OX_TYPE_FLAG_INSTANCE_TYPE (0x0200)
#define OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE (0x0400)
#define OX_TYPE_FLAG_PRINT_JSON (0x0800)

// Buffer protocol.
typedef struct _ox_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
} ox_buffer_info_t;
#define OX_BUFFER_READ (1)
#define OX_BUFFER_WRITE (2)
#define OX_BUFFER_RW (OX_BUFFER_READ | OX_BUFFER_WRITE)
#define OX_BUFFER_RAISE_IF_UNSUPPORTED (4)

// A caller may lend this so that getiter need not allocate.
typedef struct _ox_obj_iter_buf_t {
    ox_obj_base_t base;
    ox_obj_t buf[3];
} ox_obj_iter_buf_t;
#define OX_OBJ_ITER_BUF_NSLOTS ((sizeof(ox_obj_iter_buf_t) + sizeof(ox_obj_t) - 1) / sizeof(ox_obj_t))

struct _ox_print_t;
struct _ox_obj_dict_t;

typedef ox_obj_t (*ox_make_new_fun_t)(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
typedef void (*ox_print_fun_t)(const struct _ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
typedef ox_obj_t (*ox_call_fun_t)(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
typedef ox_obj_t (*ox_unary_op_fun_t)(ox_unary_op_t op, ox_obj_t);
typedef ox_obj_t (*ox_binary_op_fun_t)(ox_binary_op_t op, ox_obj_t, ox_obj_t);
typedef void (*ox_attr_fun_t)(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
typedef ox_obj_t (*ox_subscr_fun_t)(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
typedef ox_obj_t (*ox_getiter_fun_t)(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);
typedef ox_obj_t (*ox_fun_1_t)(ox_obj_t);
typedef int (*ox_buffer_fun_t)(ox_obj_t obj, ox_buffer_info_t *bufinfo, ox_uint_t flags);

typedef struct _ox_getiter_iternext_custom_t {
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
} ox_getiter_iternext_custom_t;

// One operation slot; which member is meant follows from the slot's kind.
union ox_slot_t {
    ox_make_new_fun_t make_new;
    ox_print_fun_t print;
    ox_call_fun_t call;
    ox_unary_op_fun_t unary_op;
    ox_binary_op_fun_t binary_op;
    ox_attr_fun_t attr;
    ox_subscr_fun_t subscr;
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
    const ox_getiter_iternext_custom_t *iter_custom;
    ox_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;
    const struct _ox_obj_dict_t *locals_dict;
};

// Slot kinds, in the order of the type record's index bytes.
enum ox_slot_kind_t : uint8_t {
    OX_SLOT_make_new,
    OX_SLOT_print,
    OX_SLOT_call,
    OX_SLOT_unary_op,
    OX_SLOT_binary_op,
    OX_SLOT_attr,
    OX_SLOT_subscr,
    OX_SLOT_iter,
    OX_SLOT_buffer,
    OX_SLOT_protocol,
    OX_SLOT_parent,
    OX_SLOT_locals_dict,
    OX_SLOT_NUM_KINDS,
};

// The type record. Its present slots follow it in memory, packed: index byte k (1-based)
// names slots[k - 1], and 0 means the slot is absent.
struct ox_obj_type_t {
    ox_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OX_SLOT_NUM_KINDS];
};
static_assert(sizeof(ox_obj_type_t) == 20, "a type record is 20 bytes before its slots");

// A type record with its n slots, as laid out in flash (or allocated for a run-time class).
template <size_t N>
struct ox_obj_type_with_slots_t : ox_obj_type_t {
    ox_slot_t slots[N];
};
static_assert(sizeof(ox_obj_type_with_slots_t<1>) == 24, "a type with one slot is 24 bytes");

__attribute__((always_inline)) inline const ox_slot_t *ox_type_slots(const ox_obj_type_t *t) {
    return reinterpret_cast<const ox_slot_t *>(reinterpret_cast<const char *>(t) + sizeof(ox_obj_type_t));
}
inline bool ox_type_has_slot(const ox_obj_type_t *t, ox_slot_kind_t k) { return t->slot_index[k] != 0; }
__attribute__((always_inline)) inline ox_slot_t ox_type_get_slot(const ox_obj_type_t *t, ox_slot_kind_t k) { return ox_type_slots(t)[t->slot_index[k] - 1]; }

#define OX_OBJ_TYPE_HAS_SLOT(t, f) (ox_type_has_slot((t), OX_SLOT_##f))
#define OX_OBJ_TYPE_GET_SLOT(t, f) (ox_type_get_slot((t), OX_SLOT_##f).f)
#define OX_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) (OX_OBJ_TYPE_HAS_SLOT(t, f) ? OX_OBJ_TYPE_GET_SLOT(t, f) : nullptr)

// One slot of a type definition: its kind and its value.
struct ox_slot_def_t {
    ox_slot_kind_t kind;
    ox_slot_t value;
};

// Slot constructors for type definitions: OX_SLOT(print, my_print).
#define OX_SLOT(kind, fn) (ox_slot_def_t{OX_SLOT_##kind, ox_slot_t{.kind = (fn)}})
#define OX_SLOT_ITERNEXT(fn) (ox_slot_def_t{OX_SLOT_iter, ox_slot_t{.iternext = (fn)}})
#define OX_SLOT_GETITER(fn) (ox_slot_def_t{OX_SLOT_iter, ox_slot_t{.getiter = (fn)}})
#define OX_SLOT_ITER_CUSTOM(p) (ox_slot_def_t{OX_SLOT_iter, ox_slot_t{.iter_custom = (p)}})

// The type `type`: the header of every type record points to it.
extern const ox_obj_type_with_slots_t<4> ox_type_type;

// Builds a read-only type record at compile time, numbering the given slots 1, 2, 3 ... in
// the order written.
template <typename... S>
consteval ox_obj_type_with_slots_t<sizeof...(S)> ox_type_define(qstr name, uint16_t flags, S... slots) {
    ox_obj_type_with_slots_t<sizeof...(S)> t{};
    t.base.type = &ox_type_type;
    t.flags = flags;
    t.name = (uint16_t)name;
    ox_slot_def_t defs[] = {slots...};
    for (size_t i = 0; i < sizeof...(S); i++) {
        t.slot_index[defs[i].kind] = (uint8_t)(i + 1);
        t.slots[i] = defs[i].value;
    }
    return t;
}

// Type of a word: heap objects read it inline, the immediates out of line.
const ox_obj_type_t *ox_obj_get_immediate_type(ox_obj_t o);
__attribute__((always_inline)) inline const ox_obj_type_t *ox_obj_get_type(ox_obj_t o) {
    if (ox_obj_is_obj(o)) {
        return ((const ox_obj_base_t *)o.p)->type;
    }
    return ox_obj_get_immediate_type(o);
}
const char *ox_obj_get_type_str(ox_obj_t o);
inline bool ox_obj_is_type(ox_obj_t o, const ox_obj_type_t *t) {
    return ox_obj_is_obj(o) && o != OX_OBJ_NULL && ((const ox_obj_base_t *)o.p)->type == t;
}
inline bool ox_obj_is_exact_type(ox_obj_t o, const ox_obj_type_t *t) { return ox_obj_is_type(o, t); }

// ---------------------------------------------------------------------------------------------
// Singletons and the small types of this file

typedef struct _ox_obj_singleton_t {
    ox_obj_base_t base;
    qstr name;
} ox_obj_singleton_t;

extern const ox_obj_type_with_slots_t<1> ox_type_NoneType;
extern const ox_obj_type_with_slots_t<4> ox_type_bool;
extern const ox_obj_type_with_slots_t<1> ox_type_singleton;
extern const ox_obj_type_with_slots_t<1> ox_type_object;
extern const ox_obj_singleton_t ox_const_ellipsis_obj;
#define ox_const_ellipsis (OX_OBJ_FROM_PTR(&ox_const_ellipsis_obj))

// Types that later layers define; declared here because the word decoder names them.
extern const ox_obj_type_with_slots_t<5> ox_type_int;
extern const ox_obj_type_with_slots_t<4> ox_type_float;
extern const ox_obj_type_with_slots_t<8> ox_type_str;

// ---------------------------------------------------------------------------------------------
// Generic operations

void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type);
void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type);
#define ox_obj_malloc(struct_type, obj_type) ((struct_type *)ox_obj_malloc_helper(sizeof(struct_type), (obj_type)))

bool ox_obj_is_callable(ox_obj_t o);
ox_obj_t ox_obj_id(ox_obj_t o);
ox_obj_t ox_identity(ox_obj_t self);

void ox_obj_print_helper(const struct _ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print(ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print_exception(const struct _ox_print_t *print, ox_obj_t exc);

bool ox_obj_is_true(ox_obj_t o);
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2);
bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2);

bool ox_obj_get_int_maybe(ox_obj_t o, ox_int_t *value);
ox_int_t ox_obj_get_int(ox_obj_t o);
ox_int_t ox_obj_get_int_truncated(ox_obj_t o);
bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value);
ox_float_t ox_obj_get_float(ox_obj_t o);
void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items);
void ox_obj_get_array_fixed_n(ox_obj_t o, size_t len, ox_obj_t **items);
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice);

ox_obj_t ox_obj_len_maybe(ox_obj_t o);
ox_obj_t ox_obj_len(ox_obj_t o);
ox_obj_t ox_obj_subscr(ox_obj_t base, ox_obj_t index, ox_obj_t val);
bool ox_get_buffer(ox_obj_t obj, ox_buffer_info_t *bufinfo, ox_uint_t flags);

ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor);
ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom);
