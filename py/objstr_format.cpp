// String formatting: the `format` method with its replacement fields and format-spec
// mini-language (f-strings arrive here as format calls), and the printf-style `%` operator
// of str and bytes. Both parse the template and drive the padding printers of py/oxprint;
// every malformed template is the one terse ValueError.
#include "py/objstr.h"

#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

// Both languages scan a template from left to right, copying literal runs into a growing vstr and
// sending each directive's value through a print object that appends to the same buffer. In the
// brace language, format_template and format_field call each other for fields nested in a spec,
// and outer and nested fields share one arg_i, hence one numbering. The percent language tracks
// its positional values in a modulo_args and takes them in the order width, precision, value. Both
// entry points that return an object hand the finished buffer to ox_obj_new_str_type_from_vstr, so
// the result has the template's type.
OX_NORETURN static void terse_str_format_value_error(void) { ox_raise_ValueError(OX_ERROR_TEXT("bad format string")); }

// The two bools are matched by identity because the exact type test accepts int alone; they then
// format as integers wherever a spec is present.
static bool arg_looks_integer(ox_obj_t x) {
    return ox_obj_is_small_int(x) || ox_obj_is_exact_type(x, &ox_type_int) || x == ox_const_false ||
           x == ox_const_true;
}

// Decides two defaults in parse_format_spec: numbers align right and text left, and a leading '0'
// in the width means padding after the sign for numbers alone.
static bool arg_looks_numeric(ox_obj_t x) { return arg_looks_integer(x) || ox_obj_is_float(x); }

// Widths and precisions saturate here (no field that wide fits the heap anyway).
static constexpr int FIELD_NUMBER_MAX = 100000000;

