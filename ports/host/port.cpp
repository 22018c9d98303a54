// The host port: the board's port layer over a POSIX process, so that the portable code runs
// natively for tests. RAM for the port heap is a static arena; the timer is the monotonic
// clock (or a counter the tests drive); the UART is standard input and output; a processor
// reset restarts the program with the saved word carried in the environment.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "alloc_fail.h"
#include "host_port.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "uart_register.h"

// The board's port heap is about 103 KiB; the host gives the same.
static const size_t HOST_HEAP_BYTES = 0x20019C00 - 0x20000000 - 4096;
// The host stack is far larger than the board's; keep the guard well below the frames the
// test runner itself uses.
static const size_t HOST_STACK_BYTES = 256 * 1024;

alignas(16) static uint32_t host_ram[HOST_HEAP_BYTES / 4];
static uint32_t saved_word;
static bool saved_word_loaded;
static uint32_t nesting_count;
static bool manual_timer;
static uint32_t manual_counter;
static host_reset_hook_t reset_hook;
extern "C" void *__libc_stack_end;

safe_mode_t port_init(void) { return SAFE_MODE_NONE; }

// ---- reset and the saved word -----------------------------------------------------------

static void load_saved_word(void) {
    if (!saved_word_loaded) {
        const char *carried = getenv("VERDIL_SAVED_WORD");
        saved_word = carried ? (uint32_t)strtoul(carried, nullptr, 16) : 0;
        saved_word_loaded = true;
    }
}

void port_set_saved_word(uint32_t value) {
    saved_word = value;
    saved_word_loaded = true;
}

uint32_t port_get_saved_word(void) {
    load_saved_word();
    return saved_word;
}

void host_set_reset_hook(host_reset_hook_t hook) { reset_hook = hook; }

void reset_cpu(void) {
    fflush(stdout);
    if (reset_hook != nullptr) {
        reset_hook(port_get_saved_word());
    }
    char word[16];
    snprintf(word, sizeof(word), "%08x", (unsigned)port_get_saved_word());
    setenv("VERDIL_SAVED_WORD", word, 1);
    alloc_fail_forget();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        self[n] = 0;
        char *args[] = {self, nullptr};
        execv(self, args);
    }
    _exit(3);
}

void reset_to_bootloader(void) { reset_cpu(); }
void reset_port(void) {}
void reset_port_early(void) {}
void reset_board(void) {}
void board_init(void) {}
void port_boot_info(void) {}
void port_background_task(void) {}
void port_wake_main_task(void) {}
void port_gc_collect(void) {}
void reset_all_pins(void) {}
bool port_boot_button_pressed(void) { return false; }

static bool next_reset_to_bootloader;
bool port_next_reset_to_bootloader(void) { return next_reset_to_bootloader; }
void port_set_next_reset_to_bootloader(bool value) { next_reset_to_bootloader = value; }

// ---- memory -------------------------------------------------------------------------------

uint32_t *port_stack_get_top(void) { return (uint32_t *)__libc_stack_end; }
uint32_t *port_stack_get_limit(void) { return (uint32_t *)((uint8_t *)__libc_stack_end - HOST_STACK_BYTES); }
uint32_t *port_heap_get_bottom(void) { return host_ram; }
uint32_t *port_heap_get_top(void) { return host_ram + sizeof(host_ram) / sizeof(host_ram[0]); }

// ---- time ---------------------------------------------------------------------------------

void host_timer_use_manual(bool manual) { manual_timer = manual; }
void host_set_timer_counter(uint32_t counts) { manual_counter = counts; }
void host_advance_timer(uint32_t counts) { manual_counter += counts; }

// With VERDIL_HOST_CLOCK=virtual every read of the counter moves it on by one count, so that
// waits (the safe-mode window, sleeps) take no real time in long test campaigns.
static bool virtual_clock(void) {
    static int8_t chosen = -1;
    if (chosen < 0) {
        const char *clock = getenv("VERDIL_HOST_CLOCK");
        chosen = clock != nullptr && strcmp(clock, "virtual") == 0;
    }
    return chosen;
}

static uint32_t host_timer_counter(void) {
    if (manual_timer) {
        return manual_counter;
    }
    if (virtual_clock()) {
        return ++manual_counter;
    }
    // Counted from the first reading, as the board's counter starts at reset: the machine's
    // uptime would make the clocks large numbers, and time.monotonic()'s float coarse.
    static uint64_t start_counts = UINT64_MAX;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t counts = (uint64_t)now.tv_sec * 32768 + ((uint64_t)now.tv_nsec * 32768) / 1000000000u;
    if (start_counts == UINT64_MAX) {
        start_counts = counts;
    }
    return (uint32_t)(counts - start_counts);
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t counter = supervisor_extend_counter(host_timer_counter());
    if (subticks != nullptr) {
        *subticks = (uint8_t)(counter & 31);
    }
    return counter >> 5;
}

void port_enable_tick(void) {}
void port_disable_tick(void) {}
void port_interrupt_after_ticks(uint32_t) {}
void port_idle_until_interrupt(void) {}
void port_delay_us(uint32_t) {}

void common_hal_mcu_disable_interrupts(void) { nesting_count++; }
void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count > 0) {
        nesting_count--;
    }
}

// ---- the UART stand-in ----------------------------------------------------------------------

static char queued_input[4096];
static uint32_t queued_len, queued_pos;
static uint32_t empty_reads; // consecutive reads that found nothing
static bool stdin_closed;
static bool stdin_enabled = true;

static void (*input_over_hook)(void);

void host_uart_use_stdin(bool use) { stdin_enabled = use; }
void host_uart_on_input_over(void (*hook)(void)) { input_over_hook = hook; }

void host_uart_queue_input(const char *data, uint32_t len) {
    if (queued_pos == queued_len) {
        queued_pos = queued_len = 0;
    }
    if (len > sizeof(queued_input) - queued_len) {
        len = sizeof(queued_input) - queued_len;
    }
    memcpy(queued_input + queued_len, data, len);
    queued_len += len;
}

uint32_t uart_register_read(void) {
    if (queued_pos < queued_len) {
        return (uint8_t)queued_input[queued_pos++];
    }
    if (!stdin_enabled) {
        if (input_over_hook != nullptr) {
            input_over_hook();
        }
        return 0xFFFFFFFFu; // tests feed input only through the queue
    }
    if (stdin_closed) {
        // Input is over: nothing more can ever arrive, so end the program as a tool expects.
        fflush(stdout);
        alloc_fail_report();
        _exit(0);
    }
    // Idle politely: after many empty polls wait briefly for input instead of spinning.
    struct pollfd pfd = {0, POLLIN, 0};
    int timeout_ms = empty_reads > 1000 ? 1 : 0;
    if (poll(&pfd, 1, timeout_ms) > 0) {
        unsigned char c;
        ssize_t n = read(0, &c, 1);
        if (n == 1) {
            empty_reads = 0;
            return c;
        }
        stdin_closed = n == 0;
    }
    empty_reads++;
    return 0xFFFFFFFFu;
}

static void (*output_sink)(uint8_t byte);

void host_uart_capture_output(void (*sink)(uint8_t byte)) { output_sink = sink; }

void uart_register_write(uint32_t value) {
    unsigned char c = (unsigned char)value;
    if (output_sink != nullptr) {
        output_sink(c);
        return;
    }
    fwrite(&c, 1, 1, stdout);
    if (c == '\n' || empty_reads > 0) {
        fflush(stdout);
    }
}
