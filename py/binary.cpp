// The binary value codec: one table of type letters, integer assembly in either byte order
// with the range checks, and the float encodings (half precision by bit manipulation, single
// and double through the compiler's conversions). struct and the typed arrays both use it.
#include "py/binary.h"

#include <string.h>

#include "py/objint.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Type letters

// The type letters the codec knows, each with the bytes of one value; whole words, so that
// the firmware check's disassembly stays in step past the table.
struct letter_size_t {
    char letter;
    uint8_t size;
};
alignas(4) static constexpr letter_size_t letter_sizes[] = {
    {BYTEARRAY_TYPECODE, 1}, {'b', 1}, {'B', 1}, {'x', 1}, {'h', 2}, {'H', 2}, {'e', 2}, {'i', 4},
    {'I', 4}, {'l', 4}, {'L', 4}, {'f', 4}, {'q', 8}, {'Q', 8}, {'d', 8}, {0, 0},
};

// 0 for a letter the codec does not know.
static size_t letter_size(char val_type) {
    for (const letter_size_t &entry : letter_sizes) {
        if (entry.letter == val_type) {
            return entry.size;
        }
    }
    return 0;
}

// Upper-case letters (and the bytearray code) are the unsigned integers.
static bool letter_is_signed(char val_type) { return val_type > 'Z'; }

static bool letter_is_float(char val_type) { return val_type == 'e' || val_type == 'f' || val_type == 'd'; }

OX_NORETURN static void raise_bad_typecode(void) { ox_raise_ValueError(OX_ERROR_TEXT("bad typecode")); }

size_t ox_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = letter_size(val_type);
    if (size == 0 || (struct_type != '@' && struct_type != '<' && struct_type != '>')) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Integers

static bool small_int_fits(ox_int_t val, size_t nbytes, bool is_signed) {
    if (val == 0) {
        return true;
    }
    if (!is_signed && val < 0) {
        return false;
    }
    if (nbytes >= sizeof(ox_int_t)) {
        return true; // a small int cannot leave the range of a word or more
    }
    if (is_signed) {
        ox_int_t edge = (ox_int_t)1 << (8 * nbytes - 1);
        return val >= -edge && val < edge;
    }
    return (ox_uint_t)val < ((ox_uint_t)1 << (8 * nbytes));
}

OX_NORETURN static void raise_value_overflow(size_t nbytes) {
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("value must fit in %d byte(s)"), (int)nbytes);
}

void ox_small_int_buffer_overflow_check(ox_int_t val, size_t nbytes, bool is_signed) {
    if (!small_int_fits(val, nbytes, is_signed)) {
        raise_value_overflow(nbytes);
    }
}

// The value of size bytes at src, sign-extended for a signed type.
static uint64_t get_uint(size_t size, bool big_endian, const byte *src) {
    uint64_t v = 0;
    for (size_t k = 0; k < size; k++) {
        v = (v << 8) | src[big_endian ? k : size - 1 - k];
    }
    return v;
}

static void put_uint(size_t size, bool big_endian, byte *dest, uint64_t v) {
    for (size_t k = 0; k < size; k++, v >>= 8) { // k counts from the least significant byte
        dest[big_endian ? size - 1 - k : k] = (byte)v;
    }
}

static ox_obj_t int_from_bytes(size_t size, bool is_signed, bool big_endian, const byte *src) {
    uint64_t u = get_uint(size, big_endian, src);
    if (is_signed) {
        unsigned shift = 64 - 8 * (unsigned)size;
        int64_t v = (int64_t)(u << shift) >> shift;
        if (v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX) {
            return OX_OBJ_NEW_SMALL_INT((ox_int_t)v);
        }
        return ox_obj_new_int_from_ll(v);
    }
    if (u <= (uint64_t)OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT((ox_int_t)u);
    }
    return ox_obj_new_int_from_ull(u);
}

// Writes val as a size-byte integer after its range check; on failure dest is untouched.
static void int_to_bytes(char val_type, size_t size, bool big_endian, ox_obj_t val, byte *dest) {
    bool is_signed = letter_is_signed(val_type);
    if (ox_obj_is_exact_type(val, &ox_type_int)) {
        byte tmp[8];
        if (!mpz_as_bytes(&((const ox_obj_int_t *)val.p)->mpz, big_endian, is_signed, size, tmp)) {
            raise_value_overflow(size);
        }
        memcpy(dest, tmp, size);
        return;
    }
    ox_int_t v = ox_obj_get_int(val);
    ox_small_int_buffer_overflow_check(v, size, is_signed);
    put_uint(size, big_endian, dest, (uint64_t)(int64_t)v); // sign-filled above the word
}

// ---------------------------------------------------------------------------------------------
// Floats

