// The kept traceback text: measured first, then printed into a block of exactly that size.
#include "supervisor/shared/traceback.h"

#include "py/oxprint.h"
#include "py/vstr.h"
#include "supervisor/shared/port_heap.h"

static char *prev_traceback_string;

void supervisor_keep_traceback(ox_obj_t exception) {
    size_t len = 0;
    ox_print_t counter = {&len, [](void *data, const char *, size_t n) { *(size_t *)data += n; }};
    ox_obj_print_exception(&counter, exception);
    char *text = (char *)port_malloc(len + 1, false);
    if (text == nullptr) {
        return; // no room: the run simply leaves no traceback
    }
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, len + 1, text);
    ox_print_t into = {&vstr, [](void *data, const char *str, size_t n) { vstr_add_strn((vstr_t *)data, str, n); }};
    ox_obj_print_exception(&into, exception);
    text[vstr.len] = 0;
    prev_traceback_string = text;
}

void supervisor_free_traceback(void) {
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
}

const char *supervisor_get_previous_traceback(void) { return prev_traceback_string; }
