// The printing engine: padding (width, fill, alignment, grouped zeros), machine integers and
// floats with their sign rules, our own printf over any printer, and the console printer.
// Relies on the float formatter (py/formatfloat), interned strings and the message table.
#include "py/oxprint.h"

#include <string.h>

#include "py/formatfloat.h"
#include "py/ox_hal.h"
#include "py/qstr.h"

// ---------------------------------------------------------------------------------------------
// The console printer

static void plat_print_strn(void *, const char *str, size_t len) {
    ox_hal_stdout_tx_strn_cooked(str, len);
}

constinit const ox_print_t ox_plat_print = {nullptr, plat_print_strn};

// ---------------------------------------------------------------------------------------------
// Padding

// Padding is written in pieces of up to 16 characters from constant text.
static constexpr int PAD_PIECE = 16;
static constexpr char pad_spaces[] = "                ";
static constexpr char pad_zeros[] = "0000000000000000";
// print_fill hands out up to PAD_PIECE characters straight from these texts, so a shorter literal
// would make it read past the end.
static_assert(sizeof(pad_spaces) == PAD_PIECE + 1 && sizeof(pad_zeros) == PAD_PIECE + 1);

// Writes count copies of fill and returns how many were written; zero or a negative count writes
// nothing and gives 0. A fill of '\0' stands for a space. Twenty spaces go out as 16 and then 4,
// while other characters are sent one at a time from the parameter itself.
static int print_fill(const ox_print_t *print, int count, char fill) {
    const char *source = &fill;
    int piece = 1;
    if (fill == ' ' || fill == '\0') {
        source = pad_spaces;
        piece = PAD_PIECE;
    } else if (fill == '0') {
        source = pad_zeros;
        piece = PAD_PIECE;
    }
    for (int left = count; left > 0; left -= piece) {
        print->print_strn(print->data, source, (size_t)(left < piece ? left : piece));
    }
    return count > 0 ? count : 0;
}

// Zeros with a separator after every `group` of them, lined up with the separators of the
// digit text that ends the field of `width` characters: the first zero lands `width`
// places from the end.
static int print_zero_groups(const ox_print_t *print, int count, int width, char sep, int group) {
    // Holds one group of zeros and its separator, so group may be at most 7.
    char unit[8];
    int unit_len = group + 1;
    memset(unit, '0', (size_t)group);
    unit[group] = sep;
    // Starts part-way into the unit so that the last separator meets the digit text. For "1,234"
    // in a width of 9 with groups of 3, the offset is 3 - 9 % 4 = 2: "0," goes out first, then
    // "00", giving "0,001,234".
    int offset = unit_len - 1 - width % unit_len;
    for (int left = count; left > 0;) {
        int n = unit_len - offset < left ? unit_len - offset : left;
        print->print_strn(print->data, unit + offset, (size_t)n);
        left -= n;
        // Only the first piece is partial at its front; the following ones start at the beginning
        // of the unit.
        offset = 0;
    }
    return count > 0 ? count : 0;
}

int ox_print_str(const ox_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Writes str padded to at least width characters and returns the total written, fill included.
// Text longer than width is written whole, as pad is then negative and both sides stay 0.
int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width) {
    int pad = width - (int)len;
    char sep = (char)((flags & PF_FLAG_SEP_MASK) >> PF_FLAG_SEP_POS);
    int group = (int)((flags & PF_FLAG_GROUP_MASK) >> PF_FLAG_GROUP_POS);
    // Separators go among the fill only when it is zeros standing before the digits; with left or
    // centre adjustment the fill is plain.
    bool grouped = fill == '0' && sep != '\0' && group != 0 && !(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST));
    // For "1,234" in a width of 8 with groups of 3, 8 % 4 is 0 and the result would be ",001,234";
    // widening to 9 gives "0,001,234". Text that already fills its field is left alone.
    if (grouped && pad > 0 && width % (group + 1) == 0) {
        // A field of whole groups would start with a separator: take one zero more.
        width++;
        pad++;
    }
    int left = 0, right = 0;
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            // An odd pad puts the extra character on the right: 5 splits into 2 and 3.
            left = pad / 2;
            right = pad - left;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    // width must be the widened value here, because the separator positions are worked out from
    // it.
    int chrs = grouped ? print_zero_groups(print, left, width, sep, group) : print_fill(print, left, fill);
    if (len > 0) {
        print->print_strn(print->data, str, len);
        chrs += (int)len;
    }
    return chrs + print_fill(print, right, fill);
}