// A run of decimal digits at p into *n (left untouched when there is none); returns the
// first character after the run.
static const char *str_to_int(const char *p, const char *top, int *n) {
    // Leaving *n alone lets each caller preset its own default, such as -1 for an unset width in a
    // spec or 0 in a % directive. The cast to byte keeps characters from 0x80 up from turning
    // negative where char is signed.
    if (p < top && unichar_isdigit((unichar)(byte)*p)) {
        int v = 0;
        for (; p < top && unichar_isdigit((unichar)(byte)*p); p++) {
            // The largest v still multiplied is 99999999, which gives at most 999999999 and so
            // fits a 32-bit int. Any digit after that sets v to 100000000, where it stays, so a
            // long run of digits cannot overflow.
            v = v < FIELD_NUMBER_MAX ? v * 10 + (*p - '0') : FIELD_NUMBER_MAX;
        }
        *n = v;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Pieces shared by both languages

// Bytes of the first `prec` characters of text: whole code points for str, bytes otherwise.
static size_t text_prefix_len(const byte *data, size_t len, int prec, bool is_str) {
    // A negative precision means that none was given, so the whole text is kept.
    if (prec < 0) {
        return len;
    }
    if (!is_str) {
        return (size_t)prec < len ? (size_t)prec : len;
    }
    const byte *p = data;
    const byte *end = data + len;
    // Stops at the precision or at the end of the text, whichever comes first. For "héllo" and a
    // precision of 2 it steps over one byte and then two, so the result is 3 bytes.
    for (int n = 0; n < prec && p < end; n++) {
        p = utf8_next_char(p);
    }
    return (size_t)(p - data);
}

// Text padded to `width` characters: the padding engine counts bytes, so a str's
// multi-byte characters widen the field by their extra bytes.
static void print_text(const ox_print_t *print, const byte *data, size_t len, bool is_str, unsigned int flags,
                       char fill, int width, int prec) {
    // The cut comes first because the width has to be filled around the shortened text, not the
    // original.
    len = text_prefix_len(data, len, prec, is_str);
    if (is_str && width > 0) {
        // For "é" in a field of 5, len is 2 and the character count 1, so width becomes 6; the
        // engine then adds 4 fill bytes and the field shows 5 characters. An unset width of -1
        // never gets here.
        width += (int)(len - utf8_charlen(data, len));
    }
    ox_print_strn(print, (const char *)data, len, flags, fill, width);
}

// The code point of an integer as a character of the template: UTF-8 in a str, the low
// byte in bytes.
static void print_char_of_int(const ox_print_t *print, ox_obj_t x, bool is_str, unsigned int flags, char fill,
                              int width) {
    ox_int_t c = ox_obj_get_int(x);
    char buf[4];
    size_t len = 1;
    if (!is_str) {
        // The cast keeps the low eight bits: 321, which is 256 + 65, comes out as 'A'.
        buf[0] = (char)c;
    } else {
        // Besides giving the right error, the upper bound keeps the encoded character within the
        // four bytes of buf.
        if (c < 0 || c > 0x10ffff) {
            ox_raise_ValueError(OX_ERROR_TEXT("chr() arg not in range(0x110000)"));
        }
        vstr_t vstr;
        // The vstr writes straight into buf on the stack, so there is no heap buffer to release
        // afterwards.
        vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
        vstr_add_char(&vstr, (uint32_t)c);
        len = vstr.len;
    }
    print_text(print, (const byte *)buf, len, is_str, flags, fill, width, -1);
}

// The str (or repr) text of any value, in a buffer the caller clears.
static void value_text(vstr_t *vstr, ox_obj_t value, ox_print_kind_t kind) {
    ox_print_t print;
    vstr_init_print(vstr, 16, &print);
    ox_obj_print_helper(&print, value, kind);
}

// The value with `!r` / `!s` applied: a text object.
static ox_obj_t converted_text(ox_obj_t value, ox_print_kind_t kind) {
    // A str under `!s` is already its own text, so it is returned as it is, without a copy.
    if (kind == PRINT_STR && ox_obj_is_str(value)) {
        return value;
    }
    vstr_t vstr;
    value_text(&vstr, value, kind);
    // The new object takes over the buffer, which is why there is no vstr_clear here, unlike in
    // the direct users of value_text.
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}

// ---------------------------------------------------------------------------------------------
// The format method

namespace {

// One parsed format field: fill, alignment, sign, width, precision and type.
struct format_spec {
    char fill = '\0';  // '\0' until given
    char align = '\0'; // '\0' until given
    // A given '-' is stored here although it sets no flag, so that the check against types 's' and
    // 'c' can see it.
    char sign = '\0';
    char type = '\0';
    unsigned int flags = 0;
    // For width and precision alike, -1 means not given; a given 0 is a real value.
    int width = -1;
    int prec = -1;
};

// The values a template draws from.
struct format_args {
    // Because the template is counted, the values are args[1] to args[n_args - 1], and a call
    // without values has n_args equal to 1.
    size_t n_args; // args[0] is the template itself
    const ox_obj_t *args;
    // May be null when there are no keyword arguments; field_value tests for that before the
    // lookup.
    ox_map_t *kwargs;
    bool is_str; // the template's type: str or bytes
};

} // namespace

static bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// [[fill] align] [sign] ['#'] ['0'] [width] [',' or '_'] ['.' precision] [type]
static format_spec parse_format_spec(const char *s, const char *top, bool numeric) {
    format_spec spec;
    if (s < top) {
        if (is_align(*s)) {
            spec.align = *s++;
        } else if (top - s >= 2 && is_align(s[1])) {
            // The fill counts as one when an alignment character follows it: "*>8" gives fill '*',
            // alignment '>' and leaves "8" to be read as the width.
            spec.fill = s[0];
            spec.align = s[1];
            s += 2;
        }
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        spec.sign = *s;
        spec.flags |= *s == '+' ? PF_FLAG_SHOW_SIGN : *s == ' ' ? PF_FLAG_SPACE_SIGN : 0;
        s++;
    }
    if (s < top && *s == '#') {
        spec.flags |= PF_FLAG_SHOW_PREFIX;
        s++;
    }
    // For a number, "08" turns -42 into -0000042, as the zeros go between sign and digits. For
    // text the zero is just the fill, so "ab" under "05" becomes "ab000". An explicit alignment or
    // fill given earlier wins over both defaults.
    if (s < top && *s == '0') {
        if (spec.align == '\0' && numeric) {
            spec.align = '=';
        }
        if (spec.fill == '\0') {
            spec.fill = '0';
        }
        s++;
    }
    s = str_to_int(s, top, &spec.width);
    if (s < top && (*s == ',' || *s == '_')) {
        // The separator character itself is stored in the upper bits of flags, so the integer
        // printer learns both that grouping is wanted and which character to use.
        spec.flags |= (unsigned int)(byte)*s << PF_FLAG_SEP_POS;
        s++;
    }
    if (s < top && *s == '.') {
        s = str_to_int(s + 1, top, &spec.prec); // a bare '.' leaves the precision unset
    }
    if (s < top && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        spec.type = *s++;
    }
    // The parts are read in one fixed order, so whatever is out of place is left over here: in
    // "5d3" the "3" remains after the type.
    if (s != top) {
        terse_str_format_value_error();
    }
    if (spec.sign != '\0' && (spec.type == 's' || spec.type == 'c')) {
        terse_str_format_value_error();
    }
    if (spec.fill == '\0') {
        spec.fill = ' ';
    }
    if (spec.align == '\0') {
        spec.align = numeric ? '>' : '<';
    }
    // Right alignment sets no flag, being what the padding engine does when none of these three is
    // present.
    switch (spec.align) {
        case '=':
            spec.flags |= PF_FLAG_PAD_AFTER_SIGN;
            break;
        case '^':
            spec.flags |= PF_FLAG_CENTER_ADJUST;
            break;
        case '<':
            spec.flags |= PF_FLAG_LEFT_ADJUST;
            break;
        default:
            break;
    }
    return spec;
}

// strchr also finds the terminating NUL of its list, so without the first test an unset type would
// count as a float type.
static bool is_float_type(char c) { return c != '\0' && strchr("eEfFgG", c) != nullptr; }

// The spec is taken by value because the percent case adds a flag that must not reach the caller's
// copy.
static void format_float_value(const ox_print_t *print, ox_float_t f, format_spec spec) {
    char type = spec.type;
    if (type == '\0' || type == 'n') {
        type = 'g';
    } else if (type == '%') {
        // A value of 0.25 is printed as 25 in 'f' form, and the flag makes the printer add the
        // percent sign.
        f *= 100.0f;
        type = 'f';
        spec.flags |= PF_FLAG_ADD_PERCENT;
    } else if (!is_float_type(type)) {
        terse_str_format_value_error();
    }
    ox_print_float(print, f, type, spec.flags, spec.fill, spec.width, spec.prec);
}

// One value under a parsed spec.
static void format_value(const ox_print_t *print, ox_obj_t value, const format_spec &spec, bool is_str) {
    // Integers are tested before floats and include the bools, so True under "{:d}" prints as 1,
    // while a plain "{}" never comes here and prints True.
    if (arg_looks_integer(value)) {
        unsigned int base = 10;
        int base_char = 'a';
        unsigned int flags = spec.flags;
        switch (spec.type) {
            case '\0':
            case 'd':
            case 'n':
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                if (flags & PF_FLAG_SHOW_PREFIX) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                }
                break;
            case 'c':
                print_char_of_int(print, value, is_str, flags, spec.fill, spec.width);
                return;
            default:
                // An integer under a float type is converted first: 3 under ".2f" prints as 3.00.
                // Any other type left over, such as 's', is an error that does not return, so
                // control never falls through to the integer printer.
                if (spec.type == '%' || is_float_type(spec.type)) {
                    format_float_value(print, ox_obj_get_float(value), spec);
                    return;
                }
                terse_str_format_value_error();
        }
        ox_print_ox_int(print, value, base, base_char, flags, spec.fill, spec.width, 0);
        return;
    }
    if (ox_obj_is_float(value)) {
        format_float_value(print, ox_obj_float_get(value), spec);
        return;
    }
    // What remains is not a number, so it has no sign to pad after and accepts no type but 's'.
    if (spec.align == '=' || (spec.type != '\0' && spec.type != 's')) {
        terse_str_format_value_error();
    }
    size_t len;
    // Raises TypeError for a value that is neither str nor bytes, such as a list. With `!s` or
    // `!r` such a value has already become a str and passes.
    const byte *data = ox_obj_str_get_data(value, &len);
    // Whether characters or bytes are counted depends on the value, not on the template.
    print_text(print, data, len, ox_obj_is_str(value), spec.flags, spec.fill, spec.width, spec.prec);
}

OX_NORETURN static void raise_index_out_of_range(void) {
    ox_raise_IndexError_varg(OX_ERROR_TEXT("%q index out of range"), OX_QSTR_tuple);
}

// The value a field name selects: the next automatic index, a decimal index or a keyword.
static ox_obj_t field_value(const char *name, const char *name_top, int *arg_i, const format_args &fa) {
    ox_obj_t value;
    const char *rest = name;
    if (name == name_top) {
        // Automatic and manual numbering may not be mixed: "{0}{}" is refused here and "{}{0}" in
        // the digit branch. Keyword names leave arg_i alone and can go with either.
        if (*arg_i < 0) {
            terse_str_format_value_error();
        }
        // Automatic numbering starts at 1 because args[0] holds the template, which also frees 0
        // to mean that no numbering has been chosen yet.
        if (*arg_i == 0) {
            *arg_i = 1;
        }
        if ((size_t)*arg_i >= fa.n_args) {
            raise_index_out_of_range();
        }
        value = fa.args[(*arg_i)++];
    } else if (unichar_isdigit((unichar)(byte)*name)) {
        if (*arg_i > 0) {
            terse_str_format_value_error();
        }
        int index = 0;
        rest = str_to_int(name, name_top, &index);
        // Shifts past the template before comparing: with two values n_args is 3, so index 1
        // passes as 2 and index 2 is refused as 3.
        if ((size_t)index + 1 >= fa.n_args) {
            raise_index_out_of_range();
        }
        value = fa.args[index + 1];
        *arg_i = -1;
    } else {
        while (rest < name_top && *rest != '.' && *rest != '[') {
            rest++;
        }
        // Looks for an already interned name instead of creating one. OX_QSTRnull means there is
        // no such name, so the lookup is skipped and KeyError follows.
        qstr key = qstr_find_strn(name, (size_t)(rest - name));
        ox_map_elem_t *elem = nullptr;
        if (key != OX_QSTRnull && fa.kwargs != nullptr) {
            elem = ox_map_lookup(fa.kwargs, OX_OBJ_NEW_QSTR(key), OX_MAP_LOOKUP);
        }
        if (elem == nullptr) {
            ox_raise_type_arg(&ox_type_KeyError, ox_obj_new_str(name, (size_t)(rest - name)));
        }
        value = elem->value;
    }
    // Anything after the index or keyword, as in "{0.real}", ends up here. The value is looked up
    // first, so a missing argument is reported ahead of this error.
    if (rest != name_top) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("attributes not supported"));
    }
    return value;
}

