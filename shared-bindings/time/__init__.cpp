// The time module: the monotonic clock on the supervisor's ticks, cooperative sleeping, and
// conversions between seconds since 1970 and struct_time. The board has no real-time clock.
#include <string.h>

#include "py/argcheck.h"
#include "py/mpz.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

// ---------------------------------------------------------------------------------------------
// struct_time: a named tuple class defined in flash

template <size_t N>
struct rom_namedtuple_type_t {
    // The base stays first because the address of struct_time_type.base serves as the type
    // pointer. Its eight slots match the eight slot entries given to struct_time_type, so the two
    // change together.
    ox_obj_type_with_slots_t<8> base;
    size_t n_fields;
    qstr fields[N];
};

// Fields of struct_time.
#define STRUCT_TIME_FIELDS (9)

// Declared early because the type's make_new slot names it, while its body in turn needs the
// finished type.
static ox_obj_t struct_time_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);

static constinit const rom_namedtuple_type_t<STRUCT_TIME_FIELDS> struct_time_type = {
    ox_type_define(OX_QSTR_struct_time, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, OX_SLOT(make_new, struct_time_make_new),
        OX_SLOT(print, ox_obj_namedtuple_print), OX_SLOT(unary_op, ox_obj_tuple_unary_op),
        OX_SLOT(binary_op, ox_obj_tuple_binary_op), OX_SLOT(attr, ox_obj_namedtuple_attr),
        OX_SLOT(subscr, ox_obj_tuple_subscr), OX_SLOT_GETITER(ox_obj_tuple_getiter),
        OX_SLOT(parent, (const void *)&ox_type_tuple)),
    STRUCT_TIME_FIELDS,
    {OX_QSTR_tm_year, OX_QSTR_tm_mon, OX_QSTR_tm_mday, OX_QSTR_tm_hour, OX_QSTR_tm_min, OX_QSTR_tm_sec,
        OX_QSTR_tm_wday, OX_QSTR_tm_yday, OX_QSTR_tm_isdst},
};
static_assert(sizeof(struct_time_type) == sizeof(ox_obj_namedtuple_type_t) + STRUCT_TIME_FIELDS * sizeof(qstr),
    "laid out as a named-tuple class: the type, the field count, then the names");

// The caller must supply nine objects, since the copy reads that many without a check. They are
// stored inline after the tuple header, where the inherited tuple functions expect them.
static ox_obj_t new_struct_time(const ox_obj_t *items) {
    ox_obj_tuple_t *t = (ox_obj_tuple_t *)m_malloc(sizeof(ox_obj_tuple_t) + STRUCT_TIME_FIELDS * sizeof(ox_obj_t));
    t->base.type = &struct_time_type.base;
    t->len = STRUCT_TIME_FIELDS;
    memcpy(t->items, items, STRUCT_TIME_FIELDS * sizeof(ox_obj_t));
    return OX_OBJ_FROM_PTR(t);
}

static ox_obj_t struct_time_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(args[0], &len, &items);
    // Has to run before new_struct_time, which copies nine items whatever len says. The items' own
    // types are not looked at here; time_mktime converts the ones it reads.
    ox_arg_validate_length((ox_int_t)len, STRUCT_TIME_FIELDS, OX_QSTR_value);
    return new_struct_time(items);
}

// The items follow the order of the type's field names. tm_isdst is fixed at -1, the customary
// value for unknown.
static ox_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    ox_obj_t items[STRUCT_TIME_FIELDS] = {
        OX_OBJ_NEW_SMALL_INT(tm->tm_year), OX_OBJ_NEW_SMALL_INT(tm->tm_mon), OX_OBJ_NEW_SMALL_INT(tm->tm_mday),
        OX_OBJ_NEW_SMALL_INT(tm->tm_hour), OX_OBJ_NEW_SMALL_INT(tm->tm_min), OX_OBJ_NEW_SMALL_INT(tm->tm_sec),
        OX_OBJ_NEW_SMALL_INT(tm->tm_wday), OX_OBJ_NEW_SMALL_INT(tm->tm_yday), OX_OBJ_NEW_SMALL_INT(-1),
    };
    return new_struct_time(items);
}

// ---------------------------------------------------------------------------------------------
// Clock and sleep

static ox_obj_t time_monotonic(void) { return ox_obj_new_float((ox_float_t)supervisor_ticks_ms64() / 1000); }
static OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

