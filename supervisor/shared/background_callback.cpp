// The background-callback queue: a doubly linked list guarded by interrupt masking; callbacks
// themselves run with interrupts enabled, one at a time, never nested.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

background_callback_t *volatile callback_head;
static background_callback_t *volatile callback_tail;
// Non-zero while a run is in progress or runs are prevented; changed only with interrupts masked.
static int background_prevention_count;

static void queue_append(background_callback_t *cb) {
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
}

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // The head is the one queued record without a predecessor.
    if (cb->prev == nullptr && callback_head != cb) {
        queue_append(cb);
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_run_all(void) {
    port_background_task();
    if (!background_callback_pending()) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    ++background_prevention_count;
    // Taking the whole queue makes records queued from now on wait for the next run.
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    --background_prevention_count;
    common_hal_mcu_enable_interrupts();
}

void background_callback_prevent(void) {
    common_hal_mcu_disable_interrupts();
    ++background_prevention_count;
    common_hal_mcu_enable_interrupts();
}

void background_callback_allow(void) {
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count > 0) {
        --background_prevention_count;
    }
    common_hal_mcu_enable_interrupts();
}

static bool dangles_without_heap(const background_callback_t *cb) {
    return gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data);
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        if (!dangles_without_heap(cb)) {
            queue_append(cb);
        } else if (!gc_ptr_on_heap(cb)) {
            // A record that survives the heap must be free to be queued again.
            cb->next = nullptr;
            cb->prev = nullptr;
        }
        cb = next;
    }
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
}
