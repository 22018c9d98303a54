// Allocation-failure injection (see alloc_fail.h). Both counters are plain process state:
// the host build runs one board per process.
#include "alloc_fail.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Numbers the calls on two separate counters and answers true on the one whose number equals the
// limit read from that counter's environment variable.
struct fail_counter_t {
    const char *env_name;
    uint32_t count;
    uint32_t fail_at; // 0: never
    bool loaded;
};

fail_counter_t gc_counter = {"VERDIL_GC_FAIL_AT", 0, 0, false};
fail_counter_t port_counter = {"VERDIL_PORT_FAIL_AT", 0, 0, false};

bool counter_fails_now(fail_counter_t *c) {
    if (!c->loaded) {
        const char *text = getenv(c->env_name);
        c->fail_at = text ? (uint32_t)strtoul(text, nullptr, 10) : 0;
        c->loaded = true;
    }
    // Counted before the comparison, so the first call is number 1: a limit of 3 gives false,
    // false, true, then false again.
    c->count++;
    return c->count == c->fail_at;
}

} // namespace

bool alloc_fail_gc_now(void) { return counter_fails_now(&gc_counter); }
bool alloc_fail_port_now(void) { return counter_fails_now(&port_counter); }

void alloc_fail_report(void) {
    if (getenv("VERDIL_ALLOC_REPORT") != nullptr) {
        fprintf(stderr, "allocations: gc=%u port=%u\n", (unsigned)gc_counter.count, (unsigned)port_counter.count);
    }
}

void alloc_fail_forget(void) {
    // A counter that has already loaded keeps its limit; one not yet asked will find no variable
    // and load 0.
    unsetenv(gc_counter.env_name);
    unsetenv(port_counter.env_name);
}
