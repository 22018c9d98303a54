// The traceback of the last program run, kept as text on the port heap so that it outlives
// the run's interpreter (supervisor.get_previous_traceback reads it).
#pragma once

#include "py/obj.h"

// Prints exception into a new text, replacing none: call supervisor_free_traceback first.
void supervisor_keep_traceback(ox_obj_t exception);
void supervisor_free_traceback(void);
// The kept text, or null.
const char *supervisor_get_previous_traceback(void);
