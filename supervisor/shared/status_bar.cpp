// The status bar in the terminal title (operating-system command 0): the snake, the
// execution status and the version tag. Updates asked for while suspended (boot.py, the raw
// REPL) are performed by the background writer after resume.
#include "supervisor/shared/status_bar.h"

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

// OSC 0 (set window title) and the string terminator that ends it.
static const char TITLE_START[] = "\x1b]0;";
static const char TITLE_END[] = "\x1b\\";
static const char SNAKE[] = "\xF0\x9F\x90\x8D"; // U+1F40D
static const char SEPARATOR[] = " | ";

// The object behind supervisor.status_bar; its type comes with the Python side.
extern const ox_obj_type_with_slots_t<1> supervisor_status_bar_type;
supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj = {{&supervisor_status_bar_type}, true, true, false};

__attribute__((weak)) void supervisor_execution_status(void) {}

static bool _suspended;
static bool _forced_dirty;
static background_callback_t status_bar_background_cb;

static void status_bar_background(void *) {
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    shared_module_supervisor_status_bar_obj.console = true;
    shared_module_supervisor_status_bar_obj.display = true;
    shared_module_supervisor_status_bar_obj.updated = false;
}

// Turns writes off with `set` when `off` is true, else leaves them as they are; returns the
// setting to restore.
static bool switch_off_writes_if(bool (*set)(bool), bool off) {
    bool previous = set(true);
    set(previous || off);
    return previous;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    _forced_dirty = false;
    shared_module_supervisor_status_bar_updated(bar);

    bool console_was_off = switch_off_writes_if(serial_console_write_disable, !bar->console || !serial_connected());
    bool display_was_off = switch_off_writes_if(serial_display_write_disable, !bar->display);
    serial_write(TITLE_START);
    serial_write(SNAKE);
    supervisor_execution_status();
    serial_write(SEPARATOR);
    serial_write(VERDIL_VERSION);
    serial_write(TITLE_END);
    serial_console_write_disable(console_was_off);
    serial_display_write_disable(display_was_off);
}

void supervisor_status_bar_request_update(bool force) {
    if (force) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_suspend(void) { _suspended = true; }

void supervisor_status_bar_resume(void) {
    _suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_clear(void) {
    if (!_suspended) {
        serial_write(TITLE_START);
        serial_write(TITLE_END);
    }
}

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self) { return self->console; }

void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->console == enabled) {
        return;
    }
    // The old title goes first, so that turning the bar off leaves no stale title behind.
    if (self->updated) {
        supervisor_status_bar_clear();
    }
    self->console = enabled;
    supervisor_status_bar_update();
}

bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self) { return self->display; }

void shared_module_supervisor_status_bar_updated(supervisor_status_bar_obj_t *self) { self->updated = true; }
