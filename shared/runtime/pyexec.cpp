// The execution front end: parse_compile_execute (source to lexer, parse, compile, run under a
// handler, then print and classify what ended the run), the file runner, the friendly prompt
// with continuation lines and paste mode, and the raw prompt with its raw-paste flow control.
// The console is reached only through the console hooks and the platform printer.
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/ox_hal.h"
#include "py/oxerrno.h"
#include "py/oxprint.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/continuation.h"
#include "shared/runtime/interrupt_char.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

// Control bytes of the console protocols; readline answers with the same codes.
constexpr int CTRL_A = 1;
constexpr int CTRL_B = 2;
constexpr int CTRL_C = 3;
constexpr int CTRL_D = 4;
constexpr int CTRL_E = 5;
constexpr int KEY_CR = 13;
// First byte of a raw-paste request (Ctrl-E, a command byte, then Ctrl-A).
constexpr char RAW_PASTE_REQUEST = 0x05;
constexpr char RAW_PASTE_COMMAND_ENTER = 'A';

constexpr int INTERRUPT_CHAR = CTRL_C;
constexpr int INTERRUPT_CHAR_NONE = -1;

// First capacity of a prompt's line buffer; it grows as typed.
constexpr size_t LINE_BUFFER_INIT = 32;

constexpr char banner[] = "Nimbrel Verdil " VERDIL_VERSION " on " VERDIL_BUILD_DATE "; " VERDIL_BOARD_NAME
                          " with " VERDIL_PROCESSOR_NAME;

} // namespace

static void write_eof(void) { ox_hal_stdout_tx_strn("\x04", 1); }

// ---------------------------------------------------------------------------------------------
// Printing that survives user code: an exception or a SystemExit value prints through user
// __str__/__repr__, which may raise or recurse too deep. A print cut short that way ends its
// line; one that printed nothing on the line yet prints the class name instead.

// Forwards to the console and notes whether the current line has text.
static void line_tracking_print_strn(void *data, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    *(volatile bool *)data = str[len - 1] != '\n';
    ox_plat_print.print_strn(ox_plat_print.data, str, len);
}

template <typename F>
static void print_or_class_name(ox_obj_t o, F print) {
    volatile bool mid_line = false; // read after a jump
    const ox_print_t tracking = {(void *)&mid_line, line_tracking_print_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        print(&tracking, o);
        nlr_pop();
        return;
    }
    if (mid_line) {
        ox_print_str(&ox_plat_print, "\n");
    } else {
        ox_printf(&ox_plat_print, "%q\n", (qstr)ox_obj_get_type(o)->name);
    }
}

static void print_exception_protected(ox_obj_t exc) {
    print_or_class_name(exc, [](const ox_print_t *print, ox_obj_t o) { ox_obj_print_exception(print, o); });
}

static void print_str_line_protected(ox_obj_t value) {
    print_or_class_name(value, [](const ox_print_t *print, ox_obj_t o) {
        ox_obj_print_helper(print, o, PRINT_STR);
        ox_print_str(print, "\n");
    });
}

// ---------------------------------------------------------------------------------------------
// From source to a finished run

// The filesystem supplies the file reader.
static ox_lexer_t *lexer_for_file(qstr filename) { return ox_lexer_new_from_file(filename); }

// The source flags are tested in the order text buffer, reader, file name.
static ox_lexer_t *lexer_for_source(const void *source, unsigned exec_flags) {
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const vstr_t *text = (const vstr_t *)source;
        return ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, text->buf, text->len, 0);
    }
    if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        return ox_lexer_new(OX_QSTR__lt_stdin_gt_, *(const ox_reader_t *)source);
    }
    if (exec_flags & EXEC_FLAG_SOURCE_IS_FILENAME) {
        return lexer_for_file(qstr_from_str((const char *)source));
    }
    return (ox_lexer_t *)const_cast<void *>(source);
}

static void free_lexer(void *lex) { ox_lexer_free((ox_lexer_t *)lex); }

