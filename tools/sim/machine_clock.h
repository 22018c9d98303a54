// Machine time, from which the timer register and the UART's idle detection are derived:
// either the host's monotonic clock since start, or executed instructions at 100 MHz, so a
// virtual-clock run depends on nothing but its input.
#pragma once

#include "board_map.h"
#include "options.h"

#include <chrono>
#include <cstdint>

class MachineClock {
public:
    MachineClock(ClockKind kind, const uint64_t &instructions)
        : kind_(kind), instructions_(instructions), start_(std::chrono::steady_clock::now())
    {
    }

    bool is_virtual() const { return kind_ == ClockKind::virtual_; }

    uint64_t now_ns() const
    {
        if (is_virtual())
            return instructions_ * (1'000'000'000 / board::kVirtualCpuHz);
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start_).count());
    }

    // The free-running 32768 Hz counter; it wraps modulo 2^32 like the hardware's.
    uint32_t timer_counter() const
    {
        if (is_virtual())
            return uint32_t(scale(instructions_, board::kTimerHz, board::kVirtualCpuHz));
        return uint32_t(scale(now_ns(), board::kTimerHz, 1'000'000'000));
    }

private:
    // value * numerator / denominator, rounded down, without overflowing 64 bits.
    static constexpr uint64_t scale(uint64_t value, uint64_t numerator, uint64_t denominator)
    {
        return value / denominator * numerator + value % denominator * numerator / denominator;
    }

    ClockKind kind_;
    const uint64_t &instructions_;
    std::chrono::steady_clock::time_point start_;
};
