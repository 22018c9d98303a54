// The stream protocol: the transfer loop's end, error and EAGAIN rules, the generic methods
// over a scripted stream (text reads by characters, whole reads in chunks, line reads,
// buffer windows, seek's own check, close), and the standard streams over the console
// (descriptor checks, CR read as LF, cooked writes, control answers, printing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/objstr.h"
#include "py/oxerrno.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"
#include "tests/unit/console_fixture.h"

namespace {

using console_test::os_error_number;
using console_test::raised_by;

// ---- a scripted stream ----------------------------------------------------------------------

// Serves `data`, at most `chunk` bytes per call; once `fail_at` bytes are served, every call
// fails with `error`. Writes are collected; control requests are logged.
struct script_t {
    std::string data;
    // Only script_read moves this. A seek computes a position and reports it, but leaves the next
    // read where it was.
    size_t pos = 0;
    size_t chunk = 1000;
    // The default means no failure. Reads compare it with `pos` and writes with `written.size()`.
    // Control requests fail only when it is 0 and `error` is set.
    size_t fail_at = SIZE_MAX;
    int error = 0;
    // The sizes asked for, not the sizes served. They are logged before the failure check, so a
    // failing call leaves an entry too.
    std::vector<size_t> read_sizes;
    std::string written;
    std::vector<ox_uint_t> requests;
    // The request as it arrived, copied before script_ioctl overwrites the offset with its answer.
    ox_stream_seek_t last_seek = {};
};

// `base` must stay the first member, because script_of casts the object pointer straight to this
// struct. The script is borrowed, so several stream objects can share one script and it must
// outlive them.
struct script_stream_obj_t {
    ox_obj_base_t base;
    script_t *script;
};

// The object is reached as const, but the script behind its pointer is not, so the callbacks can
// change the state.
script_t &script_of(ox_obj_t self) { return *static_cast<const script_stream_obj_t *>(self.p)->script; }

// Returns the number of bytes served, and 0 once `data` is used up, which is how a stream reports
// its end. A failure returns OX_STREAM_ERROR with the number in `*errcode`.
ox_uint_t script_read(ox_obj_t self, void *buf, ox_uint_t size, int *errcode) {
    script_t &s = script_of(self);
    s.read_sizes.push_back(size);
    // Must come before the minimum below: with `pos` beyond `fail_at` the unsigned difference
    // would wrap to a huge count. It also comes before the end-of-data case, so a script failing
    // at its very end reports the error, not the end.
    if (s.pos >= s.fail_at) {
        *errcode = s.error;
        return OX_STREAM_ERROR;
    }
    // The failure point also limits the count, so the bytes before it are delivered first and only
    // the next call fails. With 6 bytes of data, `fail_at` 4 and a request for 256, the first call
    // serves 4.
    size_t n = std::min({(size_t)size, s.chunk, s.data.size() - s.pos, s.fail_at - s.pos});
    memcpy(buf, s.data.data() + s.pos, n);
    s.pos += n;
    return n;
}

ox_uint_t script_write(ox_obj_t self, const void *buf, ox_uint_t size, int *errcode) {
    script_t &s = script_of(self);
    // The same rule as for reads, but the bytes collected so far take the place of the read
    // position.
    if (s.written.size() >= s.fail_at) {
        *errcode = s.error;
        return OX_STREAM_ERROR;
    }
    size_t n = std::min({(size_t)size, s.chunk, s.fail_at - s.written.size()});
    s.written.append(static_cast<const char *>(buf), n);
    return n;
}

ox_uint_t script_ioctl(ox_obj_t self, ox_uint_t request, uintptr_t arg, int *errcode) {
    script_t &s = script_of(self);
    // Logged before the failure check, so refused requests appear in the log as well.
    s.requests.push_back(request);
    if (s.error != 0 && s.fail_at == 0) {
        *errcode = s.error;
        return OX_STREAM_ERROR;
    }
    if (request == OX_STREAM_SEEK) {
        // For a seek, `arg` carries the address of a struct used both ways: the offset and whence
        // come in, and the new position goes back in `offset`.
        ox_stream_seek_t *seek = reinterpret_cast<ox_stream_seek_t *>(arg);
        s.last_seek = *seek;
        // With 10 bytes of data, offset -1 gives 9 and offset 0 gives 10, whatever whence says.
        seek->offset = (ox_off_t)s.data.size() + seek->offset; // every seek is from the end
    }
    return 0;
}

constexpr ox_stream_p_t script_text_p = {0, script_read, script_write, script_ioctl, 1, 0, 0, 0};
// The null write and control functions make this a stream that has the protocol but lacks some
// operations, a different case from an object with no protocol at all.
constexpr ox_stream_p_t script_read_only_p = {0, script_read, nullptr, nullptr, 1, 0, 0, 0};
constexpr auto script_text_type = ox_type_define(OX_QSTR_object, 0, OX_SLOT(protocol, &script_text_p));
constexpr auto script_read_only_type = ox_type_define(OX_QSTR_object, 0, OX_SLOT(protocol, &script_read_only_p));

// A plain byte buffer with the buffer protocol.
struct test_buffer_obj_t {
    ox_obj_base_t base;
    char *data;
    size_t len;
};

// The requested access is ignored and the caller's own memory is handed out, so readinto stores
// directly into the array that the test inspects.
int test_buffer_get(ox_obj_t self, ox_buffer_info_t *info, ox_uint_t) {
    const test_buffer_obj_t *b = static_cast<const test_buffer_obj_t *>(self.p);
    info->buf = b->data;
    info->len = b->len;
    info->typecode = 'B';
    return 0;
}

constexpr auto test_buffer_type = ox_type_define(OX_QSTR_object, 0, OX_SLOT(buffer, test_buffer_get));

std::string str_value(ox_obj_t o) {
    EXPECT_TRUE(ox_obj_is_str(o));
    // EXPECT_TRUE records a failure but carries on, so this return keeps a wrong result, such as
    // None, from being read as string data.
    if (!ox_obj_is_str(o)) {
        return "<not a str>";
    }
    size_t len;
    const byte *data = ox_obj_str_get_data(o, &len);
    return std::string((const char *)data, len);
}

class Stream : public GcRuntimeTest {
protected:
    script_t script;
    // Holds the address of `script`. Tests reset with `script = {}`, which replaces the contents
    // but not the address, so the stream object stays valid.
    script_stream_obj_t stream_obj = {{&script_text_type}, &script};
    ox_obj_t stream = OX_OBJ_FROM_PTR(&stream_obj);

