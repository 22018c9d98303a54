// The line editor: one console line edited in place in the caller's text buffer. Keys and
// VT100 sequences map to a few edit actions, each ending in at most one redraw of the line's
// tail. The history lives in the interpreter state (a collector root), so it dies with each
// interpreter instance. Edits keep UTF-8 characters whole and never look outside this line.
#include "shared/readline/readline.h"

#include <string.h>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/ox_hal.h"
#include "py/oxprint.h"
#include "py/state.h"
#include "py/unicode.h"
#include "shared/readline/completion.h"

namespace {

// Keys with a meaning of their own; the control codes 1-5 double as readline's results.
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
    CHAR_BACKSPACE = 8,
    CHAR_TAB = 9,
    CHAR_CTRL_L = 12,
    CHAR_CR = 13,
    CHAR_ESC = 27,
    CHAR_DEL = 127,
};

// States of the escape-sequence recogniser.
enum : int { ESEQ_NONE, ESEQ_ESC, ESEQ_ESC_BRACKET, ESEQ_ESC_BRACKET_DIGIT, ESEQ_ESC_O };

constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;
constexpr size_t INDENT_WIDTH = 4;
// Longer moves are one ESC [ n D sequence, shorter ones plain backspaces (fewer bytes).
constexpr size_t MAX_BACKSPACE_MOVE = 4;
constexpr int LINE_GOES_ON = -1;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len; // nothing before this is ever edited
    int escape_seq;
    int hist_cur; // history entry shown, -1 for the line being typed
    size_t cursor_pos;
    uint8_t utf8_cont_chars; // continuation bytes of the character being received
    bool utf8_char_open;     // that character still waits for continuation bytes
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

// Edit actions reached from more than one key or sequence.
enum class edit_t : uint8_t { none, home, end, left, right, del, up, down };

struct key_edit_t {
    char key;
    edit_t edit;
};

// Final byte of ESC [ x.
constexpr key_edit_t bracket_keys[] = {
    {'A', edit_t::up},    {'B', edit_t::down}, {'C', edit_t::right},
    {'D', edit_t::left},  {'F', edit_t::end},  {'H', edit_t::home},
};
// Digit of ESC [ d ~.
constexpr key_edit_t tilde_keys[] = {
    {'1', edit_t::home}, {'7', edit_t::home}, {'4', edit_t::end}, {'8', edit_t::end}, {'3', edit_t::del},
};
// Final byte of ESC O x.
constexpr key_edit_t o_keys[] = {{'F', edit_t::end}, {'H', edit_t::home}};

template <size_t N>
constexpr edit_t edit_for(const key_edit_t (&table)[N], int key) {
    for (const key_edit_t &k : table) {
        if (k.key == key) {
            return k.edit;
        }
    }
    return edit_t::none;
}

} // namespace

static constinit readline_t rl{};

// ---- terminal output ------------------------------------------------------------------------

static void tx(const char *text, size_t len) {
    if (len > 0) {
        ox_hal_stdout_tx_strn(text, len);
    }
}

static const byte *line_bytes(void) { return (const byte *)rl.line->buf; }

// The bytes [from, to) of the buffer.
static void tx_line(size_t from, size_t to) { tx(rl.line->buf + from, to - from); }

static void move_cursor_back(size_t cols) {
    if (cols <= MAX_BACKSPACE_MOVE) {
        tx("\b\b\b\b", cols);
        return;
    }
    char seq[16]; // ESC [ up to ten digits D
    char *p = seq + sizeof(seq);
    *--p = 'D';
    do {
        *--p = (char)('0' + cols % 10);
        cols /= 10;
    } while (cols > 0);
    *--p = '[';
    *--p = '\x1b';
    tx(p, (size_t)(seq + sizeof(seq) - p));
}

// Terminal columns of the bytes [from, to): continuation bytes take none.
static size_t columns(size_t from, size_t to) { return utf8_charlen(line_bytes() + from, to - from); }

// Characters on this line; a redraw erases the old tail when the line got shorter.
static size_t line_chars(void) { return columns(rl.orig_line_len, rl.line->len); }

// ---- cursor and redraw ----------------------------------------------------------------------

// Moves the cursor back over the n bytes before it.
static void cursor_back(size_t n) {
    move_cursor_back(columns(rl.cursor_pos - n, rl.cursor_pos));
    rl.cursor_pos -= n;
}

