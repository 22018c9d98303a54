// Thumb (ARMv6-M) instruction facts the simulator needs without a disassembler: how long an
// instruction is, whether it branches to itself (the firmware's "halt for good" loop), and
// whether a condition code holds for given flags.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace thumb {

constexpr uint32_t kThumbBit = 1u << 24;  // xPSR.T: clear means the core left Thumb state
constexpr uint16_t kWfi = 0xBF30;

// A halfword whose top five bits are 0b11101, 0b11110 or 0b11111 opens a 32-bit encoding.
constexpr bool opens_32bit(uint16_t halfword) { return (halfword >> 11) >= 0x1D; }

// `b .` (0xE7FE) or `b<cond> .` (0xDcFE, cond 0-13): a branch whose target is itself.
constexpr bool is_self_branch(uint16_t halfword)
{
    if (halfword == 0xE7FE)
        return true;
    const unsigned cond = (halfword >> 8) & 0xF;
    return (halfword & 0xF0FF) == 0xD0FE && cond < 14;
}

// The condition of a self-branch (14 = always, for the unconditional form).
constexpr unsigned self_branch_condition(uint16_t halfword)
{
    return halfword == 0xE7FE ? 14 : (halfword >> 8) & 0xF;
}

// Whether condition `cond` (0-14, EQ..AL) holds for the N, Z, C, V flags in `xpsr`.
constexpr bool condition_holds(unsigned cond, uint32_t xpsr)
{
    const bool n = xpsr >> 31 & 1, z = xpsr >> 30 & 1, c = xpsr >> 29 & 1, v = xpsr >> 28 & 1;
    bool holds = true;
    switch (cond >> 1) {
    case 0: holds = z; break;              // EQ / NE
    case 1: holds = c; break;              // CS / CC
    case 2: holds = n; break;              // MI / PL
    case 3: holds = v; break;              // VS / VC
    case 4: holds = c && !z; break;        // HI / LS
    case 5: holds = n == v; break;         // GE / LT
    case 6: holds = !z && n == v; break;   // GT / LE
    default: return true;                  // AL
    }
    return (cond & 1) ? !holds : holds;
}

// Number of instructions in `size` bytes of Thumb code starting at `code` (halfword aligned).
inline unsigned count_instructions(const uint8_t *code, uint32_t size)
{
    unsigned n = 0;
    for (uint32_t at = 0; at < size; ++n) {
        const uint16_t halfword = uint16_t(code[at] | code[at + 1] << 8);
        at += opens_32bit(halfword) ? 4 : 2;
    }
    return n;
}

// The bytes a 16-bit load or store (LDR/STR in all forms, LDM/STM, PUSH/POP) touches when run at
// `pc` with registers `r` (r[13] = SP); nothing for other instructions.
struct Access {
    uint32_t first, size;
    bool covers(uint32_t address) const { return address - first < size; }
};
std::optional<Access> access_of(uint16_t insn, uint32_t pc, const std::array<uint32_t, 16> &r);

}  // namespace thumb
