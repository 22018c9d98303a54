// The host side of the board's serial console: stdin/stdout (raw mode on a terminal, with the
// Ctrl-] escape keys) or a pseudo-terminal. It buffers output and collects input bytes in an
// inbox; the UART decides when the firmware may see them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <termios.h>
#include <vector>

class Console {
public:
    enum class Source { pipe, terminal, pty };  // "pipe": any non-terminal stdin (file, /dev/null)

    Console() = default;
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    bool open(bool use_pty, std::string &error);
    void restore_terminal();

    Source source() const { return source_; }

    // Output.
    void put(uint8_t byte);
    void flush();
    bool has_pending_output() const { return !out_.empty(); }
    bool output_closed() const { return output_closed_; }

    // Input. pump() never blocks; wait_for_input() blocks until host input, end of input, a
    // quit/reset request or the timeout (ms, negative for none), then pumps.
    void pump();
    void wait_for_input(int timeout_ms);
    bool has_input() const { return !inbox_.empty(); }
    bool at_eof() const { return eof_; }
    void take_input(std::deque<uint8_t> &queue);

    // A message for the person at the terminal (stderr, line ends fixed for raw mode).
    void note(const char *text) const;

private:
    bool open_pty(std::string &error);
    void enter_raw_mode();
    void accept_from_host(const uint8_t *bytes, size_t n);
    void run_escape(uint8_t key);

    Source source_ = Source::pipe;
    int in_fd_ = 0;
    int out_fd_ = 1;
    int pty_slave_fd_ = -1;
    bool eof_ = false;
    bool raw_mode_ = false;
    bool escape_armed_ = false;
    bool output_closed_ = false;
    termios saved_termios_ = {};
    std::deque<uint8_t> inbox_;
    std::vector<uint8_t> out_;
};
