// The lexer: turns source bytes from a reader into tokens for the parser. It keeps a window
// of three characters, produces INDENT/DEDENT from the indentation stack, joins adjacent
// string literals and rewrites f-strings into a call of str.format. Lexical errors are token
// kinds that the parser turns into exceptions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/qstr.h"
#include "py/reader.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Room of the indentation stack at first, and its growth when full.
#ifndef OXBEL_ALLOC_LEXER_INDENT_INIT
#define OXBEL_ALLOC_LEXER_INDENT_INIT (10)
#endif
#ifndef OXBEL_ALLOC_LEXEL_INDENT_INC
#define OXBEL_ALLOC_LEXEL_INDENT_INC (8)
#endif

#define OX_LEXER_EOF ((unichar)OX_READER_EOF)

// The numbers are fixed: the grammar tables store them, and the compiler maps the operator
// runs (OP_DBL_LESS..OP_PERCENT, DEL_PIPE_EQUAL..DEL_DBL_STAR_EQUAL) onto the binary and
// in-place operators by adding a constant.
typedef enum _ox_token_kind_t {
    OX_TOKEN_END,                    // 0
    OX_TOKEN_INVALID,                // 1
    OX_TOKEN_DEDENT_MISMATCH,        // 2
    OX_TOKEN_LONELY_STRING_OPEN,     // 3
    OX_TOKEN_MALFORMED_FSTRING,      // 4
    OX_TOKEN_NEWLINE,                // 5
    OX_TOKEN_INDENT,                 // 6
    OX_TOKEN_DEDENT,                 // 7
    OX_TOKEN_NAME,                   // 8
    OX_TOKEN_INTEGER,                // 9
    OX_TOKEN_FLOAT_OR_IMAG,          // 10
    OX_TOKEN_STRING,                 // 11
    OX_TOKEN_BYTES,                  // 12
    OX_TOKEN_ELLIPSIS,               // 13

    OX_TOKEN_KW_FALSE,               // 14
    OX_TOKEN_KW_NONE,
    OX_TOKEN_KW_TRUE,
    OX_TOKEN_KW___DEBUG__,
    OX_TOKEN_KW_AND,
    OX_TOKEN_KW_AS,
    OX_TOKEN_KW_ASSERT,
    OX_TOKEN_KW_BREAK,
    OX_TOKEN_KW_CLASS,
    OX_TOKEN_KW_CONTINUE,
    OX_TOKEN_KW_DEF,
    OX_TOKEN_KW_DEL,
    OX_TOKEN_KW_ELIF,
    OX_TOKEN_KW_ELSE,
    OX_TOKEN_KW_EXCEPT,
    OX_TOKEN_KW_FINALLY,
    OX_TOKEN_KW_FOR,
    OX_TOKEN_KW_FROM,
    OX_TOKEN_KW_GLOBAL,
    OX_TOKEN_KW_IF,
    OX_TOKEN_KW_IMPORT,
    OX_TOKEN_KW_IN,
    OX_TOKEN_KW_IS,
    OX_TOKEN_KW_LAMBDA,
    OX_TOKEN_KW_NONLOCAL,
    OX_TOKEN_KW_NOT,
    OX_TOKEN_KW_OR,
    OX_TOKEN_KW_PASS,
    OX_TOKEN_KW_RAISE,
    OX_TOKEN_KW_RETURN,
    OX_TOKEN_KW_TRY,
    OX_TOKEN_KW_WHILE,
    OX_TOKEN_KW_WITH,
    OX_TOKEN_KW_YIELD,               // 47

    OX_TOKEN_OP_ASSIGN,              // 48 :=
    OX_TOKEN_OP_TILDE,               // 49

    OX_TOKEN_OP_LESS,                // 50
    OX_TOKEN_OP_MORE,
    OX_TOKEN_OP_DBL_EQUAL,
    OX_TOKEN_OP_LESS_EQUAL,
    OX_TOKEN_OP_MORE_EQUAL,
    OX_TOKEN_OP_NOT_EQUAL,           // 55

    OX_TOKEN_OP_PIPE,                // 56
    OX_TOKEN_OP_CARET,
    OX_TOKEN_OP_AMPERSAND,           // 58

    OX_TOKEN_OP_DBL_LESS,            // 59
    OX_TOKEN_OP_DBL_MORE,
    OX_TOKEN_OP_PLUS,
    OX_TOKEN_OP_MINUS,
    OX_TOKEN_OP_STAR,
    OX_TOKEN_OP_AT,
    OX_TOKEN_OP_DBL_SLASH,
    OX_TOKEN_OP_SLASH,
    OX_TOKEN_OP_PERCENT,
    OX_TOKEN_OP_DBL_STAR,            // 68

    OX_TOKEN_DEL_PIPE_EQUAL,         // 69
    OX_TOKEN_DEL_CARET_EQUAL,
    OX_TOKEN_DEL_AMPERSAND_EQUAL,
    OX_TOKEN_DEL_DBL_LESS_EQUAL,
    OX_TOKEN_DEL_DBL_MORE_EQUAL,
    OX_TOKEN_DEL_PLUS_EQUAL,
    OX_TOKEN_DEL_MINUS_EQUAL,
    OX_TOKEN_DEL_STAR_EQUAL,
    OX_TOKEN_DEL_AT_EQUAL,
    OX_TOKEN_DEL_DBL_SLASH_EQUAL,
    OX_TOKEN_DEL_SLASH_EQUAL,
    OX_TOKEN_DEL_PERCENT_EQUAL,
    OX_TOKEN_DEL_DBL_STAR_EQUAL,     // 81

    OX_TOKEN_DEL_PAREN_OPEN,         // 82
    OX_TOKEN_DEL_PAREN_CLOSE,
    OX_TOKEN_DEL_BRACKET_OPEN,
    OX_TOKEN_DEL_BRACKET_CLOSE,
    OX_TOKEN_DEL_BRACE_OPEN,
    OX_TOKEN_DEL_BRACE_CLOSE,        // 87

    OX_TOKEN_DEL_COMMA,              // 88
    OX_TOKEN_DEL_COLON,
    OX_TOKEN_DEL_PERIOD,
    OX_TOKEN_DEL_SEMICOLON,
    OX_TOKEN_DEL_EQUAL,
    OX_TOKEN_DEL_MINUS_MORE,         // 93 ->

    OX_TOKEN_NUMBER_OF,              // 94
} ox_token_kind_t;

