// Requests that reach the simulator from outside the firmware (signals, the terminal's escape
// keys, the service tick) and the wake-up pipe that lets a blocked wait for input notice them.
// Everything here is safe to set from a signal handler or another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace host_events {

// SIGTERM, SIGINT and SIGHUP ask to quit; SIGUSR1 presses the reset button; SIGPIPE is ignored
// (a closed output is noticed at the write).
bool install_signal_handlers();

void request_quit();
void request_reset();
bool quit_requested();
bool take_reset_request();  // true once per press
bool stop_pending();        // a quit or reset is waiting for the run loop

// Read end of the self-pipe: readable after any request, for poll() next to the input.
int wake_fd();
void drain_wake_fd();

// Set by the ticker (and by requests): time for the run loop to service the host side.
extern std::atomic<bool> service_due;

}  // namespace host_events

// A thread that raises `service_due` every period, so output is flushed and input read while
// the firmware runs without touching the console. It never touches the core: Unicorn's
// uc_emu_stop from another thread can stop the core mid-block and corrupt its state, so the
// core stops itself, at a block start, when it sees the flag.
class Ticker {
public:
    explicit Ticker(std::chrono::milliseconds period);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};
