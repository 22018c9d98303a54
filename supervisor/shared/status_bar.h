// The status bar: the current activity written into the terminal's window title, with the
// rules for when it is written, deferred (suspended) or cleared, and the object behind
// supervisor.status_bar.
#pragma once

#include "py/obj.h"

typedef struct _supervisor_status_bar_obj_t {
    ox_obj_base_t base;
    bool console; // write the title to the serial console
    bool display; // kept for the Python side: the board has no display
    bool updated; // a title has been written at least once
} supervisor_status_bar_obj_t;

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

// Prints the one-line execution status (the running file's name, or "Done"); the run loop
// provides it, and programs without a run loop (host tools) get a default that prints nothing.
void supervisor_execution_status(void);

void supervisor_status_bar_init(void);
// Writes the title now; while suspended, only asks for a forced update after resume.
void supervisor_status_bar_update(void);
// Queues the background writer, which writes only a forced (force = true) update.
void supervisor_status_bar_request_update(bool force);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Writes an empty title unless suspended.
void supervisor_status_bar_clear(void);

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);
bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_updated(supervisor_status_bar_obj_t *self);
