// Text buffers: the growth rule, fixed buffers that refuse to grow, UTF-8 appending, appending
// a buffer's own bytes, inserting and cutting.
#include "raised_by.h"
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>

#include "gc_fixture.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/vstr.h"

namespace {

// Takes exactly len bytes, so spare room and any terminator stay out of the comparison, and no
// terminator is needed.
std::string contents(const vstr_t &v) { return std::string(v.buf, v.len); }


// True when exc is an exception of exactly this type, subclasses excluded, with an empty args
// tuple, meaning no message. OX_OBJ_NULL is what raised_by gives when nothing was raised, so that
// case returns false before anything is dereferenced.
bool is_bare_exception(ox_obj_t exc, const ox_obj_type_t *type) {
    if (exc == OX_OBJ_NULL || !ox_obj_is_obj(exc)) {
        return false;
    }
    const ox_obj_exception_t *e = (const ox_obj_exception_t *)exc.p;
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(OX_OBJ_FROM_PTR(e->args), &n, &items);
    return e->base.type == type && n == 0;
}

class VstrTest : public GcRuntimeTest {};

// Needed size n gives room for ((n rounded down to 8) + 24) bytes: 17 to 24 spare.
TEST_F(VstrTest, GrowsToNeededSizePlusSlackRoundedToEight) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u) << "a zero request still takes one byte";
    vstr_add_byte(&v, 'a');
    EXPECT_EQ(v.alloc, 1u) << "one byte fits without growing";
    for (size_t needed = 2; needed <= 80; needed++) {
        size_t before = v.alloc;
        vstr_add_byte(&v, (byte)('a' + needed % 26));
        // Needing 2 gives 0 + 24 = 24, which lasts until byte 25 is added; that one gives 24 + 24
        // = 48, and byte 49 gives 72.
        size_t expected = before >= needed ? before : (needed / 8) * 8 + 24;
        ASSERT_EQ(v.alloc, expected) << "after appending byte " << needed;
        // A fresh growth leaves 24 - needed % 8 spare bytes, hence 17 to 24; between growths the
        // spare room may shrink to 0.
        ASSERT_GE(v.alloc - needed, before >= needed ? 0u : 17u);
        ASSERT_LE(v.alloc - needed, 24u);
        ASSERT_GE(gc_nbytes(v.buf), v.alloc) << "the heap block holds the whole buffer";
    }
    EXPECT_EQ(v.len, 80u);
    EXPECT_EQ(v.buf[0], 'a');
    EXPECT_EQ(v.buf[79], (char)('a' + 80 % 26));
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, ExtraRoomForALargeAppendFollowsTheSameRule) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_len(&v, 3);
    // 103 rounds down to 96. Only the room changes, so the next call counts from length 3 again
    // and needs 3 + 117 = 120.
    vstr_ensure_extra(&v, 100); // needs 103
    EXPECT_EQ(v.alloc, 96u + 24u);
    EXPECT_EQ(v.len, 3u);
    vstr_ensure_extra(&v, 117); // 120 still fits exactly
    EXPECT_EQ(v.alloc, 120u);
    vstr_clear(&v);
}

TEST_F(VstrTest, InitLenSetsTheLengthWithRoomForATerminator) {
    vstr_t v;
    vstr_init_len(&v, 10);
    EXPECT_EQ(v.len, 10u);
    EXPECT_EQ(v.alloc, 11u);
    vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 11u) << "the terminator uses the spare byte";
    EXPECT_EQ(v.buf[10], '\0');
    vstr_clear(&v);

    ox_obj_t exc = raised_by([] {
        vstr_t huge;
        // One more byte for the terminator would wrap SIZE_MAX to 0, so the call has to raise
        // instead of making a tiny buffer.
        vstr_init_len(&huge, SIZE_MAX);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(((const ox_obj_exception_t *)exc.p)->base.type, &ox_type_MemoryError);
}

TEST_F(VstrTest, FixedBufferTakesItsSizeAndRaisesRuntimeErrorBeyond) {
    char storage[9];
    storage[8] = 'G'; // guard after the lent bytes
    vstr_t v;
    vstr_init_fixed_buf(&v, 8, storage);
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(raised_by([&] { vstr_add_byte(&v, (byte)('0' + i)); }), OX_OBJ_NULL) << "byte " << i;
    }
    EXPECT_EQ(contents(v), "01234567");
    EXPECT_TRUE(is_bare_exception(raised_by([&] { vstr_add_byte(&v, 'x'); }), &ox_type_RuntimeError))
        << "the ninth byte raises RuntimeError without a message";
    // The length is 8, so the terminator would be the ninth byte, right where the guard sits.
    EXPECT_TRUE(is_bare_exception(raised_by([&] { vstr_null_terminated_str(&v); }), &ox_type_RuntimeError))
        << "a full fixed buffer has no room for the terminator";
    EXPECT_TRUE(is_bare_exception(raised_by([&] { vstr_extend(&v, 4); }), &ox_type_RuntimeError));
    EXPECT_EQ(v.len, 8u);
    EXPECT_EQ(v.buf, storage) << "never reallocated";
    EXPECT_EQ(storage[8], 'G');
    vstr_clear(&v); // must not free the caller's buffer
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, NullTerminatedStrWritesAfterTheContentsWithoutCountingIt) {
    char storage[8];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(storage), storage);
    vstr_add_str(&v, "abc");
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abc");
    EXPECT_EQ(v.len, 3u);
}

