// The UART data register and its receive queue: what a firmware read or write at 0x40000004
// does, and when bytes that arrived from the host become visible to the firmware. It also
// tells when the firmware is idle (polling an empty register), to throttle the host CPU and
// to end the run after input has ended.
#pragma once

#include "console.h"
#include "machine_clock.h"

#include <cstdint>
#include <deque>

class Uart {
public:
    Uart(Console &console, const MachineClock &clock, bool exit_on_eof);

    uint32_t read_data();
    void write_data(uint32_t value) { console_.put(uint8_t(value)); }

    // The firmware has idled long enough after the end of input (--exit-on-eof).
    bool exit_requested() const { return exit_requested_; }

    // How input is paced: a plain table row per clock kind (see uart.cpp).
    struct Pacing {
        bool firmware_paced;        // input becomes visible only when the firmware waits for it
        int burst_wait_ms;          // wait for more of a burst after the queue ran dry
        uint64_t idle_gap_ns;       // empty reads closer than this form one idle stretch
        unsigned idle_reads;        // empty reads in a stretch before the firmware counts as idle
        int idle_wait_ms;           // how long an idle read blocks on the host (-1: until input)
        uint64_t eof_idle_ns;       // idle time after end of input that ends the run
    };

private:
    void refill();
    int admission_wait_ms() const;
    void note_empty_read(uint64_t asked_ns);
    bool idle() const { return idle_reads_ >= pacing_.idle_reads; }

    Console &console_;
    const MachineClock &clock_;
    const Pacing &pacing_;
    const bool exit_on_eof_;
    std::deque<uint8_t> rx_;         // bytes the firmware may read now, in order
    bool after_delivery_ = true;     // the last read delivered a byte (or none happened yet)
    unsigned idle_reads_ = 0;        // empty reads in the current stretch
    uint64_t idle_since_ns_ = 0;
    uint64_t last_empty_ns_ = 0;
    bool exit_requested_ = false;
};
