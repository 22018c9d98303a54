// The binary value codec shared by struct and the typed arrays: sizes and alignments of the
// type letters, integers in either byte order with range checks, and the IEEE half, single
// and double encodings. Implemented in py/binary.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// The element type of bytearray: an unsigned byte in the native layout.
#define BYTEARRAY_TYPECODE (1)

// Size of one val_type value under struct_type ('@' native, '<' little, '>' big endian);
// *palign gets the alignment (the size under '@', else 1). ValueError "bad typecode" for
// anything else.
size_t ox_binary_get_size(char struct_type, char val_type, size_t *palign);

// Element access of a typed array in the native layout, without alignment.
ox_obj_t ox_binary_get_val_array(char typecode, const void *p, size_t index);
void ox_binary_set_val_array(char typecode, void *p, size_t index, ox_obj_t val_in);

// One value at *ptr under struct_type (aligned relative to p_base first under '@'); *ptr
// moves past it.
ox_obj_t ox_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr);
void ox_binary_set_val(char struct_type, char val_type, ox_obj_t val_in, byte *p_base, byte **ptr);

// OverflowError "value must fit in %d byte(s)" unless val fits nbytes as signed or unsigned.
void ox_small_int_buffer_overflow_check(ox_int_t val, size_t nbytes, bool is_signed);

// IEEE 754 half-precision bits to and from the bits of a single-precision float.
uint32_t ox_decode_half_float(uint16_t hf);
uint16_t ox_encode_half_float(uint32_t fbits);