// ---------------------------------------------------------------------------------------------
// Numbers

// A machine integer given as sign character (or 0) and magnitude. With PAD_AFTER_SIGN the
// sign stands alone so that the fill goes between it and the digits.
static int print_machine_int(const ox_print_t *print, uint32_t magnitude, char sign, unsigned int base, char base_char,
                             unsigned int flags, char fill, int width) {
    // The callers use bases 10 and 16; base 2 would need up to 32 digits and not fit.
    char buf[12]; // 10 decimal digits of 32 bits and a sign
    char *end = buf + sizeof(buf);
    char *p = end;
    // Digits come out lowest first, so the buffer is filled backwards from its end. Testing after
    // the first digit makes zero print as "0".
    do {
        unsigned int d = magnitude % base;
        *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
        magnitude /= base;
    } while (magnitude != 0);
    int chrs = 0;
    if (sign != '\0') {
        // For -42 with "%05d" the '-' goes out first and the width drops to 4, so the digits
        // become "0042" and the whole "-0042". Without the flag the sign joins the digits and the
        // fill goes outside both.
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            chrs += ox_print_strn(print, &sign, 1, 0, 0, 0);
            width--;
        } else {
            *--p = sign;
        }
    }
    return chrs + ox_print_strn(print, p, (size_t)(end - p), flags, fill, width);
}

// '+' wins when both flags are set; '\0' means that no sign is printed.
static char sign_for_non_negative(unsigned int flags) {
    return (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : '\0';
}

// Room for the formatter's text, and for the ".0" and "%" appended after it.
static constexpr size_t PRINT_FLOAT_TEXT_SIZE = 33;
// The formatter is given only PRINT_FLOAT_TEXT_SIZE bytes, which leaves these three for the
// suffixes. The text is passed on by length, so the suffixes need no terminator after them.
static constexpr size_t PRINT_FLOAT_SUFFIX_ROOM = 3;

int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned int flags, char fill, int width, int prec) {
    char buf[PRINT_FLOAT_TEXT_SIZE + PRINT_FLOAT_SUFFIX_ROOM];
    int len = ox_format_float(f, buf, PRINT_FLOAT_TEXT_SIZE, fmt, prec, sign_for_non_negative(flags));
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && memchr(buf, '.', (size_t)len) == nullptr) {
        // No point, exponent, "inf" or "nan": an integral value, shown as a float.
        bool has_letter = false;
        for (int i = 0; i < len; i++) {
            // Setting bit 0x20 folds upper case to lower, so 'E' counts as an exponent too. The
            // 'n' covers both "inf" and "nan". Thus "5" becomes "5.0", while "1e+20" stays as it
            // is.
            char c = (char)(buf[i] | 0x20);
            has_letter |= c == 'e' || c == 'n';
        }
        if (!has_letter) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        // Added before padding, so that the percent sign counts towards the width.
        buf[len++] = '%';
    }
    // Separators belong to integer digits only.
    flags &= ~(PF_FLAG_SEP_MASK | PF_FLAG_GROUP_MASK);
    const char *s = buf;
    int chrs = 0;
    // In ASCII '+', '-' and space sort below '0', while digits and the letters of "inf" and "nan"
    // do not, so this finds a leading sign. With "%06.1f", -2.5 prints '-' and then "2.5" in a
    // width of 5, giving "-002.5".
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        chrs += ox_print_strn(print, buf, 1, 0, 0, 0);
        s++;
        len--;
        width--;
    }
    return chrs + ox_print_strn(print, s, (size_t)len, flags, fill, width);
}

// ---------------------------------------------------------------------------------------------
// printf

// Length of str, at most max_len when that is not negative.
static size_t text_len(const char *str, int max_len) {
    size_t len = 0;
    // The limit is tested before the character is read, so with a limit str need not be
    // terminated.
    while ((max_len < 0 || len < (size_t)max_len) && str[len] != '\0') {
        len++;
    }
    return len;
}

static size_t cut_to_precision(size_t len, int prec) {
    // A negative precision means no limit; otherwise the shorter of the two lengths is used.
    return prec >= 0 && (size_t)prec < len ? (size_t)prec : len;
}

