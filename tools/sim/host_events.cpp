// Signal handlers, the self-pipe and the service ticker. The handlers only store atomics and
// write one byte to the pipe, which is all a signal handler may safely do.
#include "host_events.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace host_events {

std::atomic<bool> service_due{false};

namespace {

std::atomic<bool> quit_flag{false};
std::atomic<bool> reset_flag{false};
int wake_pipe[2] = {-1, -1};

void wake()
{
    service_due.store(true);
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);  // full pipe: already awake
}

void on_quit_signal(int) { request_quit(); }
void on_reset_signal(int) { request_reset(); }

bool handle(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a write blocked on a stalled reader must see a quit
    return sigaction(sig, &action, nullptr) == 0;
}

}  // namespace

bool install_signal_handlers()
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    return handle(SIGTERM, on_quit_signal) && handle(SIGINT, on_quit_signal) &&
           handle(SIGHUP, on_quit_signal) && handle(SIGUSR1, on_reset_signal) &&
           handle(SIGPIPE, SIG_IGN);
}

void request_quit()
{
    quit_flag.store(true);
    wake();
}

void request_reset()
{
    reset_flag.store(true);
    wake();
}

bool quit_requested() { return quit_flag.load(); }
bool take_reset_request() { return reset_flag.exchange(false); }
bool stop_pending() { return quit_flag.load() || reset_flag.load(); }

int wake_fd() { return wake_pipe[0]; }

void drain_wake_fd()
{
    char sink[64];
    while (read(wake_pipe[0], sink, sizeof sink) > 0) {
    }
}

}  // namespace host_events

Ticker::Ticker(std::chrono::milliseconds period)
    : thread_([this, period] {
          while (!done_.load()) {
              std::this_thread::sleep_for(period);
              host_events::service_due.store(true);
          }
      })
{
}

Ticker::~Ticker()
{
    done_.store(true);
    thread_.join();
}
