// The standard streams: the stream functions over the console (reads block on the console
// and turn CR into LF, writes are cooked), and the three constant stream objects.
#include "shared/runtime/sys_stdio.h"

#include "py/oxerrno.h"
#include "py/oxprint.h"
#include "py/stream.h"
#include "supervisor/shared/serial.h"

static const int STDIN_FD = 0;
static const int STDOUT_FD = 1;
static const int STDERR_FD = 2;

static int stdio_fd(ox_obj_t self) { return static_cast<const sys_stdio_obj_t *>(self.p)->fd; }

static void stdio_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.%s %d>", ox_obj_get_type_str(self), stdio_fd(self));
}

// Exactly size bytes: the console blocks until each arrives. A terminal's Enter sends CR,
// which a Python reader expects as LF.
static ox_uint_t stdio_read(ox_obj_t self, void *buf, ox_uint_t size, int *errcode) {
    if (stdio_fd(self) != STDIN_FD) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    uint8_t *dest = static_cast<uint8_t *>(buf);
    for (ox_uint_t i = 0; i < size; i++) {
        int c = ox_hal_stdin_rx_chr();
        dest[i] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

static ox_uint_t stdio_write(ox_obj_t self, const void *buf, ox_uint_t size, int *errcode) {
    int fd = stdio_fd(self);
    if (fd != STDOUT_FD && fd != STDERR_FD) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    ox_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

static ox_uint_t stdio_ioctl(ox_obj_t, ox_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case OX_STREAM_POLL:
            return ox_hal_stdio_poll(arg);
        case OX_STREAM_CLOSE:
            return 0;
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

static constexpr ox_stream_p_t stdio_stream_p = {
    .name = 0,
    .read = stdio_read,
    .write = stdio_write,
    .ioctl = stdio_ioctl,
    .is_text = 1,
};

// The attribute table (read, readinto, readline, readlines, write, close, __enter__,
// __exit__ from the generic stream methods) joins once built-in function objects exist.
constinit const ox_obj_type_with_slots_t<2> ox_type_stdio = ox_type_define(OX_QSTR_TextIOWrapper,
    OX_TYPE_FLAG_ITER_IS_STREAM, OX_SLOT(print, stdio_print), OX_SLOT(protocol, &stdio_stream_p));

constinit const sys_stdio_obj_t ox_sys_stdin_obj = {{&ox_type_stdio}, STDIN_FD};
constinit const sys_stdio_obj_t ox_sys_stdout_obj = {{&ox_type_stdio}, STDOUT_FD};
constinit const sys_stdio_obj_t ox_sys_stderr_obj = {{&ox_type_stdio}, STDERR_FD};
