// The methods that str, bytes and bytearray share (searching, splitting, joining, stripping,
// replacing, case mapping and character-class tests), and the one method table
// whose windows are the method dicts of str and bytes, bytearray, array and memoryview.
// Positions count code points for str and bytes for the byte types; character classes are
// ASCII-only.
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------------------------
// Helpers

OX_NORETURN static void raise_not_str(void) { ox_raise_TypeError(OX_ERROR_TEXT("can't convert to str implicitly")); }

static bool is_bytearray(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_bytearray); }

// bytes and bytearray count as one kind wherever a method takes text of its receiver's kind.
static bool is_byte_kind(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_bytes) || is_bytearray(o); }

// The bytes of a receiver or argument: str and bytes hold them, a bytearray lends its buffer;
// anything else is no text.
static const byte *text_data(ox_obj_t o, size_t *len) {
    if (ox_obj_is_str_or_bytes(o)) {
        return ox_obj_str_get_data_no_check(o, len);
    }
    ox_buffer_info_t info;
    if (!is_bytearray(o) || !ox_get_buffer(o, &info, OX_BUFFER_READ)) {
        raise_not_str();
    }
    *len = info.len;
    return (const byte *)info.buf;
}

// A str wants a str; bytes and bytearray take either of the two.
static bool same_kind(ox_obj_t self, ox_obj_t arg) {
    return ox_obj_is_str(self) ? ox_obj_is_str(arg) : is_byte_kind(arg);
}

// The bytes of an argument that must be of the receiver's kind.
static const byte *same_type_data(ox_obj_t self, ox_obj_t arg, size_t *len) {
    if (!same_kind(self, arg)) {
        raise_not_str();
    }
    return text_data(arg, len);
}

// A text span of the receiver args[0]: the bytes [start, end) of its data.
typedef struct _text_span_t {
    const byte *data;
    // The two bounds are set independently, so end can lie before start. Users must compare them
    // before subtracting, since a negative distance turns into a huge size_t.
    const byte *start;
    const byte *end;
} text_span_t;

// The span named by the optional start and end arguments at args[first], args[first + 1];
// None or absent means the ends, and the bounds are clamped like slice bounds. A bytearray
// can change size while a bound is converted (a user __int__), so its bounds are converted
// before its data is read.
static text_span_t arg_span(size_t n_args, const ox_obj_t *args, size_t first) {
    ox_obj_t self = args[0];
    ox_obj_t bounds[2] = {ox_const_none, ox_const_none};
    for (size_t k = 0; k < 2 && first + k < n_args; k++) {
        bounds[k] = args[first + k];
        if (is_bytearray(self) && bounds[k] != ox_const_none) {
            bounds[k] = ox_seq_settle_index(bounds[k]);
        }
    }
    size_t len;
    const byte *data = text_data(self, &len);
    const ox_obj_type_t *type = ox_obj_get_type(self);
    text_span_t span = {data, data, data + len};
    if (bounds[0] != ox_const_none) {
        span.start = ox_str_index_to_ptr(type, data, len, bounds[0], true);
    }
    if (bounds[1] != ox_const_none) {
        span.end = ox_str_index_to_ptr(type, data, len, bounds[1], true);
    }
    return span;
}

// The position of p in the receiver's terms: code points for str, bytes otherwise.
static ox_obj_t position_of(ox_obj_t self, const byte *data, const byte *p) {
    // Turns a byte pointer back into the position a caller expects. In "éa" the letter a is at
    // byte offset 2, because é takes two bytes, yet its position is 1.
    size_t pos = ox_obj_is_str(self) ? utf8_ptr_to_index(data, p) : (size_t)(p - data);
    return OX_OBJ_NEW_SMALL_INT((ox_int_t)pos);
}

// The next character (str) or byte (other types) after p.
static const byte *next_unit(bool is_str, const byte *p) { return is_str ? utf8_next_char(p) : p + 1; }