static void format_template(vstr_t *out, const char *str, const char *top, int *arg_i, const format_args &fa);

// Adapts vstr_add_strn to the callback form of a print object, so that printers append to the
// output without an intermediate string.
static void vstr_out(void *data, const char *str, size_t len) { vstr_add_strn((vstr_t *)data, str, len); }

// One replacement field from just after its '{'; returns the position after its '}'.
static const char *format_field(vstr_t *out, const char *str, const char *top, int *arg_i, const format_args &fa) {
    const char *name = str;
    while (str < top && *str != '!' && *str != ':' && *str != '}') {
        str++;
    }
    if (str == top) {
        terse_str_format_value_error();
    }
    const char *name_top = str;
    char conversion = '\0';
    if (*str == '!') {
        str++;
        if (str == top || (*str != 'r' && *str != 's')) {
            terse_str_format_value_error();
        }
        conversion = *str++;
    }
    const char *spec_start = nullptr;
    const char *spec_top = nullptr;
    if (str < top && *str == ':') {
        spec_start = ++str;
        // Braces are counted so that a nested field's '}' does not end the outer one. In "{:{w}}"
        // the depth goes to 1 and back to 0, the second '}' stops the loop, and the spec text is
        // "{w}".
        for (int depth = 0; str < top; str++) {
            if (*str == '{') {
                depth++;
            } else if (*str == '}') {
                if (depth == 0) {
                    break;
                }
                depth--;
            }
        }
        spec_top = str;
    }
    // Catches an unclosed field as well as stray text after a conversion, as in "{!rx}".
    if (str == top || *str != '}') {
        terse_str_format_value_error();
    }
    // The value is picked before nested fields are expanded, which fixes the automatic order: in
    // "{:{}}" the first argument is the value and the second its width.
    ox_obj_t value = field_value(name, name_top, arg_i, fa);
    ox_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;

    ox_print_t print = {out, vstr_out};
    if (spec_start == nullptr) {
        // No spec: the value's text as it is.
        ox_obj_print_helper(&print, value, kind);
        return str + 1;
    }
    // Conversion comes before the numeric test, so a converted number is laid out as text: 42
    // under "{!s:05}" gives "42000", not "00042".
    if (conversion != '\0') {
        value = converted_text(value, kind);
    }
    bool numeric = arg_looks_numeric(value);
    if (memchr(spec_start, '{', (size_t)(spec_top - spec_start)) == nullptr) {
        // Without nested fields (the format text holds no '}' either) expanding changes nothing.
        format_value(&print, value, parse_format_spec(spec_start, spec_top, numeric), fa.is_str);
        return str + 1;
    }
    // Nested fields (a width from an argument) are expanded before the format text is read.
    ox_cstack_check();
    vstr_t spec_text;
    vstr_init(&spec_text, 16);
    format_template(&spec_text, spec_start, spec_top, arg_i, fa);
    // The numeric flag still describes the outer value, whatever types the nested fields had.
    format_spec spec = parse_format_spec(spec_text.buf, spec_text.buf + spec_text.len, numeric);
    // The parsed spec holds characters and numbers but no pointers into the text, so the buffer
    // can go before the value is printed.
    vstr_clear(&spec_text);
    format_value(&print, value, spec, fa.is_str);
    return str + 1;
}

