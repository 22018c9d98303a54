// Background callbacks: records queued (at most once each) by anything, even interrupt
// code, and run in order by the interpreter's pending checks and by every wait loop. A
// callback queued while the queue runs waits for the next run.
#pragma once

#include <stddef.h>

typedef void (*background_callback_fun)(void *data);

typedef struct background_callback {
    background_callback_fun fun;
    void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Queues `cb` unless it is already queued.
void background_callback_add_core(background_callback_t *cb);
// Sets the record's function and data, then queues it.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// The queue's first record, or null; changed only by this module, with interrupts masked.
extern background_callback_t *volatile callback_head;
// True when records are queued. Inline: the interpreter asks after every jump, and runs the
// queue only when this says so (the ports' background task has nothing to do).
inline bool background_callback_pending(void) { return callback_head != nullptr; }
void background_callback_run_all(void);

// Block and allow runs (they nest), for code that must not be interleaved with callbacks.
void background_callback_prevent(void);
void background_callback_allow(void);

// At interpreter stop, while the collected heap still exists: drops the records that lie on
// it or whose data does, keeping the others in order.
void background_callback_reset(void);
// Marks the data of every queued record during a collection.
void background_callback_gc_collect(void);