// A piece of the receiver (cut at character boundaries) as an object of its type.
static ox_obj_t new_of_self_type(ox_obj_t self, const byte *data, size_t len) {
    return ox_obj_new_substr(ox_obj_get_type(self), data, len);
}

// ---------------------------------------------------------------------------------------------
// Searching

static ox_obj_t str_finder(size_t n_args, const ox_obj_t *args, bool backward, bool is_index) {
    text_span_t span = arg_span(n_args, args, 2);
    size_t sub_len;
    const byte *sub = same_type_data(args[0], args[1], &sub_len);
    const byte *p = nullptr;
    if (span.end >= span.start) {
        p = ox_str_find_subbytes(span.start, (size_t)(span.end - span.start), sub, sub_len, backward);
    }
    if (p != nullptr) {
        return position_of(args[0], span.data, p);
    }
    if (is_index) {
        ox_raise_ValueError(OX_ERROR_TEXT("substring not found"));
    }
    return OX_OBJ_NEW_SMALL_INT(-1);
}

static ox_obj_t str_find(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, false, false); }
static ox_obj_t str_rfind(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, true, false); }
static ox_obj_t str_index(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, false, true); }
static ox_obj_t str_rindex(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, true, true); }
// The limits of 2 and 4 cover the receiver, the text, and the optional start and end. They
// guarantee args[1], which str_finder reads without a check.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

// Non-overlapping occurrences, left to right; an empty sub matches between all characters.
static ox_obj_t str_count(size_t n_args, const ox_obj_t *args) {
    text_span_t span = arg_span(n_args, args, 2);
    size_t sub_len;
    const byte *sub = same_type_data(args[0], args[1], &sub_len);
    if (span.end < span.start) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    bool is_str = ox_obj_is_str(args[0]);
    size_t span_len = (size_t)(span.end - span.start);
    if (sub_len == 0) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)((is_str ? utf8_charlen(span.start, span_len) : span_len) + 1));
    }
    ox_int_t n = 0;
    for (const byte *p = span.start; (size_t)(span.end - p) >= sub_len;) {
        if (memcmp(p, sub, sub_len) == 0) {
            n++;
            p += sub_len;
        } else {
            p = next_unit(is_str, p);
        }
    }
    return OX_OBJ_NEW_SMALL_INT(n);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// Whether item (of the receiver's type) starts or ends the span.
static bool affix_matches(ox_obj_t self, ox_obj_t item, text_span_t span, bool at_end) {
    size_t n;
    const byte *affix = same_type_data(self, item, &n);
    // The crossed case is tested first because the difference is meaningful only when end is not
    // before start. An affix longer than the span cannot match.
    if (span.end < span.start || n > (size_t)(span.end - span.start)) {
        return false;
    }
    // For the end test the comparison starts n bytes before the end: for "hello" and "lo" at
    // offset 3. An empty affix matches any span that is not crossed.
    return memcmp(at_end ? span.end - n : span.start, affix, n) == 0;
}

