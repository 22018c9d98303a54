// The memory reader: hands out the bytes of a buffer one at a time. Its state lives on the
// collected heap; the buffer is released at close only when the reader owns it.
#include "py/reader.h"

static uintptr_t mem_readbyte(void *data) {
    ox_reader_mem_t *m = (ox_reader_mem_t *)data;
    if (m->cur < m->end) {
        return *m->cur++;
    }
    return OX_READER_EOF;
}

static void mem_close(void *data) {
    ox_reader_mem_t *m = (ox_reader_mem_t *)data;
    if (m->free_len != 0 && m->free_len != OX_READER_IS_ROM) {
        m_free((void *)m->beg);
    }
    m_free(m);
}

void ox_reader_new_mem(ox_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    ox_reader_mem_t *m = m_new_obj(ox_reader_mem_t);
    m->free_len = free_len;
    m->beg = buf;
    m->cur = buf;
    m->end = buf + len;
    reader->data = m;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
