// The standard streams sys.stdin, sys.stdout and sys.stderr: constant text streams over the
// serial console, each holding its file descriptor.
#pragma once

#include "py/obj.h"

typedef struct _sys_stdio_obj_t {
    ox_obj_base_t base;
    int fd; // 0 stdin, 1 stdout, 2 stderr
} sys_stdio_obj_t;

// The stdio stream type (named TextIOWrapper).
extern const ox_obj_type_with_slots_t<2> ox_type_stdio;

extern const sys_stdio_obj_t ox_sys_stdin_obj;
extern const sys_stdio_obj_t ox_sys_stdout_obj;
extern const sys_stdio_obj_t ox_sys_stderr_obj;
