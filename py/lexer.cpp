// The lexer: source bytes to tokens. Pulls one byte per step from its reader into a window of
// three characters, folds line ends, tracks line and column, and classifies names, keywords,
// numbers, operators and string literals; f-strings become a literal with replacement fields
// followed by injected ".format(...)" tokens. Token text is built in one reusable buffer.
#include "py/lexer.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- tables ---------------------------------------------------------------------------------

// Sorted by byte value so that the search can stop at the first greater entry; entry i has
// the kind OX_TOKEN_KW_FALSE + i.
static constexpr const char *tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global",
    "if", "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return",
    "try", "while", "with", "yield",
};

// Byte order of two terminated texts, as the keyword search compares them.
static constexpr int kw_order(const char *a, const char *b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

static constexpr bool kw_table_is_sorted() {
    for (size_t i = 1; i < OX_ARRAY_SIZE(tok_kw); i++) {
        if (kw_order(tok_kw[i - 1], tok_kw[i]) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(OX_ARRAY_SIZE(tok_kw) == OX_TOKEN_KW_YIELD - OX_TOKEN_KW_FALSE + 1);
static_assert(kw_table_is_sorted(), "the keyword search relies on byte order");

// Operators: a plain character starts an entry; a pair "e<c>" takes c and ends the match, a
// pair "c<c>" takes c and lets the match go on. The trailing "!" and "." have no kind here.
static constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

static constexpr uint8_t tok_enc_kind[] = {
    OX_TOKEN_DEL_PAREN_OPEN, OX_TOKEN_DEL_PAREN_CLOSE,
    OX_TOKEN_DEL_BRACKET_OPEN, OX_TOKEN_DEL_BRACKET_CLOSE,
    OX_TOKEN_DEL_BRACE_OPEN, OX_TOKEN_DEL_BRACE_CLOSE,
    OX_TOKEN_DEL_COMMA, OX_TOKEN_DEL_SEMICOLON, OX_TOKEN_OP_TILDE,
    OX_TOKEN_DEL_COLON, OX_TOKEN_OP_ASSIGN,
    OX_TOKEN_OP_LESS, OX_TOKEN_OP_LESS_EQUAL, OX_TOKEN_OP_DBL_LESS, OX_TOKEN_DEL_DBL_LESS_EQUAL,
    OX_TOKEN_OP_MORE, OX_TOKEN_OP_MORE_EQUAL, OX_TOKEN_OP_DBL_MORE, OX_TOKEN_DEL_DBL_MORE_EQUAL,
    OX_TOKEN_OP_STAR, OX_TOKEN_DEL_STAR_EQUAL, OX_TOKEN_OP_DBL_STAR, OX_TOKEN_DEL_DBL_STAR_EQUAL,
    OX_TOKEN_OP_PLUS, OX_TOKEN_DEL_PLUS_EQUAL,
    OX_TOKEN_OP_MINUS, OX_TOKEN_DEL_MINUS_EQUAL, OX_TOKEN_DEL_MINUS_MORE,
    OX_TOKEN_OP_AMPERSAND, OX_TOKEN_DEL_AMPERSAND_EQUAL,
    OX_TOKEN_OP_PIPE, OX_TOKEN_DEL_PIPE_EQUAL,
    OX_TOKEN_OP_SLASH, OX_TOKEN_DEL_SLASH_EQUAL, OX_TOKEN_OP_DBL_SLASH, OX_TOKEN_DEL_DBL_SLASH_EQUAL,
    OX_TOKEN_OP_PERCENT, OX_TOKEN_DEL_PERCENT_EQUAL,
    OX_TOKEN_OP_CARET, OX_TOKEN_DEL_CARET_EQUAL,
    OX_TOKEN_OP_AT, OX_TOKEN_DEL_AT_EQUAL,
    OX_TOKEN_DEL_EQUAL, OX_TOKEN_OP_DBL_EQUAL,
};

static constexpr size_t tok_enc_entries() {
    size_t n = 0;
    for (const char *t = tok_enc; *t != 0; t += (*t == 'e' || *t == 'c') ? 2 : 1) {
        n++;
    }
    return n;
}
// One kind per entry, then "!" and "." handled apart.
static_assert(OX_ARRAY_SIZE(tok_enc_kind) == 44 && tok_enc_entries() == 44 + 2);
static constexpr size_t TOK_ENC_BANG = 44;
static constexpr size_t TOK_ENC_DOT = 45;

// ---- the character window -------------------------------------------------------------------

static bool is_end(const ox_lexer_t *lex) { return lex->chr0 == OX_LEXER_EOF; }
static bool is_char(const ox_lexer_t *lex, unichar c) { return lex->chr0 == c; }
static bool is_quote(unichar c) { return c == '\'' || c == '"'; }
static bool is_octal(unichar c) { return c >= '0' && c <= '7'; }
// Bytes from 0x80 up (UTF-8 lead and continuation bytes) are part of names.
static bool is_non_ascii_byte(unichar c) { return c >= 0x80 && c <= 0xff; }
static bool is_head_of_identifier(unichar c) { return unichar_isalpha(c) || c == '_' || is_non_ascii_byte(c); }
static bool is_tail_of_identifier(unichar c) { return unichar_isident(c) || is_non_ascii_byte(c); }

static void restore_source_window(ox_lexer_t *lex) {
    vstr_reset(&lex->fstring_args);
    lex->fstring_args_idx = 0;
    lex->chr0 = lex->chr0_saved;
    lex->chr1 = lex->chr1_saved;
    lex->chr2 = lex->chr2_saved;
}

static void next_char(ox_lexer_t *lex) {
    // Injected f-string arguments have no place in the source: their tokens keep the position
    // of the character after the literal, and the count resumes from there afterwards.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            lex->line += 1;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
        } else {
            lex->column += 1;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = (byte)lex->fstring_args.buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            restore_source_window(lex);
        }
        return;
    }

    lex->chr2 = (unichar)lex->reader.readbyte(lex->reader.data);
    if (lex->chr1 == '\r') {
        // CR LF and a lone CR both end a line as LF.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = (unichar)lex->reader.readbyte(lex->reader.data);
        }
    }
    if (lex->chr2 == OX_LEXER_EOF && lex->chr1 != OX_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n'; // the text always ends with a line end
    }
}

// Skips blanks, comments and backslash-newline joins. Returns true when it stopped at a line
// end that ends a logical line (stop_at_newline, outside brackets).
static bool skip_whitespace(ox_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (unichar_isspace(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- indentation ----------------------------------------------------------------------------

static size_t indent_top(const ox_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }

static void indent_push(ox_lexer_t *lex, size_t width) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        size_t alloc = lex->alloc_indent_level + OXBEL_ALLOC_LEXEL_INDENT_INC;
        lex->indent_level = (uint16_t *)m_realloc(lex->indent_level, alloc * sizeof(uint16_t));
        lex->alloc_indent_level = alloc;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)width;
}

// At the end of a logical line: NEWLINE, and the INDENT/DEDENT tokens that the next line's
// indentation asks for are queued in emit_dent.
static void lex_newline(ox_lexer_t *lex) {
    skip_whitespace(lex, false);
    lex->tok_kind = OX_TOKEN_NEWLINE;
    size_t width = lex->column - 1;
    if (width == indent_top(lex)) {
        return;
    }
    if (width > indent_top(lex)) {
        indent_push(lex, width);
        lex->emit_dent += 1;
        return;
    }
    while (width < indent_top(lex)) {
        lex->num_indent_level -= 1;
        lex->emit_dent -= 1;
    }
    if (width != indent_top(lex)) {
        lex->tok_kind = OX_TOKEN_DEDENT_MISMATCH;
    }
}

// ---- string and bytes literals --------------------------------------------------------------

static bool is_string_or_bytes(const ox_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'r' || c0 == 'u' || c0 == 'b' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    bool two_letter_prefix = (c0 == 'r' && (c1 == 'b' || c1 == 'f')) || ((c0 == 'b' || c0 == 'f') && c1 == 'r');
    return two_letter_prefix && is_quote(lex->chr2);
}

// At the start of a literal: its prefix (chr0, and chr1 for two letters) has a "b".
static bool literal_is_bytes(const ox_lexer_t *lex) {
    return !is_quote(lex->chr0) && (lex->chr0 == 'b' || lex->chr1 == 'b');
}

typedef struct _literal_t {
    bool is_raw;
    bool is_bytes;
    bool is_fstring;
    // Part of a run that becomes a format() template: braces that are text, not fields, are
    // doubled so that format() gives them back as themselves.
    bool in_format;
    size_t n_quote; // 1 or 3
} literal_t;

static void add_text_byte(ox_lexer_t *lex, const literal_t *lit, byte b) {
    if (lit->in_format && (b == '{' || b == '}')) {
        vstr_add_byte(&lex->vstr, b);
    }
    vstr_add_byte(&lex->vstr, b);
}

// Doubles every brace already in the token text: the plain literals that came before the
// first f-string of a run.
static void double_braces(vstr_t *v) {
    size_t n = 0;
    for (size_t i = 0; i < v->len; i++) {
        n += v->buf[i] == '{' || v->buf[i] == '}';
    }
    if (n == 0) {
        return;
    }
    size_t src = v->len;
    vstr_add_len(v, n);
    char *buf = v->buf;
    for (size_t dst = v->len; src > 0;) {
        char c = buf[--src];
        buf[--dst] = c;
        if (c == '{' || c == '}') {
            buf[--dst] = c;
        }
    }
}

// Reads num_digits hexadecimal digits after the escape letter; false when a non-digit
// comes first (that character is then the one the caller consumes).
static bool get_hex(ox_lexer_t *lex, size_t num_digits, unichar *result) {
    unichar num = 0;
    while (num_digits-- != 0) {
        next_char(lex);
        unichar c = lex->chr0;
        if (!unichar_isxdigit(c)) {
            return false;
        }
        num = (num << 4) + unichar_xdigit_value(c);
    }
    *result = num;
    return true;
}

// Single-character escapes: the character after the backslash and the value it stands for.
typedef struct _simple_escape_t {
    char name;
    char value;
} simple_escape_t;
static constexpr simple_escape_t simple_escapes[] = {
    {'\\', '\\'}, {'\'', '\''}, {'"', '"'}, {'a', 7}, {'b', 8}, {'f', 12},
    {'n', 10}, {'r', 13}, {'t', 9}, {'v', 11},
};

// An escape in a literal that is not raw; chr0 is the character after the backslash and is
// left for the caller to consume.
static void lex_escape(ox_lexer_t *lex, const literal_t *lit) {
    unichar c = lex->chr0;
    if (c == '\n') {
        return; // backslash-newline continues the literal on the next line
    }
    for (const simple_escape_t &e : simple_escapes) {
        if (c == (byte)e.name) {
            add_text_byte(lex, lit, (byte)e.value);
            return;
        }
    }
    unichar num;
    if (c == 'N') {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("unicode name escapes"));
    } else if (c == 'x' || ((c == 'u' || c == 'U') && !lit->is_bytes)) {
        size_t n_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        if (!get_hex(lex, n_digits, &num)) {
            lex->tok_kind = OX_TOKEN_INVALID;
            return;
        }
    } else if (is_octal(c)) {
        num = c - '0';
        for (int more = 0; more < 2 && is_octal(lex->chr1); more++) {
            next_char(lex);
            num = num * 8 + (lex->chr0 - '0');
        }
    } else {
        // Unknown escapes (and \u, \U in bytes) keep the backslash.
        add_text_byte(lex, lit, '\\');
        if (!is_end(lex)) {
            add_text_byte(lex, lit, (byte)c);
        }
        return;
    }
    if (num >= 0x110000 || (lit->is_bytes && num >= 0x100)) {
        lex->tok_kind = OX_TOKEN_INVALID;
    } else if (lit->is_bytes || num < 0x80) {
        add_text_byte(lex, lit, (byte)num);
    } else {
        vstr_add_char(&lex->vstr, num);
    }
}

static bool at_field_end(const ox_lexer_t *lex) {
    unichar c = lex->chr0;
    if (c == ':' || c == '}') {
        return true;
    }
    return c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}');
}

