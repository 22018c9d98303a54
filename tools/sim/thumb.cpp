// Effective addresses of ARMv6-M loads and stores, as a table of encodings. Used to find which
// instruction of a block faulted, since the core reports only the block's start.
#include "thumb.h"

#include <bit>

namespace thumb {

namespace {

constexpr uint32_t kSp = 13;

// How an encoding forms its address: base register field or fixed base, offset source, size.
enum class Base { rn_bits_3_5, sp, pc_aligned, rn_bits_8_10 };
enum class Offset { imm5_scaled, rm_bits_6_8, imm8_scaled, register_list_up, register_list_down };

struct Encoding {
    uint16_t mask, value;
    Base base;
    Offset offset;
    uint32_t size;  // bytes per access (per register for lists)
};

constexpr Encoding kEncodings[] = {
    {0xF000, 0x6000, Base::rn_bits_3_5, Offset::imm5_scaled, 4},   // LDR/STR Rt, [Rn, #imm5*4]
    {0xF000, 0x7000, Base::rn_bits_3_5, Offset::imm5_scaled, 1},   // LDRB/STRB Rt, [Rn, #imm5]
    {0xF000, 0x8000, Base::rn_bits_3_5, Offset::imm5_scaled, 2},   // LDRH/STRH Rt, [Rn, #imm5*2]
    {0xF000, 0x9000, Base::sp, Offset::imm8_scaled, 4},            // LDR/STR Rt, [SP, #imm8*4]
    {0xF800, 0x4800, Base::pc_aligned, Offset::imm8_scaled, 4},    // LDR Rt, [PC, #imm8*4]
    {0xFE00, 0x5000, Base::rn_bits_3_5, Offset::rm_bits_6_8, 4},   // STR  Rt, [Rn, Rm]
    {0xFE00, 0x5200, Base::rn_bits_3_5, Offset::rm_bits_6_8, 2},   // STRH
    {0xFE00, 0x5400, Base::rn_bits_3_5, Offset::rm_bits_6_8, 1},   // STRB
    {0xFE00, 0x5600, Base::rn_bits_3_5, Offset::rm_bits_6_8, 1},   // LDRSB
    {0xFE00, 0x5800, Base::rn_bits_3_5, Offset::rm_bits_6_8, 4},   // LDR
    {0xFE00, 0x5A00, Base::rn_bits_3_5, Offset::rm_bits_6_8, 2},   // LDRH
    {0xFE00, 0x5C00, Base::rn_bits_3_5, Offset::rm_bits_6_8, 1},   // LDRB
    {0xFE00, 0x5E00, Base::rn_bits_3_5, Offset::rm_bits_6_8, 2},   // LDRSH
    {0xFE00, 0xB400, Base::sp, Offset::register_list_down, 4},     // PUSH {list}
    {0xFE00, 0xB500, Base::sp, Offset::register_list_down, 4},     // PUSH {list, LR}
    {0xFE00, 0xBC00, Base::sp, Offset::register_list_up, 4},       // POP {list}
    {0xFE00, 0xBD00, Base::sp, Offset::register_list_up, 4},       // POP {list, PC}
    {0xF000, 0xC000, Base::rn_bits_8_10, Offset::register_list_up, 4},  // STM/LDM Rn!, {list}
};

uint32_t base_of(const Encoding &e, uint16_t insn, uint32_t pc, const std::array<uint32_t, 16> &r)
{
    switch (e.base) {
    case Base::rn_bits_3_5: return r[(insn >> 3) & 7];
    case Base::rn_bits_8_10: return r[(insn >> 8) & 7];
    case Base::sp: return r[kSp];
    case Base::pc_aligned: return (pc + 4) & ~3u;
    }
    return 0;
}

}  // namespace

std::optional<Access> access_of(uint16_t insn, uint32_t pc, const std::array<uint32_t, 16> &r)
{
    for (const Encoding &e : kEncodings) {
        if ((insn & e.mask) != e.value)
            continue;
        const uint32_t base = base_of(e, insn, pc, r);
        // PUSH/POP's bit 8 adds LR/PC to the list.
        const uint32_t list = (insn & 0xFF) | ((insn & 0xF600) == 0xB400 ? (insn & 0x100) : 0);
        const uint32_t words = uint32_t(std::popcount(list));
        switch (e.offset) {
        case Offset::imm5_scaled: return Access{base + ((insn >> 6) & 31) * e.size, e.size};
        case Offset::imm8_scaled: return Access{base + (insn & 0xFF) * e.size, e.size};
        case Offset::rm_bits_6_8: return Access{base + r[(insn >> 6) & 7], e.size};
        case Offset::register_list_up: return Access{base, words * e.size};
        case Offset::register_list_down: return Access{base - words * e.size, words * e.size};
        }
    }
    return std::nullopt;
}

}  // namespace thumb
