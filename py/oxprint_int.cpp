// Integers of any size for the script's `%` and format(): sign, base prefix, precision as a
// minimum digit count, and zero padding whose separators follow the digits' own grouping.
// The digit text comes from the int type (ox_obj_int_formatted).
#include "py/objint.h"
#include "py/oxprint.h"

// Digits of a 32-bit value in base 2 with separators, prefix and sign: no small int needs the heap.
static constexpr size_t INT_TEXT_STACK_SIZE = 48;

// "0b", "0o" (or "0" alone without the octal letter) and "0x", the letter in base_char's case.
static int base_prefix(char *out, unsigned int base, int base_char, unsigned int flags) {
    if (!(flags & PF_FLAG_SHOW_PREFIX) || base == 10) {
        return 0;
    }
    out[0] = '0';
    if (base == 8 && !(flags & PF_FLAG_SHOW_OCTAL_LETTER)) {
        return 1;
    }
    char letter = base == 2 ? 'b' : base == 8 ? 'o' : 'x';
    out[1] = (char)(letter - 'a' + base_char);
    return 2;
}

static bool is_int_object(ox_obj_t x) {
    return ox_obj_is_small_int(x) || ox_obj_is_exact_type(x, &ox_type_int);
}

int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, unsigned int base, int base_char, unsigned int flags, char fill,
                    int width, int prec) {
    assert(base == 2 || base == 8 || base == 10 || base == 16);
    if (!is_int_object(x)) {
        x = ox_obj_new_int(ox_obj_get_int(x));
    }
    if (!(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    char sign = '\0'; // a negative value's '-' comes with its digit text
    if (ox_obj_int_sign(x) >= 0) {
        sign = (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : '\0';
    }
    char prefix[3] = {};
    int prefix_len = base_prefix(prefix, base, base_char, flags);
    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    char comma = (char)((flags & PF_FLAG_SEP_MASK) >> PF_FLAG_SEP_POS);

    char stack_buf[INT_TEXT_STACK_SIZE];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    const char *str;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        // Sign and prefix are printed apart, so the bare digits are formatted.
        str = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, "", (char)base_char, comma);
        if (*str == '-') {
            sign = '-';
            str++;
            fmt_size--;
        }
    } else {
        char glued[4] = {};
        int n = 0;
        if (sign != '\0') {
            glued[n++] = sign;
        }
        memcpy(glued + n, prefix, (size_t)prefix_len);
        str = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, glued, (char)base_char, comma);
    }

    int chrs = 0;
    if (prec > 1) {
        // Precision is a minimum digit count; the rest of the width is blanks.
        int digits = (int)fmt_size > prec ? (int)fmt_size : prec;
        int blanks = width - ((sign != '\0') + prefix_len + digits);
        if (!(flags & PF_FLAG_LEFT_ADJUST)) {
            chrs += ox_print_strn(print, "", 0, 0, ' ', blanks);
        }
        chrs += ox_print_strn(print, &sign, sign != '\0', 0, 0, 0);
        chrs += ox_print_strn(print, prefix, (size_t)prefix_len, 0, 0, 0);
        chrs += ox_print_strn(print, str, fmt_size, 0, '0', prec);
        if (flags & PF_FLAG_LEFT_ADJUST) {
            chrs += ox_print_strn(print, "", 0, 0, ' ', blanks);
        }
    } else if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sign != '\0') {
            chrs += ox_print_strn(print, &sign, 1, 0, 0, 0);
            width--;
        }
        chrs += ox_print_strn(print, prefix, (size_t)prefix_len, 0, 0, 0);
        width -= prefix_len;
        // Only here is the padded text pure digits, so only here do zeros get separators.
        unsigned int group = comma != '\0' ? (base == 10 ? 3 : 4) : 0;
        chrs += ox_print_strn(print, str, fmt_size, flags | (group << PF_FLAG_GROUP_POS), fill, width);
    } else {
        chrs += ox_print_strn(print, str, fmt_size, flags, fill, width);
    }
    if (buf != stack_buf) {
        m_free(buf);
    }
    return chrs;
}