TEST_F(VstrTest, ExtendAddsToTheRoomNotToTheLength) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "ab");
    char *p = vstr_extend(&v, 6);
    // The new room starts at the old capacity 4, not at the length 2, and the capacity grows by
    // exactly 6, without slack. v.buf is read after the call because growing may move the block.
    EXPECT_EQ(p, v.buf + 4);
    EXPECT_EQ(v.alloc, 10u);
    EXPECT_EQ(v.len, 2u);
    vstr_clear(&v);
}

// The expected bytes are read as a C string up to the first zero byte, so code point 0 cannot be a
// row here.
struct utf8_case {
    uint32_t code_point;
    const char *bytes;
};

TEST_F(VstrTest, AddCharAppendsUtf8) {
    // Boundaries of the 1-, 2-, 3- and 4-byte forms.
    static const utf8_case cases[] = {
        {0x41, "A"},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xe9, "\xc3\xa9"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20ac, "\xe2\x82\xac"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1f600, "\xf0\x9f\x98\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (const utf8_case &c : cases) {
        vstr_t v;
        // Starting with one byte makes the 2-, 3- and 4-byte forms grow the buffer while they are
        // appended.
        vstr_init(&v, 1);
        vstr_add_char(&v, c.code_point);
        EXPECT_EQ(contents(v), std::string(c.bytes)) << "U+" << std::hex << c.code_point;
        vstr_clear(&v);
    }
}

TEST_F(VstrTest, AppendingItsOwnBytesSurvivesGrowth) {
    vstr_t v;
    vstr_init(&v, 6);
    vstr_add_str(&v, "abcdef");
    ASSERT_EQ(v.alloc, v.len) << "full, so the append must move the buffer";
    // The source points into the block that growth replaces, so the append must still deliver the
    // old bytes "bcde" after the move.
    vstr_add_strn(&v, v.buf + 1, 4);
    EXPECT_EQ(contents(v), "abcdefbcde");
    vstr_clear(&v);
}

TEST_F(VstrTest, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "acd");
    vstr_ins_byte(&v, 1, 'b');
    EXPECT_EQ(contents(v), "abcd");
    vstr_ins_byte(&v, 99, 'e');
    EXPECT_EQ(contents(v), "abcde") << "a position beyond the end inserts at the end";
    vstr_ins_char(&v, 0, 0x13e); // only the low byte, '>'
    EXPECT_EQ(contents(v), ">abcde");

    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ(contents(v), ">cde");
    vstr_cut_out_bytes(&v, 6, 1);
    EXPECT_EQ(contents(v), ">cde") << "a position at or after the end does nothing";
    // 2 + 50 passes the length 4, so everything from position 2 goes and the length becomes 2.
    vstr_cut_out_bytes(&v, 2, 50);
    EXPECT_EQ(contents(v), ">c") << "a range reaching the end truncates";
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(contents(v), ">");
    // One byte is left; subtracting 5 from the unsigned length would wrap, so the cut has to stop
    // at 0.
    vstr_cut_tail_bytes(&v, 5);
    EXPECT_EQ(v.len, 0u) << "cutting more than there is empties the buffer";
    vstr_clear(&v);
}

TEST_F(VstrTest, PrinterAppendsToTheBuffer) {
    vstr_t v;
    ox_print_t print;
    vstr_init_print(&v, 2, &print);
    // The callback reaches v through print.data alone, and five bytes outgrow the initial 2, so
    // this covers growth during printing too.
    print.print_strn(print.data, "hello", 5);
    print.print_strn(print.data, ", world", 7);
    EXPECT_EQ(contents(v), "hello, world");
    vstr_clear(&v);
}

} // namespace
