// The execution front end: the one place where source text becomes a running program and the
// outcome of a run becomes a result code. Runs a file, the friendly prompt (line editing,
// continuation lines, paste mode) and the raw prompt with its byte protocol for host tools.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/parse.h"
#include "py/reader.h"

// ---------------------------------------------------------------------------------------------
// Prompt mode and run results

// Which prompt the run loop starts next; survives interpreter restarts, written only by the
// two prompt routines.
typedef enum : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;

extern pyexec_mode_kind_t pyexec_mode_kind;

// Longest source name kept in a run result (a longer one is cut).
constexpr size_t PYEXEC_EXCEPTION_FILENAME_MAX = 32;

// Details of one run for a caller that asks for them.
typedef struct _pyexec_result_t {
    int return_code;  // the value the routine returned
    ox_obj_t exception; // what ended the run; written only when return_code is non-zero
    int exception_line; // innermost traceback entry's line, -1 without one
    char exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX + 1]; // that entry's source name
} pyexec_result_t;

constexpr int PYEXEC_NORMAL_EXIT = 0;
constexpr int PYEXEC_UNHANDLED_EXCEPTION = 1;
constexpr int PYEXEC_KEYBOARD_INTERRUPT = 128 + 2; // as a shell reports a death by SIGINT
constexpr int PYEXEC_ABORT = 128 + 9;              // defined for tools, never produced
constexpr int PYEXEC_FORCED_EXIT = 0x100;          // ORed with the SystemExit status
constexpr int PYEXEC_EXCEPTION = 0x200;
constexpr int PYEXEC_DEEP_SLEEP = 0x400;
constexpr int PYEXEC_RELOAD = 0x800;
// A prompt hands a result carrying one of these back to the run loop (a soft reboot).
constexpr int PYEXEC_SOFT_REBOOT_MASK = PYEXEC_FORCED_EXIT | PYEXEC_RELOAD;

// ---------------------------------------------------------------------------------------------
// Execution flags of parse_compile_execute

constexpr unsigned EXEC_FLAG_PRINT_EOF = 1 << 0;           // 0x04 after the output and after the errors
constexpr unsigned EXEC_FLAG_ALLOW_DEBUGGING = 1 << 1;     // no effect in this system
constexpr unsigned EXEC_FLAG_IS_REPL = 1 << 2;             // echo the value of expression statements
constexpr unsigned EXEC_FLAG_SOURCE_IS_RAW_CODE = 1 << 3;  // reserved
constexpr unsigned EXEC_FLAG_SOURCE_IS_VSTR = 1 << 4;      // source is a vstr_t
constexpr unsigned EXEC_FLAG_SOURCE_IS_FILENAME = 1 << 5;  // source is a NUL-terminated path
constexpr unsigned EXEC_FLAG_SOURCE_IS_READER = 1 << 6;    // source is an ox_reader_t
constexpr unsigned EXEC_FLAG_NO_INTERRUPT = 1 << 7;        // leave the interrupt character disarmed
constexpr unsigned EXEC_FLAG_SOURCE_IS_ATEXIT = 1 << 8;    // reserved

// Runs one source; with none of the source flags the source is an ox_lexer_t the call takes
// over. Never raises: an exception is printed (with its traceback) and classified. result
// may be null.
int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result);

// Runs the file at the path (the caller has checked that it exists).
int pyexec_file(const char *filename, pyexec_result_t *result);

// The prompts. Each returns 0 after switching pyexec_mode_kind to the other prompt, else a
// result carrying PYEXEC_FORCED_EXIT or PYEXEC_RELOAD.
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);

// ---------------------------------------------------------------------------------------------
// The raw-paste reader: source bytes straight from the console under flow control

// The console input buffer the host may fill before it must wait for the board.
#ifndef OXBEL_REPL_STDIN_BUFFER_MAX
#define OXBEL_REPL_STDIN_BUFFER_MAX (256)
#endif

// The host may send this many bytes ahead; half the buffer, so one window is always in flight
// while the other is read.
constexpr uint16_t PYEXEC_RAW_PASTE_WINDOW = OXBEL_REPL_STDIN_BUFFER_MAX / 2;

typedef struct _ox_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
} ox_reader_stdin_t;

// The reader's two functions; data points to an ox_reader_stdin_t.
uintptr_t ox_reader_stdin_readbyte(void *data);
void ox_reader_stdin_close(void *data);
