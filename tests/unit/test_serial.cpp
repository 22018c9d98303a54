// The serial console: what reaches the UART (CR-before-LF cooking with its state across
// writes, on every path), the once-only set-up banner, the first-write pause, the boot-log
// cap with its truncation line, console input (CR to LF, background work and pending
// exceptions while waiting) and the status bar's title sequence with its suspend, force and
// console-flag rules.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "py/pending.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/shared/status_bar.h"
#include "tests/unit/console_fixture.h"

// The run loop's status hook, with the status a test chooses.
static const char *execution_status = "Done";
// Goes through serial_write, so the chosen text lands inside the title that the status bar is
// writing. Only the pointer is kept, so the string must outlive the update.
void supervisor_execution_status(void) { serial_write(execution_status); }

namespace {

using console_test::raised_by;

class SerialConsole : public ConsoleTest {};

// ---- set-up and the first write ---------------------------------------------------------------

TEST_F(SerialConsole, EarlySetUpWritesItsBannerCookedAndOnlyOnce) {
    // The banner comes out once per power-up, so it can only be checked when the fixture itself
    // caught it.
    if (!console_test::banner_seen_here) {
        GTEST_SKIP() << "the console was set up before this fixture ran";
    }
    EXPECT_EQ(console_test::first_banner, "Serial console setup\r\n");
    serial_early_init();
    EXPECT_EQ(output(), "") << "a second set-up in the same power-up writes nothing";
}

// Monotonic time in microseconds (the C clock: std::chrono's returned structs do not survive
// this build's struct-return convention).
int64_t now_us(void) {
    // The cast widens the seconds before the multiplication. For example, 2 s and 5000 ns give
    // 2000005.
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

TEST_F(SerialConsole, FirstWriteAfterSerialInitWaitsFiftyMilliseconds) {
    // Arms the pause again, so the test does not depend on whether an earlier one has already used
    // up the first write.
    serial_init();
    int64_t t0 = now_us();
    serial_write("a");
    int64_t t1 = now_us();
    serial_write("b");
    int64_t t2 = now_us();
    EXPECT_EQ(output(), "ab");
    // One millisecond below the nominal 50, to allow for rounding in the clocks. The limit for the
    // second write is loose enough for a busy host, yet still shorter than the pause.
    EXPECT_GE(t1 - t0, 49000);
    EXPECT_LT(t2 - t1, 40000) << "only the first write waits";
}

// ---- cooking ------------------------------------------------------------------------------------

struct cooking_case_t {
    // Each string is a separate call, and uart is what all the calls together must send. Splitting
    // CR and LF over two calls passes only if the last byte is remembered between them, and an x
    // in between must make the writer forget the CR.
    std::vector<std::string> writes;
    std::string uart;
};

const cooking_case_t cooking_cases[] = {
    {{"a\nb"}, "a\r\nb"},
    {{"x\n"}, "x\r\n"},
    {{"\r", "\n"}, "\r\n"},
    {{"\r\n"}, "\r\n"},
    {{"\n\n"}, "\r\n\r\n"},
    {{"\n", "\n"}, "\r\n\r\n"},
    {{"a\r", "\nb\n"}, "a\r\nb\r\n"},
    {{"\r\r\n"}, "\r\r\n"},
    {{"\r", "x", "\n"}, "\rx\r\n"},
    {{"", "\n"}, "\r\n"},
};

// The common shape that lets one table drive each writer. The small adapters below drop return
// values, narrow the length or supply the printer's data pointer.
typedef void (*console_writer_t)(const char *text, size_t len);

void write_raw_stdout(const char *text, size_t len) { ox_hal_stdout_tx_strn(text, len); }
void write_serial(const char *text, size_t len) { serial_write_substring(text, (uint32_t)len); }
void write_console_printer(const char *text, size_t len) {
    console_uart_print.print_strn(console_uart_print.data, text, len);
}

// Every path to the UART cooks, and each keeps its state across writes.
TEST_F(SerialConsole, EveryWritePathSendsCrBeforeEachBareLf) {
    const struct {
        const char *name;
        console_writer_t write;
    } paths[] = {
        {"cooked stdout", ox_hal_stdout_tx_strn_cooked},
        {"raw stdout", write_raw_stdout},
        {"serial_write_substring", write_serial},
        {"console printer", write_console_printer},
    };
    for (const auto &path : paths) {
        for (const cooking_case_t &c : cooking_cases) {
            SCOPED_TRACE(std::string(path.name) + " / " + ::testing::PrintToString(c.writes));
            // The dash makes the last byte sent something other than CR, so a case that starts
            // with LF does not depend on earlier output. It is cleared before the case is
            // measured.
            path.write("-", 1);
            clear_output();
            for (const std::string &w : c.writes) {
                path.write(w.data(), w.size());
            }
            EXPECT_EQ(output(), c.uart);
        }
    }
}

TEST_F(SerialConsole, PlatformPrinterIsCooked) {
    ox_printf(&ox_plat_print, "n=%d\n", 7);
    EXPECT_EQ(output(), "n=7\r\n");
}

TEST_F(SerialConsole, DisabledConsoleWritesAreDroppedAndReportTheirLength) {
    // The call returns the previous setting, which is why switching off gives false and switching
    // back on gives true. The dropped write still reports 3, so a caller sees no short write.
    EXPECT_FALSE(serial_console_write_disable(true));
    EXPECT_EQ(serial_write_substring("abc", 3), 3u);
    EXPECT_TRUE(serial_console_write_disable(false));
    EXPECT_EQ(output(), "");
    serial_write("d");
    EXPECT_EQ(output(), "d");
}

// ---- the boot log -------------------------------------------------------------------------------

// The text in the log once it is full: the message and a line feed.
const std::string truncation_line = "[truncated due to length]\n";
constexpr size_t log_block = 512;
// The truncation line is 26 bytes long, so 512 - 26 leaves 486 bytes of output before it.
const size_t log_limit = log_block - (truncation_line.size()); // message + its terminator

// The alphabet repeats from position from, so consecutive pieces join into one unbroken run:
// pattern(2, 25) is "za". A lost or repeated byte at a join therefore shows up in the comparison.
std::string pattern(size_t n, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < from + n; i++) {
        s.push_back((char)('a' + i % 26));
    }
    return s;
}

class BootLog : public ConsoleTest {
protected:
    // Twice the log's cap, so it is the 512-byte limit that ends the capture and not the end of
    // this buffer.
    char storage[1024];
    vstr_t log;

