// The simulated board's memory map: the addresses and sizes the firmware is built against.
#pragma once

#include <cstdint>

namespace board {

constexpr uint32_t kFlashBase = 0x00000000;  // program flash, vector table at 0
constexpr uint32_t kFlashSize = 1u << 20;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRamSize = 128u << 10;

constexpr uint32_t kUartPage = 0x40000000;
constexpr uint32_t kUartData = 0x40000004;
constexpr uint32_t kTimerPage = 0x40001000;
constexpr uint32_t kTimerCounter = 0x40001000;
constexpr uint32_t kPeripheralPageSize = 0x1000;

constexpr uint32_t kUartEmpty = 0xFFFFFFFF;  // what a read of the data register gives with no byte
constexpr uint32_t kTimerHz = 32768;
constexpr uint64_t kVirtualCpuHz = 100'000'000;  // instruction rate of the virtual clock

// System space: the System Control Space and its neighbours read as 0 and ignore writes,
// except for the few registers below.
constexpr uint32_t kSystemBase = 0xE0000000;
constexpr uint32_t kSystemSize = 0x10000;
constexpr uint32_t kCpuid = 0xE000ED00;
constexpr uint32_t kCpuidCortexM0Plus = 0x410CC601;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kAircrReadValue = 0xFA050000;  // VECTKEYSTAT, little-endian
constexpr uint32_t kAircrKeyMask = 0xFFFF0000;
constexpr uint32_t kAircrKey = 0x05FA0000;
constexpr uint32_t kAircrSysResetReq = 1u << 2;

}  // namespace board