    // Calls a method as the runtime would, with the stream as the first argument. The array leaves
    // room for at most three extras, and nothing checks that. `{small(3)}` gives n = 2 and the
    // arguments stream, 3.
    ox_obj_t call(ox_obj_t (*method)(size_t, const ox_obj_t *), std::initializer_list<ox_obj_t> extra = {}) {
        ox_obj_t args[4] = {stream};
        size_t n = 1;
        for (ox_obj_t a : extra) {
            args[n++] = a;
        }
        return method(n, args);
    }
};

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// ---- the transfer loop ----------------------------------------------------------------------------

TEST_F(Stream, TransferLoopEndsOnSizeEndOfStreamOrError) {
    const struct {
        const char *name;
        const char *data;
        size_t want, chunk, fail_at;
        int error;
        uint8_t flags;
        size_t expect_count;
        int expect_error;
    } cases[] = {
        {"whole in small pieces", "abcdefgh", 6, 2, SIZE_MAX, 0, OX_STREAM_RW_READ, 6, 0},
        {"end of stream", "abcd", 8, 1000, SIZE_MAX, 0, OX_STREAM_RW_READ, 4, 0},
        {"once", "abcdefgh", 6, 3, SIZE_MAX, 0, OX_STREAM_RW_READ | OX_STREAM_RW_ONCE, 3, 0},
        {"EAGAIN after progress is cleared", "abcdefgh", 6, 2, 2, OX_EAGAIN, OX_STREAM_RW_READ, 2, 0},
        {"EAGAIN at once stays", "abcdefgh", 6, 2, 0, OX_EAGAIN, OX_STREAM_RW_READ, 0, OX_EAGAIN},
        {"other errors stay", "abcdefgh", 6, 2, 2, OX_EIO, OX_STREAM_RW_READ, 2, OX_EIO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script = {};
        script.data = c.data;
        script.chunk = c.chunk;
        script.fail_at = c.fail_at;
        script.error = c.error;
        char buf[8] = {};
        // Starts at a value that no row expects, so a row expecting 0 proves that the loop really
        // stores 0.
        int error = -1;
        // In the first row three calls give 2 + 2 + 2 bytes. In the row with EAGAIN after
        // progress, one call gives 2 and the next fails, yet the result is 2 with error 0, so the
        // caller never sees the EAGAIN.
        EXPECT_EQ(ox_stream_rw(stream, buf, c.want, &error, c.flags), c.expect_count);
        EXPECT_EQ(error, c.expect_error);
        EXPECT_EQ(std::string(buf, c.expect_count), script.data.substr(0, c.expect_count));
    }
}

TEST_F(Stream, TransferLoopWritesInPieces) {
    script.chunk = 2;
    int error = -1;
    // The pieces are 2, 2 and 1 bytes. One function serves both directions through a non-const
    // buffer parameter, hence the cast; script_write only reads from it.
    EXPECT_EQ(ox_stream_rw(stream, (void *)"hello", 5, &error, OX_STREAM_RW_WRITE), 5u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(script.written, "hello");
}

TEST_F(Stream, MissingProtocolOrFunctionIsUnsupportedOperation) {
    script_stream_obj_t read_only = {{&script_read_only_type}, &script};
    ox_obj_t ro = OX_OBJ_FROM_PTR(&read_only);
    // The plain lookup answers null for an object without the protocol, while the raising form
    // used below turns the same case into an OSError.
    EXPECT_EQ(ox_get_stream(small(1)), nullptr);
    EXPECT_EQ(ox_get_stream_raise(ro, OX_STREAM_OP_READ), &script_read_only_p);
    // The small integer has no protocol and `ro` has one without a write function. Both must end
    // in the same message.
    for (ox_obj_t obj : {small(1), ro}) {
        ox_obj_t exc = raised_by([&] { ox_get_stream_raise(obj, OX_STREAM_OP_WRITE); });
        ASSERT_TRUE(ox_obj_is_type(exc, &ox_type_OSError));
        vstr_t text;
        ox_print_t into;
        vstr_init_print(&text, 32, &into);
        ox_obj_print_helper(&into, exc, PRINT_STR);
        EXPECT_EQ(std::string(text.buf, text.len), "stream operation not supported");
    }
}

// ---- read ---------------------------------------------------------------------------------------

TEST_F(Stream, TextReadCountsCharactersNotBytes) {
    // Some literals are split because a hex escape takes every hex digit that follows: without the
    // break, the `b` after \xA9 would become part of the escape.
    const struct {
        std::string data;
        int n;
        std::string expect;
    } cases[] = {
        {"a\xC3\xA9" "bc", 3, "a\xC3\xA9" "b"},           // second character takes 2 bytes
        {"\xE2\x82\xAC" "xy", 2, "\xE2\x82\xAC" "x"},     // a 3-byte character split by the first read
        {"\xF0\x9F\x90\x8D!", 1, "\xF0\x9F\x90\x8D"},    // one 4-byte character
        {"ab", 5, "ab"},                                   // end of stream first
        {"abc", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        script = {};
        script.data = c.data;
        script.chunk = 1; // the method must keep asking, not trust one call
        EXPECT_EQ(str_value(call(ox_stream_read_method, {small(c.n)})), c.expect);
        // For the euro sign case, two characters are 3 + 1 = 4 bytes, so the position must be 4
        // with the `y` still unread.
        EXPECT_EQ(script.pos, c.expect.size()) << "no byte beyond the characters is consumed";
    }
    // Text that ends inside a character is not valid UTF-8: it never becomes a str.
    script = {};
    // 0xC3 opens a two-byte character, and the stream ends before its second byte.
    script.data = "a\xC3";
    script.chunk = 1;
    ox_obj_t exc = raised_by([&] { call(ox_stream_read_method, {small(2)}); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_is_type(exc, &ox_type_UnicodeError));
}

TEST_F(Stream, TextReadEndingInsideACharacterIsNoStr) {
    script = {};
    script.data = "a\xC3";
    script.chunk = 1;
    EXPECT_TRUE(ox_obj_is_type(raised_by([&] { call(ox_stream_read_method, {small(2)}); }), &ox_type_UnicodeError));
}

TEST_F(Stream, ReadWithoutSizeTakes256ByteChunksUntilTheEnd) {
    script.data = std::string(600, 'z');
    // A missing size, None and -1 are three ways to ask for everything, and must lead to the same
    // calls.
    for (ox_obj_t size : {OX_OBJ_NULL, ox_const_none, small(-1)}) {
        script.pos = 0;
        script.read_sizes.clear();
        ox_obj_t result = size == OX_OBJ_NULL ? call(ox_stream_read_method) : call(ox_stream_read_method, {size});
        EXPECT_EQ(str_value(result), script.data);
        // The short answer of 88 does not end the read; only the 0 after it does. The request
        // following the short answer is again for a full 256.
        EXPECT_EQ(script.read_sizes, (std::vector<size_t>{256, 256, 256, 256})) << "600 = 256 + 256 + 88, then end";
    }
}

TEST_F(Stream, EagainGivesWhatWasReadOrNone) {
    script.data = "abcdef";
    script.error = OX_EAGAIN;
    script.fail_at = 0;
    // Nothing was read, so the answer is None. An empty str would be taken for the end of the
    // stream.
    EXPECT_EQ(call(ox_stream_read_method), ox_const_none);
    EXPECT_EQ(call(ox_stream_read_method, {small(3)}), ox_const_none);
    EXPECT_EQ(call(ox_stream_unbuffered_readline), ox_const_none);
    // Now four bytes come before the EAGAIN, and they must be returned, not lost. No rewind is
    // needed here, since the failed calls above left `pos` at 0.
    script.fail_at = 4;
    EXPECT_EQ(str_value(call(ox_stream_read_method)), "abcd");
    // Without the rewind, `pos` would still be at the failure point and the next call would give
    // None.
    script.pos = 0;
    EXPECT_EQ(str_value(call(ox_stream_read_method, {small(6)})), "abcd");
    script.pos = 0;
    EXPECT_EQ(str_value(call(ox_stream_unbuffered_readline)), "abcd");
}

TEST_F(Stream, OtherErrorsRaiseOSErrorWithTheirNumber) {
    script.data = "abcdef";
    script.error = OX_EIO;
    // Two bytes are served before the error. Unlike with EAGAIN, that progress does not hide the
    // failure: the call raises.
    script.fail_at = 2;
    EXPECT_EQ(os_error_number(raised_by([&] { call(ox_stream_read_method); })), OX_EIO);
    script.pos = 0;
    EXPECT_EQ(os_error_number(raised_by([&] { call(ox_stream_read_method, {small(4)}); })), OX_EIO);
    script.pos = 0;
    EXPECT_EQ(os_error_number(raised_by([&] { call(ox_stream_unbuffered_readline); })), OX_EIO);
}

TEST_F(Stream, ReadlineStopsAfterTheLineFeedOrTheSize) {
    script.data = "ab\ncd";
    EXPECT_EQ(str_value(call(ox_stream_unbuffered_readline)), "ab\n");
    EXPECT_EQ(script.pos, 3u) << "one byte at a time: nothing after the line is taken";
    // The size limit ends this read in the middle of a line, and the next call goes on with the
    // rest of it.
    EXPECT_EQ(str_value(call(ox_stream_unbuffered_readline, {small(1)})), "c");
    EXPECT_EQ(str_value(call(ox_stream_unbuffered_readline)), "d");
    EXPECT_EQ(str_value(call(ox_stream_unbuffered_readline)), "") << "end of stream";
}

TEST_F(Stream, IterationYieldsLinesUntilTheEnd) {
    script.data = "one\ntwo\n\nlast";
    std::vector<std::string> lines;
    // The end is signalled by a sentinel value, not by a raised exception. The blank line arrives
    // as "\n" and so does not stop the loop, and the last line is yielded without a line feed.
    for (ox_obj_t line; (line = ox_stream_unbuffered_iter(stream)) != OX_OBJ_STOP_ITERATION;) {
        lines.push_back(str_value(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "\n", "last"}));
}

// ---- buffer windows -----------------------------------------------------------------------------

TEST_F(Stream, WriteTakesTheWindowOfTheBuffer) {
    char bytes[] = "012345";
    // The length 6 leaves out the terminating zero of the array.
    test_buffer_obj_t buf_obj = {{&test_buffer_type}, bytes, 6};
    ox_obj_t buf = OX_OBJ_FROM_PTR(&buf_obj);
    // One number after the buffer is a length; two are an offset and a length. So (2) writes "01"
    // and (2, 3) writes "234". From offset 4 only 2 of the 9 bytes exist, and offset 10 lies past
    // the end, which writes nothing and raises no error.
    const struct {
        std::vector<ox_obj_t> args;
        std::string written;
    } cases[] = {
        {{buf}, "012345"},
        {{buf, small(2)}, "01"},
        {{buf, small(2), small(3)}, "234"},
        {{buf, small(4), small(9)}, "45"},
        {{buf, small(10), small(3)}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        script.written.clear();
        ox_obj_t args[4] = {stream};
        std::copy(c.args.begin(), c.args.end(), args + 1);
        ox_obj_t count = ox_stream_write_method(1 + c.args.size(), args);
        EXPECT_EQ(script.written, c.written);
        EXPECT_EQ(count, small((ox_int_t)c.written.size()));
    }
}

TEST_F(Stream, ReadintoFillsTheWindowAndCountsToTheEnd) {
    char bytes[8];
    test_buffer_obj_t buf_obj = {{&test_buffer_type}, bytes, sizeof(bytes)};
    ox_obj_t buf = OX_OBJ_FROM_PTR(&buf_obj);
    script.data = "abcdefghij";
    script.chunk = 3;
    // The dots make untouched bytes visible, so a store outside the window would show.
    memset(bytes, '.', sizeof(bytes));
    // The stream gives 3 bytes and then 2, so readinto goes on past a short read until the window
    // is full.
    EXPECT_EQ(call(ox_stream_readinto_method, {buf, small(5)}), small(5));
    EXPECT_EQ(std::string(bytes, 8), "abcde...");
    EXPECT_EQ(call(ox_stream_readinto_method, {buf, small(6), small(4)}), small(2)) << "clamped to the buffer";
    EXPECT_EQ(std::string(bytes, 8), "abcde.fg");
    // 5 + 2 bytes are gone, so 3 of the 10 remain for a window of 8.
    EXPECT_EQ(call(ox_stream_readinto_method, {buf}), small(3)) << "end of stream";
    EXPECT_EQ(std::string(bytes, 3), "hij");
    script.error = OX_EAGAIN;
    // Makes the very next call fail before any byte is read. Otherwise the used-up stream would
    // report its end, not EAGAIN.
    script.fail_at = script.pos;
    EXPECT_EQ(call(ox_stream_readinto_method, {buf}), ox_const_none);
}

// ---- control ------------------------------------------------------------------------------------

TEST_F(Stream, SeekRefusesANegativeAbsolutePositionItself) {
    script.data = "0123456789";
    EXPECT_EQ(os_error_number(raised_by([&] { call(ox_stream_seek_method, {small(-1)}); })), OX_EINVAL);
    EXPECT_TRUE(script.requests.empty()) << "the stream is not asked";
    // With whence 2 a negative offset is legitimate, so it is passed on: 10 - 1 = 9.
    EXPECT_EQ(call(ox_stream_seek_method, {small(-1), small(2)}), small(9));
    EXPECT_EQ(script.last_seek.offset, -1);
    EXPECT_EQ(script.last_seek.whence, 2);
    // Tell is a seek by 0 from the current position (whence 1). The scripted stream counts from
    // the end regardless, hence 10.
    EXPECT_EQ(ox_stream_tell(stream), small(10));
    EXPECT_EQ(script.last_seek.whence, 1);
}

TEST_F(Stream, CloseFlushAndExitAskTheStream) {
    EXPECT_EQ(ox_stream_close(stream), ox_const_none);
    EXPECT_EQ(ox_stream_flush(stream), ox_const_none);
    const ox_obj_t exit_args[4] = {stream, ox_const_none, ox_const_none, ox_const_none};
    EXPECT_EQ(ox_stream___exit__(4, exit_args), ox_const_none);
    // Leaving a `with` block sends its own close request, even though the stream was already asked
    // to close.
    EXPECT_EQ(script.requests, (std::vector<ox_uint_t>{OX_STREAM_CLOSE, OX_STREAM_FLUSH, OX_STREAM_CLOSE}));
    script.error = OX_EIO;
    // Both fields are needed, since script_ioctl fails only with an error set and `fail_at` at 0.
    script.fail_at = 0;
    EXPECT_EQ(os_error_number(raised_by([&] { ox_stream_close(stream); })), OX_EIO);
    EXPECT_EQ(os_error_number(raised_by([&] { ox_stream_flush(stream); })), OX_EIO);
}

// ---- the standard streams -----------------------------------------------------------------------

class StdioStream : public ConsoleTest {
protected:
    ox_obj_t in = OX_OBJ_FROM_PTR(&ox_sys_stdin_obj);
    ox_obj_t out = OX_OBJ_FROM_PTR(&ox_sys_stdout_obj);
    ox_obj_t err = OX_OBJ_FROM_PTR(&ox_sys_stderr_obj);
};

TEST_F(StdioStream, StdinReadsTurnCrIntoLf) {
    feed("\r");
    const ox_obj_t one[2] = {in, small(1)};
    EXPECT_EQ(str_value(ox_stream_read_method(2, one)), "\n");
    // The three reads share this input: "a\nb" takes the converted CR, readline gets the bare line
    // feed, and "cd" is what remains.
    feed("a\rb\ncd");
    const ox_obj_t three[2] = {in, small(3)};
    EXPECT_EQ(str_value(ox_stream_read_method(2, three)), "a\nb");
    EXPECT_EQ(str_value(ox_stream_unbuffered_readline(1, &in)), "\n");
    const ox_obj_t two[2] = {in, small(2)};
    EXPECT_EQ(str_value(ox_stream_read_method(2, two)), "cd");
}

TEST_F(StdioStream, EachStreamAllowsOnlyItsDirection) {
    char byte = 'x';
    int error = 0;
    const ox_stream_p_t *p = ox_get_stream(in);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->is_text);
    // The table fetched through stdin is also used with the output streams below, so the direction
    // check has to depend on the object passed in.
    EXPECT_EQ(p->write(in, &byte, 1, &error), OX_STREAM_ERROR);
    EXPECT_EQ(error, OX_EPERM);
    for (ox_obj_t o : {out, err}) {
        // Reset so that the EPERM of an earlier call cannot satisfy the check.
        error = 0;
        EXPECT_EQ(p->read(o, &byte, 1, &error), OX_STREAM_ERROR);
        EXPECT_EQ(error, OX_EPERM);
    }
    const ox_obj_t read_args[2] = {out, small(1)};
    EXPECT_EQ(os_error_number(raised_by([&] { ox_stream_read_method(2, read_args); })), OX_EPERM);
    EXPECT_EQ(output(), "");
}

TEST_F(StdioStream, OutputStreamsWriteCookedAndReportTheWholeLength) {
    char bytes[] = "hi\nthere\n";
    test_buffer_obj_t buf_obj = {{&test_buffer_type}, bytes, 9};
    for (ox_obj_t o : {out, err}) {
        clear_output();
        const ox_obj_t args[2] = {o, OX_OBJ_FROM_PTR(&buf_obj)};
        // Eleven bytes reach the console because each line feed gains a CR, but the count is of
        // the caller's 9 bytes. A count of 11 would exceed what was asked for.
        EXPECT_EQ(ox_stream_write_method(2, args), small(9));
        EXPECT_EQ(output(), "hi\r\nthere\r\n");
    }
}

TEST_F(StdioStream, ControlAnswersPollAndCloseOnly) {
    const ox_stream_p_t *p = ox_get_stream(out);
    int error = 0;
    feed("w");
    EXPECT_EQ(p->ioctl(in, OX_STREAM_POLL, OX_STREAM_POLL_RD, &error), (ox_uint_t)OX_STREAM_POLL_RD);
    // Input is waiting, but only the asked-for conditions are answered, and stdin is not reported
    // as writable.
    EXPECT_EQ(p->ioctl(in, OX_STREAM_POLL, OX_STREAM_POLL_WR, &error), 0u);
    // The character is still there, so polling did not consume it.
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'w');
    EXPECT_EQ(p->ioctl(out, OX_STREAM_CLOSE, 0, &error), 0u);
    EXPECT_EQ(ox_stream_close(err), ox_const_none);
    for (ox_uint_t request : {OX_STREAM_FLUSH, OX_STREAM_SEEK, OX_STREAM_GET_BUFFER_SIZE, OX_STREAM_GET_FILENO, 99}) {
        SCOPED_TRACE(request);
        error = 0;
        EXPECT_EQ(p->ioctl(out, request, 0, &error), OX_STREAM_ERROR);
        EXPECT_EQ(error, OX_EINVAL);
    }
    // The generic flush passes the refusal on as an OSError, whereas close on these streams
    // succeeds.
    EXPECT_EQ(os_error_number(raised_by([&] { ox_stream_flush(out); })), OX_EINVAL);
}

TEST_F(StdioStream, PrintsTypeNameAndDescriptor) {
    const struct {
        ox_obj_t obj;
        const char *text;
    } cases[] = {
        {in, "<io.TextIOWrapper 0>"},
        {out, "<io.TextIOWrapper 1>"},
        {err, "<io.TextIOWrapper 2>"},
    };
    for (const auto &c : cases) {
        vstr_t text;
        ox_print_t into;
        vstr_init_print(&text, 32, &into);
        ox_obj_print_helper(&into, c.obj, PRINT_REPR);
        EXPECT_EQ(std::string(text.buf, text.len), c.text);
    }
}

} // namespace