    void SetUp() override {
        ConsoleTest::SetUp();
        vstr_init_fixed_buf(&log, sizeof(storage), storage);
        boot_output = &log;
    }

    std::string logged() const { return std::string(log.buf, log.len); }

    // Writes the pieces through standard output; returns everything written.
    std::string write_pieces(const std::vector<size_t> &sizes) {
        std::string all;
        for (size_t n : sizes) {
            // Starts at the count already written, so the pieces together equal a single pattern
            // of the total length.
            std::string piece = pattern(n, all.size());
            ox_hal_stdout_tx_strn(piece.data(), piece.size());
            all += piece;
        }
        return all;
    }
};

TEST_F(BootLog, SixHundredBytesKeepTheFirst486AndTheTruncationLine) {
    // The test uses 486 as a literal, so it stops here if the truncation text or the block size
    // changes.
    ASSERT_EQ(log_limit, 486u);
    std::string all = write_pieces({600});
    EXPECT_EQ(logged(), all.substr(0, 486) + truncation_line);
    EXPECT_EQ(log.len, log_block);
    EXPECT_EQ(boot_output, nullptr) << "the capture ends with the truncation line";
    EXPECT_EQ(output(), all) << "the console itself is never cut";
}

TEST_F(BootLog, CapIsReachedAcrossWritesAndExactlyAtTheLimit) {
    const struct {
        std::vector<size_t> sizes;
        bool truncated;
    } cases[] = {
        {{486}, false},
        {{400, 86}, false},
        {{486, 1}, true},
        {{480, 10}, true},
        {{100, 100, 100, 100, 100}, true},
        {{487}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sizes));
        // Truncation sets boot_output to null, so each case rewinds the log and installs it again.
        log.len = 0;
        boot_output = &log;
        std::string all = write_pieces(c.sizes);
        // Exactly 486 bytes still fit and leave the capture running; the next byte triggers the
        // cut. With pieces of 480 and 10, the log keeps 6 bytes of the second piece before the
        // truncation line.
        if (c.truncated) {
            EXPECT_EQ(logged(), all.substr(0, log_limit) + truncation_line);
            EXPECT_EQ(boot_output, nullptr);
        } else {
            EXPECT_EQ(logged(), all);
            EXPECT_EQ(boot_output, &log);
        }
        clear_output();
    }
}

