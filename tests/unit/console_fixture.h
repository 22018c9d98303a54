// A console for unit tests: the host UART's output collected into a string, the console set
// up once per process (its banner kept for inspection), and per test a clean cooking state,
// no boot-log capture and no queued background work, over a fresh interpreter heap.
#pragma once

#include "raised_by.h"
#include <gtest/gtest.h>

#include <string>

#include "host_port.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "tests/unit/gc_fixture.h"

namespace console_test {
using ::raised_by; // shared with the other suites (raised_by.h)

inline std::string output; // every byte the UART sent since the last clear

inline void collect(uint8_t byte) { output.push_back((char)byte); }

// Empties the console's input (the unit tests' UART reads only the queue, never the real
// standard input), so that no test sees bytes another one left.
inline void drain_input(void) {
    while (serial_bytes_available()) {
        serial_read();
    }
}

// What the first early set-up of this process wrote, and whether this fixture performed it
// (a console already set up elsewhere lets a probe write through).
inline std::string first_banner;
inline bool banner_seen_here;
inline bool console_ready;

inline void ensure_console_ready(void) {
    host_uart_capture_output(collect);
    if (console_ready) {
        return;
    }
    output.clear();
    serial_write("?"); // dropped silently before early set-up
    banner_seen_here = output.empty();
    output.clear();
    serial_early_init();
    first_banner = output;
    console_ready = true;
}

inline void drain_background_callbacks(void) {
    while (background_callback_pending()) {
        background_callback_run_all();
    }
}


// The error number of a raised OSError, or -1 for anything else.
inline int os_error_number(ox_obj_t exc) {
    if (exc == OX_OBJ_NULL || !ox_obj_is_type(exc, &ox_type_OSError)) {
        return -1;
    }
    const ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    if (e->args->len == 0 || !ox_obj_is_small_int(e->args->items[0])) {
        return -1;
    }
    return (int)OX_OBJ_SMALL_INT_VALUE(e->args->items[0]);
}

} // namespace console_test

class ConsoleTest : public GcRuntimeTest {
protected:
    void SetUp() override {
        GcRuntimeTest::SetUp();
        host_timer_use_manual(false); // the first-write pause needs a moving clock
        console_test::ensure_console_ready();
        boot_output = nullptr;
        serial_console_write_disable(false);
        console_test::drain_background_callbacks();
        console_test::drain_input();
        // A byte that is not CR through both cooking layers: no test inherits a pending CR.
        ox_hal_stdout_tx_strn_cooked("-", 1);
        console_test::output.clear();
    }

    void TearDown() override {
        boot_output = nullptr;
        host_uart_capture_output(nullptr);
        GcRuntimeTest::TearDown();
    }

    static const std::string &output() { return console_test::output; }
    static void feed(const char *text) { host_uart_queue_input(text, (uint32_t)strlen(text)); }
    static void clear_output() { console_test::output.clear(); }
};