uint32_t ox_decode_half_float(uint16_t hf) {
    uint32_t sign = (uint32_t)(hf & 0x8000) << 16;
    uint32_t e = (hf >> 10) & 0x1f;
    uint32_t m = hf & 0x3ff;
    if (e == 31) {
        e = 255;
    } else if (e == 0) {
        if (m == 0) {
            return sign;
        }
        e = 113; // a subnormal: normalise until the hidden bit appears
        while ((m & 0x400) == 0) {
            m <<= 1;
            e--;
        }
        m &= 0x3ff;
    } else {
        e += 112;
    }
    return sign | (e << 23) | (m << 13);
}

uint16_t ox_encode_half_float(uint32_t fbits) {
    uint16_t sign = (uint16_t)((fbits >> 16) & 0x8000);
    uint32_t e = (fbits >> 23) & 0xff;
    uint32_t m = fbits & 0x7fffff;
    if (e == 255) {
        uint32_t hm = m >> 13;
        return (uint16_t)(sign | 0x7c00 | (m != 0 && hm == 0 ? 1 : hm)); // a NaN stays a NaN
    }
    if (e <= 100) {
        return sign; // zero, and everything below half the smallest subnormal
    }
    if (e < 113) {
        // Subnormal: the hidden bit joins the mantissa, scaled to units of 2^-24 with the
        // highest dropped bit added (round half up).
        uint32_t full = m | 0x800000;
        uint32_t h = ((full >> (125 - e)) + 1) >> 1;
        return (uint16_t)(sign | h); // a carry into bit 10 is the smallest normal
    }
    if (e > 142) {
        return (uint16_t)(sign | 0x7c00); // beyond the largest finite half
    }
    uint32_t h = ((e - 112) << 10) | (m >> 13);
    h += (m >> 12) & 1; // a carry may reach the exponent, and at the top gives infinity
    return (uint16_t)(sign | h);
}

static ox_obj_t float_from_bytes(char val_type, bool big_endian, const byte *src) {
    uint64_t u = get_uint(letter_size(val_type), big_endian, src);
    if (val_type == 'e') {
        return ox_obj_new_float(__builtin_bit_cast(float, ox_decode_half_float((uint16_t)u)));
    }
    if (val_type == 'f') {
        return ox_obj_new_float(__builtin_bit_cast(float, (uint32_t)u));
    }
    return ox_obj_new_float((ox_float_t)__builtin_bit_cast(double, u));
}

static void float_to_bytes(char val_type, bool big_endian, ox_obj_t val, byte *dest) {
    ox_float_t f = ox_obj_get_float(val);
    uint32_t fbits = __builtin_bit_cast(uint32_t, f);
    uint64_t u;
    if (val_type == 'e') {
        u = ox_encode_half_float(fbits);
    } else if (val_type == 'f') {
        u = fbits;
    } else {
        u = __builtin_bit_cast(uint64_t, (double)f);
    }
    put_uint(letter_size(val_type), big_endian, dest, u);
}

// ---------------------------------------------------------------------------------------------
// Values

static ox_obj_t value_from_bytes(char val_type, size_t size, bool big_endian, const byte *src) {
    if (letter_is_float(val_type)) {
        return float_from_bytes(val_type, big_endian, src);
    }
    return int_from_bytes(size, letter_is_signed(val_type), big_endian, src);
}

static void value_to_bytes(char val_type, size_t size, bool big_endian, ox_obj_t val, byte *dest) {
    if (letter_is_float(val_type)) {
        float_to_bytes(val_type, big_endian, val, dest);
    } else {
        int_to_bytes(val_type, size, big_endian, val, dest);
    }
}

ox_obj_t ox_binary_get_val_array(char typecode, const void *p, size_t index) {
    size_t size = ox_binary_get_size('@', typecode, nullptr);
    return value_from_bytes(typecode, size, false, (const byte *)p + index * size);
}

void ox_binary_set_val_array(char typecode, void *p, size_t index, ox_obj_t val_in) {
    size_t size = ox_binary_get_size('@', typecode, nullptr);
    value_to_bytes(typecode, size, false, val_in, (byte *)p + index * size);
}

// The value's position: aligned relative to p_base under native order.
static byte *value_position(char struct_type, size_t align, byte *p_base, byte *p) {
    if (struct_type == '@') {
        return p_base + OX_ALIGN_UP((size_t)(p - p_base), align);
    }
    return p;
}

ox_obj_t ox_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = ox_binary_get_size(struct_type, val_type, &align);
    byte *p = value_position(struct_type, align, p_base, *ptr);
    *ptr = p + size;
    return value_from_bytes(val_type, size, struct_type == '>', p);
}

void ox_binary_set_val(char struct_type, char val_type, ox_obj_t val_in, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = ox_binary_get_size(struct_type, val_type, &align);
    byte *p = value_position(struct_type, align, p_base, *ptr);
    *ptr = p + size;
    value_to_bytes(val_type, size, struct_type == '>', val_in, p);
}