static void format_template(vstr_t *out, const char *str, const char *top, int *arg_i, const format_args &fa) {
    while (str < top) {
        const char *run = str;
        while (str < top && *str != '{' && *str != '}') {
            str++;
        }
        vstr_add_strn(out, run, (size_t)(str - run));
        if (str == top) {
            break;
        }
        if (*str == '}') {
            // A closing brace outside a field has to be doubled; a single one is malformed, also
            // at the very end of the template.
            if (str + 1 == top || str[1] != '}') {
                terse_str_format_value_error();
            }
            vstr_add_byte(out, '}');
            str += 2;
            continue;
        }
        str++;
        // If the '{' was the last character, str equals top here and format_field raises the error
        // for the unclosed field.
        if (str < top && *str == '{') {
            vstr_add_byte(out, '{');
            str++;
            continue;
        }
        str = format_field(out, str, top, arg_i, fa);
    }
}

void ox_obj_str_format_helper(vstr_t *out, const char *str, const char *top, int *arg_i, size_t n_args,
                              const ox_obj_t *args, ox_map_t *kwargs) {
    // args[0] is read here for its type alone, as the text comes in through str and top, so n_args
    // must be at least 1. A bytearray template counts as bytes.
    format_args fa = {n_args, args, kwargs,
        !ox_obj_is_type(args[0], &ox_type_bytes) && !ox_obj_is_type(args[0], &ox_type_bytearray)};
    format_template(out, str, top, arg_i, fa);
}

ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_obj_t self = args[0];
    size_t len;
    const char *str;
    ox_buffer_info_t info;
    // A bytearray needs its own path because ox_obj_str_get_data raises TypeError for anything but
    // str or bytes.
    if (ox_obj_is_type(self, &ox_type_bytearray) && ox_get_buffer(self, &info, OX_BUFFER_READ)) {
        str = (const char *)info.buf; // a bytearray lends its buffer
        len = info.len;
    } else {
        str = (const char *)ox_obj_str_get_data(self, &len);
    }
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    int arg_i = 0;
    ox_obj_str_format_helper(&vstr, str, str + len, &arg_i, n_args, args, kwargs);
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(self), &vstr);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_obj_str_format_obj, 1, ox_obj_str_format);