// A replacement field of an f-string, chr0 on its "{": the expression goes to fstring_args
// as "(expr),", the literal gets "{" and keeps the conversion and format part,
// which the caller copies on from chr0. False when the text ends inside the field.
static bool lex_fstring_field(ox_lexer_t *lex, const literal_t *lit) {
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    next_char(lex);
    intptr_t depth = 0;
    while (depth != 0 || !at_field_end(lex)) {
        if (is_end(lex) || (lit->n_quote == 1 && is_char(lex, '\n'))) {
            return false;
        }
        unichar c = lex->chr0;
        if (c == '[' || c == '{') {
            depth += 1;
        } else if (c == ']' || c == '}') {
            depth -= 1;
        }
        vstr_add_byte(args, (byte)c);
        next_char(lex);
    }
    if (args->len > expr_start && args->buf[args->len - 1] == '=') {
        // "{expr=}": the expression's text and the "=" are printed before its value.
        for (size_t i = expr_start; i < args->len; i++) {
            add_text_byte(lex, lit, (byte)args->buf[i]);
        }
        args->len -= 1;
    }
    vstr_add_strn(args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// One literal, chr0 on its opening quote. Returns false when an f-string is malformed.
static bool lex_literal_body(ox_lexer_t *lex, literal_t *lit) {
    unichar quote_char = is_char(lex, '"') ? '"' : '\'';
    next_char(lex);
    lit->n_quote = 1;
    if (is_char(lex, quote_char) && lex->chr1 == quote_char) {
        next_char(lex);
        next_char(lex);
        lit->n_quote = 3;
    }

    size_t n_closing = 0;
    while (n_closing < lit->n_quote && !is_end(lex) && (lit->n_quote == 3 || !is_char(lex, '\n'))) {
        unichar c = lex->chr0;
        if (c == quote_char) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (byte)c);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (lit->is_fstring && c == '{') {
            if (lex->chr1 == '{') {
                vstr_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
            } else {
                if (!lex_fstring_field(lex, lit)) {
                    return false;
                }
                continue; // chr0 (":", "!" or "}") is literal text again
            }
        } else if (lit->is_fstring && c == '}') {
            vstr_add_byte(&lex->vstr, '}');
        } else if (c == '\\') {
            next_char(lex);
            if (lit->is_fstring && (is_char(lex, '{') || is_char(lex, '}'))) {
                // A brace after a backslash is still a field brace.
                vstr_add_byte(&lex->vstr, '\\');
                continue;
            }
            if (lit->is_raw) {
                add_text_byte(lex, lit, '\\');
                if (!is_end(lex)) {
                    add_text_byte(lex, lit, (byte)lex->chr0);
                }
            } else {
                lex_escape(lex, lit);
            }
        } else {
            add_text_byte(lex, lit, (byte)c);
        }
        next_char(lex);
    }

    if (n_closing < lit->n_quote) {
        lex->tok_kind = OX_TOKEN_LONELY_STRING_OPEN;
    } else {
        vstr_cut_tail_bytes(&lex->vstr, n_closing);
    }
    return true;
}

// Reads the literal's prefix letters (chr0 onward) into lit and skips them.
static void lex_literal_prefix(ox_lexer_t *lex, literal_t *lit) {
    *lit = literal_t{};
    while (!is_quote(lex->chr0)) {
        switch (lex->chr0) {
            case 'r':
                lit->is_raw = true;
                break;
            case 'b':
                lit->is_bytes = true;
                break;
            case 'f':
                lit->is_fstring = true;
                break;
            default: // 'u'
                break;
        }
        next_char(lex);
    }
}

static void lex_malformed_fstring(ox_lexer_t *lex) {
    lex->tok_kind = OX_TOKEN_MALFORMED_FSTRING;
    vstr_reset(&lex->fstring_args); // nothing is injected after the error
}

// A run of adjacent literals of one kind, also across lines inside brackets: one token.
static void lex_string_run(ox_lexer_t *lex) {
    lex->tok_kind = OX_TOKEN_END;
    bool in_format = false;
    do {
        literal_t lit;
        // Decided before the prefix is consumed: a literal of the other kind starts the
        // next token.
        ox_token_kind_t kind = literal_is_bytes(lex) ? OX_TOKEN_BYTES : OX_TOKEN_STRING;
        if (lex->tok_kind == OX_TOKEN_END) {
            lex->tok_kind = kind;
        } else if (lex->tok_kind != kind) {
            break;
        }
        lex_literal_prefix(lex, &lit);
        if (lit.is_fstring && !in_format) {
            if (lex->fstring_args.len != 0) {
                // An f-string inside the expression of another one: its arguments would
                // mix with the outer ones.
                lex_malformed_fstring(lex);
                return;
            }
            in_format = true;
            double_braces(&lex->vstr);
            vstr_add_str(&lex->fstring_args, ".format(");
        }
        lit.in_format = in_format;
        if (!lex_literal_body(lex, &lit)) {
            lex_malformed_fstring(lex);
            return;
        }
        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    if (lex->tok_kind == OX_TOKEN_STRING && !utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = OX_TOKEN_INVALID; // text of a str is UTF-8
    }
}

// ---- names, numbers, operators --------------------------------------------------------------

// Byte order of a keyword against the len bytes at s.
static int kw_compare(const char *kw, const char *s, size_t len) {
    for (size_t i = 0; i < len; i++) {
        byte k = (byte)kw[i];
        if (k != (byte)s[i]) {
            return k == 0 || k < (byte)s[i] ? -1 : 1;
        }
    }
    return kw[len] == 0 ? 0 : 1;
}

static void lex_name(ox_lexer_t *lex) {
    do {
        vstr_add_byte(&lex->vstr, (byte)lex->chr0);
        next_char(lex);
    } while (is_tail_of_identifier(lex->chr0));

    if (!utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = OX_TOKEN_INVALID; // a name is text too: its bytes must be whole UTF-8
        return;
    }
    lex->tok_kind = OX_TOKEN_NAME;
    for (size_t i = 0; i < OX_ARRAY_SIZE(tok_kw); i++) {
        int cmp = kw_compare(tok_kw[i], lex->vstr.buf, lex->vstr.len);
        if (cmp > 0) {
            break;
        }
        if (cmp == 0) {
            lex->tok_kind = (ox_token_kind_t)(OX_TOKEN_KW_FALSE + i);
            break;
        }
    }
    if (lex->tok_kind == OX_TOKEN_KW___DEBUG__) {
        lex->tok_kind = OX_STATE_VM(ox_optimise_value) == 0 ? OX_TOKEN_KW_TRUE : OX_TOKEN_KW_FALSE;
    }
}

// The text is kept for the parser's number conversion; letters are absorbed so that "12abc"
// is one token that fails to convert.
static void lex_number(ox_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? OX_TOKEN_FLOAT_OR_IMAG : OX_TOKEN_INTEGER;
    unichar c1 = lex->chr1 | 0x20;
    bool integer_only = is_char(lex, '0') && (c1 == 'b' || c1 == 'o' || c1 == 'x');
    vstr_add_byte(&lex->vstr, (byte)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (!integer_only && (c == 'e' || c == 'E')) {
            lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char(lex, '+') || is_char(lex, '-')) {
                vstr_add_byte(&lex->vstr, (byte)lex->chr0);
                next_char(lex);
            }
        } else if (unichar_isalpha(c) || unichar_isdigit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (byte)c);
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

static void lex_operator(ox_lexer_t *lex) {
    const char *t = tok_enc;
    size_t idx = 0;
    while (*t != 0 && (unichar)(byte)*t != lex->chr0) {
        t += (*t == 'e' || *t == 'c') ? 2 : 1;
        idx++;
    }
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = OX_TOKEN_INVALID;
    } else if (idx == TOK_ENC_BANG) {
        lex->tok_kind = OX_TOKEN_INVALID;
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = OX_TOKEN_OP_NOT_EQUAL;
        }
    } else if (idx == TOK_ENC_DOT) {
        lex->tok_kind = OX_TOKEN_DEL_PERIOD;
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = OX_TOKEN_ELLIPSIS;
        }
    } else {
        size_t taken = idx;
        for (t++, idx++; *t == 'e' || *t == 'c'; t += 2, idx++) {
            bool match = (unichar)(byte)t[1] == lex->chr0;
            if (match) {
                next_char(lex);
                taken = idx;
            }
            if (*t == 'e' ? match : !match) {
                break;
            }
        }
        lex->tok_kind = (ox_token_kind_t)tok_enc_kind[taken];
        if (lex->tok_kind == OX_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == OX_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == OX_TOKEN_DEL_BRACE_OPEN) {
            lex->nested_bracket_level += 1;
        } else if (lex->tok_kind == OX_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == OX_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == OX_TOKEN_DEL_BRACE_CLOSE) {
            lex->nested_bracket_level -= 1;
        }
    }
}

