// The continuation test of the friendly prompt: one pass over the statement typed so far that
// tracks the string kind it is in and the depth of each bracket kind, then a few rules on how
// the text ends.
#include "shared/runtime/continuation.h"

#include "py/misc.h"
#include "py/unicode.h"

namespace {

enum class quote_t : uint8_t { NONE, SINGLE, DOUBLE, TRIPLE_SINGLE, TRIPLE_DOUBLE };

// The words that open a block when a statement starts with them ("@" is tested apart).
constexpr const char *compound_keywords[] = {"if", "while", "for", "try", "with", "def", "class"};

struct scan_t {
    quote_t quote = quote_t::NONE;
    int depth[3] = {0, 0, 0}; // (), [], {}
};

} // namespace

bool str_startswith_word(const char *str, const char *word) {
    for (; *word != '\0'; str++, word++) {
        if (*str != *word) {
            return false;
        }
    }
    return !unichar_isident((byte)*str);
}

static bool opens_block(const char *input) {
    if (input[0] == '@') {
        return true;
    }
    for (const char *word : compound_keywords) {
        if (str_startswith_word(input, word)) {
            return true;
        }
    }
    return false;
}

// A quote character q at p: opens or closes the string kinds it belongs to, ordinary inside
// the others. Returns how many extra characters the quote consumed (2 for a triple).
static int scan_quote(scan_t *s, const char *p, quote_t single, quote_t triple) {
    char q = *p;
    bool is_triple = p[1] == q && p[2] == q;
    if (is_triple && (s->quote == quote_t::NONE || s->quote == triple)) {
        s->quote = s->quote == quote_t::NONE ? triple : quote_t::NONE;
        return 2;
    }
    if (s->quote == quote_t::NONE || s->quote == single) {
        s->quote = s->quote == quote_t::NONE ? single : quote_t::NONE;
    }
    return 0;
}

static void scan_bracket(scan_t *s, char c) {
    static constexpr char opening[] = "([{";
    static constexpr char closing[] = ")]}";
    for (int kind = 0; kind < 3; kind++) {
        if (c == opening[kind]) {
            s->depth[kind]++;
        } else if (c == closing[kind]) {
            s->depth[kind]--;
        }
    }
}

// Scans input and returns a pointer to its terminating NUL.
static const char *scan(scan_t *s, const char *input) {
    const char *p = input;
    for (; *p != '\0'; p++) {
        if (*p == '\'') {
            p += scan_quote(s, p, quote_t::SINGLE, quote_t::TRIPLE_SINGLE);
        } else if (*p == '"') {
            p += scan_quote(s, p, quote_t::DOUBLE, quote_t::TRIPLE_DOUBLE);
        } else if (*p == '\\' && (p[1] == '\'' || p[1] == '"' || p[1] == '\\')) {
            if (s->quote != quote_t::NONE) {
                p++; // an escaped quote or backslash ends nothing
            }
        } else if (s->quote == quote_t::NONE) {
            scan_bracket(s, *p);
        }
    }
    return p;
}

bool ox_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    scan_t s;
    const char *end = scan(&s, input);
    if (s.quote == quote_t::TRIPLE_SINGLE || s.quote == quote_t::TRIPLE_DOUBLE) {
        return true;
    }
    if (s.quote == quote_t::NONE && (s.depth[0] > 0 || s.depth[1] > 0 || s.depth[2] > 0)) {
        return true;
    }
    char last = end[-1];
    if (last == '\\') {
        return true;
    }
    // A compound statement ends with an empty line.
    return opens_block(input) && last != '\n';
}