// Everything from the source to the end of the code; any step may raise. The lexer closes
// its reader on every way out (ox_lexer_new on its own failure, ox_parse always, the jump
// callback here in between), so a raw paste is drained before its error is printed.
static void compile_and_run(const void *source, ox_parse_input_kind_t input_kind, unsigned exec_flags) {
    ox_lexer_t *lex = lexer_for_source(source, exec_flags);
    qstr source_name = lex->source_name;
    if (input_kind == OX_PARSE_FILE_INPUT) {
        nlr_jump_callback_node_call_function_1_t lexer_cleanup;
        lexer_cleanup.func = free_lexer;
        lexer_cleanup.arg = lex;
        nlr_push_jump_callback(&lexer_cleanup.callback, nlr_jump_callback_call_function_1);
        ox_store_global(OX_QSTR___file__, OX_OBJ_NEW_QSTR(source_name));
        nlr_pop_jump_callback(false);
    }
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    ox_obj_t module_fun = ox_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
    if (input_kind == OX_PARSE_FILE_INPUT) {
        gc_collect(); // a program starts on a clean heap
    }
    if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
        ox_hal_set_interrupt_char(INTERRUPT_CHAR);
    }
    if (module_fun != OX_OBJ_NULL) {
        ox_call_function_0(module_fun);
    }
}

// Only the low 8 bits of an exit status count, as for a process, so that sys.exit(-1) cannot
// read as another result flag.
static int system_exit_status(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    if (value == ox_const_none) {
        return 0;
    }
    if (ox_obj_is_small_int(value) || ox_obj_is_exact_type(value, &ox_type_int)) {
        return (int)(ox_obj_get_int_truncated(value) & 0xFF);
    }
    print_str_line_protected(value);
    return 1;
}