// A tick is 1/1024 s = 976562.5 ns, a subtick 1/32 of that (30518 ns rounded).
static ox_obj_t time_monotonic_ns(void) {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // ticks / 2 supplies the half nanosecond that 976562 leaves out: 1024 ticks give 999999488 +
    // 512 = 1000000000, exactly one second. Subticks add at most 31 * 30518 = 946058, less than a
    // whole tick, so the result does not step back when a tick completes.
    return ox_obj_new_int_from_ull(ticks * 976562 + ticks / 2 + (uint64_t)subticks * 30518);
}
static OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static ox_obj_t time_sleep(ox_obj_t seconds_in) {
    // The added 0.5 makes the later cast round to the nearest millisecond: 0.0006 s becomes 1.1
    // and sleeps 1 ms instead of 0. It also lets a tiny negative such as -0.0004 s pass as zero.
    ox_float_t ms = ox_obj_get_float(seconds_in) * 1000 + 0.5f;
    // The comparison is negated because comparing NaN yields false; ms < 0 would let NaN through
    // to the cast.
    if (!(ms >= 0)) { // negative, or not a number at all
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), (qstr)OX_QSTR_seconds, 0);
    }
    // The limit is 2 to the 32nd, one more than uint32_t holds. Converting a float that large, or
    // infinity, is undefined in C++, so this test must precede the cast.
    if (ms >= 4294967296.0f) { // beyond what the millisecond delay counts
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), (qstr)OX_QSTR_seconds);
    }
    ox_hal_delay_ms((uint32_t)ms);
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); // a reload ends the sleep
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// Never returns, which is why time_time needs no return statement and time_localtime can go on to
// read args[0] after its check.
OX_NORETURN static void raise_no_rtc(void) { ox_raise_RuntimeError(OX_ERROR_TEXT("RTC is not supported on this board")); }

static ox_obj_t time_time(void) { raise_no_rtc(); }
static OX_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// ---------------------------------------------------------------------------------------------
// Calendar

// The first day this board's calendar counts from: 2000-01-01 00:00:00.
#define TIME_EARLIEST_SECONDS (946684800)

// An int of any size as seconds; false when it lies outside the unsigned 32-bit range.
static bool seconds_in_range(ox_obj_t secs_in, int64_t *secs) {
    if (ox_obj_is_exact_type(secs_in, &ox_type_int)) {
        byte buf[8];
        // On failure secs is left unwritten, so the caller must look at the result first.
        if (!mpz_as_bytes(&((const ox_obj_int_t *)secs_in.p)->mpz, false, true, sizeof(buf), buf)) {
            return false;
        }
        uint64_t u = 0;
        // The bytes come least significant first, so the loop runs from the last one down: 0, 1,
        // 0, ... gives 256.
        for (size_t k = sizeof(buf); k-- > 0;) {
            u = (u << 8) | buf[k];
        }
        *secs = (int64_t)u;
    } else {
        *secs = ox_obj_get_int(secs_in);
    }
    // Only the upper limit, 4294967295, is tested here; negative values return true and are turned
    // away by the caller's lower bound.
    return *secs <= (int64_t)UINT32_MAX;
}

static ox_obj_t time_localtime(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0 || args[0] == ox_const_none) {
        raise_no_rtc();
    }
    ox_obj_t secs_in = args[0];
    if (ox_obj_is_float(secs_in)) {
        secs_in = ox_obj_new_int_from_float(ox_obj_float_get(secs_in));
    }
    int64_t secs;
    // The short circuit matters: secs is read only after seconds_in_range returned true and so has
    // set it. Accepted values run from 946684800 to 4294967295.
    if (!seconds_in_range(secs_in, &secs) || secs < TIME_EARLIEST_SECONDS) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    return struct_time_from_tm(&tm);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static ox_obj_t time_mktime(ox_obj_t t) {
    if (!ox_obj_is_type(t, &ox_type_tuple) && !ox_obj_is_type(t, &struct_time_type.base)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)OX_QSTR_t, (qstr)OX_QSTR_tuple,
                                (qstr)ox_obj_get_type(t)->name);
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                STRUCT_TIME_FIELDS, (int)len);
    }
    ox_int_t year = ox_obj_get_int(items[0]);
    // The same floor as TIME_EARLIEST_SECONDS, expressed as a year.
    if (year < 2000) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), (qstr)OX_QSTR_tm_year);
    }
    // Only the first six items are used; weekday, day of the year and the daylight flag have no
    // effect on the result.
    int64_t secs = timeutils_mktime_1970(year, ox_obj_get_int(items[1]), ox_obj_get_int(items[2]),
        ox_obj_get_int(items[3]), ox_obj_get_int(items[4]), ox_obj_get_int(items[5]));
    return ox_obj_new_int_from_ll(secs);
}
static OX_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static constexpr ox_rom_map_elem_t time_module_globals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_time)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_monotonic), OX_ROM_PTR(&time_monotonic_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_sleep), OX_ROM_PTR(&time_sleep_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_struct_time), OX_ROM_PTR(&struct_time_type)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_localtime), OX_ROM_PTR(&time_localtime_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_mktime), OX_ROM_PTR(&time_mktime_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_time), OX_ROM_PTR(&time_time_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_monotonic_ns), OX_ROM_PTR(&time_monotonic_ns_obj)},
};
static OX_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

// A const object at namespace scope has internal linkage in C++ by default; this extern
// declaration makes time_module visible to other translation units.
extern const ox_obj_module_t time_module;
OX_DEFINE_CONST_MODULE(time_module, time_module_globals);