// ---------------------------------------------------------------------------------------------
// The % operator

// A tuple, or a type that iterates as a tuple does (a named tuple).
static bool iterates_as_tuple(ox_obj_t o) {
    // Values that are not heap objects, and null, are ruled out before the type's slots are
    // examined.
    if (!ox_obj_is_obj(o) || o == OX_OBJ_NULL) {
        return false;
    }
    const ox_obj_type_t *t = ox_obj_get_type(o);
    // The presence of the iter slot is tested before it is read; sharing tuple's getiter function
    // is what marks a type as tuple-like.
    return t == &ox_type_tuple || (OX_OBJ_TYPE_HAS_SLOT(t, iter) && ox_type_get_slot(t, OX_SLOT_iter).getiter ==
                                                                     ox_type_get_slot(&ox_type_tuple, OX_SLOT_iter).getiter);
}

namespace {

// The positional values of a `%` directive and how far they have been used.
struct modulo_args {
    // Borrowed, never freed here: it points either into the right-hand tuple or at the caller's
    // own rhs variable.
    const ox_obj_t *items;
    size_t n;
    size_t next = 0;

    ox_obj_t take() {
        if (next >= n) {
            ox_raise_TypeError(OX_ERROR_TEXT("format string needs more arguments"));
        }
        return items[next++];
    }
};

} // namespace

