// The compressed message table: how code names a message (OX_ERROR_TEXT) and how a
// message is expanded. The objects and the shared Huffman tables are generated at build
// time from every OX_ERROR_TEXT("...") in the sources (tools/gen/gen_messages.py).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Byte 0 is the character count n; then n canonical Huffman codes, most significant bit
// first, packed across byte boundaries, the last byte padded with zero bits.
struct compressed_string_t {
    uint8_t data;
    uint8_t tail[];
};

typedef const compressed_string_t *ox_rom_error_text_t;

#include "genhdr/messages.generated.h"

// Bytes needed to expand the message: its characters and the NUL.
size_t decompress_length(ox_rom_error_text_t message);

// Expands the message into buffer (decompress_length(message) bytes); returns buffer.
char *decompress(ox_rom_error_text_t message, char *buffer);

namespace ox_translate_detail {

// Deliberately not constexpr: an OX_ERROR_TEXT whose text the generator did not collect
// reaches this call during constant evaluation, which fails the compile at the use.
void message_text_is_not_in_the_generated_table();

template <size_t N>
consteval bool same_text(const char (&literal)[N], const char *plain) {
    for (size_t i = 0; i < N; i++) {
        if (literal[i] != plain[i]) {
            return false;
        }
        if (plain[i] == '\0') {
            return i == N - 1;
        }
    }
    return false;
}

// Finds the message object of a text at compile time; the text itself never reaches
// the image.
template <size_t N>
consteval ox_rom_error_text_t find_message(const char (&text)[N]) {
#define OX_MESSAGE_MATCH(index, plain) \
    if (sizeof(plain) == N && same_text(text, plain)) { \
        return &translation##index; \
    }
    OX_MESSAGE_TABLE(OX_MESSAGE_MATCH)
#undef OX_MESSAGE_MATCH
    message_text_is_not_in_the_generated_table();
    return nullptr;
}

} // namespace ox_translate_detail

// The message whose text is the string literal `text` (a constant expression).
#define OX_ERROR_TEXT(text) (ox_translate_detail::find_message(text))
