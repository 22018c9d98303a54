// Console plumbing: descriptors, terminal modes, escape keys, output buffering and input
// reading. Bytes pass through unchanged in both directions; only the escape key is special,
// and only on an interactive terminal.
#include "console.h"

#include "host_events.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr uint8_t kEscapeKey = 0x1D;      // Ctrl-]
constexpr size_t kFlushThreshold = 4096;  // write out at least this often while busy
constexpr size_t kPtyBacklog = 64 * 1024; // unread pty output kept; older bytes are dropped
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kPumpLimit = 1 << 20;    // bytes taken per pump, so a huge file streams in

constexpr const char *kEscapeHelp =
    "verdil-sim: Ctrl-] r resets the board, Ctrl-] q quits, Ctrl-] Ctrl-] sends Ctrl-]";

struct EscapeAction {
    uint8_t key;
    void (*run)();
};

constexpr EscapeAction kEscapeActions[] = {
    {'r', host_events::request_reset},
    {'R', host_events::request_reset},
    {'q', host_events::request_quit},
    {'Q', host_events::request_quit},
};

// The terminal's settings at start, restored on every way out (also from atexit).
termios g_saved_termios;
bool g_terminal_raw = false;

void restore_saved_terminal()
{
    if (g_terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
        g_terminal_raw = false;
    }
}

bool readable_now(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    // A closed descriptor (POLLNVAL) counts too: its read fails and ends the input.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

bool Console::open(bool use_pty, std::string &error)
{
    if (use_pty)
        return open_pty(error);
    source_ = isatty(STDIN_FILENO) ? Source::terminal : Source::pipe;
    if (source_ == Source::terminal) {
        enter_raw_mode();
        note(kEscapeHelp);
    }
    return true;
}

bool Console::open_pty(std::string &error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char *name = ptsname(master);
    // Holding the slave open keeps the master usable while no terminal program is attached.
    pty_slave_fd_ = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (pty_slave_fd_ < 0) {
        error = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    termios raw;
    tcgetattr(pty_slave_fd_, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty_slave_fd_, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    source_ = Source::pty;
    in_fd_ = out_fd_ = master;
    std::fprintf(stderr, "verdil-sim: console on %s\n", name);
    return true;
}

void Console::enter_raw_mode()
{
    if (tcgetattr(STDIN_FILENO, &saved_termios_) != 0)
        return;
    g_saved_termios = saved_termios_;
    termios raw = saved_termios_;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return;
    raw_mode_ = g_terminal_raw = true;
    std::atexit(restore_saved_terminal);
}

void Console::restore_terminal()
{
    restore_saved_terminal();
    raw_mode_ = false;
}

Console::~Console()
{
    flush();
    restore_terminal();
    if (source_ == Source::pty) {
        close(in_fd_);
        close(pty_slave_fd_);
    }
}

void Console::note(const char *text) const
{
    std::fprintf(stderr, raw_mode_ ? "%s\r\n" : "%s\n", text);
}

// ---- output ---------------------------------------------------------------------------------

void Console::put(uint8_t byte)
{
    if (output_closed_)
        return;
    out_.push_back(byte);
    if (out_.size() >= kFlushThreshold)
        flush();
}

void Console::flush()
{
    size_t done = 0;
    while (done < out_.size()) {
        const ssize_t n = write(out_fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            if (host_events::quit_requested())
                break;  // quitting while the reader stalls: give up on the rest
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;  // nobody reads the pty now: keep a backlog for when someone does
        } else {
            output_closed_ = true;  // the reader went away
            out_.clear();
            return;
        }
    }
    out_.erase(out_.begin(), out_.begin() + ptrdiff_t(done));
    if (out_.size() > kPtyBacklog)
        out_.erase(out_.begin(), out_.end() - ptrdiff_t(kPtyBacklog));
}

// ---- input ----------------------------------------------------------------------------------

void Console::pump()
{
    uint8_t chunk[kReadChunk];
    for (size_t taken = 0; !eof_ && taken < kPumpLimit && readable_now(in_fd_);) {
        const ssize_t n = read(in_fd_, chunk, sizeof chunk);
        if (n > 0) {
            accept_from_host(chunk, size_t(n));
            taken += size_t(n);
        } else if (n == 0 && source_ != Source::pty) {
            eof_ = true;
        } else if (n < 0 && errno != EINTR) {
            if (source_ != Source::pty && errno != EAGAIN)
                eof_ = true;
            break;
        }
    }
}

void Console::accept_from_host(const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (source_ != Source::terminal) {
            inbox_.push_back(b);
        } else if (escape_armed_) {
            escape_armed_ = false;
            run_escape(b);
        } else if (b == kEscapeKey) {
            escape_armed_ = true;
        } else {
            inbox_.push_back(b);
        }
    }
}

void Console::run_escape(uint8_t key)
{
    if (key == kEscapeKey) {
        inbox_.push_back(key);
        return;
    }
    for (const EscapeAction &action : kEscapeActions) {
        if (action.key == key) {
            action.run();
            return;
        }
    }
    note(kEscapeHelp);
}

void Console::wait_for_input(int timeout_ms)
{
    if (host_events::stop_pending() || (eof_ && timeout_ms < 0))
        return;
    pollfd fds[2] = {{host_events::wake_fd(), POLLIN, 0}, {in_fd_, POLLIN, 0}};
    poll(fds, eof_ ? 1 : 2, timeout_ms);
    host_events::drain_wake_fd();
    pump();
}

void Console::take_input(std::deque<uint8_t> &queue)
{
    queue.insert(queue.end(), inbox_.begin(), inbox_.end());
    inbox_.clear();
}