static ox_obj_t str_affix_test(size_t n_args, const ox_obj_t *args, bool at_end) {
    text_span_t span = arg_span(n_args, args, 2);
    if (!ox_obj_is_type(args[1], &ox_type_tuple)) {
        return ox_obj_new_bool(affix_matches(args[0], args[1], span, at_end));
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(args[1], &n, &items);
    for (size_t i = 0; i < n; i++) {
        if (affix_matches(args[0], items[i], span, at_end)) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

static ox_obj_t str_startswith(size_t n_args, const ox_obj_t *args) { return str_affix_test(n_args, args, false); }
static ox_obj_t str_endswith(size_t n_args, const ox_obj_t *args) { return str_affix_test(n_args, args, true); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---------------------------------------------------------------------------------------------
// Joining and splitting

static ox_obj_t str_join(ox_obj_t self, ox_obj_t arg) {
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t sep_len;
    text_data(self, &sep_len); // only a text receiver joins
    if (!ox_obj_is_type(arg, &ox_type_list) && !ox_obj_is_type(arg, &ox_type_tuple)) {
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg, &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            ox_obj_list_append(list, item);
        }
        arg = list;
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(arg, &n, &items);
    // Read after the iterable has run: a bytearray separator may have changed meanwhile.
    const byte *sep = text_data(self, &sep_len);
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        if (!same_kind(self, items[i])) {
            ox_raise_TypeError(OX_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t item_len;
        text_data(items[i], &item_len);
        total += item_len + (i > 0 ? sep_len : 0);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t item_len;
        const byte *item = text_data(items[i], &item_len);
        memcpy(out, item, item_len);
        out += item_len;
    }
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// Whitespace is always a single ASCII byte, so cutting a str at it never breaks up a multi-byte
// character.
static bool is_ascii_space(byte b) { return unichar_isspace(b); }

static void append_piece(ox_obj_t list, ox_obj_t self, const byte *start, const byte *end) {
    ox_obj_list_append(list, new_of_self_type(self, start, (size_t)(end - start)));
}

// Words separated by runs of whitespace; after maxsplit splits the rest is the last word.
static void split_whitespace(ox_obj_t list, ox_obj_t self, const byte *s, const byte *top, ox_int_t maxsplit) {
    // Leading whitespace goes even when no split is allowed: " a b " with maxsplit 0 gives the one
    // word "a b ".
    while (s < top && is_ascii_space(*s)) {
        s++;
    }
    // A negative maxsplit never reaches 0 and therefore means no limit; the countdown below
    // touches only positive values.
    while (s < top && maxsplit != 0) {
        const byte *start = s;
        while (s < top && !is_ascii_space(*s)) {
            s++;
        }
        append_piece(list, self, start, s);
        // Skipping the whole run before the next round is what prevents empty words between
        // several spaces.
        while (s < top && is_ascii_space(*s)) {
            s++;
        }
        if (maxsplit > 0) {
            maxsplit--;
        }
    }
    // Reached with text left only when the split limit ended the loop. The rest keeps its inner
    // and trailing whitespace: " a b c " with maxsplit 1 gives "a" and "b c ".
    if (s < top) {
        append_piece(list, self, s, top);
    }
}

static const byte *separator_data(ox_obj_t sep_in, size_t *len, const byte *(*get)(ox_obj_t, ox_obj_t, size_t *),
    ox_obj_t self) {
    const byte *sep = get(self, sep_in, len);
    // An empty separator would match at once without using up any text, so an unlimited split
    // would never end.
    if (*len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    return sep;
}

static const byte *any_text_data(ox_obj_t, ox_obj_t arg, size_t *len) {
    if (!ox_obj_is_str(arg) && !is_byte_kind(arg)) {
        raise_not_str();
    }
    return text_data(arg, len);
}

static ox_obj_t str_split(size_t n_args, const ox_obj_t *args) {
    ox_int_t maxsplit = n_args == 3 ? ox_obj_get_int(args[2]) : -1; // before a bytearray's data is read
    size_t len;
    const byte *s = text_data(args[0], &len);
    const byte *top = s + len;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 1 || args[1] == ox_const_none) {
        split_whitespace(list, args[0], s, top, maxsplit);
        return list;
    }
    size_t sep_len;
    const byte *sep = separator_data(args[1], &sep_len, same_type_data, args[0]);
    for (; maxsplit != 0; maxsplit = maxsplit > 0 ? maxsplit - 1 : maxsplit) {
        const byte *p = ox_str_find_subbytes(s, (size_t)(top - s), sep, sep_len, false);
        if (p == nullptr) {
            break;
        }
        append_piece(list, args[0], s, p);
        s = p + sep_len;
    }
    append_piece(list, args[0], s, top);
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

// Splits from the right: at most maxsplit + 1 pieces, returned in left-to-right order.
static ox_obj_t str_rsplit(size_t n_args, const ox_obj_t *args) {
    ox_int_t maxsplit = n_args == 3 ? ox_obj_get_int(args[2]) : -1;
    if (maxsplit < 0) {
        return str_split(n_args, args);
    }
    if (args[1] == ox_const_none) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("rsplit(None,n)"));
    }
    size_t len, sep_len;
    const byte *s = text_data(args[0], &len);
    const byte *sep = separator_data(args[1], &sep_len, any_text_data, args[0]);
    const byte *last = s + len;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (; maxsplit > 0; maxsplit--) {
        const byte *p = ox_str_find_subbytes(s, (size_t)(last - s), sep, sep_len, true);
        if (p == nullptr) {
            break;
        }
        append_piece(list, args[0], p + sep_len, last);
        last = p;
    }
    append_piece(list, args[0], s, last);
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(list, &n, &items);
    for (size_t i = 0; i < n / 2; i++) {
        ox_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

// ---------------------------------------------------------------------------------------------
// Stripping and replacing

enum strip_ends : uint8_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

static const char whitespace_chars[] = " \t\n\r\v\f";

// Whether the character (str) or byte at p, n bytes long, is one of chars. Both texts are
// whole UTF-8, so a match of a whole sequence is always a whole character of chars.
static bool is_strip_char(const byte *chars, size_t chars_len, const byte *p, size_t n) {
    return ox_str_find_subbytes(chars, chars_len, p, n, false) != nullptr;
}

// Strips whole characters (str) or bytes from the chosen ends.
static ox_obj_t str_strip_ends(size_t n_args, const ox_obj_t *args, uint8_t ends) {
    size_t len, chars_len = sizeof(whitespace_chars) - 1;
    const byte *data = text_data(args[0], &len);
    const byte *chars = (const byte *)whitespace_chars;
    if (n_args > 1) {
        chars = same_type_data(args[0], args[1], &chars_len);
    }
    bool is_str = ox_obj_is_str(args[0]);
    const byte *first = data, *last = data + len;
    if (ends & STRIP_LEFT) {
        while (first < last) {
            const byte *next = next_unit(is_str, first);
            if (!is_strip_char(chars, chars_len, first, (size_t)(next - first))) {
                break;
            }
            first = next;
        }
    }
    if (ends & STRIP_RIGHT) {
        while (last > first) {
            const byte *lead = last - 1;
            while (is_str && lead > first && utf8_is_continuation(*lead)) {
                lead--;
            }
            if (!is_strip_char(chars, chars_len, lead, (size_t)(last - lead))) {
                break;
            }
            last = lead;
        }
    }
    if (first == data && last == data + len) {
        return args[0]; // nothing stripped
    }
    return new_of_self_type(args[0], first, (size_t)(last - first));
}

static ox_obj_t str_strip(size_t n_args, const ox_obj_t *args) { return str_strip_ends(n_args, args, STRIP_BOTH); }
static ox_obj_t str_lstrip(size_t n_args, const ox_obj_t *args) { return str_strip_ends(n_args, args, STRIP_LEFT); }
static ox_obj_t str_rstrip(size_t n_args, const ox_obj_t *args) { return str_strip_ends(n_args, args, STRIP_RIGHT); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// Appends n bytes at out (when building) and counts them either way.
static void emit(byte *out, size_t *out_len, const byte *data, size_t n) {
    // out_len is both the running total and the write offset, so measuring and building follow the
    // same arithmetic.
    if (out != nullptr) {
        memcpy(out + *out_len, data, n);
    }
    *out_len += n;
}

// One replacing pass over the text: with out null it only measures. Returns the count made.
static size_t replace_pass(bool is_str, const byte *s, const byte *top, const byte *old, size_t old_len,
    const byte *rep, size_t rep_len, ox_int_t max_rep, byte *out, size_t *out_len) {
    size_t num = 0;
    *out_len = 0;
    // With an empty old text, "ab" and "-" give "-a-b-" and a count of 3. This needs its own loop,
    // because a search for an empty text would match at the same place forever.
    if (old_len == 0) {
        // new goes before every character and at the end
        for (const byte *p = s;; ) {
            // Once the limit is reached the remaining characters are still copied, only without
            // rep between them. The cast of max_rep is made only when it is not negative.
            if (max_rep < 0 || num < (size_t)max_rep) {
                emit(out, out_len, rep, rep_len);
                num++;
            }
            // Tested after the insertion, so rep is also placed behind the last character.
            if (p >= top) {
                break;
            }
            const byte *next = next_unit(is_str, p);
            emit(out, out_len, p, (size_t)(next - p));
            p = next;
        }
        return num;
    }
    while (max_rep < 0 || num < (size_t)max_rep) {
        const byte *p = ox_str_find_subbytes(s, (size_t)(top - s), old, old_len, false);
        if (p == nullptr) {
            break;
        }
        emit(out, out_len, s, (size_t)(p - s));
        emit(out, out_len, rep, rep_len);
        // The search goes on after the replaced text and never looks at rep, so the replacement is
        // not itself replaced: "aaa" with "aa" to "b" gives "ba".
        s = p + old_len;
        num++;
    }
    // Copies what follows the last replacement, or the whole text when there was none.
    emit(out, out_len, s, (size_t)(top - s));
    return num;
}

static ox_obj_t str_replace(size_t n_args, const ox_obj_t *args) {
    ox_int_t max_rep = n_args == 4 ? ox_obj_get_int(args[3]) : -1;
    if (max_rep == 0) {
        return args[0];
    }
    size_t len, old_len, rep_len;
    const byte *data = text_data(args[0], &len);
    const byte *old = same_type_data(args[0], args[1], &old_len);
    const byte *rep = same_type_data(args[0], args[2], &rep_len);
    if (old_len > len) {
        return args[0];
    }
    bool is_str = ox_obj_is_str(args[0]);
    size_t total;
    if (replace_pass(is_str, data, data + len, old, old_len, rep, rep_len, max_rep, nullptr, &total) == 0) {
        return args[0];
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    replace_pass(is_str, data, data + len, old, old_len, rep, rep_len, max_rep, (byte *)vstr.buf, &total);
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(args[0]), &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

// ---------------------------------------------------------------------------------------------
// Case mapping and character classes (ASCII only: bytes of 128 and more are in no class)

static ox_obj_t str_map_case(ox_obj_t self, unichar (*map)(unichar)) {
    size_t len;
    const byte *data = text_data(self, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = (char)map(data[i]);
    }
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(self), &vstr);
}

static ox_obj_t str_lower(ox_obj_t self) { return str_map_case(self, unichar_tolower); }
static ox_obj_t str_upper(ox_obj_t self) { return str_map_case(self, unichar_toupper); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static OX_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// Every byte in the class (and at least one byte).
static ox_obj_t str_class_test(ox_obj_t self, bool (*in_class)(unichar)) {
    size_t len;
    const byte *data = text_data(self, &len);
    if (len == 0) {
        return ox_const_false;
    }
    for (size_t i = 0; i < len; i++) {
        if (!in_class(data[i])) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}

// Some byte is a letter, and every letter has the case.
static ox_obj_t str_case_test(ox_obj_t self, bool (*has_case)(unichar)) {
    size_t len;
    const byte *data = text_data(self, &len);
    bool seen_letter = false;
    for (size_t i = 0; i < len; i++) {
        if (unichar_isalpha(data[i])) {
            if (!has_case(data[i])) {
                return ox_const_false;
            }
            seen_letter = true;
        }
    }
    return ox_obj_new_bool(seen_letter);
}

static ox_obj_t str_isspace(ox_obj_t self) { return str_class_test(self, unichar_isspace); }
static ox_obj_t str_isalpha(ox_obj_t self) { return str_class_test(self, unichar_isalpha); }
static ox_obj_t str_isdigit(ox_obj_t self) { return str_class_test(self, unichar_isdigit); }
static ox_obj_t str_isupper(ox_obj_t self) { return str_case_test(self, unichar_isupper); }
static ox_obj_t str_islower(ox_obj_t self) { return str_case_test(self, unichar_islower); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static OX_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---------------------------------------------------------------------------------------------
// The method table and its windows

// One table, in this order, serves four types through windows onto it: array the rows before
// `hex` (its `append` and `extend`), memoryview `hex`, str and bytes everything from `find`,
// bytearray all rows.
static constexpr ox_rom_map_elem_t array_bytearray_str_bytes_locals_table[] = {
    {OX_OBJ_NEW_QSTR(OX_QSTR_append), OX_ROM_PTR(&ox_obj_array_append_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_extend), OX_ROM_PTR(&ox_obj_array_extend_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_obj_bytes_hex_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_fromhex), OX_ROM_PTR(&ox_obj_bytes_fromhex_classmethod_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_find), OX_ROM_PTR(&str_find_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rfind), OX_ROM_PTR(&str_rfind_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_index), OX_ROM_PTR(&str_index_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rindex), OX_ROM_PTR(&str_rindex_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_join), OX_ROM_PTR(&str_join_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_split), OX_ROM_PTR(&str_split_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rsplit), OX_ROM_PTR(&str_rsplit_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_startswith), OX_ROM_PTR(&str_startswith_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_endswith), OX_ROM_PTR(&str_endswith_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_strip), OX_ROM_PTR(&str_strip_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_lstrip), OX_ROM_PTR(&str_lstrip_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_rstrip), OX_ROM_PTR(&str_rstrip_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_format), OX_ROM_PTR(&ox_obj_str_format_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_replace), OX_ROM_PTR(&str_replace_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_count), OX_ROM_PTR(&str_count_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_lower), OX_ROM_PTR(&str_lower_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_upper), OX_ROM_PTR(&str_upper_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isspace), OX_ROM_PTR(&str_isspace_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isalpha), OX_ROM_PTR(&str_isalpha_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isdigit), OX_ROM_PTR(&str_isdigit_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_isupper), OX_ROM_PTR(&str_isupper_obj)},
    {OX_OBJ_NEW_QSTR(OX_QSTR_islower), OX_ROM_PTR(&str_islower_obj)},
};

static constexpr size_t TABLE_LEN = OX_ARRAY_SIZE(array_bytearray_str_bytes_locals_table);

// The row of key in the table (rows the array code adds first shift every window alike).
static constexpr size_t row_of(qstr key) {
    size_t i = 0;
    while (i < TABLE_LEN && array_bytearray_str_bytes_locals_table[i].key.u != OX_OBJ_NEW_QSTR(key).u) {
        i++;
    }
    return i;
}

static constexpr size_t HEX_ROW = row_of(OX_QSTR_hex);
static constexpr size_t FIND_ROW = row_of(OX_QSTR_find);
static_assert(HEX_ROW < TABLE_LEN && FIND_ROW < TABLE_LEN, "the windows start at hex and find");

// A read-only dict over rows [first, first + n) of the table.
static constexpr ox_obj_dict_t window(size_t first, size_t n) {
    return {{&ox_type_dict},
        ox_map_rom_rows(array_bytearray_str_bytes_locals_table + first, n)};
}

constinit const ox_obj_dict_t ox_obj_str_locals_dict = window(FIND_ROW, TABLE_LEN - FIND_ROW);
constinit const ox_obj_dict_t ox_obj_bytearray_locals_dict = window(0, TABLE_LEN);
constinit const ox_obj_dict_t ox_obj_array_locals_dict = window(0, HEX_ROW);
constinit const ox_obj_dict_t ox_obj_memoryview_locals_dict = window(HEX_ROW, 1);