// Guards each read of the next template character, so that a directive cut short, such as "%" or
// "%5", raises instead of reading past the end.
static void need_more(const char *str, const char *top) {
    if (str >= top) {
        terse_str_format_value_error();
    }
}

// The value of a "%(name)" directive from just after its '('; returns the position after ')'.
static const char *named_value(const char *str, const char *top, ox_obj_t dict, ox_obj_t *value) {
    if (dict == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("format needs a dict"));
    }
    const char *key = str;
    // The key ends at the first ')', since parentheses inside it are not matched up.
    while (str < top && *str != ')') {
        str++;
    }
    need_more(str, top);
    *value = ox_obj_dict_get(dict, ox_obj_new_str(key, (size_t)(str - key)));
    return str + 1;
}

// '*' takes a positional value, else decimal digits; returns the position after them.
static const char *star_or_int(const char *str, const char *top, modulo_args *values, int *n) {
    // Reads *str without a bounds check, so callers must run need_more first.
    if (*str == '*') {
        *n = ox_obj_get_int(values->take());
        return str + 1;
    }
    return str_to_int(str, top, n);
}

// One conversion of the `%` operator.
static void modulo_conversion(const ox_print_t *print, char conv, ox_obj_t value, bool is_str, unsigned int flags,
                              char fill, int width, int prec) {
    if (is_float_type(conv)) {
        ox_print_float(print, ox_obj_get_float(value), conv, flags, fill, width, prec);
        return;
    }
    switch (conv) {
        case 'd':
        case 'i':
        case 'u':
            // A float is accepted by the decimal conversions and turned into an integer
            // beforehand; the hexadecimal and octal ones pass their value on unchanged.
            if (ox_obj_is_float(value)) {
                value = ox_obj_new_int_from_float(ox_obj_float_get(value));
            }
            ox_print_ox_int(print, value, 10, 'a', flags, fill, width, prec);
            return;
        case 'x':
        case 'X':
            ox_print_ox_int(print, value, 16, conv == 'x' ? 'a' : 'A', flags, fill, width, prec);
            return;
        case 'o':
            if (flags & PF_FLAG_SHOW_PREFIX) {
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
            }
            ox_print_ox_int(print, value, 8, 'a', flags, fill, width, prec);
            return;
        case 'c':
            if (ox_obj_is_str(value)) {
                size_t len;
                const byte *data = ox_obj_str_get_data_no_check(value, &len);
                // Counts characters rather than bytes, so "é" qualifies with its two bytes. A
                // longer or empty str drops out of the branches to the TypeError.
                if (utf8_charlen(data, len) == 1) {
                    print_text(print, data, len, is_str, flags, ' ', width, -1);
                    return;
                }
            } else if (arg_looks_integer(value)) {
                print_char_of_int(print, value, is_str, flags, ' ', width);
                return;
            }
            ox_raise_TypeError_varg(OX_ERROR_TEXT("%%c needs int or char"));
        case 'r':
        case 's': {
            size_t len;
            const byte *data;
            vstr_t vstr;
            // Puts the vstr into an empty state by hand, so that the shared vstr_clear below has
            // nothing to release when value_text was never called.
            vstr.buf = nullptr;
            vstr.fixed_buf = false;
            bool text_is_str = true;
            // Bytes go in unquoted when the template is bytes too; in a str template they take the
            // last branch and appear in their printed form.
            if (conv == 's' && !is_str && ox_obj_is_type(value, &ox_type_bytes)) {
                data = ox_obj_str_get_data_no_check(value, &len); // raw bytes into bytes
                text_is_str = false;
            } else if (conv == 's' && ox_obj_is_str(value)) {
                data = ox_obj_str_get_data_no_check(value, &len);
            } else {
                value_text(&vstr, value, conv == 'r' ? PRINT_REPR : PRINT_STR);
                data = (const byte *)vstr.buf;
                len = vstr.len;
            }
            // The fill is a fixed space, so the '0' flag does not put zeros into text.
            print_text(print, data, len, text_is_str, flags, ' ', width, prec);
            vstr_clear(&vstr);
            return;
        }
        default:
            terse_str_format_value_error();
    }
}