// The result code of a run that raised exc; prints what the user needs to see.
static int result_of_exception(ox_obj_t exc) {
    if (ox_obj_is_exception_instance(exc) && ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        return PYEXEC_FORCED_EXIT | system_exit_status(exc);
    }
    if (exc == OX_OBJ_FROM_PTR(OX_STATE_VM(ox_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    print_exception_protected(exc);
    return ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt) ? PYEXEC_KEYBOARD_INTERRUPT
                                                                     : PYEXEC_UNHANDLED_EXCEPTION;
}

static void record_result(pyexec_result_t *result, int ret, ox_obj_t exc) {
    result->return_code = ret;
    if (ret == PYEXEC_NORMAL_EXIT) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    result->exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX] = '\0';
    if (!ox_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    if (n < 3) {
        return;
    }
    // The first entry is the innermost frame: the one that raised.
    result->exception_line = (int)values[1];
    strncpy(result->exception_filename, qstr_str((qstr)values[0]), PYEXEC_EXCEPTION_FILENAME_MAX);
}

int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    const bool print_eof = (exec_flags & EXEC_FLAG_PRINT_EOF) != 0;
    int ret;
    nlr_buf_t nlr;
    nlr.ret_val = OX_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        compile_and_run(source, input_kind, exec_flags);
        ox_hal_set_interrupt_char(INTERRUPT_CHAR_NONE);
        // An interrupt that arrived at the very end is still raised inside the handler.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        ret = PYEXEC_NORMAL_EXIT;
        if (print_eof) {
            write_eof();
        }
    } else {
        ox_hal_set_interrupt_char(INTERRUPT_CHAR_NONE);
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (print_eof) {
            write_eof();
        }
        ret = result_of_exception(nlr.ret_val);
    }
    if (result != nullptr) {
        record_result(result, ret, nlr.ret_val);
    }
    if (print_eof) {
        write_eof(); // closes the error output, empty after a clean run
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

// ---------------------------------------------------------------------------------------------
// Line buffers and input gathered byte by byte

// The prompt's line buffer; false (the error printed) when not even that fits the heap, and
// the prompt then asks for a soft reboot, which gives the memory back.
static bool line_buffer_new(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_init(line, LINE_BUFFER_INIT);
        nlr_pop();
        return true;
    }
    print_exception_protected(nlr.ret_val);
    return false;
}

static int end_prompt(vstr_t *line, int ret) {
    vstr_clear(line);
    return ret;
}

// Drops the gathered text and its memory too: after a failed growth the buffer may hold most
// of the heap. The empty buffer grows again from nothing.
static void drop_gathered(vstr_t *line) {
    vstr_clear(line);
    line->alloc = 0;
    line->len = 0;
}

// Input of paste mode and of the raw prompt. An exception while gathering (the buffer could not
// grow, or the console read raised a pending exception) drops the text and is remembered; the
// rest of that input is still read and discarded, so no part of it ever runs, and the error is
// reported once the input ends.
typedef struct _gathered_input_t {
    vstr_t *line;
    ox_obj_t failure; // null while all is kept
} gathered_input_t;

// Takes one byte: -1 to go on, else the byte that ends the input.
typedef int (*take_byte_fun_t)(gathered_input_t *in, int c);

static int gather_input(gathered_input_t *in, take_byte_fun_t take) {
    nlr_buf_t nlr;
    for (;;) {
        if (nlr_push(&nlr) == 0) {
            int end;
            while ((end = take(in, ox_hal_stdin_rx_chr())) < 0) {
            }
            nlr_pop();
            return end;
        }
        in->failure = nlr.ret_val;
        drop_gathered(in->line);
    }
}

static void keep_byte(gathered_input_t *in, int c) {
    if (in->failure == OX_OBJ_NULL) {
        vstr_add_byte(in->line, (byte)c);
    }
}

// ---------------------------------------------------------------------------------------------
// The friendly prompt

static void print_banner(void) {
    ox_hal_stdout_tx_str("\r\n");
    ox_hal_stdout_tx_str(banner);
    ox_hal_stdout_tx_str("\r\n");
}

// A program that ended with the heap locked must not leave the prompt unusable.
static void release_heap_lock(void) {
    if (OX_STATE_THREAD(gc_lock_depth) != 0) {
        OX_STATE_THREAD(gc_lock_depth) = 0;
    }
}

// Paste mode echoes as it reads, with no line editing; a CR is kept as it is.
static int take_paste_byte(gathered_input_t *in, int c) {
    if (c == CTRL_C || c == CTRL_D) {
        return c;
    }
    if (c == KEY_CR) {
        ox_hal_stdout_tx_str("\r\n=== ");
    } else {
        char b = (char)c;
        ox_hal_stdout_tx_strn(&b, 1);
    }
    keep_byte(in, c);
    return -1;
}

// True when the pasted text is to run.
static bool read_paste(vstr_t *line) {
    ox_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    gathered_input_t in = {line, OX_OBJ_NULL};
    int end = gather_input(&in, take_paste_byte);
    ox_hal_stdout_tx_str("\r\n");
    if (end == CTRL_C) {
        return false;
    }
    if (in.failure != OX_OBJ_NULL) {
        print_exception_protected(in.failure);
        return false;
    }
    return true;
}

// What one cycle of the friendly prompt read.
enum class friendly_input_t : uint8_t { NOTHING, STATEMENT, PASTE, TO_RAW, BANNER, SOFT_REBOOT };

// Continuation lines until the statement is complete; Ctrl-C drops the whole statement.
static friendly_input_t read_statement_rest(vstr_t *line) {
    if (line->len == 0) {
        return friendly_input_t::NOTHING;
    }
    while (ox_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int code = readline(line, "... ");
        if (code == CTRL_C) {
            ox_hal_stdout_tx_str("\r\n");
            return friendly_input_t::NOTHING;
        }
        if (code == CTRL_D) {
            break;
        }
    }
    return friendly_input_t::STATEMENT;
}

static friendly_input_t read_first_line(vstr_t *line) {
    switch (readline(line, ">>> ")) {
        case CTRL_A:
            return friendly_input_t::TO_RAW;
        case CTRL_B:
            return friendly_input_t::BANNER;
        case CTRL_C:
            ox_hal_stdout_tx_str("\r\n");
            return friendly_input_t::NOTHING;
        case CTRL_D:
            return friendly_input_t::SOFT_REBOOT;
        case CTRL_E:
            return read_paste(line) ? friendly_input_t::PASTE : friendly_input_t::NOTHING;
        default:
            return read_statement_rest(line);
    }
}

// One input under a handler. An exception that escapes the reading (a pending exception the
// console read raised) is printed and the text so far is taken as if Enter had been pressed;
// a line that could not be kept whole (MemoryError) is dropped instead.
static friendly_input_t read_friendly_input(vstr_t *line) {
    nlr_buf_t nlr;
    volatile bool first_line = true;
    for (;;) {
        if (nlr_push(&nlr) == 0) {
            friendly_input_t got = first_line ? read_first_line(line) : read_statement_rest(line);
            nlr_pop();
            return got;
        }
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        ox_hal_stdout_tx_str("\r\n");
        print_exception_protected(nlr.ret_val);
        if (ox_obj_exception_match(nlr.ret_val, &ox_type_MemoryError)) {
            drop_gathered(line);
            return friendly_input_t::NOTHING;
        }
        first_line = false;
    }
}

static int run_friendly_input(vstr_t *line, ox_parse_input_kind_t input_kind) {
    return parse_compile_execute(line, input_kind,
        EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
}

int pyexec_friendly_repl(void) {
    vstr_t line;
    if (!line_buffer_new(&line)) {
        return PYEXEC_FORCED_EXIT;
    }
    print_banner();
    for (;;) {
        release_heap_lock();
        vstr_reset(&line);
        int ret = PYEXEC_NORMAL_EXIT;
        switch (read_friendly_input(&line)) {
            case friendly_input_t::NOTHING:
                break;
            case friendly_input_t::BANNER:
                ox_hal_stdout_tx_str("\r\n");
                print_banner();
                break;
            case friendly_input_t::TO_RAW:
                ox_hal_stdout_tx_str("\r\n");
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return end_prompt(&line, PYEXEC_NORMAL_EXIT);
            case friendly_input_t::SOFT_REBOOT:
                ox_hal_stdout_tx_str("\r\n");
                return end_prompt(&line, PYEXEC_FORCED_EXIT);
            case friendly_input_t::STATEMENT:
                ret = run_friendly_input(&line, OX_PARSE_SINGLE_INPUT);
                break;
            case friendly_input_t::PASTE:
                ret = run_friendly_input(&line, OX_PARSE_FILE_INPUT);
                break;
        }
        if (ret & PYEXEC_SOFT_REBOOT_MASK) {
            return end_prompt(&line, ret);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The raw prompt: nothing typed is echoed; each command answers "OK", its output, 0x04, its
// error output, 0x04, then ">".

uintptr_t ox_reader_stdin_readbyte(void *data) {
    ox_reader_stdin_t *reader = (ox_reader_stdin_t *)data;
    if (reader->eof) {
        return OX_READER_EOF;
    }
    int c = ox_hal_stdin_rx_chr();
    if (c == CTRL_C || c == CTRL_D) {
        reader->eof = true;
        write_eof();
        if (c == CTRL_C) {
            ox_obj_t kbd = OX_OBJ_FROM_PTR(OX_STATE_VM(ox_kbd_exception));
            ox_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return OX_READER_EOF;
    }
    if (--reader->window_remain == 0) {
        ox_hal_stdout_tx_strn("\x01", 1); // the host may send another window
        reader->window_remain = reader->window_max;
    }
    return (uintptr_t)c;
}

// Reads and drops console bytes up to the host's end of input (Ctrl-C or Ctrl-D). It runs
// while an error unwinds, so a pending exception raised by the read is dropped, not passed on.
static void drain_until_end_of_paste(void) {
    nlr_buf_t nlr;
    for (;;) {
        if (nlr_push(&nlr) == 0) {
            int c;
            do {
                c = ox_hal_stdin_rx_chr();
            } while (c != CTRL_C && c != CTRL_D);
            nlr_pop();
            return;
        }
    }
}

// Closing before the end of input (an error found early): tell the host to stop, and leave
// the line clean for the next command.
void ox_reader_stdin_close(void *data) {
    ox_reader_stdin_t *reader = (ox_reader_stdin_t *)data;
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    write_eof();
    drain_until_end_of_paste();
}

// Ctrl-A, Ctrl-B and Ctrl-D end a command; Ctrl-C empties it silently.
static int take_raw_byte(gathered_input_t *in, int c) {
    if (c == CTRL_A || c == CTRL_B || c == CTRL_D) {
        return c;
    }
    if (c == CTRL_C) {
        vstr_reset(in->line);
        in->failure = OX_OBJ_NULL;
        return -1;
    }
    keep_byte(in, c);
    return -1;
}

static int raw_paste(char command) {
    if (command != RAW_PASTE_COMMAND_ENTER) {
        ox_hal_stdout_tx_strn("R\x00", 2); // not supported
        return PYEXEC_NORMAL_EXIT;
    }
    static constexpr char accepted[] = {'R', 0x01, (char)(PYEXEC_RAW_PASTE_WINDOW & 0xFF),
                                        (char)(PYEXEC_RAW_PASTE_WINDOW >> 8), 0x01};
    ox_hal_stdout_tx_strn(accepted, sizeof(accepted));
    ox_reader_stdin_t state = {false, PYEXEC_RAW_PASTE_WINDOW, PYEXEC_RAW_PASTE_WINDOW};
    ox_reader_t reader = {&state, ox_reader_stdin_readbyte, ox_reader_stdin_close};
    return parse_compile_execute(&reader, OX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER,
                                 nullptr);
}

// A command whose input could not be kept answers like one that failed to compile.
static void report_failed_command(ox_obj_t failure) {
    write_eof();
    print_exception_protected(failure);
    write_eof();
}

// Returned by raw_commands when Ctrl-A asks for the banner again.
constexpr int RAW_REPL_RESTART = -1;

static int raw_commands(vstr_t *line) {
    for (;;) {
        vstr_reset(line);
        ox_hal_stdout_tx_str(">");
        gathered_input_t in = {line, OX_OBJ_NULL};
        int end = gather_input(&in, take_raw_byte);
        if (end == CTRL_A) {
            bool paste_request = in.failure == OX_OBJ_NULL && line->len == 2 && line->buf[0] == RAW_PASTE_REQUEST;
            if (!paste_request) {
                return RAW_REPL_RESTART;
            }
            int ret = raw_paste(line->buf[1]);
            if (ret & PYEXEC_FORCED_EXIT) {
                return ret;
            }
            continue;
        }
        if (end == CTRL_B) {
            ox_hal_stdout_tx_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
            return PYEXEC_NORMAL_EXIT;
        }
        ox_hal_stdout_tx_str("OK");
        if (in.failure != OX_OBJ_NULL) {
            report_failed_command(in.failure);
            continue;
        }
        if (line->len == 0) {
            ox_hal_stdout_tx_str("\r\n");
            return PYEXEC_FORCED_EXIT;
        }
        int ret = parse_compile_execute(line, OX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR,
                                        nullptr);
        if (ret & PYEXEC_SOFT_REBOOT_MASK) {
            return ret;
        }
    }
}

int pyexec_raw_repl(void) {
    vstr_t line;
    if (!line_buffer_new(&line)) {
        return PYEXEC_FORCED_EXIT;
    }
    for (;;) {
        ox_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
        int ret = raw_commands(&line);
        if (ret != RAW_REPL_RESTART) {
            return end_prompt(&line, ret);
        }
    }
}
