// busio.UART: argument checking for the serial-port settings, the stream protocol over the
// driver, and the properties; every use after deinit() raises.
#include "shared-bindings/busio/UART.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/oxerrno.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/enum.h"

// ---------------------------------------------------------------------------------------------
// busio.UART.Parity

static void parity_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    // Reached through the type's print slot, so self_in is one of the two members below; EVEN
    // prints as busio.UART.Parity.EVEN.
    const cp_enum_obj_t *self = (const cp_enum_obj_t *)self_in.p;
    // Variadic arguments are not converted to what the format expects, so each is cast to the qstr
    // that %q reads.
    ox_printf(print, "%q.%q.%q.%q", (qstr)OX_QSTR_busio, (qstr)OX_QSTR_UART, (qstr)OX_QSTR_Parity, (qstr)self->name);
}

// Declared ahead of its definition because the references form a ring: each member points to its
// type, and the type's dict points back to the members.
extern const ox_obj_type_with_slots_t<2> busio_uart_parity_type;
// The members carry the driver's own numbers, so the constructor can cast a member's value
// straight to busio_uart_parity_t. BUSIO_UART_PARITY_NONE has no member, since Python's None
// stands for it.
static constinit const cp_enum_obj_t parity_even = CP_ENUM_MEMBER(busio_uart_parity_type, BUSIO_UART_PARITY_EVEN, OX_QSTR_EVEN);
static constinit const cp_enum_obj_t parity_odd = CP_ENUM_MEMBER(busio_uart_parity_type, BUSIO_UART_PARITY_ODD, OX_QSTR_ODD);

static constexpr ox_rom_map_elem_t parity_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_EVEN), OX_ROM_PTR(&parity_even)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_ODD), OX_ROM_PTR(&parity_odd)},
};
static OX_DEFINE_CONST_DICT(parity_locals_dict, parity_locals_table);

// The 2 counts the slots filled here and has to agree with the declaration above. There is no
// make_new slot, so the type supplies no constructor for further members.
constinit const ox_obj_type_with_slots_t<2> busio_uart_parity_type = ox_type_define(OX_QSTR_Parity,
    OX_TYPE_FLAG_NONE, OX_SLOT(print, parity_print), OX_SLOT(locals_dict, &parity_locals_dict));

// ---------------------------------------------------------------------------------------------
// Construction

// The timeout as a float, its whole part within 0..100.
static ox_float_t validate_timeout(ox_obj_t timeout_in) {
    // Integers have to be accepted as well as floats: the constructor's default is the small int
    // 1.
    ox_float_t timeout = ox_obj_get_float(timeout_in);
    // Only the truncated value is checked, while the fraction is kept in the result: 100.5 is
    // tested as 100 and returned as 100.5, but 101.0 is refused.
    ox_arg_validate_int_range((ox_int_t)timeout, 0, 100, OX_QSTR_timeout);
    return timeout;
}

// Two given pins must differ.
static void check_distinct(const mcu_pin_obj_t *a, const mcu_pin_obj_t *b) {
    // Null means the pin was not given. Without the null test, two omitted pins would compare
    // equal and be refused. Testing a alone is enough, since a equal to b then makes b non-null
    // too.
    if (a != nullptr && a == b) {
        raise_ValueError_invalid_pins();
    }
}

