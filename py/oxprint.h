// Printers: an output sink made of a context pointer and a write function, the padding
// engine behind every width/fill/alignment rule, the number printers used by the script's
// `%` and format(), and our own printf (ox_printf) over any printer.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "py/obj.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Formatter flags.
#define PF_FLAG_LEFT_ADJUST (0x001)
#define PF_FLAG_SHOW_SIGN (0x002)
#define PF_FLAG_SPACE_SIGN (0x004)
#define PF_FLAG_SHOW_PREFIX (0x008)
#define PF_FLAG_PAD_AFTER_SIGN (0x010)
#define PF_FLAG_CENTER_ADJUST (0x020)
#define PF_FLAG_ADD_PERCENT (0x040)
#define PF_FLAG_SHOW_OCTAL_LETTER (0x080)
#define PF_FLAG_ALWAYS_DECIMAL (0x100)
// Bits 9 to 16 hold the digit-grouping separator ("," or "_"), 0 for none.
#define PF_FLAG_SEP_POS (9)
#define PF_FLAG_SEP_MASK (0xffu << PF_FLAG_SEP_POS)
// Bits 17 to 19: digits per separator group of the text being padded (3 for decimal, 4 for
// other bases). Only the integer printer sets them, for the bare digit text it pads; so
// zero padding carries separators for grouped integers and never for floats or text.
#define PF_FLAG_GROUP_POS (17)
#define PF_FLAG_GROUP_MASK (0x7u << PF_FLAG_GROUP_POS)

typedef void (*ox_print_strn_t)(void *data, const char *str, size_t len);

typedef struct _ox_print_t {
    void *data;
    ox_print_strn_t print_strn;
} ox_print_t;

// The console, with a carriage return added before every bare line feed.
extern const ox_print_t ox_plat_print;

// Each returns the number of characters written.
int ox_print_str(const ox_print_t *print, const char *str);
int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width);
int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned int flags, char fill, int width, int prec);
// x is an int object (anything else goes through ox_obj_get_int first); base is 2, 8, 10
// or 16 and base_char 'a' or 'A' for the case of digits and prefix letter.
int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, unsigned int base, int base_char, unsigned int flags, char fill,
                    int width, int prec);

// Conversions: %% %b %c %d %u %x %X %p %P %s %q (interned string) %S (compressed message)
// %e %f %g %E %F %G; flags "-+ 0", a width, a precision (digits or "*"), one "l" skipped.
int ox_printf(const ox_print_t *print, const char *fmt, ...);
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args);
// The same with the format taken from the message table.
int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t fmt, ...);
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t fmt, va_list args);