// Prints the n bytes under the cursor, which moves the terminal's cursor past them.
static void cursor_forward(size_t n) {
    tx_line(rl.cursor_pos, rl.cursor_pos + n);
    rl.cursor_pos += n;
}

// After an edit at the cursor: prints the tail again and leaves the cursor `forward` bytes on.
// `shorter`: the line lost characters, so the old tail's end must be erased. (Edits say so
// themselves: counting the line's characters on every key would make typing a long line cost
// time in the square of its length.)
static void redraw_from_cursor(bool shorter, size_t forward) {
    size_t end = rl.line->len;
    if (shorter) {
        ox_hal_stdout_tx_str("\x1b[K");
    }
    tx_line(rl.cursor_pos, end);
    move_cursor_back(columns(rl.cursor_pos + forward, end));
    rl.cursor_pos += forward;
}

// The prompt and this line up to the cursor, after something else took the screen.
static void reprint_up_to_cursor(void) {
    ox_hal_stdout_tx_str(rl.prompt);
    tx_line(rl.orig_line_len, rl.cursor_pos);
}

// ---- character bounds -----------------------------------------------------------------------

// Byte length of the character that ends at the cursor (cursor after the line start). The scan
// stops at the line start even when only continuation bytes lie before the cursor.
static size_t char_before_cursor(void) {
    const byte *buf = line_bytes();
    size_t start = rl.cursor_pos - 1;
    while (start > rl.orig_line_len && utf8_is_continuation(buf[start])) {
        start--;
    }
    return rl.cursor_pos - start;
}

// Byte length of the character at the cursor (cursor before the end); never past the end.
static size_t char_at_cursor(void) {
    const byte *buf = line_bytes();
    size_t end = rl.cursor_pos + 1;
    while (end < rl.line->len && utf8_is_continuation(buf[end])) {
        end++;
    }
    return end - rl.cursor_pos;
}

// Continuation bytes a lead byte asks for (0 for bytes that start no longer sequence).
static constexpr uint8_t cont_bytes_wanted(byte lead) {
    return lead >= 0xC0 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF7 ? 3 : 0;
}

// ---- edits ----------------------------------------------------------------------------------

// `text` never lies in the line buffer (constant text or an interned name), so growing the
// buffer cannot move it.
static void insert_at_cursor(const char *text, size_t n) {
    vstr_add_len(rl.line, n);
    char *at = rl.line->buf + rl.cursor_pos;
    memmove(at + n, at, rl.line->len - n - rl.cursor_pos);
    memcpy(at, text, n);
}

// A typed byte of 32 or above. A multi-byte character is drawn once its last byte is in.
static void insert_typed_byte(byte b, bool char_open) {
    if (utf8_is_continuation(b)) {
        if (!char_open) {
            return; // a stray continuation byte continues nothing
        }
        rl.utf8_cont_chars++;
    } else {
        rl.utf8_cont_chars = 0;
    }
    vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, b);
    // The lead byte sits at the cursor until its character is complete.
    if (rl.utf8_cont_chars < cont_bytes_wanted(line_bytes()[rl.cursor_pos])) {
        rl.utf8_char_open = true;
        return;
    }
    redraw_from_cursor(false, 1 + (size_t)rl.utf8_cont_chars);
}

static bool only_spaces(size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (rl.line->buf[i] != ' ') {
            return false;
        }
    }
    return true;
}

static void delete_before_cursor(void) {
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    if (typed == 0) {
        return;
    }
    // Within leading indentation one backspace takes back a whole level.
    bool in_indent = typed >= INDENT_WIDTH && only_spaces(rl.orig_line_len, rl.cursor_pos);
    size_t n = in_indent ? INDENT_WIDTH : char_before_cursor();
    cursor_back(n);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    redraw_from_cursor(true, 0);
}

static void delete_at_cursor(void) {
    if (rl.cursor_pos < rl.line->len) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, char_at_cursor());
        redraw_from_cursor(true, 0);
    }
}

// Shows `text` in place of this line's text, cursor at its end.
static void replace_line(const char *text) {
    size_t chars_before = line_chars();
    cursor_back(rl.cursor_pos - rl.orig_line_len);
    vstr_cut_tail_bytes(rl.line, rl.line->len - rl.orig_line_len);
    vstr_add_str(rl.line, text);
    redraw_from_cursor(line_chars() < chars_before, strlen(text));
}

