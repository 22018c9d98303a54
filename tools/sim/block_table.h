// Per-block facts for instruction counting: how many instructions a translated block holds and
// whether it is a lone branch-to-self. Decoded from guest memory on first sight and cached for
// program flash (RAM code may change, so it is decoded each time).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class BlockTable {
public:
    struct Info {
        uint32_t address = 1;  // odd: matches no block
        uint32_t size = 0;
        uint32_t instructions = 0;
        bool self_branch = false;
    };

    BlockTable(std::span<const uint8_t> flash, uint32_t flash_base, std::span<const uint8_t> ram,
               uint32_t ram_base);

    const Info &lookup(uint32_t address, uint32_t size);
    unsigned instructions_in(uint32_t address, uint32_t size) const;
    uint16_t halfword_at(uint32_t address) const;  // 0 outside flash and RAM

private:
    const uint8_t *code_at(uint32_t address, uint32_t size) const;
    Info decode(uint32_t address, uint32_t size) const;

    static constexpr size_t kCacheSize = 1 << 14;  // blocks; a firmware has a few thousand hot ones
    std::span<const uint8_t> flash_, ram_;
    uint32_t flash_base_, ram_base_;
    std::vector<Info> cache_;
    Info uncached_;
};