// Each round sends the literal text up to the next '%' in one piece, then parses flags, width,
// precision, an optional 'l' and the conversion letter, in that order. Returns the number of
// characters written, padding included.
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, (size_t)(fmt - run));
            chrs += (int)(fmt - run);
        }
        if (*fmt == '\0') {
            break;
        }
        fmt++; // the '%'

        unsigned int flags = 0;
        char fill = ' ';
        // Flags may come in any order. A '0' here is always taken as a flag, so the width starts
        // at the first other digit: "%08x" gives fill '0' and width 8.
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
            width = width * 10 + (*fmt - '0');
        }
        // -1 marks a missing precision: strings are then not cut, and the float formatter receives
        // the -1 itself.
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                // The '*' takes its int from the arguments before the value to be printed, so
                // callers must pass them in that order.
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            // A negative value passed through '*' counts as 0, which keeps -1 for a precision that
            // was not given.
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            fmt++; // long is the machine word on both builds
        }
        char conv = *fmt;
        // The format ended inside a conversion. Leaving before the increment below keeps fmt from
        // stepping past the terminator.
        if (conv == '\0') {
            break;
        }
        fmt++;

        switch (conv) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs++;
                break;
            case 'b': {
                // A bool passed through variable arguments is promoted to int, so it has to be
                // read as one; the same holds for the char of 'c'.
                const char *word = va_arg(args, int) ? "true" : "false";
                chrs += ox_print_strn(print, word, strlen(word), flags, fill, width);
                break;
            }
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += ox_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'd': {
                int v = va_arg(args, int);
                char sign = v < 0 ? '-' : sign_for_non_negative(flags);
                // Negating as unsigned also handles the lowest int, whose magnitude 2147483648
                // does not fit in an int.
                uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                chrs += print_machine_int(print, magnitude, sign, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                // Unsigned conversions pass no sign, so the '+' and space flags have no effect on
                // them.
                chrs += print_machine_int(print, va_arg(args, unsigned int), '\0', 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_machine_int(print, va_arg(args, unsigned int), '\0', 16, conv == 'x' ? 'a' : 'A', flags,
                                          fill, width);
                break;
            case 'p':
            case 'P':
                chrs += ox_print_strn(print, "0x", 2, flags, fill, width);
                // The digits follow the prefix without padding or leading zeros; only the low 32
                // bits of the pointer are shown.
                chrs += print_machine_int(print, (uint32_t)(uintptr_t)va_arg(args, void *), '\0', 16, 'a', 0, 0, 0);
                break;
            case 's': {
                const char *str = va_arg(args, const char *);
                if (str == nullptr) {
                    // The precision does not shorten this replacement text.
                    chrs += ox_print_strn(print, "(null)", 6, flags, fill, width);
                } else {
                    chrs += ox_print_strn(print, str, text_len(str, prec), flags, fill, width);
                }
                break;
            }
            case 'q': {
                size_t len;
                // The length comes with the interned string, so the text is not scanned for a
                // terminator.
                const char *str = (const char *)qstr_data(va_arg(args, qstr), &len);
                chrs += ox_print_strn(print, str, cut_to_precision(len, prec), flags, fill, width);
                break;
            }
            case 'S': {
                // Expanded on the stack: messages are at most 255 characters.
                ox_rom_error_text_t msg = va_arg(args, ox_rom_error_text_t);
                // The size includes the terminator, hence the size - 1 when printing.
                size_t size = decompress_length(msg);
                char text[size];
                decompress(msg, text);
                chrs += ox_print_strn(print, text, cut_to_precision(size - 1, prec), flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                // A float is promoted to double in variable arguments, so it is read as a double
                // and narrowed. The conversion letter goes to the formatter unchanged.
                chrs += ox_print_float(print, (ox_float_t)va_arg(args, double), conv, flags, fill, width, prec);
                break;
            default:
                // No argument is consumed for an unknown letter, as its type is not known; any
                // conversion after it would read the wrong one.
                assert(!"unsupported conversion");
                break;
        }
    }
    return chrs;
}

int ox_printf(const ox_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int chrs = ox_vprintf(print, fmt, args);
    va_end(args);
    return chrs;
}

// The parser walks plain characters, so the whole format is expanded into a stack buffer first; it
// lives until ox_vprintf has returned.
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t fmt, va_list args) {
    size_t size = decompress_length(fmt);
    char text[size];
    decompress(fmt, text);
    return ox_vprintf(print, text, args);
}

int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int chrs = ox_vcprintf(print, fmt, args);
    va_end(args);
    return chrs;
}
