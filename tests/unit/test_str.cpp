// str and bytes below the language: the bytes constructor (no Python name reaches it yet),
// decoding that shares data, interning on construction, the stored-hash shortcut of equality,
// the two escape modes of quoted printing, and the read-only buffer the stream write uses.
#include <gtest/gtest.h>

#include <string>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"
#include "tests/unit/console_fixture.h"

namespace {

using console_test::raised_by;

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
// The length comes from strlen(), so text with a NUL byte inside cannot be made with this helper.
ox_obj_t heap_str(const char *text) { return ox_obj_new_str_copy(&ox_type_str, (const byte *)text, strlen(text)); }

// The string travels through the printer's data pointer, because a lambda that is to become a
// plain function pointer cannot capture it.
std::string repr_of(ox_obj_t o) {
    std::string out;
    ox_print_t print = {&out, [](void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }};
    ox_obj_print_helper(&print, o, PRINT_REPR);
    return out;
}

// Copies by length, so zero bytes inside the value are kept.
std::string bytes_of(ox_obj_t o) {
    size_t len;
    const byte *data = ox_obj_str_get_data(o, &len);
    return std::string((const char *)data, len);
}

// Calls the type object itself with positional arguments and no keywords, so argument checking is
// part of what gets tested.
ox_obj_t make_bytes(std::initializer_list<ox_obj_t> args) {
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_bytes), args.size(), 0, args.begin());
}

ox_obj_t make_str(std::initializer_list<ox_obj_t> args) {
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_str), args.size(), 0, args.begin());
}

// The message of a raised exception, "" when it carries none; "<none>" when nothing was raised.
std::string message_of(ox_obj_t exc) {
    if (exc == OX_OBJ_NULL) {
        return "<none>";
    }
    const ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    return e->args->len == 0 ? "" : bytes_of(e->args->items[0]);
}

class StrTest : public ConsoleTest {};

TEST_F(StrTest, BytesConstructorForms) {
    ox_obj_t five_items = ox_obj_new_list(0, nullptr);
    // The values sit on the edges of the byte range and of ASCII, where sign or width mistakes
    // would show.
    for (ox_int_t v : {0, 1, 127, 128, 255}) {
        ox_obj_list_append(five_items, small(v));
    }
    ox_obj_t pair[2] = {small(104), small(105)};
    // The argument picks the form: an integer is a count of zero bytes, a list or tuple supplies
    // the byte values, and a str needs an encoding. The pair 104, 105 therefore reads as b'hi',
    // while a lone 3 gives three zeros.
    const struct {
        ox_obj_t result;
        const char *repr;
    } cases[] = {
        {make_bytes({}), "b''"},
        {make_bytes({small(3)}), "b'\\x00\\x00\\x00'"},
        {make_bytes({small(0)}), "b''"},
        {make_bytes({five_items}), "b'\\x00\\x01\\x7f\\x80\\xff'"},
        {make_bytes({ox_obj_new_tuple(2, pair)}), "b'hi'"},
        {make_bytes({heap_str("a\xc3\xa9"), heap_str("utf-8")}), "b'a\\xc3\\xa9'"},
        {make_bytes({heap_str("x"), heap_str("utf-8"), heap_str("strict")}), "b'x'"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(ox_obj_is_type(c.result, &ox_type_bytes)) << c.repr;
        EXPECT_EQ(repr_of(c.result), c.repr);
    }
    // Identity and not just equality is checked, here and for the exact bytes below: no new object
    // may be made in either case.
    EXPECT_EQ(make_bytes({}), OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj)) << "one empty bytes object";
    ox_obj_t b = make_bytes({small(2)});
    EXPECT_EQ(make_bytes({b}), b) << "an exact bytes is returned as it is";
}

