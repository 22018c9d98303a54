// Expands compressed messages. Each character is a canonical Huffman code: reading one bit
// at a time, the codes of each length form a consecutive range ending below `limit`, and
// `base` counts the values of all shorter lengths.
#include "supervisor/shared/translate/translate.h"

#include "genhdr/messages.generated.inc"

namespace {

struct bit_reader {
    const uint8_t *bytes;
    size_t pos;

    unsigned next() {
        unsigned bit = (bytes[pos >> 3] >> (7 - (pos & 7))) & 1;
        pos++;
        return bit;
    }
};

} // namespace

static char decode_char(bit_reader &bits) {
    unsigned code = 0, limit = 0, base = 0;
    for (size_t k = 0; k < sizeof(ox_message_lengths); k++) {
        code = 2 * code + bits.next();
        if (code < limit) {
            return (char)ox_message_values[code + base - limit];
        }
        if (k + 1 < sizeof(ox_message_lengths)) {
            limit = 2 * limit + ox_message_lengths[k + 1];
            base += ox_message_lengths[k + 1];
        }
    }
    return '?'; // no code this long: only a damaged message gets here
}

size_t decompress_length(ox_rom_error_text_t message) {
    return (size_t)message->data + 1;
}

char *decompress(ox_rom_error_text_t message, char *buffer) {
    bit_reader bits = {message->tail, 0};
    size_t n = message->data;
    for (size_t i = 0; i < n; i++) {
        buffer[i] = decode_char(bits);
    }
    buffer[n] = '\0';
    return buffer;
}