static_assert(OX_TOKEN_KW_FALSE == 14 && OX_TOKEN_KW_YIELD == 47);
static_assert(OX_TOKEN_OP_ASSIGN == 48 && OX_TOKEN_OP_DBL_LESS == 59 && OX_TOKEN_OP_DBL_STAR == 68);
static_assert(OX_TOKEN_DEL_PIPE_EQUAL == 69 && OX_TOKEN_DEL_PAREN_OPEN == 82 && OX_TOKEN_DEL_COMMA == 88);
static_assert(OX_TOKEN_DEL_MINUS_MORE == 93 && OX_TOKEN_NUMBER_OF == 94);

typedef struct _ox_lexer_t {
    qstr source_name; // file name for tracebacks
    ox_reader_t reader; // owned by the lexer

    unichar chr0, chr1, chr2; // current character and two of look-ahead
    unichar chr0_saved, chr1_saved, chr2_saved; // the source window while f-string arguments are read

    size_t line;   // 1-based
    size_t column; // 1-based

    intptr_t emit_dent;            // pending INDENT (> 0) or DEDENT (< 0) tokens
    intptr_t nested_bracket_level; // open ( [ {

    size_t alloc_indent_level;
    size_t num_indent_level; // at least 1: the bottom entry 0
    uint16_t *indent_level;

    size_t tok_line;   // position of the current token's first character
    size_t tok_column;
    ox_token_kind_t tok_kind;
    vstr_t vstr; // text of the current token

    vstr_t fstring_args;     // pending ".format(" argument text
    size_t fstring_args_idx; // read position in fstring_args; 0 when not reading from it
} ox_lexer_t;

// Takes ownership of the reader; the lexer is positioned on its first token.
ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader);
// A lexer over len bytes at str; free_len as for ox_reader_new_mem (0: the caller keeps str).
ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// Advances to the next token: tok_kind, tok_line, tok_column and vstr describe it afterwards.
void ox_lexer_to_next(ox_lexer_t *lex);
// Closes the reader and releases the lexer; a null lexer is ignored.
void ox_lexer_free(ox_lexer_t *lex);

// A lexer over a file, named after it. Inline so that only builds that open source files
// need the filesystem's reader.
inline ox_lexer_t *ox_lexer_new_from_file(qstr filename) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    return ox_lexer_new(filename, reader);
}