TEST_F(StrTest, BytesConstructorErrors) {
    // 256 and -1 are the nearest values outside 0 to 255 on either side.
    ox_obj_t out_of_range[1] = {small(256)};
    ox_obj_t negative_item[1] = {small(-1)};
    // The calls run while the table is being built, so the loop below only examines the results. A
    // negative count raises a ValueError without a message, unlike a bad item; a str without an
    // encoding, an integer with one, and four arguments fail as a wrong argument count.
    const struct {
        ox_obj_t exc;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {raised_by([&] { make_bytes({ox_obj_new_list(1, out_of_range)}); }), &ox_type_ValueError, "bytes value out of range"},
        {raised_by([&] { make_bytes({ox_obj_new_list(1, negative_item)}); }), &ox_type_ValueError, "bytes value out of range"},
        {raised_by([&] { make_bytes({small(-1)}); }), &ox_type_ValueError, ""},
        {raised_by([&] { make_bytes({heap_str("a")}); }), &ox_type_TypeError, "wrong number of arguments"},
        {raised_by([&] { make_bytes({small(1), heap_str("utf-8")}); }), &ox_type_TypeError, "wrong number of arguments"},
        {raised_by([&] { make_bytes({heap_str("a"), small(1), small(2), small(3)}); }), &ox_type_TypeError,
            "wrong number of arguments"},
    };
    for (const auto &c : cases) {
        // Stops the test here, since the type and message checks below need a real exception.
        ASSERT_NE(c.exc, OX_OBJ_NULL) << c.message;
        EXPECT_TRUE(ox_obj_is_type(c.exc, c.type)) << c.message;
        EXPECT_EQ(message_of(c.exc), c.message);
    }
}

