// UART receive policy. With the host clock, host input is visible as soon as it arrives, and an
// idle firmware's reads block briefly in poll() so an idle board costs no CPU. With the virtual
// clock the firmware must see the same bytes at the same instruction counts on every run, so
// input becomes visible only where the firmware waits for it: right after it drained the
// queue (waiting up to burst_wait_ms for the rest of a burst the host is still delivering) and
// once it has polled the empty register idle_reads times in a row (then the simulator blocks
// until input or end of input; no instruction runs meanwhile, so firmware time stands still).
// A scripted input therefore yields one deterministic run whatever the host's timing.
#include "uart.h"

#include "board_map.h"

namespace {

constexpr int kDontLook = -2;  // admission_wait_ms(): leave host input invisible for now

constexpr Uart::Pacing kHostPacing = {
    .firmware_paced = false,
    .burst_wait_ms = 0,
    .idle_gap_ns = 100'000,
    .idle_reads = 1000,
    .idle_wait_ms = 1,
    .eof_idle_ns = 200'000'000,
};

constexpr Uart::Pacing kVirtualPacing = {
    .firmware_paced = true,
    .burst_wait_ms = 50,
    .idle_gap_ns = 100'000,     // 10,000 instructions
    .idle_reads = 1000,
    .idle_wait_ms = -1,
    .eof_idle_ns = 10'000'000,  // 1,000,000 instructions
};

}  // namespace

Uart::Uart(Console &console, const MachineClock &clock, bool exit_on_eof)
    : console_(console),
      clock_(clock),
      pacing_(clock.is_virtual() ? kVirtualPacing : kHostPacing),
      exit_on_eof_(exit_on_eof)
{
}

uint32_t Uart::read_data()
{
    const uint64_t asked_ns = clock_.now_ns();  // before any wait on the host
    if (rx_.empty())
        refill();
    if (!rx_.empty()) {
        const uint8_t byte = rx_.front();
        rx_.pop_front();
        after_delivery_ = true;
        idle_reads_ = 0;
        return byte;
    }
    after_delivery_ = false;
    note_empty_read(asked_ns);
    return board::kUartEmpty;
}

// The firmware found the queue empty: show it everything it printed, then decide whether and
// how long to look for host input.
void Uart::refill()
{
    console_.flush();
    const int wait_ms = admission_wait_ms();
    if (wait_ms == kDontLook)
        return;
    console_.pump();
    if (wait_ms != 0 && !console_.has_input())
        console_.wait_for_input(wait_ms);
    console_.take_input(rx_);
}

int Uart::admission_wait_ms() const
{
    if (!pacing_.firmware_paced)
        return idle() ? pacing_.idle_wait_ms : 0;
    if (after_delivery_)
        return console_.at_eof() ? 0 : pacing_.burst_wait_ms;  // all input is in: just look
    return idle() ? pacing_.idle_wait_ms : kDontLook;
}

// The gap to the previous empty read is measured up to `asked_ns`, so time the simulator itself
// spent waiting on the host does not break an idle stretch.
void Uart::note_empty_read(uint64_t asked_ns)
{
    if (idle_reads_ == 0 || asked_ns - last_empty_ns_ > pacing_.idle_gap_ns) {
        idle_reads_ = 0;
        idle_since_ns_ = asked_ns;
    }
    ++idle_reads_;
    const uint64_t now = clock_.now_ns();
    last_empty_ns_ = now;
    if (exit_on_eof_ && console_.at_eof() && !console_.has_input() &&
        now - idle_since_ns_ >= pacing_.eof_idle_ns)
        exit_requested_ = true;
}