// Works in three stages: parse the arguments, check pins and numbers, then allocate and construct.
// An argument refused by these checks raises before the UART object exists, so nothing has to be
// undone.
static ox_obj_t busio_uart_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // These indices select from vals, which is filled in the order of allowed_args, so both lists
    // must change together: ARG_baudrate is 2 and baudrate is the third row.
    enum { ARG_tx, ARG_rx, ARG_baudrate, ARG_bits, ARG_parity, ARG_stop, ARG_timeout, ARG_receiver_buffer_size,
           ARG_rts, ARG_cts, ARG_rs485_dir, ARG_rs485_invert };
    // Only tx and rx may be given by position. The defaults amount to 9600 baud, 8 bits, no
    // parity, 1 stop bit, a timeout of 1 and a 64-byte receive buffer. The timeout is taken as an
    // object, not an int, so that fractions survive parsing.
    static constexpr ox_arg_t allowed_args[] = {
        {OX_QSTR_tx, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_rx, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 9600}},
        {OX_QSTR_bits, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 8}},
        {OX_QSTR_parity, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_stop, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_timeout, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(1)}},
        {OX_QSTR_receiver_buffer_size, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 64}},
        {OX_QSTR_rts, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_cts, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_rs485_dir, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_rs485_invert, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);

    // None becomes null from here on; anything else must be a pin that is not in use. rx is
    // checked before tx, so if both are bad the error is about rx.
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(vals[ARG_rx].u_obj, OX_QSTR_rx);
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(vals[ARG_tx].u_obj, OX_QSTR_tx);
    const mcu_pin_obj_t *rts = validate_obj_is_free_pin_or_none(vals[ARG_rts].u_obj, OX_QSTR_rts);
    const mcu_pin_obj_t *cts = validate_obj_is_free_pin_or_none(vals[ARG_cts].u_obj, OX_QSTR_cts);
    const mcu_pin_obj_t *rs485_dir = validate_obj_is_free_pin_or_none(vals[ARG_rs485_dir].u_obj, OX_QSTR_rs485_dir);
    // The free check claims nothing, so one pin given for two roles passes it both times and has
    // to be caught by comparison. Five pins make ten pairs: four with tx here, then three with rx,
    // two with rts and one with cts.
    if (tx != nullptr) {
        check_distinct(tx, rx);
        check_distinct(tx, rts);
        check_distinct(tx, cts);
        check_distinct(tx, rs485_dir);
    } else if (rx == nullptr) {
        // One data direction is enough, so tx alone or rx alone gets past this point; the control
        // pins do not count as either.
        ox_raise_ValueError(OX_ERROR_TEXT("tx and rx cannot both be None"));
    }
    // These run even when pins were omitted, because check_distinct lets a null first pin through.
    check_distinct(rx, rts);
    check_distinct(rx, cts);
    check_distinct(rx, rs485_dir);
    check_distinct(rts, cts);
    check_distinct(rts, rs485_dir);
    check_distinct(cts, rs485_dir);

    // The range is checked on the full integer before narrowing. Narrowed first, 264 would wrap to
    // 8 in a uint8_t and pass as valid.
    uint8_t bits = (uint8_t)ox_arg_validate_int_range(vals[ARG_bits].u_int, 5, 9, OX_QSTR_bits);
    busio_uart_parity_t parity = BUSIO_UART_PARITY_NONE;
    // None keeps BUSIO_UART_PARITY_NONE. Any other object goes to cp_enum_value, with the Parity
    // type to match it against.
    if (vals[ARG_parity].u_obj != ox_const_none) {
        parity = (busio_uart_parity_t)cp_enum_value(&busio_uart_parity_type, vals[ARG_parity].u_obj, OX_QSTR_parity);
    }
    // The upper limit is the largest uint16_t, so the cast loses nothing; an empty buffer is
    // refused.
    uint16_t buffer_size =
        (uint16_t)ox_arg_validate_int_range(vals[ARG_receiver_buffer_size].u_int, 1, 65535, OX_QSTR_receiver_buffer_size);
    uint8_t stop = (uint8_t)ox_arg_validate_int_range(vals[ARG_stop].u_int, 1, 2, OX_QSTR_stop);
    // The timeout setter uses the same check, so both ways of setting it have the same limits.
    ox_float_t timeout = validate_timeout(vals[ARG_timeout].u_obj);

    // Allocated with a finaliser so that the __del__ entry in the locals table, which is deinit,
    // runs when an unreachable UART is collected.
    busio_uart_obj_t *self = (busio_uart_obj_t *)ox_obj_malloc_with_finaliser_helper(sizeof(busio_uart_obj_t), type);
    // The driver takes tx before rx, the reverse of the checks above. The last two arguments lend
    // it no receive buffer, only the wanted size, and leave sigint_enabled off.
    common_hal_busio_uart_construct(self, tx, rx, rts, cts, rs485_dir, vals[ARG_rs485_invert].u_bool,
        (uint32_t)vals[ARG_baudrate].u_int, bits, parity, stop, timeout, buffer_size, nullptr, false);
    return OX_OBJ_FROM_PTR(self);
}