TEST_F(BootLog, LogHoldsCookedOutputButNotSerialWrites) {
    // The bare LF gains a CR in the log as well, while the existing CR LF pair is not doubled. The
    // serial_write that follows reaches the UART only.
    ox_printf(&ox_plat_print, "a\nb\r\n");
    serial_write("title");
    EXPECT_EQ(logged(), "a\r\nb\r\n");
    EXPECT_EQ(output(), "a\r\nb\r\ntitle");
}

// ---- input --------------------------------------------------------------------------------------

int callback_runs;
// Kept at file scope because it is queued by address and has to stay alive while it requeues
// itself.
background_callback_t input_cb;

// Queues itself again each time; on its third run the awaited byte arrives.
void deliver_on_third_run(void *) {
    // Runs 1 and 2 requeue the callback and run 3 supplies the byte. A wait that ran background
    // work only once would never see the input.
    if (++callback_runs == 3) {
        host_uart_queue_input("q", 1);
    } else {
        background_callback_add_core(&input_cb);
    }
}

TEST_F(SerialConsole, EveryRoundOfWaitingRunsBackgroundWork) {
    callback_runs = 0;
    background_callback_add(&input_cb, deliver_on_third_run, nullptr);
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'q');
    EXPECT_EQ(callback_runs, 3);
    // Also when a byte is already waiting, the work runs before it is returned.
    background_callback_add(&input_cb, [](void *) { callback_runs++; }, nullptr);
    // The byte is in place before the read begins, so the count going from 3 to 4 shows that the
    // work does not depend on having to wait.
    feed("r");
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'r');
    EXPECT_EQ(callback_runs, 4);
}

TEST_F(SerialConsole, PendingExceptionIsRaisedOutOfTheWaitAndLeavesTheByte) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_ValueError);
    ox_sched_exception(exc);
    feed("k");
    // The very object that was scheduled must come out, and raising it clears the pending state.
    // The k stays unread, so the next call returns it.
    EXPECT_EQ(raised_by([] { ox_hal_stdin_rx_chr(); }), exc);
    EXPECT_FALSE(ox_pending_exception_is_set());
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'k');
}

TEST_F(SerialConsole, ReadGivesWaitingBytesInOrderThenNothing) {
    feed("ab");
    // Two bytes were fed, but the count only says whether one is ready, so it cannot be used as a
    // queue length.
    EXPECT_EQ(serial_bytes_available(), 1u) << "one byte at a time is taken from the register";
    EXPECT_EQ(serial_read(), 'a');
    EXPECT_EQ(ox_hal_stdio_poll(OX_STREAM_POLL_RD | OX_STREAM_POLL_WR), (uintptr_t)OX_STREAM_POLL_RD);
    EXPECT_EQ(ox_hal_stdio_poll(OX_STREAM_POLL_WR), 0u) << "only the read flag is answered";
    EXPECT_EQ(serial_read(), 'b');
    EXPECT_EQ(serial_bytes_available(), 0u);
    EXPECT_EQ(ox_hal_stdio_poll(OX_STREAM_POLL_RD), 0u);
    // With no input the read returns 0xFF at once. Callers need serial_bytes_available first to
    // tell this from a received 0xFF.
    EXPECT_EQ(serial_read(), 0xFF);
}