static void history_older(void) {
    const char *const *hist = OX_STATE_VM(readline_hist);
    if (rl.hist_cur + 1 < OXBEL_READLINE_HIST_SIZE && hist[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        replace_line(hist[rl.hist_cur]);
    }
}

// Below the newest entry the line is empty again.
static void history_newer(void) {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_line(rl.hist_cur >= 0 ? OX_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

static void perform(edit_t edit) {
    switch (edit) {
        case edit_t::none:
            break;
        case edit_t::home:
            cursor_back(rl.cursor_pos - rl.orig_line_len);
            break;
        case edit_t::end:
            cursor_forward(rl.line->len - rl.cursor_pos);
            break;
        case edit_t::left:
            if (rl.cursor_pos > rl.orig_line_len) {
                cursor_back(char_before_cursor());
            }
            break;
        case edit_t::right:
            if (rl.cursor_pos < rl.line->len) {
                cursor_forward(char_at_cursor());
            }
            break;
        case edit_t::del:
            delete_at_cursor();
            break;
        case edit_t::up:
            history_older();
            break;
        case edit_t::down:
            history_newer();
            break;
    }
}

// ---- Tab, indentation and whole-line keys ---------------------------------------------------

// Four spaces after whitespace (indentation); otherwise name completion of the word before
// the cursor.
static void tab(void) {
    if (rl.cursor_pos > 0 && unichar_isspace(line_bytes()[rl.cursor_pos - 1])) {
        insert_at_cursor("    ", INDENT_WIDTH);
        redraw_from_cursor(false, INDENT_WIDTH);
        return;
    }
    const char *completion = nullptr;
    int n = ox_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                 &ox_plat_print, &completion);
    if (n < 0) {
        // The candidates were listed on lines of their own.
        reprint_up_to_cursor();
        redraw_from_cursor(false, 0);
    } else if (n > 0) {
        insert_at_cursor(completion, (size_t)n);
        redraw_from_cursor(false, (size_t)n);
    }
}

static bool just_indented(void) { return (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0; }

// A space right after the automatic indent replaces it: one of the four spaces stays. The
// cursor is at the end, behind those spaces, since no key came in between.
static void take_back_indent(void) {
    rl.auto_indent_state = 0;
    cursor_back(INDENT_WIDTH - 1);
    vstr_cut_tail_bytes(rl.line, INDENT_WIDTH - 1);
}

static void redraw_screen(void) {
    ox_hal_stdout_tx_str("\x1b[;H\x1b[2J");
    reprint_up_to_cursor();
    redraw_from_cursor(false, 0);
}

static int end_line(void) {
    ox_hal_stdout_tx_str("\r\n");
    readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
    return 0;
}

// ---- key dispatch ---------------------------------------------------------------------------

static int plain_key(int c, bool char_open) {
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && rl.line->len == rl.orig_line_len) {
        return c;
    }
    switch (c) {
        case CHAR_CTRL_C:
            return c;
        case CHAR_CTRL_A:
            perform(edit_t::home);
            break;
        case CHAR_CTRL_E:
            perform(edit_t::end);
            break;
        case CHAR_ESC:
            rl.escape_seq = ESEQ_ESC;
            break;
        case CHAR_BACKSPACE:
        case CHAR_DEL:
            delete_before_cursor();
            break;
        case CHAR_CTRL_L:
            redraw_screen();
            break;
        case CHAR_CR:
            return end_line();
        case CHAR_TAB:
            if (just_indented()) {
                rl.auto_indent_state = 0; // keep the indent, indent no more in this statement
            } else {
                tab();
            }
            break;
        case ' ':
            if (just_indented()) {
                take_back_indent();
            } else {
                insert_typed_byte(' ', char_open);
            }
            break;
        default:
            // Other control codes (Ctrl-B and Ctrl-D on a line with text, LF, ...) do nothing.
            if (c > ' ') {
                insert_typed_byte((byte)c, char_open);
            }
            break;
    }
    return LINE_GOES_ON;
}

static void escape_key(int c) {
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            break;
        case ESEQ_ESC_BRACKET:
            if (unichar_isdigit((unichar)c)) {
                rl.escape_seq_buf[0] = (char)c;
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            } else {
                rl.escape_seq = ESEQ_NONE;
                perform(edit_for(bracket_keys, c));
            }
            break;
        case ESEQ_ESC_BRACKET_DIGIT:
            // Only one digit is kept: any other byte here ends the sequence unheard.
            rl.escape_seq = ESEQ_NONE;
            if (c == '~') {
                perform(edit_for(tilde_keys, rl.escape_seq_buf[0]));
            }
            break;
        case ESEQ_ESC_O:
            rl.escape_seq = ESEQ_NONE;
            perform(edit_for(o_keys, c));
            break;
    }
}

int readline_process_char(int c) {
    // A character cut short by another key was never drawn: it goes, so that the line stays
    // whole UTF-8 characters.
    bool char_open = rl.utf8_char_open;
    rl.utf8_char_open = false;
    if (char_open && !utf8_is_continuation((byte)c)) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1 + (size_t)rl.utf8_cont_chars);
        char_open = false;
    }
    int result = LINE_GOES_ON;
    if (rl.escape_seq == ESEQ_NONE) {
        result = plain_key(c, char_open);
    } else {
        escape_key(c);
    }
    if (result == LINE_GOES_ON) {
        rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    }
    return result;
}