// ---- tokens ---------------------------------------------------------------------------------

// The arguments collected from f-strings become the source of the next tokens.
static void inject_fstring_args(ox_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    lex->chr0_saved = lex->chr0;
    lex->chr1_saved = lex->chr1;
    lex->chr2_saved = lex->chr2;
    lex->chr0 = (byte)lex->fstring_args.buf[0];
    lex->chr1 = (byte)lex->fstring_args.buf[1];
    lex->chr2 = (byte)lex->fstring_args.buf[2];
    lex->fstring_args_idx = 3;
}

void ox_lexer_to_next(ox_lexer_t *lex) {
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        inject_fstring_args(lex);
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = OX_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OX_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        lex_newline(lex);
    } else if (is_end(lex)) {
        lex->tok_kind = OX_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        lex_string_run(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        lex_name(lex);
    } else if (unichar_isdigit(lex->chr0) || (is_char(lex, '.') && unichar_isdigit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// ---- life cycle -----------------------------------------------------------------------------

static void lexer_init(ox_lexer_t *lex, qstr src_name) {
    lex->source_name = src_name;
    lex->line = 1;
    lex->column = (size_t)-2; // three steps fill the window and leave it at 1
    lex->alloc_indent_level = OXBEL_ALLOC_LEXER_INDENT_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    for (int i = 0; i < 3; i++) {
        next_char(lex);
    }
    ox_lexer_to_next(lex);
    if (lex->tok_kind != OX_TOKEN_NEWLINE && lex->tok_column != 1) {
        lex->tok_kind = OX_TOKEN_INDENT; // the parser reports "unexpected indent"
    }
}

ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader) {
    // Until the caller holds the lexer, this function owns the reader: a failure (memory,
    // or an escape that raises in the first token) closes it before passing the exception on.
    ox_lexer_t *volatile lex = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        lex = m_new0(ox_lexer_t, 1);
        lex->reader = reader;
        lexer_init(lex, src_name);
        nlr_pop();
        return lex;
    }
    if (lex != nullptr) {
        ox_lexer_free(lex);
    } else {
        reader.close(reader.data);
    }
    nlr_jump(nlr.ret_val);
}

ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return ox_lexer_new(src_name, reader);
}

void ox_lexer_free(ox_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