TEST_F(StrTest, EncodingAndDecodingShareTheImmutableData) {
    const char *text = "a text long enough not to be interned anywhere";
    ox_obj_t s = heap_str(text);
    ox_obj_t b = make_bytes({s, heap_str("utf-8")});
    size_t slen, blen;
    // Compares the data addresses, not the text. Sharing is possible because neither type can
    // change its bytes.
    EXPECT_EQ(ox_obj_str_get_data(b, &blen), ox_obj_str_get_data(s, &slen)) << "bytes(str, enc) copies nothing";
    // The stored hash comes along with the data, so equality and lookups see the same value on
    // both objects.
    EXPECT_EQ(((const ox_obj_str_t *)b.p)->hash, ((const ox_obj_str_t *)s.p)->hash);
    ox_obj_t back = make_str({b, heap_str("utf-8")});
    EXPECT_TRUE(ox_obj_is_type(back, &ox_type_str));
    EXPECT_EQ(ox_obj_str_get_data(back, &slen), ox_obj_str_get_data(b, &blen)) << "str(bytes, enc) copies nothing";
    EXPECT_TRUE(ox_obj_str_equal(back, s));
    EXPECT_FALSE(ox_obj_equal(b, s)) << "a str never equals a bytes";

    // decoding interned text gives the interned word; invalid UTF-8 gives a bare UnicodeError
    EXPECT_EQ(make_str({make_bytes({heap_str("print"), small(0)}), small(0)}), OX_OBJ_NEW_QSTR(OX_QSTR_print));
    // 0xFF cannot occur anywhere in valid UTF-8, so decoding must fail at this one byte.
    ox_obj_t bad = ox_obj_new_bytes((const byte *)"\xff", 1);
    ox_obj_t exc = raised_by([&] { make_str({bad, heap_str("utf-8")}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_type(exc, &ox_type_UnicodeError));
    EXPECT_EQ(message_of(exc), "");
    vstr_t vstr;
    vstr_init(&vstr, 8);
    // 0xC3 announces a two-byte sequence whose second byte never comes, so building a str from the
    // buffer must be refused as well.
    vstr_add_strn(&vstr, "a\xc3", 2); // a sequence cut short
    EXPECT_TRUE(ox_obj_is_type(raised_by([&] { ox_obj_new_str_from_vstr(&vstr); }), &ox_type_UnicodeError));
}

TEST_F(StrTest, FinishedTextBuffersAreInternedOrShrunk) {
    vstr_t known;
    vstr_init(&known, 32);
    vstr_add_str(&known, "print");
    // The text is already interned, so the result is the interned word and not a new heap object.
    EXPECT_EQ(ox_obj_new_str_from_utf8_vstr(&known), OX_OBJ_NEW_QSTR(OX_QSTR_print));

    vstr_t fresh;
    vstr_init(&fresh, 256);
    vstr_add_str(&fresh, "no such interned text here");
    // Remembered before the conversion, which takes the buffer over and makes it the string's own
    // data.
    char *buf = fresh.buf;
    ox_obj_t s = ox_obj_new_str_from_utf8_vstr(&fresh);
    ASSERT_TRUE(ox_obj_is_type(s, &ox_type_str));
    const ox_obj_str_t *obj = (const ox_obj_str_t *)s.p;
    EXPECT_EQ(obj->len, strlen("no such interned text here"));
    EXPECT_EQ(obj->data[obj->len], 0) << "NUL-terminated";
    EXPECT_EQ(obj->hash, qstr_compute_hash(obj->data, obj->len));
    // The block was 256 bytes for 26 characters, yet its address stays the same. The casts let the
    // two pointer types be compared as plain addresses.
    EXPECT_EQ((const void *)obj->data, (const void *)buf) << "shrinking in place keeps the block";

    vstr_t empty;
    vstr_init(&empty, 4);
    EXPECT_EQ(ox_obj_new_bytes_from_vstr(&empty), OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj));
}

// Two stored hashes that are both set and differ settle the answer without reading the data, which
// saves time but makes a wrong hash harmful: identical text then compares unequal. Code that
// builds a string object by hand must store the right hash or 0, which means "not computed" and
// leads to a comparison of the bytes.
TEST_F(StrTest, EqualityTrustsDifferingStoredHashes) {
    const char *text = "same bytes";
    size_t len = strlen(text);
    size_t h = qstr_compute_hash((const byte *)text, len);
    ox_obj_str_t a = {{&ox_type_str}, h, len, (const byte *)text};
    // Flipping the lowest bit gives a hash that is certain to differ from h, while length and data
    // stay the same.
    ox_obj_str_t wrong = {{&ox_type_str}, h ^ 1, len, (const byte *)text};
    ox_obj_str_t unset = {{&ox_type_str}, 0, len, (const byte *)text};
    EXPECT_FALSE(ox_obj_str_equal(OX_OBJ_FROM_PTR(&a), OX_OBJ_FROM_PTR(&wrong))) << "hashes differ: unequal unread";
    EXPECT_TRUE(ox_obj_str_equal(OX_OBJ_FROM_PTR(&a), OX_OBJ_FROM_PTR(&unset))) << "no hash: the bytes decide";
    // Type, not content, decides here: hash, length and data all match, and the two are still
    // unequal.
    ox_obj_str_t as_bytes = {{&ox_type_bytes}, h, len, (const byte *)text};
    EXPECT_FALSE(ox_obj_str_equal(OX_OBJ_FROM_PTR(&a), OX_OBJ_FROM_PTR(&as_bytes)));
    // An interned word and a heap object with the same text are equal although they are
    // represented differently.
    EXPECT_TRUE(ox_obj_str_equal(OX_OBJ_NEW_QSTR(qstr_from_str(text)), OX_OBJ_FROM_PTR(&a)));
}

TEST_F(StrTest, QuotedPrintingEscapesBytesOrCodePoints) {
    // é (2 bytes), DEL, a line separator, a non-breaking space: the two modes part ways
    const char *data = "\xc3\xa9\x7f\xe2\x80\xa8\xc2\xa0'";
    const struct {
        bool is_bytes;
        const char *expect;
    } cases[] = {
        {false, "\"\xc3\xa9\\x7f\\u2028\\xa0'\""},
        {true, "\"\\xc3\\xa9\\x7f\\xe2\\x80\\xa8\\xc2\\xa0'\""},
    };
    for (const auto &c : cases) {
        std::string out;
        ox_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
        ox_str_print_quoted(&print, (const byte *)data, strlen(data), c.is_bytes);
        EXPECT_EQ(out, c.expect);
    }
}

TEST_F(StrTest, StdoutWritesStrAndBytesThroughTheReadOnlyBuffer) {
    ox_obj_t out = OX_OBJ_FROM_PTR(&ox_sys_stdout_obj);
    // é is two bytes, so the first text counts 4 bytes for 3 characters. The CR added on the UART
    // is not counted.
    ox_obj_t texts[] = {heap_str("h\xc3\xa9\n"), ox_obj_new_bytes((const byte *)"ab\n", 3)};
    for (ox_obj_t t : texts) {
        size_t len;
        const byte *data = ox_obj_str_get_data(t, &len);
        clear_output();
        const ox_obj_t args[2] = {out, t};
        EXPECT_EQ(ox_stream_write_method(2, args), small((ox_int_t)len)) << "the count is in bytes";
        // Takes off the final LF so that the expected output can end in CR LF.
        std::string cooked((const char *)data, len - 1);
        EXPECT_EQ(output(), cooked + "\r\n");
        ox_buffer_info_t info;
        // The stream write gets its data through a read-only request; asking for a writable window
        // on the same object has to fail, or shared data could be changed.
        EXPECT_FALSE(ox_get_buffer(t, &info, OX_BUFFER_WRITE)) << "immutable";
    }
}

} // namespace