// ---- starting a line ------------------------------------------------------------------------

// The line that ends with the newline at `nl` holds nothing but spaces.
static bool line_is_blank(const char *buf, size_t nl) {
    size_t i = nl;
    while (i > 0 && buf[i - 1] == ' ') {
        i--;
    }
    return i > 0 && buf[i - 1] == '\n';
}

// On a continuation line: the previous line's indentation, one level deeper after a ":".
// Two blank lines in a row end the indentation.
static void auto_indent(void) {
    const char *buf = rl.line->buf;
    size_t len = rl.line->len;
    if (len < 2 || buf[len - 1] != '\n') {
        return;
    }
    size_t prev_end = len - 1;
    size_t prev_start = prev_end;
    while (prev_start > 0 && buf[prev_start - 1] != '\n') {
        prev_start--;
    }
    size_t spaces = 0;
    while (prev_start + spaces < prev_end && buf[prev_start + spaces] == ' ') {
        spaces++;
    }
    bool prev_blank = prev_start + spaces == prev_end;
    if (prev_start > 0 && prev_blank && line_is_blank(buf, prev_start - 1)) {
        return;
    }
    size_t levels = spaces / INDENT_WIDTH + (buf[len - 2] == ':' ? 1 : 0);
    for (; levels > 0; levels--) {
        vstr_add_strn(rl.line, "    ", INDENT_WIDTH);
        ox_hal_stdout_tx_strn("    ", INDENT_WIDTH);
        rl.cursor_pos += INDENT_WIDTH;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_char_open = false;
    rl.prompt = prompt;
    ox_hal_stdout_tx_str(prompt);
    // Only "enabled" carries over from the statement's previous line: "just added" speaks of
    // this line's own indent.
    rl.auto_indent_state = line->len == 0 ? AUTO_INDENT_ENABLED : (uint8_t)(rl.auto_indent_state & AUTO_INDENT_ENABLED);
    if (rl.auto_indent_state & AUTO_INDENT_ENABLED) {
        auto_indent();
    }
}

// After the buffer could not grow, the rest of the line is read and thrown away up to its
// Enter (or a Ctrl-C), so that no part of it is taken for the next line.
static void skip_rest_of_line(void) {
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CR || c == CHAR_CTRL_C) {
            return;
        }
    }
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int r = readline_process_char(ox_hal_stdin_rx_chr());
            if (r != LINE_GOES_ON) {
                nlr_pop();
                return r;
            }
        }
    }
    if (ox_obj_exception_match(nlr.ret_val, &ox_type_MemoryError)) {
        skip_rest_of_line();
    }
    nlr_jump(nlr.ret_val);
}

// ---- history --------------------------------------------------------------------------------

void readline_init0(void) {
    for (const char *&entry : OX_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_push_history(const char *line) {
    const char **hist = OX_STATE_VM(readline_hist);
    if (line[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], line) == 0)) {
        return;
    }
    size_t size = strlen(line) + 1;
    char *copy = (char *)m_malloc_maybe(size);
    if (copy == nullptr) {
        return; // no room: the line is simply not remembered
    }
    memcpy(copy, line, size);
    memmove(&hist[1], &hist[0], (OXBEL_READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}