// ---------------------------------------------------------------------------------------------
// Checks, stream protocol and methods

// The UART behind self: it must be one and not deinitialised.
static busio_uart_obj_t *checked_uart(ox_obj_t self_in) {
    // A method can be fetched from the class and called with an unrelated object as self, so the
    // type has to be tested before the cast; otherwise foreign memory would be read as a UART.
    if (!ox_obj_is_type(self_in, &busio_uart_type)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), (qstr)OX_QSTR_UART);
    }
    busio_uart_obj_t *self = (busio_uart_obj_t *)OX_OBJ_TO_PTR(self_in);
    // Tested only after the type is known, because the driver reads the object to answer.
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// A byte that has arrived is made pending first: the driver's read delivers only from there.
static ox_uint_t busio_uart_stream_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *) {
    busio_uart_obj_t *self = checked_uart(self_in);
    // The size test comes first, so a zero-length read never asks the driver. With nothing pending
    // the answer is a count of 0 at once, not an error.
    if (size == 0 || !common_hal_busio_uart_rx_characters_available(self)) {
        return 0;
    }
    return common_hal_busio_uart_read(self, (uint8_t *)buf, size);
}

// No error code is ever set here: the result is the driver's byte count, and a bad or
// deinitialised self raises instead.
static ox_uint_t busio_uart_stream_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *) {
    return common_hal_busio_uart_write(checked_uart(self_in), (const uint8_t *)buf, size);
}

static ox_uint_t busio_uart_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = checked_uart(self_in);
    // Polling is the one request supported; others fail with an error code rather than an
    // exception.
    if (request != OX_STREAM_POLL) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    // Collects only conditions the caller asked about. If arg holds both RD and WR, nothing has
    // arrived and the transmitter is ready, the result is WR alone; 0 means not ready yet and is
    // no error.
    ox_uint_t ready = 0;
    if ((arg & OX_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self)) {
        ready |= OX_STREAM_POLL_RD;
    }
    if ((arg & OX_STREAM_POLL_WR) && common_hal_busio_uart_ready_to_tx(self)) {
        ready |= OX_STREAM_POLL_WR;
    }
    return ready;
}

// The initialisers are positional, so their order must follow the fields of ox_stream_p_t.
static constexpr ox_stream_p_t uart_stream_p = {
    0, busio_uart_stream_read, busio_uart_stream_write, busio_uart_ioctl, false, true, false, false,
};

// Goes round checked_uart, which would raise on a UART that is already deinitialised. __exit__ and
// __del__ both come through here and may follow an explicit deinit().
static ox_obj_t busio_uart_deinit(ox_obj_t self_in) {
    common_hal_busio_uart_deinit((busio_uart_obj_t *)OX_OBJ_TO_PTR(self_in));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart_deinit_obj, busio_uart_deinit);

// Exactly four arguments: self and the three that describe an exception. Only self is used, and
// the None returned lets an exception from the with block carry on.
static ox_obj_t busio_uart___exit__(size_t, const ox_obj_t *args) { return busio_uart_deinit(args[0]); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart___exit___obj, 4, 4, busio_uart___exit__);

// Returning self is what binds the UART to the name after "as" in a with statement.
static ox_obj_t busio_uart___enter__(ox_obj_t self_in) { return self_in; }
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart___enter___obj, busio_uart___enter__);

// The stream methods check the object before the generic method runs.
#define CHECKED_STREAM_METHOD(name, generic, n_min, n_max)                      \
    static ox_obj_t busio_uart_##name(size_t n_args, const ox_obj_t *args) {    \
        checked_uart(args[0]);                                                  \
        return generic(n_args, args);                                           \
    }                                                                           \
    static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart_##name##_obj, n_min, n_max, busio_uart_##name)
// The argument limits include self, so 1 to 2 means read() or read(n). Checking up front makes a
// deinitialised UART raise even if the generic method would finish without any stream call.
CHECKED_STREAM_METHOD(read, ox_stream_read_method, 1, 2);
CHECKED_STREAM_METHOD(readinto, ox_stream_readinto_method, 2, 4);
CHECKED_STREAM_METHOD(readline, ox_stream_unbuffered_readline, 1, 2);
CHECKED_STREAM_METHOD(write, ox_stream_write_method, 2, 4);