TEST_F(SerialConsole, ConsoleAndUartObjectsShareTheRegister) {
    busio_uart_obj_t uart;
    common_hal_busio_uart_construct(&uart, nullptr, nullptr, nullptr, nullptr, nullptr, false, 9600, 8,
        BUSIO_UART_PARITY_NONE, 1, 1.0f, 64, nullptr, false);
    feed("xyz");
    // The check itself moves x out of the register into the object, so the console's next read
    // starts at y.
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 1u);
    EXPECT_EQ(serial_read(), 'y') << "the byte the object holds is gone for the console";
    uint8_t got[5];
    // Five bytes are requested, but z has already gone to the console side, so only the held x is
    // delivered.
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 5), 1u) << "the object never waits for more";
    EXPECT_EQ(got[0], 'x');
    EXPECT_EQ(serial_read(), 'z') << "taken ahead by the console's own read";
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 0u);
    feed("w");
    // The check pulls w into the object, and clearing then discards it, so the read that follows
    // finds nothing.
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 1u);
    common_hal_busio_uart_clear_rx_buffer(&uart);
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 5), 0u) << "the pending byte was dropped";
}

TEST_F(SerialConsole, DriverReadDeliversWhatHasArrivedAfterAnAvailabilityCheck) {
    busio_uart_obj_t uart;
    common_hal_busio_uart_construct(&uart, nullptr, nullptr, nullptr, nullptr, nullptr, false, 9600, 8,
        BUSIO_UART_PARITY_NONE, 1, 1.0f, 64, nullptr, false);
    feed("abc");
    uint8_t got[5];
    // Without a byte held from an availability check, the read returns 0 even though three have
    // arrived. It consumes none of them: after the check, the same call returns all three.
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 5), 0u) << "nothing pending before the check";
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 1u);
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 5), 3u);
    EXPECT_EQ(std::string((const char *)got, 3), "abc");
    EXPECT_FALSE(common_hal_busio_uart_deinited(&uart)) << "a constructed port works until deinit";
    common_hal_busio_uart_deinit(&uart);
    EXPECT_TRUE(common_hal_busio_uart_deinited(&uart));
    EXPECT_EQ(common_hal_busio_uart_get_baudrate(&uart), 0u);
    // Changing the rate raises an exception, so the call is wrapped and the type of the raised
    // object is compared.
    EXPECT_TRUE(ox_obj_is_type(raised_by([&] { common_hal_busio_uart_set_baudrate(&uart, 9600); }),
        &ox_type_NotImplementedError));
}

// ---- the status bar -----------------------------------------------------------------------------

const std::string title_start = "\x1b]0;";
// ESC and a backslash form the string terminator that closes the terminal's set-title sequence
// opened by title_start.
const std::string title_end = "\x1b\\";
// The emoji as its four UTF-8 bytes, so the comparison does not depend on the encoding of the
// source file.
const std::string snake = "\xF0\x9F\x90\x8D";

// Builds the whole expected sequence. For "Done" the text is the snake directly followed by "Done
// | " and the version, with no space after the snake.
std::string title(const std::string &status) {
    return title_start + snake + status + " | " + VERDIL_VERSION + title_end;
}

class StatusBar : public ConsoleTest {
protected:
    // There is one shared status bar object, so its flags outlive a test and have to be reset
    // around each one.
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;

    // The order matters: resuming may queue a deferred update, draining lets it run, and only then
    // is the output cleared, so each test starts with an empty console and no waiting work.
    void SetUp() override {
        ConsoleTest::SetUp();
        execution_status = "Done";
        supervisor_status_bar_init();
        supervisor_status_bar_resume();
        console_test::drain_background_callbacks();
        clear_output();
    }

    // A test may end while suspended or with a request queued. Resuming and draining here flushes
    // the leftover title before the base fixture is torn down.
    void TearDown() override {
        supervisor_status_bar_resume();
        console_test::drain_background_callbacks();
        ConsoleTest::TearDown();
    }
};

TEST_F(StatusBar, UpdateWritesTheTitleSequence) {
    // The flag starts false after initialisation and turns true with the first title. Turning the
    // console off later depends on it to decide whether there is a title to clear.
    EXPECT_FALSE(bar->updated);
    supervisor_status_bar_update();
    EXPECT_EQ(output(), title("Done"));
    EXPECT_TRUE(bar->updated);
    clear_output();
    execution_status = "code.py";
    supervisor_status_bar_update();
    EXPECT_EQ(output(), title("code.py"));
}