// The flag characters of a directive, in any order, and what each sets ('0' also makes the
// fill a zero).
static constexpr char modulo_flag_chars[] = "-+ #0";
// Entry i belongs to character i of modulo_flag_chars, so the two must be changed together. The
// assertion below compares their lengths, less the string's NUL, but cannot notice a changed
// order.
static constexpr unsigned int modulo_flags[] = {PF_FLAG_LEFT_ADJUST, PF_FLAG_SHOW_SIGN, PF_FLAG_SPACE_SIGN,
                                                PF_FLAG_SHOW_PREFIX, PF_FLAG_PAD_AFTER_SIGN};
static_assert(sizeof(modulo_flag_chars) - 1 == OX_ARRAY_SIZE(modulo_flags));

ox_obj_t ox_obj_str_modulo_format(ox_obj_t template_in, ox_obj_t rhs) {
    size_t len;
    const char *str = (const char *)ox_obj_str_get_data_no_check(template_in, &len);
    const char *top = str + len;
    bool is_str = !ox_obj_is_type(template_in, &ox_type_bytes);
    // A right-hand side that is not a tuple is treated as a list of one value, read straight from
    // the parameter.
    modulo_args values = {&rhs, 1};
    if (iterates_as_tuple(rhs)) {
        ox_obj_t *items;
        ox_obj_tuple_get(rhs, &values.n, &items);
        values.items = items;
    }
    // A dict also stays the single positional value, so "%s" with a dict prints the whole dict.
    ox_obj_t dict = ox_obj_is_type(rhs, &ox_type_dict) ? rhs : OX_OBJ_NULL;

    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, len + 16, &print);
    while (str < top) {
        const char *run = str;
        while (str < top && *str != '%') {
            str++;
        }
        vstr_add_strn(&vstr, run, (size_t)(str - run));
        if (str == top) {
            break;
        }
        str++;
        need_more(str, top);
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            str++;
            continue;
        }
        ox_obj_t value = OX_OBJ_NULL;
        if (*str == '(') {
            str = named_value(str + 1, top, dict, &value);
        }
        unsigned int flags = 0;
        // The test for '\0' is needed because strchr would match the list's terminating NUL and
        // give index 5, one past the end of modulo_flags. Flags are or-ed together, so repeating
        // one changes nothing.
        for (const char *f; str < top && *str != '\0' && (f = strchr(modulo_flag_chars, *str)) != nullptr; str++) {
            flags |= modulo_flags[f - modulo_flag_chars];
        }
        char fill = (flags & PF_FLAG_PAD_AFTER_SIGN) ? '0' : ' ';
        need_more(str, top);
        int width = 0;
        str = star_or_int(str, top, &values, &width);
        // For "%*d" with (-5, 42) the width becomes 5 and the output is "42" followed by three
        // spaces.
        if (width < 0) {
            flags |= PF_FLAG_LEFT_ADJUST; // a negative width from '*' pads on the right
            width = -width;
        }
        int prec = -1;
        need_more(str, top);
        if (*str == '.') {
            str++;
            need_more(str, top);
            // A '.' without digits means precision 0 here, so "%.s" prints nothing, whereas a bare
            // '.' in a format spec leaves the precision unset.
            prec = 0;
            str = star_or_int(str, top, &values, &prec);
        }
        need_more(str, top);
        // Taken after both stars, so "%*.*f" with (8, 2, 3.14159) reads width 8, then precision 2,
        // then the number. A value found by name is already set and uses up no positional one.
        if (value == OX_OBJ_NULL) {
            value = values.take();
        }
        modulo_conversion(&print, *str++, value, is_str, flags, fill, width, prec);
    }
    // Every positional value must be used: "%d" with (1, 2) stops at next 1 of 2 and raises. A
    // dict is exempt, because lookups by name do not advance next.
    if (dict == OX_OBJ_NULL && values.next != values.n) {
        ox_raise_TypeError(OX_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(template_in), &vstr);
}