static ox_obj_t busio_uart_reset_input_buffer(ox_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(checked_uart(self_in));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, busio_uart_reset_input_buffer);

// ---------------------------------------------------------------------------------------------
// Properties

static ox_obj_t busio_uart_get_baudrate(ox_obj_t self_in) {
    // The rate is a full uint32_t, which may exceed a small int, so the general integer
    // constructor is used.
    return ox_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(checked_uart(self_in)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_baudrate_obj, busio_uart_get_baudrate);
// The object and the number are both checked before the driver is called, so a bad argument raises
// its own error rather than the driver's NotImplementedError.
static ox_obj_t busio_uart_set_baudrate(ox_obj_t self_in, ox_obj_t baudrate) {
    common_hal_busio_uart_set_baudrate(checked_uart(self_in), (uint32_t)ox_obj_get_int(baudrate));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_baudrate_obj, busio_uart_set_baudrate);
// The three entries are getter, setter and deleter; None marks an operation that is not offered.
static OX_DEFINE_CONST_PROPERTY(busio_uart_baudrate_obj, OX_ROM_PTR(&busio_uart_get_baudrate_obj),
                                OX_ROM_PTR(&busio_uart_set_baudrate_obj), ox_const_none);

static ox_obj_t busio_uart_get_in_waiting(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)common_hal_busio_uart_rx_characters_available(checked_uart(self_in)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_in_waiting_obj, busio_uart_get_in_waiting);
// With no setter, in_waiting can only be read.
static OX_DEFINE_CONST_PROPERTY(busio_uart_in_waiting_obj, OX_ROM_PTR(&busio_uart_get_in_waiting_obj), ox_const_none,
                                ox_const_none);

static ox_obj_t busio_uart_get_timeout(ox_obj_t self_in) {
    return ox_obj_new_float(common_hal_busio_uart_get_timeout(checked_uart(self_in)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_timeout_obj, busio_uart_get_timeout);
static ox_obj_t busio_uart_set_timeout(ox_obj_t self_in, ox_obj_t timeout) {
    // Checked in a statement of its own, so a deinitialised UART is reported before the new
    // timeout is looked at.
    busio_uart_obj_t *self = checked_uart(self_in);
    common_hal_busio_uart_set_timeout(self, validate_timeout(timeout));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_timeout_obj, busio_uart_set_timeout);
static OX_DEFINE_CONST_PROPERTY(busio_uart_timeout_obj, OX_ROM_PTR(&busio_uart_get_timeout_obj),
                                OX_ROM_PTR(&busio_uart_set_timeout_obj), ox_const_none);

// deinit and __del__ share one function object, so collection and an explicit call take the same
// path. Parity sits here too, which makes it reachable as busio.UART.Parity.
static constexpr ox_rom_map_elem_t busio_uart_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&busio_uart_deinit_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_ROM_PTR(&busio_uart_deinit_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&busio_uart___enter___obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&busio_uart___exit___obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_read), OX_ROM_PTR(&busio_uart_read_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readline), OX_ROM_PTR(&busio_uart_readline_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&busio_uart_readinto_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_write), OX_ROM_PTR(&busio_uart_write_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_reset_input_buffer), OX_ROM_PTR(&busio_uart_reset_input_buffer_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_baudrate), OX_ROM_PTR(&busio_uart_baudrate_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_in_waiting), OX_ROM_PTR(&busio_uart_in_waiting_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_timeout), OX_ROM_PTR(&busio_uart_timeout_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_Parity), OX_ROM_PTR(&busio_uart_parity_type)},
};
static OX_DEFINE_CONST_DICT(busio_uart_locals_dict, busio_uart_locals_table);

// The special-accessors flag makes attribute access honour the property objects in the dict;
// without it, uart.baudrate would give the property object itself instead of calling its getter.
constinit const ox_obj_type_with_slots_t<3> busio_uart_type = ox_type_define(OX_QSTR_UART,
    OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, OX_SLOT(make_new, busio_uart_make_new), OX_SLOT(protocol, &uart_stream_p),
    OX_SLOT(locals_dict, &busio_uart_locals_dict));