TEST_F(StatusBar, OnlyForcedRequestsAreWrittenByTheBackgroundWriter) {
    // An unforced request leaves nothing for the background writer to send, even after the queue
    // has been drained.
    supervisor_status_bar_request_update(false);
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), "");
    supervisor_status_bar_request_update(true);
    EXPECT_EQ(output(), "") << "a request waits for the background writer";
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), title("Done"));
    clear_output();
    console_test::drain_background_callbacks();
    // If the forced flag outlived its write, this unforced request would send the title a second
    // time.
    supervisor_status_bar_request_update(false);
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), "") << "the forced flag is cleared by the write";
}

TEST_F(StatusBar, UpdatesWhileSuspendedHappenOnceAfterResume) {
    // An update, a forced request and a clear are all held back. Resuming yields a single full
    // title, not one per call, and no empty title for the clear.
    supervisor_status_bar_suspend();
    supervisor_status_bar_update();
    supervisor_status_bar_request_update(true);
    supervisor_status_bar_clear();
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), "") << "nothing is written while suspended";
    supervisor_status_bar_resume();
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), title("Done"));
}

TEST_F(StatusBar, ResumeWithoutADeferredUpdateWritesNothing) {
    // Resuming queues a write only if something was held back in between; a bare suspend and
    // resume pair leaves the terminal alone.
    supervisor_status_bar_suspend();
    supervisor_status_bar_resume();
    console_test::drain_background_callbacks();
    EXPECT_EQ(output(), "");
}

TEST_F(StatusBar, ClearWritesTheEmptyTitle) {
    // The start and end sequences with nothing between them set an empty title.
    supervisor_status_bar_clear();
    EXPECT_EQ(output(), title_start + title_end);
}

TEST_F(StatusBar, TurningTheConsoleOffClearsTheTitleAndSilencesUpdates) {
    supervisor_status_bar_update();
    clear_output();
    // A title has been shown, so it is cleared while the console flag still allows output.
    // Clearing after the flag change would leave the old title on the terminal.
    shared_module_supervisor_status_bar_set_console(bar, false);
    EXPECT_EQ(output(), title_start + title_end);
    EXPECT_FALSE(shared_module_supervisor_status_bar_get_console(bar));
    clear_output();
    supervisor_status_bar_update();
    EXPECT_EQ(output(), "");
    // An update with the flag off silences the console while it runs. This write proves that it
    // restores output afterwards and that ordinary text is unaffected.
    serial_write("x");
    EXPECT_EQ(output(), "x") << "console writes are back on after the update";
    clear_output();
    shared_module_supervisor_status_bar_set_console(bar, false);
    EXPECT_EQ(output(), "") << "no change, nothing written";
    // Turning the flag back on sends two sequences at once, the empty title and then the full one,
    // with no background run needed.
    shared_module_supervisor_status_bar_set_console(bar, true);
    EXPECT_EQ(output(), title_start + title_end + title("Done"));
}

TEST_F(StatusBar, ConsoleFlagChangeBeforeAnyTitleDoesNotClear) {
    // No title has been written since initialisation, so there is nothing to clear and the output
    // stays empty.
    shared_module_supervisor_status_bar_set_console(bar, false);
    EXPECT_EQ(output(), "");
    // The silent update made by the first call still counts as a title, so this change begins with
    // a clear before the real one.
    shared_module_supervisor_status_bar_set_console(bar, true);
    EXPECT_EQ(output(), title_start + title_end + title("Done")) << "the first set wrote a (silent) title";
}

TEST_F(StatusBar, UpdateKeepsADisabledConsoleDisabled) {
    // The caller's own disable must survive the update. The call that re-enables the console
    // returns the previous setting, so true shows that the update did not switch output back on.
    serial_console_write_disable(true);
    supervisor_status_bar_update();
    EXPECT_TRUE(serial_console_write_disable(false));
    EXPECT_EQ(output(), "");
}

TEST_F(StatusBar, TitleNeverEntersTheBootLog) {
    char storage[64];
    vstr_t log;
    vstr_init_fixed_buf(&log, sizeof(storage), storage);
    // A log is installed and has room, so a length of 0 means that the title bypassed it and not
    // that it was cut.
    boot_output = &log;
    supervisor_status_bar_update();
    EXPECT_EQ(log.len, 0u);
    EXPECT_EQ(output(), title("Done"));
}

} // namespace
